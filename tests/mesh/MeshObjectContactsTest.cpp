// CMeshObject's contact callbacks and water splash: each runs its hook, then the object's
// script method of the same name with its arguments.
#include "../script/ScriptHostFixture.h"

#include "mesh/MeshObject.h"

#include <functional>
#include <string>

namespace meshobjectcontactstest
{
// Records the hooks as they run, so their order against the script calls shows.
class HookedMesh : public CMeshObject
{
public:
    // Each hook appends its own name and a space, so comparing the whole string catches a missing
    // hook, a wrong one and one that ran twice.
    void OnContacts(const MeshContact&) override { hooks += "contacts "; }
    void OnContactHit(const MeshContact& contact) override
    {
        // The point is kept as the hook received it, because the last check of the test compares
        // it with the untransformed one in the contact.
        hooks += "hit ";
        hitPoint = contact.point;
    }
    void OnContactSlide(const MeshContact&) override { hooks += "slide "; }
    void OnContactEnd() override { hooks += "end "; }
    void OnContactSlideEnd() override { hooks += "slideend "; }
    std::string hooks;
    CVector3 hitPoint{0.0f, 0.0f, 0.0f};
};
} // namespace meshobjectcontactstest

using namespace meshobjectcontactstest;

class MeshObjectContactsTest : public ScriptHostFixture
{
};

TEST_F(MeshObjectContactsTest, CallbacksRunTheHookThenTheScriptWithTheirArguments)
{
    // The class must be registered before the chunk runs, since "function CToucher:..." indexes
    // that global and Lua raises an error on nil.
    gLua.RegisterClass("CToucher", "CBaseObject");
    // select('#', ...) counts nil arguments too, so the number in the log is the true argument
    // count. Userdata prints with an address that changes between runs and is logged as 'u'. A
    // call with 7, 0 and two vectors starts "hit 5:7,0,u,u,".
    Run("log = '' "
        "local function describe(name, ...) "
        "  local out = name .. ' ' .. select('#', ...) .. ':' "
        "  for i = 1, select('#', ...) do local v = select(i, ...) "
        "    if type(v) == 'userdata' then v = 'u' end out = out .. tostring(v) .. ',' end "
        "  log = log .. out .. ' ' end "
        "function CToucher:ContactsCallback(...) describe('contacts', ...) end "
        "function CToucher:ContactHitCallback(...) describe('hit', ...) end "
        "function CToucher:ContactSlideCallback(...) describe('slide', ...) end "
        "function CToucher:ContactEndCallback(...) describe('end', ...) end "
        "function CToucher:ContactSlideEndCallback(...) describe('slideend', ...) end "
        "function CToucher:WaterSplashCallback(...) describe('splash', ...) end ");
    auto other = MakeObject(41, "Other", "CToucher");
    HookedMesh mesh;
    mesh.SetID(40);
    CTextProperty::AssignText(mesh.LUA_class, "CToucher");
    mesh.renderMatrix = Matrix::IDENTITY;
    // Row 3 holds the translation, so this moves the mesh by 100 along x and leaves its axes
    // unrotated.
    mesh.renderMatrix.m[3][0] = 100.0f;

    MeshContact alone;
    alone.point = CVector3(1.0f, 2.0f, 3.0f);
    alone.normal = CVector3(0.0f, 1.0f, 0.0f);
    MeshContact withOther = alone;
    withOther.other = other.get();

    struct Case
    {
        const char* label;
        std::function<void()> act;
        const char* hooks;
        const char* script;
    };
    // Another object adds one argument to a contact (3 to 4) and two to a hit (5 to 7), and turns
    // the logged 0 into 1. The splash expects an empty hook string, since no hook of HookedMesh
    // belongs to it.
    const Case cases[] = {
        {"contacts alone", [&] { mesh.ContactsCallback(alone); }, "contacts ", "contacts 3:0,u,u, "},
        {"contacts with other", [&] { mesh.ContactsCallback(withOther); }, "contacts ",
         "contacts 4:1,u,u,u, "},
        {"hit alone", [&] { mesh.ContactHitCallback(alone, 7.0f); }, "hit ", "hit 5:7,0,u,u,, "},
        {"hit with other", [&] { mesh.ContactHitCallback(withOther, 2.5f); }, "hit ",
         "hit 7:2.5,1,u,u,,u,, "},
        {"slide", [&] { mesh.ContactSlideCallback(alone, 1.0f); }, "slide ", "slide 5:1,0,u,u,, "},
        {"end", [&] { mesh.ContactEndCallback(); }, "end ", "end 0: "},
        {"slide end", [&] { mesh.ContactSlideEndCallback(); }, "slideend ", "slideend 0: "},
        {"splash", [&] { mesh.OnWaterSplash(alone.point, alone.normal, 9.0f); }, "", "splash 3:u,u,, "},
    };
    for (const Case& c : cases)
    {
        // Both logs only grow, so each case clears them before it acts; otherwise the exact
        // compares would see the earlier cases as well.
        Run("log = ''");
        mesh.hooks.clear();
        c.act();
        EXPECT_EQ(mesh.hooks, c.hooks) << c.label;
        EXPECT_EQ(GlobalText("log"), c.script) << c.label;
    }

    // The hit point reaches the hook carried into world space.
    mesh.ContactHitCallback(alone, 0.0f);
    // Only x changes: 1 from the contact plus 100 from the render matrix.
    EXPECT_FLOAT_EQ(mesh.hitPoint.x, 101.0f);
    EXPECT_FLOAT_EQ(mesh.hitPoint.y, 2.0f);
    EXPECT_FLOAT_EQ(mesh.hitPoint.z, 3.0f);
    Unlink(other.get());
}
