// Billboard objects and billboard-system objects: the scale as the billboard's shape, which
// passes see them, when they animate and when they stop, following a sync slot, what each
// pass draws at which fade, their variable lists and their savegame chunks.
#include "effects/BillboardObject.h"
#include "effects/BillboardSystemObject.h"
#include "tests/effects/BillboardTestBench.h"

#include "TestFiles.h"

#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "scene/DrawFilter.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace billboardobjecttest
{
using namespace billboardtestbench;

// The pass flag that lets both kinds of object be seen. 0x1C003 contains it, as 0x10000 + 0x8000 +
// 0x4000 + 3, and 0x8000 alone does not.
constexpr int32_t kBillboardPass = 0x4000;

CGameTime Seconds(double seconds)
{
    return CGameTime(seconds);
}

// Holds one object of each kind, set up alike, so that most tests can put both through the same
// cases and show where they differ. The bench captures what they draw, and the fixture puts the
// global manager and draw filter back afterwards.
class BillboardObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        // Saved before the fixture makes its own manager, so that TearDown can restore the pointer
        // once that manager is gone.
        m_savedManager = gObjectManager;
        m_savedFilter = gDrawFilter;
        manager = std::make_unique<CObjectManager>();
        bench.Start("billboardobject");
        if (HasFatalFailure())
            return;
        // In the list, system is still the fixture's object; inside the loop the name means the
        // pointer and hides that object.
        for (CBillboardSystem* system : {&billboard.billboardSystem, &system.billboardSystem})
        {
            system->Face_camera = CBillboardSystem::FACE_NONE;
            system->Size = 1.0f;
            system->Alpha_test = 0;
            CTextProperty::AssignText(system->Texture_file, "spark.tga");
            system->LoadResources();
            // Several tests count textured quads, which would tell nothing if the texture were
            // missing.
            ASSERT_GT(system->GetTextureIndex(), 0);
        }
        billboard.SetPosition(0.0f, 0.0f, 5.0f);
        system.SetPosition(0.0f, 0.0f, 5.0f);
        billboard.UpdateLocation(1, 1);
        system.UpdateLocation(1, 1);
    }
    void TearDown() override
    {
        // Both systems give up their textures before the bench stops, and the manager goes after
        // the bench, the reverse of SetUp.
        billboard.billboardSystem.ReleaseResources();
        system.billboardSystem.ReleaseResources();
        bench.Stop();
        manager.reset();
        gObjectManager = m_savedManager;
        // The filter is global and one test changes it, so a value left behind would hide objects
        // in later tests.
        gDrawFilter = m_savedFilter;
    }

    // The objects' own lists begin after the base object's.
    static std::vector<std::string> OwnVariables(const CBaseObject& object)
    {
        std::vector<std::string> names;
        // The names keep the order of the list, and the tests compare that order too.
        for (const CPropertyDescriptor* d = object.GetPropertyList()->GetHead(); d; d = d->GetNext())
            names.emplace_back(d->GetName());
        return names;
    }

    std::unique_ptr<CObjectManager> manager;
    BillboardTestBench bench;
    CBillboardObject billboard;
    CBillboardSystemObject system;

private:
    CObjectManager* m_savedManager = nullptr;
    uint32_t m_savedFilter = 0;
};

