// CMeshObject from scripts: its constants, the argument and overload rules of its
// bindings, the neutral answers of its queries and doll calls, copies that outlive the
// object, nil pointers that do nothing and handles of deleted objects.
#include "../script/ObjectScriptFixture.h"

#include "MeshObjectFixture.h"
#include "TestFiles.h"
#include "files/InputFile.h"
#include "mesh/MeshEffect.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/BaseObjectBindings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

// Runs Lua snippets against a live mesh object and compares their printed results or error texts
// with expected ones. SetUp builds a template with simple geometry and a single "Walk" slot; Add
// ties a new object to it and publishes the object as a Lua global, so a script's m and the C++
// m_mesh are the same object. Expressions go through Eval, statements through Run and failing
// calls through ErrorOf. The fixture owns the template while the objects hold plain pointers to
// it, so those pointers are cleared before either side is destroyed.
class MeshObjectScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_template = std::make_unique<CMeshTemplate>(7, "scripted_mesh", nullptr);
        m_template->SetDefaults();
        meshobjectfixture::BuildGeometry(*m_template->GetMeshData(),
                                         {{"Root", {0, 0, 0}}, {"lufa", {1, 2, 3}}});
        auto* slot = new CAnimationSlot(0);
        slot->SetName("Walk");
        // 1.5 and 0.25 have exact binary forms, so the time queries can be compared as the texts
        // "1.5" and "0.25" without rounding digits.
        slot->time = 1.5f;
        slot->interpolationTime = 0.25f;
        m_template->animationSlots.Append(slot);
        m_mesh = Add("m");
    }

    void TearDown() override
    {
        // The start times the scripts made with CGameTime:new are theirs to delete.
        luaL_dostring(L(), "if t ~= nil then t:delete() t = nil end");
        // The order matters: first the objects let go of the template, then the base fixture tears
        // down its side, and the template is freed last. An object destroyed with the pointer
        // still set could reach into a template that has its own owner here.
        for (CMeshObject* mesh : m_meshes)
            mesh->objectTemplate = nullptr;
        ObjectScriptFixture::TearDown();
        m_template.reset();
    }

    // Creates an object under the root and makes it reachable from scripts under the given global
    // name. The object goes into the base fixture's owned list; the returned pointer and the one
    // in m_meshes are plain views of it.
    CMeshObject* Add(const char* global)
    {
        auto* mesh = new CMeshObject();
        owned.emplace_back(mesh);
        m_meshes.push_back(mesh);
        // snprintf bounds the copy, so a name longer than the buffer is cut and still terminated.
        std::snprintf(mesh->Name, sizeof(mesh->Name), "%s", global);
        mesh->objectTemplate = m_template.get();
        root.AddChild(mesh);
        mesh->renderMatrix = Matrix::IDENTITY;
        // Row 3 of the matrix holds the translation. With no turn and the position (5, -2, 0), a
        // query that falls back to the render matrix shows up as x 5 and y -2, while one that
        // falls back to the identity shows 0.
        mesh->renderMatrix.m[3][0] = 5.0f;
        mesh->renderMatrix.m[3][1] = -2.0f;
        // PushScriptObject leaves the handle on the Lua stack and lua_setglobal pops it, so the
        // stack ends as it began.
        PushScriptObject(L(), mesh);
        lua_setglobal(L(), global);
        return mesh;
    }

    std::unique_ptr<CMeshTemplate> m_template;
    // Plain pointers, kept so that TearDown can detach the template. A test that destroys the
    // objects itself has to empty this list first.
    std::vector<CMeshObject*> m_meshes;
    CMeshObject* m_mesh = nullptr;
};

