// Mesh object drawing: the pieces built from the template's groups, the distance, destroy
// and random-destruction rules, the temporary shaders and shader parameters of scripts, the
// carried item lit by its holder, the shared animation buffer, and the circle shadow.
#include "../effects/HitMarkTextures.h"
#include "MeshRenderFixture.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "mesh/MeshObject.h"
#include "render/AnimationBuffer.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ViewCamera.h"
#include "render/WireBoxQueue.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "world/LightSelection.h"
#include "world/SceneWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Answers a fixed position, so a test sets the object's distance through the camera alone. The
// tests create it on the stack, so gViewCamera must be pointed elsewhere before anything uses it
// after the camera's scope has ended.
class FixedCamera : public CViewCamera
{
public:
    explicit FixedCamera(const CVector3& at) : m_at(at) {}
    CVector3 GetPosition() const override { return m_at; }

private:
    CVector3 m_at;
};

// The box of the test quads; the object's own box is the mesh object's business.
class QuadMeshObject : public CMeshObject
{
public:
    // Expected numbers in many tests come from this box: the far corner (1, 1, 0), the centre at x
    // 0.5, and the distance of a camera placed straight in front along z.
    void GetMyBoundingBox(CBoundingBox& box) override { box.Set(CVector3(0, 0, 0), CVector3(1, 1, 0)); }
};

// Reports an active body without any simulation behind it, which is enough for the shadow test to
// see the object as driven by physics.
class ActiveDoll : public CPhysicsDoll
{
public:
    bool IsActive() const override { return true; }
};
} // namespace

// An object manager whose terrain has the grid cell at the origin, so lights registered
// there are found; the previous manager comes back at the end.
class SceneGridScope
{
public:
    // Members are initialised in the order they are declared, and m_saved is declared first. The
    // old global pointer is therefore read before the new manager is constructed, and a
    // constructor that changes the global cannot spoil the saved value.
    SceneGridScope() : m_saved(gObjectManager), m_manager(std::make_unique<CObjectManager>())
    {
        SceneTerrain(*m_manager).GetGridCell(0, 0, true);
    }
    ~SceneGridScope()
    {
        // The manager is destroyed first and the pointer restored last, so the old manager is what
        // remains in the global whatever the destruction does to it.
        m_manager.reset();
        gObjectManager = m_saved;
    }

private:
    CObjectManager* m_saved;
    std::unique_ptr<CObjectManager> m_manager;
};

// Saves the globals that drawing depends on, owns the objects the tests create, and puts
// everything back afterwards. Tests change the timer, camera, lighting and shadow tuning freely
// and rely on TearDown for these, even when an ASSERT ends them early.
class MeshObjectRenderTest : public MeshRenderFixture
{
protected:
    void SetUp() override
    {
        MeshRenderFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        // With the timer paused, game time moves only when a test calls SetNow, so fade values can
        // be compared with exact times.
        gGlobalTimer.SetPauseState(1);
        m_savedTuning = gProjectedShadowManager.tuning;
        m_savedCamera = gViewCamera;
        m_savedLighting = gSceneLighting;
        m_savedLightSet = gCurrentLightSet;
        ClearRenderQueue();
    }

    void TearDown() override
    {
        // The queue hands out pointers to pieces that the objects own, so it is emptied before the
        // objects are destroyed.
        ClearRenderQueue();
        for (auto& object : m_objects)
        {
            // This pass unlinks all objects before the first is destroyed. An item's belongsTo can
            // point to another object in the same list, and clear() would otherwise destroy one
            // while the other still refers to it.
            object->belongsTo = nullptr;
            object->IsOnVisibleList = 0;
            object->objectTemplate = nullptr;
            // The dolls made by the tests are deleted here and the pointer is cleared, so the
            // object's destructor finds no doll.
            delete object->physicsDoll;
            object->physicsDoll = nullptr;
        }
        m_objects.clear();
        // A test may have left the pointer on a camera from its own stack, which no longer exists
        // at this point.
        gViewCamera = m_savedCamera;
        gSceneLighting = m_savedLighting;
        gCurrentLightSet = m_savedLightSet;
        gProjectedShadowManager.tuning = m_savedTuning;
        gGlobalTimer.SetPauseState(m_savedPause);
        MeshRenderFixture::TearDown();
    }

    // The list holds pointers, so the returned reference stays valid when later calls make the
    // vector grow. The object keeps a plain pointer to the template, which must live as long as
    // the object is used.
    CMeshObject& MakeObject(CMeshTemplate& meshTemplate)
    {
        auto object = std::make_unique<QuadMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = Matrix::IDENTITY;
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    static void SetNow(double seconds)
    {
        // A paused timer answers the time it was set to.
        gGlobalTimer.SetGameTime(CGameTime(seconds), false);
    }

    // The queued pieces of one object, in queue order.
    static std::vector<CMeshRenderPiece*> Queued(const CMeshObject& object)
    {
        std::vector<CMeshRenderPiece*> found;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            // The queue is shared by all drawing. The cast gives null for materials that are not
            // mesh pieces, such as shadows and hit marks, and the owner check drops the pieces of
            // other objects.
            auto* piece = dynamic_cast<CMeshRenderPiece*>(GetQueuedMaterial(i));
            if (piece && piece->owner == &object)
                found.push_back(piece);
        }
        return found;
    }

