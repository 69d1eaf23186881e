// The effect objects that go on with their own start after the base start raised
// "GameStart" (particle systems and lights): a handler that deletes the object ends the
// start there, and the next object still starts.
#include "../scene/SceneFolderFixture.h"

#include "effects/LightObject.h"
#include "effects/ParticleSystemObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "script/LuaSystem.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// destroy(id): a script deleting an object.
int DestroyObjectById(lua_State* L)
{
    // The id comes from the script as a Lua number; an id that no longer names an object is
    // ignored, so a repeated call does nothing.
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
        gObjectManager->DeleteObject(object);
    return 0;
}
} // namespace

class EffectObjectGameStartTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        lua_register(gLua.GetState(), "destroy", DestroyObjectById);
        m_particles.SetDefaults();
    }
    void TearDown() override
    {
        // Each pass rereads the first child because the deletion takes the previous one out of the
        // list. This runs before the base tear-down, while the object manager and Lua are still
        // up.
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        SceneFolderFixture::TearDown();
    }

    // Gives the object a free id, by which the script can find it, and hangs it under the root, so
    // a test that stops early leaves it to TearDown.
    template <typename Object> Object* Add(Object* object)
    {
        object->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(object);
        return object;
    }

    // A fixture member, so it outlives the particle systems that were given its address.
    CParticleSystemTemplate m_particles;
};

TEST_F(EffectObjectGameStartTest, AGameStartHandlerMayDeleteTheObject)
{
    struct Case
    {
        const char* name;
        // A factory, because each case needs two separate objects of the same kind.
        std::function<CBaseObject*()> make;
    };
    const std::vector<Case> cases = {
        {"particle system",
         [&]
         {
             auto* system = Add(new CParticleSystemObject());
             system->MakeDefaultName(&m_particles);
             return system;
         }},
        {"animated light",
         [&]
         {
             auto* light = Add(new CLightObject());
             light->Light_animation_mode = LIGHT_ANIMATION_SINE;
             return light;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBaseObject* doomed = c.make();
        CBaseObject* kept = c.make();
        // Only the doomed object gets this derived Lua class, so the handler below does not run
        // for the kept one.
        const std::string className = std::string(doomed->GetClassName()) + "Doomed";
        gLua.RegisterClass(className.c_str(), doomed->GetClassName());
        CTextProperty::AssignText(doomed->LUA_class, className.c_str());
        // Read now, since the pointer dangles once the handler has run.
        const int32_t id = doomed->GetID();
        // Run after the class is registered, because the method definition needs its table. With
        // id 7 the handler counts one start and calls destroy(7); the counter returns to 0 for
        // each case.
        const std::string script = "started = 0 function " + className +
                                   ":GameStart() started = started + 1 destroy(" + std::to_string(id) +
                                   ") end";
        lua_State* L = gLua.GetState();
        ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << lua_tostring(L, -1);

        doomed->GameStart(CGameTime(1.0), 0, false);
        EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr);
        kept->GameStart(CGameTime(1.0), 0, false);
        lua_getglobal(L, "started");
        // Still 1 after both starts: the handler ran once, for the doomed object.
        EXPECT_EQ(lua_tointeger(L, -1), 1);
        lua_pop(L, 1);
        // For a light the cast gives null, and returning from GameStart is the whole check.
        if (auto* system = dynamic_cast<CParticleSystemObject*>(kept))
        {
            EXPECT_TRUE(system->IsSpawning()) << "the kept one starts";
        }
        gObjectManager->DeleteObject(kept);
    }
}