// Setting a scale on a billboard object writes its system: Size takes x, and Aspect takes y / x,
// as in 2 / 4 = 0.5. GetScale works the values out again from these two. A system object ignores
// the scale it is given but reports its system's shape in the same way.
TEST_F(BillboardObjectTest, ScalingShapesABillboardObjectAndLeavesASystemObject)
{
    struct Case
    {
        CVector3 scale;
        float size;
        float aspect;
    };
    // A width of about 0 keeps the aspect: the ratio has no meaning there.
    const Case cases[] = {{CVector3(4.0f, 2.0f, 1.0f), 4.0f, 0.5f},
                          {CVector3(2.0f, 6.0f, 9.0f), 2.0f, 3.0f},
                          {CVector3(0.0f, 5.0f, 1.0f), 0.0f, 3.0f},
                          {CVector3(1e-7f, 5.0f, 1.0f), 1e-7f, 3.0f}};
    // The order of the cases matters: the last two expect the aspect of 3 that the second one left
    // behind.
    for (const Case& c : cases)
    {
        billboard.SetScale(c.scale);
        EXPECT_FLOAT_EQ(billboard.billboardSystem.Size, c.size);
        EXPECT_FLOAT_EQ(billboard.billboardSystem.Aspect, c.aspect);
        EXPECT_FLOAT_EQ(billboard.Scale.x, 1.0f) << "the object's own scale stays";
        CVector3 shown;
        billboard.GetScale(shown);
        EXPECT_FLOAT_EQ(shown.x, c.size);
        // For a width of 0 the height comes back as 0 * 3 = 0, not as the 5 that was set.
        EXPECT_FLOAT_EQ(shown.y, c.size * c.aspect);
        // The z given is dropped: the second case sets 9 and reads back 2, its size.
        EXPECT_FLOAT_EQ(shown.z, c.size);
    }

    system.billboardSystem.Aspect = 2.0f;
    system.SetScale(4.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(system.billboardSystem.Size, 1.0f);
    EXPECT_FLOAT_EQ(system.billboardSystem.Aspect, 2.0f);
    EXPECT_FLOAT_EQ(system.Scale.x, 1.0f);
    CVector3 shown;
    system.GetScale(shown);
    // Size 1 times aspect 2; the scale passed in has no part in it.
    EXPECT_FLOAT_EQ(shown.y, 2.0f);
}

TEST_F(BillboardObjectTest, OnlyBillboardPassesShowThemAndTheDrawFilterHidesBoth)
{
    struct Case
    {
        uint32_t filter;
        int32_t passFlags;
        bool visible;
    };
    // Filter bit 16 hides the objects even in a pass that would show them, alone or together with
    // other bits. Bit 4 has no effect on them.
    const Case cases[] = {
        {0, kBillboardPass, true},   {0, 0x1C003, true},       {0, 0x8000, false},       {0, 0, false},
        {16, kBillboardPass, false}, {16 | 4, 0x1C003, false}, {4, kBillboardPass, true}};
    for (CBaseObject* object : {static_cast<CBaseObject*>(&billboard), static_cast<CBaseObject*>(&system)})
    {
        // Takes the frustum out of the question, so that only the filter and the pass flags
        // decide. The filter still wins over it.
        object->SetAlwaysVisible(true);
        for (const Case& c : cases)
        {
            gDrawFilter = c.filter;
            // The answer is kept for the frame: every case is a new one.
            object->visibilityFrame = -1;
            EXPECT_EQ(object->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, c.passFlags), c.visible)
                << object->GetClassName() << " filter " << c.filter << " flags " << c.passFlags;
        }
    }
}

// Each case after the first turns on a single cause: an animation mode, a texture drift or a sync
// slot, where -1 means none. One cause is enough to set the animating flag.
TEST_F(BillboardObjectTest, GameStartAnimatesOnlyAnimatedDriftingOrSyncedBillboards)
{
    struct Case
    {
        int32_t mode;
        float drift;
        int32_t syncSlot;
        bool animating;
    };
    const Case cases[] = {{0, 0.0f, -1, false}, {1, 0.0f, -1, true}, {0, 0.5f, -1, true}, {0, 0.0f, 3, true}};
    for (const Case& c : cases)
    {
        billboard.billboardSystem.Flare_animation_mode = c.mode;
        billboard.billboardSystem.Texture_V_drift = c.drift;
        billboard.Flare_animation_sync_id = c.syncSlot;
        // Phase 0 must leave the flag alone; the same call with phase -3 is the one that may set
        // it.
        billboard.GameStart(Seconds(10.0), 0, false);
        EXPECT_EQ(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0) << "only the preparation phase starts it";
        billboard.GameStart(Seconds(10.0), -3, false);
        EXPECT_EQ((billboard.flagByte1 & OBJFLAG1_ANIMATING) != 0, c.animating)
            << c.mode << " " << c.syncSlot;
        EXPECT_EQ(billboard.billboardSystem.syncSlot, c.syncSlot) << "the system takes the object's slot";
        // The start time is stored for the billboard at rest too.
        EXPECT_EQ(billboard.billboardSystem.cycleStartTime.GetTicks(), Seconds(10.0).GetTicks());
        // Clears the flag again, so that the next case does not begin with it set.
        billboard.GameStop();
        EXPECT_EQ(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0);
    }
}