    int m_savedPause = 0;
    ProjectedShadowTuning m_savedTuning;
    CViewCamera* m_savedCamera = nullptr;
    SceneLighting m_savedLighting;
    CLightSet m_savedLightSet;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

TEST_F(MeshObjectRenderTest, DistanceFadeRules)
{
    struct Case
    {
        const char* what;
        float start, end;
        CVector3 camera;
        int32_t drawKind;
        float alpha;
    };
    // The quad spans x 0..1, y 0..1 at z 0.
    const Case cases[] = {
        {"halfway between start and end", 10, 20, {0.5f, 0.5f, 15}, 21, 0.5f},
        {"beyond the end", 10, 20, {0.5f, 0.5f, 25}, 21, 0.0f},
        {"equal distances disable the fade", 10, 10, {0.5f, 0.5f, 500}, 21, 1.0f},
        {"the wire view never fades", 10, 20, {0.5f, 0.5f, 15}, 0, 1.0f},
        {"a camera inside the box is at distance 0", -20, -10, {0.5f, 0.5f, 0}, 21, 0.0f},
        {"inside the box before the start", 1, 2, {0.5f, 0.5f, 0}, 21, 1.0f},
    };
    // The opacity falls in a straight line from start to end. With 10 to 20 and the camera 15 in
    // front of the quad it is (20 - 15) / (20 - 10) = 0.5. Inside the box the distance counts as
    // 0, which lies past the end of -20 to -10 (opacity 0) but before the start of 1 to 2 (opacity
    // 1).
    for (const Case& c : cases)
    {
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1}});
        t.Distance_blend_start = c.start;
        t.Distance_blend_end = c.end;
        t.BuildRenderData();
        CMeshObject& object = MakeObject(t);
        FixedCamera camera(c.camera);
        gViewCamera = &camera;
        ClearRenderQueue();
        object.Render(c.drawKind, 0);
        const std::vector<CMeshRenderPiece*> queued = Queued(object);
        // At opacity 0 the object queues nothing at all, rather than a piece that cannot be seen.
        // The expected values are literals, so the exact comparison is sound.
        if (c.alpha == 0.0f)
        {
            EXPECT_TRUE(queued.empty()) << c.what;
        }
        else
        {
            ASSERT_FALSE(queued.empty()) << c.what;
            EXPECT_NEAR(queued[0]->alpha, c.alpha, 1e-4f) << c.what;
        }
        // The camera ends with this turn of the loop, so the global must not keep its address.
        gViewCamera = nullptr;
    }
}

TEST_F(MeshObjectRenderTest, DestroyFadesBetweenIntactAndDestroyedPieces)
{
    // The second number of each run is its material slot, so the three kinds become separate
    // pieces. Kind 1 is drawn in both states, kind 4 only when destroyed and kind 5 only when
    // intact.
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{4, 1}, MeshTestRun{5, 2}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    auto kindsQueued = [&]()
    {
        // The queue is emptied for each call, so the list holds the pieces of one draw and not
        // those of the state before.
        ClearRenderQueue();
        object.Render(21, 0);
        std::vector<std::pair<int, float>> kinds;
        for (CMeshRenderPiece* piece : Queued(object))
            kinds.push_back({piece->materialKind, piece->alpha});
        return kinds;
    };
    EXPECT_EQ(kindsQueued(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {5, 1.0f}})) << "intact";
    // A duration of 0 switches the state without creating a fade, so destroyFade stays null and
    // the next draw already shows kind 4 in place of kind 5.
    object.Destroy(0.0f, true);
    EXPECT_EQ(object.destroyFade, nullptr);
    EXPECT_TRUE(object.IsDestroyed());
    EXPECT_EQ(kindsQueued(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {4, 1.0f}}))
        << "switched at once";

    // Back to intact at once, so that the timed fade below starts from 0.
    object.Destroy(0.0f, false);
    SetNow(100.0);
    ASSERT_NEAR(gGlobalTimer.GetGameTime().tonumber(), 100.0, 1e-3);
    object.Destroy(2.0f, true);
    SetNow(101.0);
    // The fade runs from 0 to 1 over 2 seconds from time 100. At 101 half of it has passed, which
    // gives 0.5.
    EXPECT_NEAR(object.GetDestroyFadeValue(), 0.5f, 1e-3f);
    // Turning round takes the current 0.5 as the new start and spends the full 2 seconds on the
    // way to 0. One second later the value is 0.5 * (1 - 1 / 2) = 0.25, with no jump at the turn.
    object.Destroy(2.0f, false);
    SetNow(102.0);
    EXPECT_NEAR(object.GetDestroyFadeValue(), 0.25f, 1e-3f) << "fades back from the value reached";
    SetNow(103.5);
    // At 103.5 the 2 seconds that began at 101 are over. Asking for the value is also what drops
    // the ended fade, so this check has to come before the one on the pointer.
    EXPECT_EQ(object.GetDestroyFadeValue(), 0.0f);
    EXPECT_EQ(object.destroyFade, nullptr) << "an ended fade is dropped";
}

TEST_F(MeshObjectRenderTest, RandomDestructionShowsOneDestroyedVariant)
{
    CMeshTemplate& t =
        MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{4, 1}, MeshTestRun{4, 2}, MeshTestRun{4, 3}});
    t.Random_destruction_shader = 1;
    t.BuildRenderData();
    // Batch 0 is the intact run and batches 1 to 3 are the destroyed variants, so the pick is 1 +
    // number % 3: 0 gives batch 1, 7 gives batch 2 and 11 gives batch 3.
    for (int32_t number : {0, 7, 11})
    {
        CMeshObject& object = MakeObject(t);
        // The number must be set before the render data is acquired, because the variant is
        // already chosen in the pieces that this call leaves behind.
        object.Mesh_random_number = number;
        object.AcquireRenderData();
        std::vector<const CPrimitiveRange*> destroyed;
        for (const auto& piece : object.solidPieces)
            if (piece->materialKind == CMeshMaterial::kKindDestroyedLook)
                destroyed.push_back(piece->ranges);
        ASSERT_EQ(destroyed.size(), 1u) << number;
        const ShaderDefsGroup& group = *t.FindDefaultShaderDefsGroup();
        // The variants share one material kind, so the piece is recognised by the address of its
        // geometry.
        EXPECT_EQ(destroyed[0], group.batches[size_t(1 + number % 3)]->GetGeometry()) << number;
    }
}