TEST_F(MeshObjectScriptTest, ConstantsHaveTheirValues)
{
    // The expected values are text because Eval returns the printed form. SFXM_MAXMESHMOUNTS being
    // 14 makes 13 the last mount index, which is why other cases use 14 as an index past the end.
    // The two COMPUTE masks, 15 and 240, cover the low four bits and the next four, so they can be
    // combined without overlap.
    const std::pair<const char*, const char*> cases[] = {
        {"SFXM_HAND_L", "0"},
        {"SFXM_BARREL", "3"},
        {"SFXM_FRAME4", "12"},
        {"SFXM_MAXMESHMOUNTS", "14"},
        {"ACTANIM_SOUND", "0"},
        {"ACTANIM_LOOP", "1"},
        {"ACTANIM_INCLUDE_VARIATIONS", "16"},
        {"ACTANIM_NOSOUND", "262144"},
        {"MESHCONTACT_COMPUTE_DYNAMIC", "15"},
        {"MESHCONTACT_COMPUTE_STATIC", "240"},
        {"MESHCONTACT_CALLBACK_SLIDE_END", "512"},
        {"MESHCONTACT_LOCALSPACE_AVEARGES", "1"},
        {"HIERARCHY_MOUNT_POSITION_ONLY", "8"},
        {"HIERARCHY_MOUNT_TRANSFORM_GLOBAL_SPACE", "2"},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(Eval(name), value) << name;
}

TEST_F(MeshObjectScriptTest, QueriesAnswerThroughTheirBindings)
{
    // Slot names match without regard to case, so 'walk' and 'WALK' both find "Walk". An unknown
    // or nil name gives time 0, while a failed search for the slot index gives -1. True prints as
    // 1 and false as nil: of the two triangles, index 1 answers 1, and -1 and 2 answer nil. Mount
    // index 14 falls back to the render matrix (x 5) in the placed queries and to the identity (x
    // 0) in the pure one.
    const std::pair<const char*, const char*> cases[] = {
        {"m:GetAnimationTime('Walk')", "1.5"},
        {"m:GetAnimationTime('walk')", "1.5"},
        {"m:GetAnimationTime('Run')", "0"},
        {"m:GetAnimationTime(nil)", "0"},
        // A number is taken as its text; no slot has that name.
        {"m:GetAnimationTime(7)", "0"},
        {"m:GetAnimationInterpolationTime('Walk')", "0.25"},
        {"m:GetEventTime('Walk', 'step')", "0"},
        {"m:FindAnimationByName('WALK')", "0"},
        {"m:FindAnimationByName('Run', true)", "-1"},
        {"m:GetMeshTriangleCount()", "2"},
        {"m:GetMaterialCount()", "1"},
        {"m:IsCollidingTriangleSlow(1)", "1"},
        {"m:IsCollidingTriangleSlow(-1)", "nil"},
        {"m:IsCollidingTriangleSlow(2)", "nil"},
        // Integers keep the low 32 bits of their int64 form; NaN reads as 0.
        {"m:IsCollidingTriangleSlow(4294967296 + 1)", "1"},
        {"m:IsCollidingTriangleSlow(0/0)", "1"},
        {"m:HasCollidingTexture()", "nil"},
        {"m:GetEnvMaterialNameSlow(0)", "n/a"},
        {"m:GetEnvMaterialNameSlow(1)", "nil"},
        {"m:GetCollisionTypeString()", "Static BBox"},
        {"m:IsObstacle()", "1"},
        {"m:GetMeshVertex(0, 1).x", "10"},
        {"m:GetMeshVertex(1, 2).z", "2"},
        {"m:GetSolidShaderFloatParameter(8)", "0"},
        {"m:GetSolidShaderVectorParameter(10).w", "0"},
        {"m:GetMountPosition(14)[3].x", "5"},
        {"m:GetMountPosition(SFXM_FRAME4 + 1, false)[3].y", "-2"},
        {"m:GetPureMountPosition(14)[3].x", "0"},
        {"m:GetMountPositionVectorOnly(14).x", "5"},
        {"m:GunitoBarrello()[3].x", "5"},
        {"m:GetNullPositionSlow('missing')[3].x", "5"},
        {"m:GetNullLocalPositionSlow('missing')[3].x", "0"},
        {"m:GetMyBoundingBox().max.x", "0"},
    };
    for (const auto& [expression, value] : cases)
        EXPECT_EQ(Eval(expression), value) << expression;
}

// An event is found by the event its key raises, never by the key's name: here the key
// named "land" raises "step" and the key raising "land" is named "thud".
TEST_F(MeshObjectScriptTest, EventTimesFindTheKeyRaisingTheEvent)
{
    TempFolder folder("meshevents");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "keys.txt").string();
    WriteFileBytes(path, "*version 1\n*soundKeys 2\n"
                         "\t*name land\n\t*time 0.2\n\t*event step\n*soundKeyEnd\n"
                         "\t*name thud\n\t*time 0.6\n\t*event land\n*soundKeyEnd\n*endblock\n*end\n");
    CAnimationSlot* slot = m_template->animationSlots[0];
    slot->start = 0.0f;
    slot->end = 100.0f;
    {
        // The inner scope ends the reader once the keys are loaded. The temporary folder was
        // declared earlier, so it outlives the reader.
        CInputFile in(path.c_str(), false);
        slot->soundKeys.Read(in);
    }
    ASSERT_EQ(slot->soundKeys.GetKeyCount(), 2);
    // The expected times are computed from key indices 0 and 1 instead of being written as
    // literals, so the cases check which key a name finds and not how a key's time is converted.
    const float stepAt = GetAnimationEventTime(m_template->animationSlots, 0, 0);
    const float landAt = GetAnimationEventTime(m_template->animationSlots, 0, 1);
    // The two times must differ, or a lookup that picked the wrong key would still give the right
    // number.
    ASSERT_GT(landAt, stepAt);
    struct Case
    {
        const char* expression;
        float seconds;
    };
    // 'land' has to answer the second key's time although the first key bears that name, and
    // 'thud', which is only a key's name, answers 0. Unknown slots, empty names and nil give 0 as
    // well.
    const Case cases[] = {
        {"m:GetEventTime('Walk', 'step')", stepAt}, {"m:GetEventTime('Walk', 'land')", landAt},
        {"m:GetEventTime('walk', 'land')", landAt}, {"m:GetEventTime('Walk', 'thud')", 0.0f},
        {"m:GetEventTime('Walk', 'NONE')", 0.0f},   {"m:GetEventTime('Walk', '')", 0.0f},
        {"m:GetEventTime('Walk', nil)", 0.0f},      {"m:GetEventTime('Run', 'land')", 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(std::stof(Eval(c.expression)), c.seconds) << c.expression;
    EXPECT_NE(ErrorOf("m:GetEventTime('Walk', {})").find("error in function 'GetEventTime'."),
              std::string::npos)
        << "a table is no event name";
}

TEST_F(MeshObjectScriptTest, DollCallsAnswerTheirFixedValues)
{
    // The cases run in order on one object. IsDollInGhostMode is asked after
    // SetDollGhostMode(true) and still answers nil, so the setter leaves no trace that this query
    // can see.
    const std::pair<const char*, const char*> cases[] = {
        {"m:CanCreateDoll()", "nil"},
        {"m:ActivatePhysicsAnimation()", "nil"},
        {"m:DeactivatePhysicsAnimation()", "nil"},
        {"m:SetDollGhostMode(true)", "nil"},
        {"m:IsDollInGhostMode()", "nil"},
        {"m:IsUsingDoll()", "nil"},
        {"m:GetDollElementInitialPos('hand').y", "0"},
        {"m:FreezeDollHingeJoint('knee', 1, 2, 3, 4, 5)", "1"},
        {"m:FreezeDollSkeletalJoint('knee')", "nil"},
        {"m:EnableCollisionWithDoll(true, 'a', m, 'b')", "1"},
        {"m:IsInWater()", "nil"},
        {"m:GetRollingVolume(1, CVector3:instance(0, 0, 0), 1, 2, 3, 4)", "0"},
        {"m:GetContactProcessingFlags()", "0"},
        {"m:GetContactPostprocessingFlags('body')", "0"},
        {"m:EnableAIPathBlockade(true)", "nil"},
    };
    for (const auto& [expression, value] : cases)
        EXPECT_EQ(Eval(expression), value) << expression;
}

TEST_F(MeshObjectScriptTest, ArgumentErrorsNameTheFunction)
{
    // The time object is a global because several of the scripts pass t; TearDown deletes it.
    Run("t = CGameTime:new(1.0)");
    // The whole message is compared. The cases cover a wrong type, one argument too many, a nil
    // self passed with the dot form, and nil where a reference is needed, which has its own
    // message. GetMeshVertex takes triangles 0 to 1 and corners 0 to 2, so (2, 0), (0, 3) and (-1,
    // 0) each break one bound.
    const std::pair<const char*, const char*> cases[] = {
        {"m:GetAnimationTime({})", "error in function 'GetAnimationTime'."},
        {"m:GetAnimationTime('Walk', 1)", "error in function 'GetAnimationTime'."},
        {"CMeshObject.GetAnimationTime(nil, 'Walk')", "invalid 'self' in function 'GetAnimationTime'"},
        {"m:StartAnimation(true, 'root', t)", "error in function 'StartAnimation'."},
        {"m:StartAnimation('Walk', 'root', nil)", "error (nil passed as reference)"},
        {"m:GetMountPosition('x')", "error in function 'GetMountPosition'."},
        {"CMeshObject.GetMountPosition(nil, 1)", "invalid 'self' in function 'GetMountPosition'"},
        {"m:GetMeshVertex(2, 0)", "error in function 'GetMeshVertex'."},
        {"m:GetMeshVertex(0, 3)", "error in function 'GetMeshVertex'."},
        {"m:GetMeshVertex(-1, 0)", "error in function 'GetMeshVertex'."},
        {"m:SetExtraAmbient('red')", "error in function 'SetExtraAmbient'."},
        {"m:StartProceduralAnimation('root', nil, CVector3:instance(0, 0, 0), 0, 1, 0, 0, t, 1)",
         "error (nil passed as reference)"},
    };
    for (const auto& [script, message] : cases)
        EXPECT_EQ(ErrorOf(script), message) << script;
}

TEST_F(MeshObjectScriptTest, OverloadsNilPointersAndStubsRunWithoutErrors)
{
    Run("t = CGameTime:new(1.0)");
    // A number first runs the slot-index form, a string the name form; neither finds a
    // node "nowhere".
    EXPECT_EQ(Eval("m:StartAnimation(2, 'nowhere', t)"), "0");
    EXPECT_EQ(Eval("m:StartAnimation('Walk', 'nowhere', t)"), "0");
    EXPECT_EQ(Eval("m:StartAnimation(-1, 'root', t, ACTANIM_LOOP)"), "0");
    Run("m:ReverseAnimation(true)");
    // Each of these calls gets nil for a pointer argument and has to return without a Lua error.
    Run("m:KillSolidShadersAndSwitchToConstantColor(nil)");
    Run("m:SetSolidShaderVectorParameter(1, nil)");
    Run("m:LoadHierarchyMountTransform(nil, m, -1, HIERARCHY_MOUNT_TRANSFORM_PURE)");
    Run("m:LoadHierarchyMountPureTransform(nil, 0)");
    Run("m:SetExtraAmbient(nil)");
    EXPECT_FLOAT_EQ(m_mesh->ExtraAmbient.x, 0.0f);
    // The three-number form and the vector form write the same field. The later x of 0.75 replaces
    // the 0.5 set here, which shows that the second call really took effect.
    Run("m:SetExtraAmbient(0.5, 0.25, 1)");
    EXPECT_FLOAT_EQ(m_mesh->ExtraAmbient.y, 0.25f);
    Run("m:SetExtraAmbient(CVector3:instance(0.75, 0, 0))");
    EXPECT_FLOAT_EQ(m_mesh->ExtraAmbient.x, 0.75f);
    Run("m:SetShaderByRange('x', 0, 1) m:DisableMaterial(0) m:StopMotionBlur() m:EnableDoll(true)");
    // GetMountPosition first fills out with the render matrix, x 5. The pure load for mount 5,
    // which the object lacks, then overwrites the same matrix with the identity, so x reads 0.
    Run("out = m:GetMountPosition(14) m:LoadHierarchyMountPureTransform(out, 5)");
    EXPECT_EQ(Eval("out[3].x"), "0");
    // One argument is enough for a script; the call creates the motion blur effect, kind 1, which
    // the gizmo call below replaces with kind 2.
    Run("m:SetMotionBlurTime(0.8)");
    ASSERT_NE(m_mesh->GetMeshEffect(), nullptr);
    EXPECT_EQ(m_mesh->GetMeshEffect()->GetKind(), 1);
    Run("m:StartGizmoEffect()");
    EXPECT_EQ(m_mesh->GetMeshEffect()->GetKind(), 2);
}

TEST_F(MeshObjectScriptTest, CopiesOutliveTheObjectWhoseHandleIsCleared)
{
    Run("keep = m:GetNullPositionSlow('missing') vertex = m:GetMeshVertex(0, 1) "
        "colour = m:GetSolidShaderVectorParameter(10)");
    // The vertex is the script's own copy, not a view into the template's geometry.
    EXPECT_NE(AddressOf("vertex"), static_cast<void*>(&m_template->GetMeshData()->GetVertices()[1]));
    // The list is emptied before the objects die, since TearDown would otherwise write through
    // dangling pointers. The template pointer is cleared next, then the object goes, then the
    // template. From here on m_mesh must not be used.
    m_meshes.clear();
    m_mesh->objectTemplate = nullptr;
    owned.clear();
    m_template.reset();
    EXPECT_EQ(Eval("keep[3].x"), "5");
    EXPECT_EQ(Eval("vertex.x"), "10");
    EXPECT_EQ(Eval("colour.x"), "0");
    // The Lua global m still exists, but its object is gone, so a call through it raises an error
    // instead of reaching freed memory.
    EXPECT_EQ(ErrorOf("m:GetAnimationTime('Walk')"), "invalid 'self' in function 'GetAnimationTime'");
    EXPECT_EQ(ErrorOf("m:GetMountPosition(1)"), "invalid 'self' in function 'GetMountPosition'");
    EXPECT_EQ(ErrorOf("m:IsObstacle()"), "invalid 'self' in function 'IsObstacle'");
}