// The fade runs for one second from 20.0 and is half way at 20.5, with red at 0.5. The flag
// outlives the end of the cycle at 21.0 and is cleared by the next call after it. The colour then
// is Color again, not the secondary colour.
TEST_F(BillboardObjectTest, ASystemOneFadeStopsAfterOneCycleAndKeepsItsFinalColour)
{
    CBillboardSystem& s = system.billboardSystem;
    s.Flare_animation_mode = 4;
    s.Flare_animation_cycle_time = 1.0f;
    s.Color = Vector(1.0f, 0.0f, 0.0f, 1.0f);
    s.Flare_secondary_color = Vector(0.0f, 0.0f, 1.0f, 1.0f);
    system.GameStart(Seconds(20.0), -3, false);
    ASSERT_NE(system.flagByte1 & OBJFLAG1_ANIMATING, 0);
    system.AnimateAt(Seconds(20.5), false);
    EXPECT_FLOAT_EQ(s.currentColor.x, 0.5f);
    EXPECT_NE(system.flagByte1 & OBJFLAG1_ANIMATING, 0);
    system.AnimateAt(Seconds(21.0), false);
    EXPECT_NE(system.flagByte1 & OBJFLAG1_ANIMATING, 0) << "rest comes after the cycle";
    system.AnimateAt(Seconds(21.5), false);
    EXPECT_EQ(system.flagByte1 & OBJFLAG1_ANIMATING, 0);
    EXPECT_FLOAT_EQ(s.currentColor.x, 1.0f);
    EXPECT_FLOAT_EQ(s.currentColor.z, 0.0f);
}

TEST_F(BillboardObjectTest, ASyncedBillboardFollowsItsSlotUntilTheSlotsValueIsZero)
{
    CBillboardSystem& s = billboard.billboardSystem;
    // The billboard's own mode is 0, so any animation here comes from the slot.
    s.Flare_animation_mode = 0;
    s.Flare_animation_cycle_time = 2.0f;
    s.Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    s.Flare_secondary_color = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    billboard.Flare_animation_sync_id = 10; // slot 10 mod 8
    // The cycle counts from the slot's time, not from the 5 s given to GameStart: 32 - 30 = 2 s,
    // one full cycle.
    manager->synchData[2].time = Seconds(30.0);
    manager->synchData[2].value = 1.0f; // Sine
    billboard.GameStart(Seconds(5.0), -3, false);
    ASSERT_NE(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0);

    // A whole sine cycle after the slot's start: the secondary colour.
    billboard.AnimateAt(Seconds(32.0), false);
    EXPECT_NEAR(s.currentColor.x, 0.0f, 1e-5f);
    EXPECT_NE(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0);

    // The slot's value acts as the animation mode, so 0 puts the billboard to rest.
    manager->synchData[2].value = 0.0f;
    billboard.AnimateAt(Seconds(32.5), false);
    EXPECT_FLOAT_EQ(s.currentColor.x, 1.0f) << "the base colour";
    EXPECT_EQ(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0) << "at rest: no longer following";

    // A new mode animates it again.
    billboard.SetAnimationMode(3);
    // The flag is back without another GameStart.
    EXPECT_NE(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0);
}