TEST_F(MeshObjectRenderTest, ScriptShaderMethods)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{1, 1}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    ASSERT_TRUE(object.EnsureRenderData());
    ASSERT_EQ(object.solidPieces.size(), 2u);

    // Two originals plus two copies from each call make six. Had the second call also copied the
    // first call's copies, there would be eight. The copies are appended, so indices 0 and 1
    // remain the originals and index 2 is the first copy, with the blend row 3 passed here.
    object.CreateTemporaryShaders("#Texture&Light", 3);
    object.CreateTemporaryShaders("#Texture&Light", -1);
    ASSERT_EQ(object.solidPieces.size(), 6u) << "each call copies only the two original pieces";
    EXPECT_TRUE(object.solidPieces[2]->IsTemporary());
    EXPECT_EQ(object.solidPieces[2]->depthFunc, 4);
    EXPECT_EQ(object.solidPieces[2]->depthBias, -1.0f);
    EXPECT_EQ(object.solidPieces[2]->blendRow, 3);
    // One call removes the copies of both earlier calls and leaves the originals.
    object.DeleteTemporaryShaders();
    ASSERT_EQ(object.solidPieces.size(), 2u);
    EXPECT_FALSE(object.solidPieces[0]->IsTemporary());

    // The last argument picks the piece. Piece 1 gets the value, and reading piece 0 still gives
    // that piece's own one.
    object.SetSolidShaderFloatParameter(3, 2.5f, 1);
    EXPECT_EQ(object.GetSolidShaderFloatParameter(3, 1), 2.5f);
    EXPECT_EQ(object.GetSolidShaderFloatParameter(3, 0), object.solidPieces[0]->parameters.floats[3]);
    EXPECT_EQ(object.GetSolidShaderFloatParameter(8, 0), 0.0f) << "float parameters run 0 to 7";
    EXPECT_EQ(object.GetSolidShaderFloatParameter(0, 5), 0.0f) << "no such piece";
    object.SetSolidShaderVectorParameter(9, Vector(1, 2, 3, 4), 0);
    EXPECT_EQ(object.GetSolidShaderVectorParameter(9, 0).z, 3.0f);
    // Vector parameters run from 0 to 9. Reading number 10 gives zeros instead of memory behind
    // the array.
    EXPECT_EQ(object.GetSolidShaderVectorParameter(10, 0).x, 0.0f);
    // Piece index -1 means all solid pieces. The y component, 0.5, is then looked up in each of
    // them.
    object.SetSolidShaderVectorParameter(0, Vector(0.25f, 0.5f, 0.75f, 1.0f), -1);
    for (const auto& piece : object.solidPieces)
        EXPECT_EQ(piece->parameters.vectors[0][1], 0.5f) << "every piece recoloured";

    object.EnableSolidShaderByIndex(0, false);
    // There is no piece 9, so this call changes nothing and one of the two pieces is left to draw.
    object.EnableSolidShaderByIndex(9, false);
    ClearRenderQueue();
    object.Render(21, 0);
    EXPECT_EQ(Queued(object).size(), 1u) << "a disabled piece is not queued";
}

TEST_F(MeshObjectRenderTest, CarriedItemIsLitByItsHolderWhileFaded)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    t.Distance_blend_start = 10.0f;
    t.Distance_blend_end = 20.0f;
    t.BuildRenderData();
    CMeshObject& holder = MakeObject(t);
    CMeshObject& item = MakeObject(t);
    item.typeBits |= TYPE_ITEM;
    item.belongsTo = &holder;
    // The holder lends its lighting only while it is on the visible list. It also needs its pieces
    // built, because the item's piece is going to point to one of them.
    holder.IsOnVisibleList = 1;
    holder.EnsureRenderData();
    // Distance 15 in a fade from 10 to 20 leaves the item half transparent, which brings in the
    // z-fill piece and the blended sorting checked below.
    FixedCamera camera(CVector3(0.5f, 0.5f, 15.0f));
    gViewCamera = &camera;
    item.Render(21, 0);
    const std::vector<CMeshRenderPiece*> queued = Queued(item);
    // While faded the z-fill piece goes first, then the solid piece.
    ASSERT_EQ(queued.size(), 2u);
    ASSERT_EQ(queued[0], item.zFillPieces[0].get());
    CMeshRenderPiece* solid = queued[1];
    EXPECT_LT(solid->alpha, 1.0f);
    // The source is the holder's piece itself, not a copy, so the item follows whatever lighting
    // the holder's piece has.
    EXPECT_EQ(solid->source, holder.solidPieces[0].get());
    EXPECT_EQ(solid->sortClass, SORT_CLASS_BLENDED);
    // The row for fading is looked up from the piece's base row and not from its current row, so
    // the lookup does not start from a row that was already replaced.
    EXPECT_EQ(solid->blendRow, gBlendRows[solid->baseBlendRow].fadeRow);

    holder.IsOnVisibleList = 0;
    ClearRenderQueue();
    item.Render(21, 0);
    // The item is still faded and so still queues two pieces. Only the source changes: the solid
    // piece now refers to itself.
    ASSERT_EQ(Queued(item).size(), 2u);
    EXPECT_EQ(Queued(item)[1]->source, Queued(item)[1]) << "a holder off the visible list lends nothing";
}

TEST_F(MeshObjectRenderTest, SharedAnimationBufferFillsOncePerFrameOrSkipsTheObject)
{
    // With both settings off the skinning is done in software. They must be set before the render
    // data is built, since that is where it is decided whether the template gets its own vertex
    // buffer.
    m_rendering.Enable_shaders_in_objects = 0;
    m_rendering.Force_hardware_skinning = 0;
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0, nullptr, 1, {0, 0, 0, 0}}}, true);
    t.BuildRenderData();
    ASSERT_EQ(t.vertexBuffer, nullptr) << "software skinning draws from the animation buffer";
    CAnimationBuffer* saved = gAnimationBuffer;
    {
        // Too small for a quad. The object is then left out of the queue and the log says why,
        // instead of drawing from a buffer that was not filled.
        CAnimationBuffer small(1);
        gAnimationBuffer = &small;
        small.ResetFrame();
        CMeshObject& object = MakeObject(t);
        object.Render(11, 0);
        EXPECT_TRUE(Queued(object).empty());
        EXPECT_NE(m_log.ReadLogBody().find("Unable to ensure valid animation buffer."), std::string::npos);
    }
    {
        CAnimationBuffer large(64);
        gAnimationBuffer = &large;
        large.ResetFrame();
        CMeshObject& object = MakeObject(t);
        object.Render(11, 0);
        ASSERT_EQ(Queued(object).size(), 1u);
        // The stamp is the frame counter plus one. It records which frame the object's vertices
        // were written in, and so lets the second draw below skip the filling.
        EXPECT_EQ(object.animationBufferStamp, large.GetFrameCounter() + 1);
        EXPECT_EQ(Queued(object)[0]->stream0, &large);
        // A second filling would move the write position on, so an unchanged position shows that
        // the vertices were used again.
        const int32_t used = large.GetWritePosition();
        object.Render(11, 0);
        EXPECT_EQ(large.GetWritePosition(), used) << "filled once per frame";
        // The pieces refer to the buffer as their stream, and the buffer ends with this block, so
        // the render data is given up first.
        object.ReleaseRenderData();
    }
    // Both test buffers are gone here, so the global has to return to the real one.
    gAnimationBuffer = saved;
}

TEST_F(MeshObjectRenderTest, ShadowModeOneCastsACircleAtMountPointEight)
{
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_TEXTURE;
    struct Case
    {
        const char* what;
        int32_t dynamicShadow;
        bool activeBody;
        bool circle;
    };
    // Shadow value 1 gives the circle and value 2 does not. An active physics body suppresses it
    // even with value 1.
    const Case cases[] = {{"full and simple", 1, false, true},
                          {"full only", 2, false, false},
                          {"an active physics body", 1, true, false}};
    for (const Case& c : cases)
    {
        gMeshDataPool.ResetFrame();
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
        t.Dynamic_shadow = c.dynamicShadow;
        t.BuildRenderData();
        CMeshObject& object = MakeObject(t);
        object.renderMatrix.m[3][0] = 3.0f;
        object.renderMatrix.m[3][1] = 4.0f;
        object.renderMatrix.m[3][2] = 5.0f;
        // TearDown deletes the doll.
        if (c.activeBody)
            object.physicsDoll = new ActiveDoll();
        ClearRenderQueue();
        object.Render(11, 0);
        bool found = false;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            const CMaterial* material = GetQueuedMaterial(i);
            // The circle is recognised as a queued material that has a world matrix but is not a
            // mesh piece.
            if (material->worldMatrix && dynamic_cast<const CMeshRenderPiece*>(material) == nullptr)
            {
                found = true;
                EXPECT_FLOAT_EQ(material->worldMatrix->m[3][0], 3.0f) << c.what;
                // The circle stands at the object's x and z but is raised by 0.2, so y is 4 + 0.2
                // = 4.2.
                EXPECT_FLOAT_EQ(material->worldMatrix->m[3][1], 4.2f) << c.what;
                EXPECT_FLOAT_EQ(material->worldMatrix->m[3][2], 5.0f) << c.what;
            }
        }
        EXPECT_EQ(found, c.circle) << c.what;
    }
    // Queued materials may belong to the pool, so the queue is emptied before the pool is
    // released.
    ClearRenderQueue();
    gMeshDataPool.Release();
}

TEST_F(MeshObjectRenderTest, ShadowDistanceFade)
{
    CMeshObject& object = MakeObject(MakeTemplate({MeshTestRun{1}}));
    struct Case
    {
        float start, end, distance, fade;
    };
    // Between start and end the fade is (700 - 550) / (700 - 400) = 0.5. With equal distances that
    // division would be 0 / 0 at exactly 50, so the rule becomes a hard step: full at 49, nothing
    // from 50 on. The NaN check guards this case.
    const Case cases[] = {{400, 700, 100, 1.0f}, {400, 700, 550, 0.5f}, {400, 700, 900, 0.0f},
                          {50, 50, 49, 1.0f},    {50, 50, 50, 0.0f},    {50, 50, 51, 0.0f}};
    for (const Case& c : cases)
    {
        gProjectedShadowManager.tuning.shadowBlendStart = c.start;
        gProjectedShadowManager.tuning.shadowBlendEnd = c.end;
        const float fade = object.GetShadowDistanceFade(c.distance);
        EXPECT_FALSE(std::isnan(fade));
        EXPECT_FLOAT_EQ(fade, c.fade) << c.start << ".." << c.end << " at " << c.distance;
    }
}

TEST_F(MeshObjectRenderTest, RunOutFadesAtNoEffectAreSwitchedOff)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    SetNow(200.0);
    // Both channels start at time 200 and run for 1 second, channel 0 from 0.5 down to 0 and
    // channel 1 from 0 up to 0.5. At 200.5 both are running and at 202 both are over.
    object.blend[0] = BlendChannel{1, gGlobalTimer.GetGameTime(), 1.0f, 0.5f, 0.0f};
    object.blend[1] = BlendChannel{1, gGlobalTimer.GetGameTime(), 1.0f, 0.0f, 0.5f};
    SetNow(200.5);
    object.Render(21, 0);
    EXPECT_EQ(object.blend[0].active, 1) << "still running";
    SetNow(202.0);
    // Drawing is what switches an ended channel off. Channel 1 has ended too, but its final 0.5
    // still has to be applied, so it must stay active.
    object.Render(21, 0);
    EXPECT_EQ(object.blend[0].active, 0) << "ran out at no effect";
    EXPECT_EQ(object.blend[1].active, 1) << "ran out at half strength: kept";
}