TEST_F(BillboardObjectTest, PassesDrawHelpersAndTheBillboardAtTheObjectsFade)
{
    // Outlines are the objects with positions and nothing else, so the format has to match
    // exactly. Both counters look at the capture when called, so it must be cleared before each
    // Render.
    auto lines = [this]()
    {
        int32_t count = 0;
        for (const CapturedObject& object : bench.capture.objects)
            count += object.format == VERTEX_POSITION ? 1 : 0;
        return count;
    };
    auto quads = [this]()
    {
        int32_t count = 0;
        // Tests a single bit, so quads with and without vertex colours both count.
        for (const CapturedObject& object : bench.capture.objects)
            count += (object.format & VERTEX_TEXCOORD0) ? 1 : 0;
        return count;
    };
    struct PassCase
    {
        int32_t pass;
        int32_t outlines;
        int32_t billboards;
    };
    // The game pass draws the billboard alone, pass 0 the editor outline alone.
    const PassCase passes[] = {{RENDER_PASS_GAME, 0, 1}, {0, 1, 0}, {RENDER_PASS_GAME_SECONDARY, 1, 1}};
    for (CBaseObject* object : {static_cast<CBaseObject*>(&billboard), static_cast<CBaseObject*>(&system)})
    {
        for (const PassCase& c : passes)
        {
            bench.capture.objects.clear();
            object->Render(c.pass, 0);
            EXPECT_EQ(lines(), c.outlines) << object->GetClassName() << " pass " << c.pass;
            EXPECT_EQ(quads(), c.billboards) << object->GetClassName() << " pass " << c.pass;
        }
    }
    // Left over from the last case, the system object in the secondary pass: the outline comes
    // first and the billboard second, at index 1.
    ASSERT_EQ(bench.capture.objects.size(), 2u);
    EXPECT_FLOAT_EQ(bench.capture.objects[1].world.m[3][2], 5.0f) << "placed by the object";

    // The fade factor scales the alpha; below 1/255 nothing is drawn.
    struct FadeCase
    {
        float factor;
        int32_t billboardDraws;
        int32_t systemDraws;
    };
    // 0.002 lies below 1/255, about 0.0039, and is skipped just as 0 is; 0.25 is still drawn.
    const FadeCase fades[] = {{0.5f, 1, 1}, {0.25f, 1, 1}, {0.002f, 0, 0}, {0.0f, 0, 0}};
    for (const FadeCase& f : fades)
    {
        for (CBaseObject* object :
             {static_cast<CBaseObject*>(&billboard), static_cast<CBaseObject*>(&system)})
        {
            object->blend[0].active = 1;
            // Without a duration the blend is at its target at once, so no time has to pass before
            // Render.
            object->blend[0].duration = 0.0f;
            // The blend's target is how far the object has faded out, the opposite of the factor:
            // 0.25 needs a target of 0.75.
            object->blend[0].target = 1.0f - f.factor;
            bench.capture.objects.clear();
            object->Render(RENDER_PASS_GAME, 0);
            const int32_t expected = object == &billboard ? f.billboardDraws : f.systemDraws;
            ASSERT_EQ(quads(), expected) << object->GetClassName() << " factor " << f.factor;
            if (expected > 0)
            {
                // The game pass draws no outline, so the first captured object is the billboard.
                EXPECT_NEAR(bench.capture.objects[0].colour[3], f.factor, 1e-4f);
            }
        }
    }
}