TEST_F(MeshObjectRenderTest, MainPassLightsThePiecesWithTheLightsAroundTheObjectAndItsExtraAmbient)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    object.renderMatrix.m[3][0] = 100.0f;
    object.SetExtraAmbient(0.25f, 0.0f, 0.5f);
    object.EnsureRenderData();
    // Lights are found through the scene's light grid: one in the object's grid cell, one
    // in a cell the object does not touch.
    SceneGridScope scene;
    // Both lights are declared after the scene and are therefore destroyed before it, while the
    // grid they are registered in still exists. This one stands 2 units from the object's origin
    // at x 100, the other 900 units away.
    CLightSource near;
    near.position[0] = 102.0f;
    near.farRange = 10.0f;
    near.UpdateInGrid();
    CLightSource far;
    far.position[0] = 1000.0f;
    far.farRange = 10.0f;
    far.UpdateInGrid();
    gSceneLighting.dynamicAmbient = CVector3(0.1f, 0.2f, 0.3f);

    object.Render(11, 0);
    const std::vector<CMeshRenderPiece*> queued = Queued(object);
    ASSERT_EQ(queued.size(), 1u);
    // The pieces point to the object's own light set. Its contents are rewritten by the next draw,
    // so the values are checked before the second one.
    ASSERT_EQ(queued[0]->lights, &object.lightSet);
    EXPECT_EQ(object.lightSet.count, 1) << "the light of another cell is left out";
    EXPECT_EQ(object.lightSet.lights[0], &near);
    // The scene's ambient and the object's extra ambient are added per channel: 0.1 + 0.25 = 0.35,
    // 0.2 + 0 = 0.2 and 0.3 + 0.5 = 0.8.
    EXPECT_FLOAT_EQ(object.lightSet.ambient[0], 0.35f);
    EXPECT_FLOAT_EQ(object.lightSet.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(object.lightSet.ambient[2], 0.8f);

    // A pass whose caller prepared the light set keeps it.
    CLightSet prepared;
    prepared.ambient[0] = 0.9f;
    gCurrentLightSet = prepared;
    ClearRenderQueue();
    object.Render(21, 0);
    EXPECT_EQ(object.lightSet.count, 0);
    // Draw kind 21 takes the prepared set as it is. The extra ambient of 0.25 is not added again,
    // which would give 1.15, and no lights are collected from the grid.
    EXPECT_FLOAT_EQ(object.lightSet.ambient[0], 0.9f);
}

TEST_F(MeshObjectRenderTest, DebugFlagDrawsTheBoxesInTheMainPassesOnly)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    object.EnsureRenderData();
    CGameDebugFeel debug;
    CGameDebugFeel* saved = gEngineGlobals.GameDebugFeel;
    // The global points to an object on this test's stack until it is restored at the end.
    gEngineGlobals.GameDebugFeel = &debug;
    struct Case
    {
        int32_t flag;
        int32_t drawKind;
        bool boxes;
    };
    // The flag has an effect in draw kinds 11 and 21. Kind 3 draws no debug boxes even when the
    // flag is set.
    const Case cases[] = {{0, 11, false}, {1, 11, true}, {1, 21, true}, {1, 3, false}};
    for (const Case& c : cases)
    {
        debug.Display_bounding_boxes = c.flag;
        ClearQueuedWireBoxes();
        object.Render(c.drawKind, 0);
        const auto& boxes = GetQueuedWireBoxes();
        if (!c.boxes)
        {
            EXPECT_TRUE(boxes.empty()) << "kind " << c.drawKind << " flag " << c.flag;
            continue;
        }
        // An ASSERT, because front() below must not be called on an empty list.
        ASSERT_GE(boxes.size(), 2u) << "kind " << c.drawKind;
        EXPECT_EQ(boxes.front().colour, 0xFFFFFFFFu);
        // Vertex 7 is the corner with the largest x, y and z.
        const CVector3& corner = boxes.front().vertices[7];
        EXPECT_EQ(corner.x, 1.0f) << "the render box's far corner";
        EXPECT_EQ(corner.y, 1.0f);
        EXPECT_EQ(corner.z, 0.0f);
    }
    ClearQueuedWireBoxes();
    gEngineGlobals.GameDebugFeel = saved;
}

namespace
{
// A mark of size 0.2 shot at the quad's front (+z side) at (0.5, 0.5).
void MarkQuad(CMeshObject& object)
{
    object.hitMarks.AddMeshHitMark(&object, CVector3(0.5f, 0.5f, 0.0f), CVector3(0.0f, 0.0f, 1.0f),
                                   CVector3(0.0f, 0.0f, -1.0f), 0.2f, "mark", 1, 1, 0.0f);
}

// The pool materials queued with the object's render matrix as their world matrix.
std::vector<const CMaterial*> QueuedMarkMaterials(const CMeshObject& object)
{
    std::vector<const CMaterial*> found;
    for (int32_t k = 0; k < gMeshDataPool.GetMaterialsUsed(); ++k)
    {
        const CMaterial* material = gMeshDataPool.GetMaterial(k);
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            // The matrix is compared by address and not by content. Another material that happens
            // to have equal values, such as one for a shadow, is not mistaken for a mark of this
            // object.
            if (GetQueuedMaterial(i) == material && material->worldMatrix == &object.renderMatrix)
                found.push_back(material);
        }
    }
    return found;
}
} // namespace

TEST_F(MeshObjectRenderTest, HitMarksAreDrawnAfterThePiecesUnderTheObjectsMatrix)
{
    const ScopedHitMarkTextures textures;
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    object.EnsureRenderData();
    object.renderMatrix.m[3][0] = 4.0f;
    // Hits arrive in world space and are stored in the object's space, so the inverse has to match
    // the render matrix before a mark is added. World x 4.5 becomes 4.5 - 4 = 0.5.
    object.inverseRenderMatrix = object.renderMatrix.InverseMatrix();
    // The marks keep the address of the render matrix, so they move with the object without being
    // rebuilt.
    EXPECT_EQ(object.hitMarks.GetWorldMatrix(), &object.renderMatrix);

    // The hit lies in the world, 4 units along x where the object stands.
    object.hitMarks.AddMeshHitMark(&object, CVector3(4.5f, 0.5f, 0.0f), CVector3(0.0f, 0.0f, 1.0f),
                                   CVector3(0.0f, 0.0f, -1.0f), 0.2f, "mark", 1, 1, 0.0f);
    ASSERT_EQ(object.hitMarks.GetMarkCount(), 1);
    const CHitMarkBatch* batch = object.hitMarks.GetBatch(0);
    for (const HitMarkVertex& v : batch->vertices)
    {
        // A square of side 0.2 reaches 0.1 * sqrt(2), about 0.1414, from its centre to a corner.
        // The tolerance of 0.1415 thus allows any rotation of the mark but no larger size.
        EXPECT_NEAR(v.x, 0.5f, 0.1415f) << "kept in the object's own space (a turned square)";
        EXPECT_NEAR(v.y, 0.5f, 0.1415f);
        EXPECT_EQ(v.z, 0.0f);
    }

    struct Case
    {
        int32_t allow;
        size_t drawn;
    };
    for (const Case& c : {Case{1, 1u}, Case{0, 0u}})
    {
        // Switching the template's flag off hides a mark that is already stored, while the
        // object's own pieces are still queued.
        t.Allow_hit_marks = c.allow;
        // Pool and queue both start afresh for each case, so that marks drawn in the case before
        // are not counted.
        gMeshDataPool.ResetFrame();
        ClearRenderQueue();
        object.Render(11, 0);
        EXPECT_FALSE(Queued(object).empty()) << "the pieces are queued whatever the marks";
        const std::vector<const CMaterial*> marks = QueuedMarkMaterials(object);
        ASSERT_EQ(marks.size(), c.drawn) << "allow " << c.allow;
        if (c.drawn == 0)
            continue;
        const CMaterial& m = *marks[0];
        // The mark is laid over the surface: it is blended, writes no depth and has a depth bias
        // against the piece in the same plane.
        EXPECT_EQ(m.blendRow, 4);
        EXPECT_EQ(m.sortTieBreak, 2);
        EXPECT_EQ(m.depthBias, -1.0f);
        EXPECT_EQ(m.flags & MATERIAL_DEPTH_WRITE, 0);
        EXPECT_EQ(m.alphaTest, MATERIAL_ALPHA_TEST_OFF);
        EXPECT_EQ(m.alphaScale, 1.0f) << "at the object's full opacity";
        EXPECT_EQ(m.bounds.max.x, 1.0f) << "the object's own box";
    }
    // The flag is also checked when a mark is added, so here nothing is stored at all.
    t.Allow_hit_marks = 0;
    object.hitMarks.Clear();
    MarkQuad(object);
    EXPECT_EQ(object.hitMarks.GetMarkCount(), 0) << "a template without hit marks takes none";
    t.Allow_hit_marks = 1;
    object.hitMarks.Clear();
    ClearRenderQueue();
    gMeshDataPool.Release();
}

TEST_F(MeshObjectRenderTest, HitMarksAreClearedWhenTheObjectChangesState)
{
    const ScopedHitMarkTextures textures;
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    CMeshObject& object = MakeObject(t);
    // MarkQuad gives its hit in world space. With the identity, world and object space are the
    // same and the mark lands on the quad.
    object.inverseRenderMatrix = Matrix::IDENTITY;
    struct Case
    {
        const char* what;
        void (*change)(CMeshObject&);
        int32_t left;
    };
    // The cases share one object and build on each other, so their order matters. The first call
    // destroys the object and clears the mark. The second finds it already destroyed, changes
    // nothing and keeps the mark. The third counts as a change even though its fade has only
    // begun.
    const Case cases[] = {
        {"destroyed", [](CMeshObject& o) { o.Destroy(0.0f, true); }, 0},
        {"destroyed again", [](CMeshObject& o) { o.Destroy(0.0f, true); }, 1},
        {"repaired by a fade", [](CMeshObject& o) { o.Destroy(2.0f, false); }, 0},
        {"game stop", [](CMeshObject& o) { o.GameStop(); }, 0},
        {"merged data released", [](CMeshObject& o) { o.ReleaseMergedData(); }, 0},
    };
    for (const Case& c : cases)
    {
        // "destroyed again" leaves its mark behind, so each case starts by clearing; otherwise the
        // next count would be 2 instead of 1.
        object.hitMarks.Clear();
        MarkQuad(object);
        ASSERT_EQ(object.hitMarks.GetMarkCount(), 1) << c.what;
        c.change(object);
        EXPECT_EQ(object.hitMarks.GetMarkCount(), c.left) << c.what;
    }
    object.hitMarks.Clear();
}

TEST_F(MeshObjectRenderTest, SkeletonKindDrawsTheTemplatesNodesInsteadOfPieces)
{
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    // Node 0 is the root and node 1 its child, a skin bone 2 units above it.
    auto nodes = std::make_unique<CMeshNode[]>(2);
    for (int32_t i = 0; i < 2; ++i)
    {
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].localMatrix = Matrix::IDENTITY;
    }
    nodes[1].parentIndex = 0;
    nodes[1].typeBits = MESH_NODE_SKIN_BONE;
    nodes[1].localMatrix.m[3][1] = 2.0f;
    // The mesh data takes over the array; nodes is null after the move and must not be used again.
    t.GetMeshData()->SetNodes(2, std::move(nodes));
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    object.renderMatrix.m[3][0] = 10.0f;
    object.EnsureRenderData();
    struct Case
    {
        int32_t drawKind;
        int32_t bones;
        bool pieces;
    };
    // Draw kind 17 shows the skeleton and leaves the pieces out, and kind 11 does the opposite.
    // Two nodes give one bone, because a bone joins a node to its parent and the root has none.
    const Case cases[] = {{17, 1, false}, {11, 0, true}};
    for (const Case& c : cases)
    {
        gMeshDataPool.ResetFrame();
        ClearRenderQueue();
        object.Render(c.drawKind, 0);
        EXPECT_EQ(!Queued(object).empty(), c.pieces) << "kind " << c.drawKind;
        // A bone is drawn from the parent, placed at the object.
        int32_t bones = 0;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            const CMaterial* material = GetQueuedMaterial(i);
            if (material->worldMatrix && dynamic_cast<const CMeshRenderPiece*>(material) == nullptr)
            {
                ++bones;
                EXPECT_EQ(material->worldMatrix->m[3][0], 10.0f) << "the root at the object";
            }
        }
        EXPECT_EQ(bones, c.bones) << "kind " << c.drawKind;
    }
    ClearRenderQueue();
    gMeshDataPool.Release();
}