// The billboard object lists its whole system as one variable between its own two. The system
// object lists only the sync id. Both take the blend answer from the system they hold.
TEST_F(BillboardObjectTest, VariableListsAndTheSpecialBlendAnswer)
{
    EXPECT_EQ(OwnVariables(billboard),
              (std::vector<std::string>{"Align_marker", "billboardSystem", "Flare_animation_sync_id"}));
    EXPECT_EQ(OwnVariables(system), (std::vector<std::string>{"Flare_animation_sync_id"}));
    EXPECT_EQ(billboard.Flare_animation_sync_id, -1);
    EXPECT_EQ(system.Flare_animation_sync_id, -1);

    EXPECT_FALSE(billboard.SpecialBlendMode());
    billboard.billboardSystem.Special_blend_mode = 1;
    EXPECT_TRUE(billboard.SpecialBlendMode());
    system.billboardSystem.Special_blend_mode = 1;
    EXPECT_TRUE(system.SpecialBlendMode());
}

// Serialize both writes and reads, depending on the mode in which the global saver was opened. The
// copy starts with default values, so what it shows afterwards came from the chunks.
TEST_F(BillboardObjectTest, SavegamesCarryTheBillboardSystemAfterTheObject)
{
    billboard.billboardSystem.Size = 7.5f;
    billboard.billboardSystem.Flare_animation_mode = 2;
    billboard.billboardSystem.Color = Vector(0.25f, 0.5f, 0.75f, 1.0f);
    std::vector<uint8_t> first;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, first));
    billboard.Serialize(0);
    // The saver is shared, so writing has to be closed before it can be opened on the same buffer
    // for reading.
    ASSERT_TRUE(gChunkSaver.Close());

    CBillboardObject copy;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, first));
    copy.Serialize(0);
    gChunkSaver.Close();
    // Reading brings back the values only; this call then loads the textures by the restored file
    // name.
    copy.RestoreAfterLoad();
    EXPECT_FLOAT_EQ(copy.billboardSystem.Size, 7.5f);
    EXPECT_EQ(copy.billboardSystem.Flare_animation_mode, 2);
    EXPECT_STREQ(copy.billboardSystem.Texture_file, "spark.tga");
    EXPECT_GT(copy.billboardSystem.GetTextureIndex(), 0) << "textures loaded again after the load";
    // TearDown does not know the copy, so it lets go of its textures here, while the bench still
    // runs.
    copy.billboardSystem.ReleaseResources();
}
} // namespace billboardobjecttest

namespace billboardobjecttest
{
// Needs no fixture, since nothing is drawn or animated, and so it builds the schemas itself.
TEST(BillboardObjectTextTest, TheSystemsVariablesSitInsideTheObjectsAndTheSyncIdFollowsThem)
{
    BuildPropertySchemas();
    TempFolder folder("billboardtext");
    const std::string path = (folder.Path() / "billboard.txt").string();
    CBillboardObject source;
    source.billboardSystem.Size = 6.5f;
    source.billboardSystem.Blend_function = CBillboardSystem::kBlendAlpha;
    source.Flare_animation_sync_id = 3;
    ASSERT_TRUE(source.SaveToFile(path.c_str()));
    std::ifstream in(path);
    // The extra brackets round the first iterator keep the line from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t align = text.find("Align_marker");
    const size_t size = text.find("Size");
    const size_t sync = text.find("Flare_animation_sync_id");
    // A missing name gives npos, the largest size_t, which would pass the first order check below.
    ASSERT_NE(size, std::string::npos);
    EXPECT_LT(align, size);
    EXPECT_LT(size, sync) << "the sync id follows the whole system";

    CBillboardObject copy;
    ASSERT_TRUE(copy.LoadFromFile(path.c_str()));
    EXPECT_FLOAT_EQ(copy.billboardSystem.Size, 6.5f);
    EXPECT_EQ(copy.billboardSystem.Blend_function, CBillboardSystem::kBlendAlpha);
    EXPECT_EQ(copy.Flare_animation_sync_id, 3);
    // The object has its id of 3 back from the file, while the system's slot still has no value
    // from it.
    EXPECT_EQ(copy.billboardSystem.syncSlot, -1) << "the system takes the id at game start only";
}
} // namespace billboardobjecttest