TEST_F(MeshObjectRenderTest, CharactersOnlyFlagHidesEveryOtherMeshObject)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    CMeshObject& object = MakeObject(t);
    // Always visible, so that the flags under test decide the answer and no frustum is needed;
    // null is passed for it below.
    object.flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
    const uint32_t plainBits = object.typeBits;
    struct Case
    {
        uint32_t renderFlags;
        bool character;
        int32_t passFlags;
        bool visible;
    };
    // The characters-only flag hides the plain object and keeps the character. Render flags 0x7
    // hide nothing, whereas pass flag 0x100 hides even a character with no render flags set.
    const Case cases[] = {
        {0, false, 0, true},
        {RENDER_FLAG_CHARACTERS_ONLY, false, 0, false},
        {RENDER_FLAG_CHARACTERS_ONLY, true, 0, true},
        {0x7, false, 0, true},
        {0, true, 0x100, false},
    };
    for (const Case& c : cases)
    {
        gRenderFlags = c.renderFlags;
        object.typeBits = c.character ? plainBits | TYPE_BASE_CHARACTER : plainBits;
        // Reset before each query, so that no result from the case before can be carried over
        // within the same frame.
        object.visibilityFrame = -1;
        EXPECT_EQ(object.IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, c.passFlags), c.visible)
            << "render flags " << c.renderFlags << " character " << c.character;
    }
    gRenderFlags = 0;
    object.typeBits = plainBits;
}

TEST_F(MeshObjectRenderTest, ProjectedShadowFallsFromTheStrongestLightOrFromAbove)
{
    m_rendering.Dynamic_shadows = DYNAMIC_SHADOWS_PROJECTED;
    SceneGridScope scene;
    // The point light has a position, (5, 8, 0), and the shadow is cast from there. The sun has
    // just a direction, straight down, so a position above the object has to be worked out, as it
    // is when there is no light.
    CLightSource point;
    point.position[0] = 5.0f;
    point.position[1] = 8.0f;
    point.farRange = 50.0f;
    CLightSource sun;
    sun.SetTravelDirection(0.0f, -1.0f, 0.0f);
    struct Case
    {
        const char* what;
        CLightSource* light;
        bool fromAbove;
    };
    const Case cases[] = {
        {"no light", nullptr, true}, {"a point light", &point, false}, {"the sun", &sun, true}};
    for (const Case& c : cases)
    {
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
        t.Dynamic_shadow = 1;
        t.BuildRenderData();
        CMeshObject& object = MakeObject(t);
        // Both lights are taken out of the grid first, so that the one named by the case is the
        // only one of them that can be found.
        point.RemoveFromGrid();
        sun.RemoveFromGrid();
        if (c.light)
            c.light->UpdateInGrid();
        std::vector<CShadowProjector>& projectors = gProjectedShadowManager.GetProjectors();
        // The projector list is global and keeps its entries between draws. It is emptied here so
        // that back() is the projector of this object.
        projectors.clear();
        ClearRenderQueue();
        object.Render(11, 0);
        if (projectors.empty())
            GTEST_SKIP() << "the device has too few texture units for projected shadows";
        const CVector3 at = projectors.back().lightPosition;
        if (c.fromAbove)
        {
            // The quad's box is (0, 0, 0)-(1, 1, 0): above its centre.
            EXPECT_FLOAT_EQ(at.x, 0.5f) << c.what;
            // The box ends at y 1, so anything higher lies above it. The exact height is left
            // open.
            EXPECT_GT(at.y, 1.0f) << c.what;
            EXPECT_FLOAT_EQ(at.z, 0.0f) << c.what;
        }
        else
        {
            EXPECT_FLOAT_EQ(at.x, 5.0f) << c.what;
            EXPECT_FLOAT_EQ(at.y, 8.0f) << c.what;
            EXPECT_FLOAT_EQ(at.z, 0.0f) << c.what;
        }
        projectors.clear();
    }
    ClearRenderQueue();
}

namespace
{
// A quad whose animated nodes may reach past its own box.
class NodeBoxQuad : public QuadMeshObject
{
public:
    // Stands in for an animated pose. With the flag set the nodes reach to (2, 3, 0), past the
    // quad's corner at (1, 1, 0); otherwise both boxes are the same.
    void GetNodeRelativeBoundingBox(CBoundingBox& box) override
    {
        if (nodesReachOut)
            box.Set(CVector3(0, 0, 0), CVector3(2, 3, 0));
        else
            GetMyBoundingBox(box);
    }
    bool nodesReachOut = false;
};
} // namespace

TEST_F(MeshObjectRenderTest, SelectedObjectsShowTheirBoxesInEditorViews)
{
    CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}});
    t.BuildRenderData();
    auto owned = std::make_unique<NodeBoxQuad>();
    NodeBoxQuad& object = *owned;
    object.objectTemplate = &t;
    object.renderMatrix = Matrix::IDENTITY;
    // The reference was taken before the move and stays valid, since the object itself does not
    // move. Handing it to the list lets TearDown unlink and destroy it like the others.
    m_objects.push_back(std::move(owned));
    object.EnsureRenderData();
    struct Case
    {
        const char* what;
        bool selected;
        bool nodesReachOut;
        int32_t drawKind;
        size_t whiteBoxes;
        bool greenBox;
    };
    // White is the object's own box, and the second box appears only when the nodes reach past it.
    // Draw kinds 3 and 4 show the selection, and kind 11 does not.
    const Case cases[] = {{"not selected", false, false, 3, 0, false},
                          {"selected", true, false, 3, 1, false},
                          {"selected, nodes past the box", true, true, 4, 1, true},
                          {"selected in the game view", true, true, 11, 0, false}};
    for (const Case& c : cases)
    {
        object.flagByte2 = c.selected ? OBJFLAG2_SELECTED : 0;
        object.nodesReachOut = c.nodesReachOut;
        ClearQueuedWireBoxes();
        object.Render(c.drawKind, 0);
        size_t white = 0;
        bool green = false;
        for (const auto& box : GetQueuedWireBoxes())
        {
            // A box that is not white is taken for the node box, and its far corner has to confirm
            // that.
            if (box.colour == 0xFFFFFFFFu)
            {
                ++white;
                continue;
            }
            green = true;
            EXPECT_EQ(box.vertices[7].x, 2.0f) << c.what << ": the node box's far corner";
            EXPECT_EQ(box.vertices[7].y, 3.0f) << c.what;
        }
        EXPECT_EQ(white, c.whiteBoxes) << c.what;
        EXPECT_EQ(green, c.greenBox) << c.what;
    }
    object.flagByte2 = 0;
    ClearQueuedWireBoxes();
}

TEST_F(MeshObjectRenderTest, APieceWhollyOutsideTheViewIsLeftOutWhileItsSiblingInItIsQueued)
{
    // Two quads side by side: x 0..1 (first index 0) and x 2..3 (first index 6), placed along
    // x; the view is one plane under an identity view matrix, the others let all through.
    Vector savedPlanes[kFrustumPlaneCount];
    // Planes, view matrix and engine mode are global, so they are saved here and put back at the
    // end of the test.
    std::copy(GetFrustumPlanes(), GetFrustumPlanes() + kFrustumPlaneCount, savedPlanes);
    const Matrix savedView = GetViewMatrix();
    SetViewCamera(nullptr, &Matrix::IDENTITY);
    const int32_t savedMode = gEngineMode;
    // A point is inside where the plane's equation is not negative. Here -x + 1.5 >= 0 keeps x up
    // to 1.5, so the quad at 0..1 is in and the one at 2..3 is out. The second plane keeps the
    // other side.
    const Vector leftOfOneAndAHalf(-1.0f, 0.0f, 0.0f, 1.5f);
    const Vector rightOfOneAndAHalf(1.0f, 0.0f, 0.0f, -1.5f);

    struct Case
    {
        const char* name;
        int32_t mode;
        Vector plane;
        float placedX;
        bool alwaysVisible;
        std::vector<int32_t> firstIndices;
    };
    // Moving the object shifts both quads against the fixed plane. At -2 they cover -2..-1 and
    // 0..1, both within 1.5; at 1.6 they begin at 1.6 and 3.6, both outside. The always-visible
    // flag skips the test for the pieces as well.
    const Case cases[] = {
        {"editor: the second out", ENGINE_LOCAL_EDITOR, leftOfOneAndAHalf, 0.0f, false, {0}},
        {"game, vertices released: the second out", ENGINE_LOCAL_GAME, leftOfOneAndAHalf, 0.0f, false, {0}},
        {"game: the first out", ENGINE_LOCAL_GAME, rightOfOneAndAHalf, 0.0f, false, {6}},
        {"placed so both are in", ENGINE_LOCAL_GAME, leftOfOneAndAHalf, -2.0f, false, {0, 6}},
        {"placed so both are out", ENGINE_LOCAL_GAME, leftOfOneAndAHalf, 1.6f, false, {}},
        {"always visible", ENGINE_LOCAL_GAME, leftOfOneAndAHalf, 0.0f, true, {0, 6}},
    };
    for (const Case& c : cases)
    {
        gEngineMode = c.mode;
        // The planes left at zero give 0 for any point and so exclude nothing.
        Vector planes[kFrustumPlaneCount] = {};
        planes[0] = c.plane;
        SetFrustumPlanes(planes);
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{1, 1}});
        t.BuildRenderData();
        CMeshObject& object = MakeObject(t);
        object.renderMatrix.m[3][0] = c.placedX;
        if (c.alwaysVisible)
            object.flagByte1 |= OBJFLAG1_ALWAYS_VISIBLE;
        ClearRenderQueue();
        object.Render(11, 0);
        std::vector<int32_t> firsts;
        for (CMeshRenderPiece* piece : Queued(object))
            firsts.push_back(piece->ranges ? piece->ranges->GetFirst() : -1);
        // Sorted because the queue order is not what is tested here.
        std::sort(firsts.begin(), firsts.end());
        EXPECT_EQ(firsts, c.firstIndices) << c.name;
        ClearRenderQueue();
        object.ReleaseRenderData();
    }

    // Skinned vertices move: their pieces have no box of their own and follow the object's.
    gEngineMode = ENGINE_LOCAL_EDITOR;
    {
        CMeshTemplate& t = MakeTemplate(
            {MeshTestRun{1, 0, nullptr, 1, {0, 0, 0, 0}}, MeshTestRun{1, 1, nullptr, 1, {0, 0, 0, 0}}}, true);
        t.BuildRenderData();
        CMeshObject& object = MakeObject(t);
        object.AcquireRenderData();
        ASSERT_EQ(object.solidPieces.size(), 2u);
        // A box measured on the unposed vertices could drop a piece that the animation has moved
        // into view. Without one the piece is drawn or left out together with the object.
        for (const auto& piece : object.solidPieces)
            EXPECT_EQ(piece->cullBox, nullptr);
        object.ReleaseRenderData();
    }

    // The mode, the planes and the camera with its view matrix go back to what they were before
    // the test.
    gEngineMode = savedMode;
    SetFrustumPlanes(savedPlanes);
    SetViewCamera(m_savedCamera, &savedView);
}
