// The occlusion-query pools (factory, slots, software clipping, device squares and faults)
// and the lens-flare culler's record ring: when a measurement is first read, when flares
// are called back, retirement, reset and device loss.
#include "render/OcclusionQuerySystem.h"

#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "files/GameDebugFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/OcclusionCuller.h"

#include "RecordingEngineCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace occlusionquerytest
{

struct VisibleCall
{
    int32_t frame;
    float x;
    float y;
    float visibility;
};

class RecordingFlare : public COcclusionClient
{
public:
    float GetSoftwareSampleSize() override { return 160.0f; }
    float GetHardwareSampleSize() override { return 100.7f; }
    void DrawVisible(const COcclusionFrame&, float x, float y, float visibility) override
    {
        calls.push_back({frame, x, y, visibility});
    }
    int32_t frame = 0;
    std::vector<VisibleCall> calls;
};

std::unique_ptr<CBaseObject> MakeFlareObject(float x, float y, float z)
{
    auto object = std::make_unique<CBaseObject>();
    object->typeBits = kLensFlareTypeBit;
    object->renderMatrix = Matrix::IDENTITY;
    object->renderMatrix.m[3][0] = x;
    object->renderMatrix.m[3][1] = y;
    object->renderMatrix.m[3][2] = z;
    return object;
}

int32_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix)
{
    int32_t count = 0;
    for (const std::string& call : calls)
        count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace occlusionquerytest

using namespace occlusionquerytest;

class OcclusionQueryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(core.IsStarted());
        ASSERT_NE(gOcclusionQueries, nullptr);
        core.Device().BeginScene();
        core.ClearCalls();
    }

    // One frame of the culler as the game runs it: the flare asks for its record while
    // drawn, the pass ends, then the queries are read and issued.
    void RunFrame(COcclusionCuller& culler, int32_t frame, CBaseObject* object, RecordingFlare& flare)
    {
        culler.frame = frame;
        flare.frame = frame;
        gOcclusionQueries->BeginFrame();
        if (object)
            culler.GetRecord(object, &flare);
        culler.DrawVisible();
        culler.UpdateQueries();
        gOcclusionQueries->EndFrame();
    }

    RecordingEngineCore core;
};

TEST_F(OcclusionQueryTest, FactoryKindsFollowTheDevice)
{
    struct Case
    {
        int32_t kind;
        bool deviceHasQueries;
        bool made;
        bool hardware;
    };
    const Case cases[] = {
        {0, true, true, true},    {1, true, true, false},  {2, true, true, true},   {3, true, false, false},
        {-1, true, false, false}, {0, false, true, false}, {1, false, true, false}, {2, false, false, false},
    };
    for (const Case& c : cases)
    {
        core.Device().SetFault(platform::RenderFault::Create, c.deviceHasQueries ? 0 : -1);
        std::unique_ptr<COcclusionQuerySystem> system = CreateOcclusionQuerySystem(c.kind);
        core.Device().SetFault(platform::RenderFault::Create, 0);
        ASSERT_EQ(system != nullptr, c.made) << "kind " << c.kind;
        if (system)
        {
            EXPECT_EQ(system->IsHardware(), c.hardware) << "kind " << c.kind;
        }
    }
}

TEST_F(OcclusionQueryTest, SlotsGrowAndReturnToTheFreeList)
{
    CSoftwareOcclusionQueries pool;
    for (int32_t expected = 0; expected < 32; ++expected)
        ASSERT_EQ(pool.CreateQuery(), expected);
    EXPECT_EQ(pool.GetSlotCount(), 32);
    EXPECT_EQ(pool.CreateQuery(), 32);
    EXPECT_EQ(pool.GetSlotCount(), 64);

    EXPECT_TRUE(pool.ReleaseQuery(5));
    EXPECT_FALSE(pool.ReleaseQuery(5));
    EXPECT_FALSE(pool.ReleaseQuery(40));
    EXPECT_FALSE(pool.ReleaseQuery(-1));
    EXPECT_FALSE(pool.ReleaseQuery(64));
    // The released slot waits behind the ones never used.
    for (int32_t expected = 33; expected < 64; ++expected)
        ASSERT_EQ(pool.CreateQuery(), expected);
    EXPECT_EQ(pool.CreateQuery(), 5);
    EXPECT_EQ(pool.CreateQuery(), 64);
    EXPECT_EQ(pool.GetSlotCount(), 128);
}

TEST_F(OcclusionQueryTest, SoftwarePoolMeasuresThePartInsideTheViewport)
{
    // 64 x 64 viewport, identity matrices: a 160 x 120 reference square is 11 x 11 pixels.
    struct Case
    {
        const char* name;
        float x;
        float y;
        int32_t expected;
    };
    const Case cases[] = {
        {"centre", 0.0f, 0.0f, 121},
        {"left edge", -1.0f, 0.0f, 6 * 11},
        {"corner", 1.0f, -1.0f, 5 * 5},
        {"outside", 3.0f, 0.0f, 0},
    };
    CSoftwareOcclusionQueries pool;
    pool.BeginFrame();
    std::vector<int32_t> slots;
    for (const Case& c : cases)
    {
        slots.push_back(pool.CreateQuery());
        EXPECT_EQ(pool.Issue(slots.back(), Vector(c.x, c.y, 0.5f, 1.0f), 160.0f, 120.0f), 121) << c.name;
        EXPECT_EQ(pool.Issue(slots.back(), Vector(c.x, c.y, 0.5f, 1.0f), 160.0f, 120.0f), -1) << c.name;
        EXPECT_EQ(pool.GetResult(slots.back(), false), -1) << c.name;
    }
    EXPECT_EQ(pool.Issue(pool.GetSlotCount() - 1, Vector(0.0f, 0.0f, 0.0f, 1.0f), 160.0f, 120.0f), -1);
    pool.EndFrame();
    for (size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(pool.GetResult(slots[index], false), cases[index].expected) << cases[index].name;
    EXPECT_EQ(pool.GetResult(pool.GetSlotCount() - 1, false), -1);
}

TEST_F(OcclusionQueryTest, DeviceIssueDrawsADepthTestedSquareWithoutColour)
{
    CHardwareOcclusionQueries& pool = static_cast<CHardwareOcclusionQueries&>(*gOcclusionQueries);
    pool.BeginFrame();
    const int32_t slot = pool.CreateQuery();

    EXPECT_EQ(pool.Issue(slot, Vector(0.0f, 0.0f, 0.5f, 1.0f), 0.5f, 100.0f), 0);
    EXPECT_EQ(pool.Issue(pool.GetSlotCount(), Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f), 0);
    EXPECT_TRUE(core.Calls().empty());

    // ceil(100 * 64 / 1024) x ceil(100 * 64 / 768) pixels.
    EXPECT_EQ(pool.Issue(slot, Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f), 7 * 9);
    const std::vector<std::string>& calls = core.Calls();
    EXPECT_EQ(CountCalls(calls, "CreateQuery(9)"), 1);
    EXPECT_EQ(CountCalls(calls, "Query.Issue(2)"), 1);
    EXPECT_EQ(CountCalls(calls, "DrawPrimitiveUP(6, 2"), 1);
    EXPECT_EQ(CountCalls(calls, "Query.Issue(1)"), 1);
    EXPECT_EQ(core.Device().GetRenderState(platform::RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(core.Device().GetRenderState(platform::RenderState::ColorWriteEnable), 0xFu);
    EXPECT_EQ(core.Device().GetRenderState(platform::RenderState::ZFunc),
              uint32_t(platform::RenderCompare::Less));

    core.Device().SetQueryPixels(40);
    core.Device().SetFault(platform::RenderFault::QueryNotReady, 1);
    EXPECT_EQ(pool.GetResult(slot, false), -1);
    core.Device().SetFault(platform::RenderFault::QueryNotReady, 2);
    EXPECT_EQ(pool.GetResult(slot, true), 0) << "the count taken when the query ended";

    // A failing begin issues nothing and counts nothing.
    core.Device().SetFault(platform::RenderFault::QueryIssue, 1);
    EXPECT_EQ(pool.Issue(slot, Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f), 0);
}

TEST_F(OcclusionQueryTest, DeviceLostWhileReadingReleasesEveryQuery)
{
    CHardwareOcclusionQueries& pool = static_cast<CHardwareOcclusionQueries&>(*gOcclusionQueries);
    pool.BeginFrame();
    const int32_t first = pool.CreateQuery();
    const int32_t second = pool.CreateQuery();
    core.Device().SetQueryPixels(30);
    pool.Issue(first, Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f);
    pool.Issue(second, Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f);
    EXPECT_EQ(pool.GetResult(second, false), 30);

    core.Device().SetFault(platform::RenderFault::QueryDeviceLost, 1);
    EXPECT_EQ(pool.GetResult(first, false), 0);
    core.ClearCalls();
    EXPECT_EQ(pool.GetResult(second, false), 0);
    EXPECT_EQ(CountCalls(core.Calls(), "Query.GetData"), 0) << "no released query is asked";

    // Made again on the next issue.
    EXPECT_EQ(pool.Issue(second, Vector(0.0f, 0.0f, 0.5f, 1.0f), 100.0f, 100.0f), 63);
    EXPECT_EQ(CountCalls(core.Calls(), "CreateQuery(9)"), 1);
    EXPECT_EQ(pool.GetResult(second, false), 30);
}

TEST_F(OcclusionQueryTest, VisibleFlareIsFirstReadInItsFourthFrame)
{
    COcclusionCuller culler;
    RecordingFlare flare;
    auto object = MakeFlareObject(0.5f, -0.5f, 0.5f);
    core.Device().SetQueryPixels(100000);
    std::vector<int32_t> readsPerFrame;
    for (int32_t frame = 1; frame <= 6; ++frame)
    {
        core.ClearCalls();
        RunFrame(culler, frame, object.get(), flare);
        readsPerFrame.push_back(CountCalls(core.Calls(), "Query.GetData"));
        EXPECT_EQ(CountCalls(core.Calls(), "Query.Issue(2)"), 1) << "frame " << frame;
    }
    EXPECT_EQ(readsPerFrame, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(flare.calls.size(), 2u);
    EXPECT_EQ(flare.calls[0].frame, 5);
    EXPECT_FLOAT_EQ(flare.calls[0].visibility, 1.0f);
    // Screen position from the 64 x 64 viewport with identity matrices.
    EXPECT_FLOAT_EQ(flare.calls[0].x, 48.0f);
    EXPECT_FLOAT_EQ(flare.calls[0].y, 16.0f);
    EXPECT_EQ(flare.calls[1].frame, 6);
}

TEST_F(OcclusionQueryTest, MeasuredFractionSetsTheVisibility)
{
    COcclusionCuller culler;
    RecordingFlare flare;
    auto object = MakeFlareObject(0.0f, 0.0f, 0.5f);
    // The hardware side 100.7 is issued as 100: 7 x 9 = 63 pixels covered.
    struct Step
    {
        uint32_t pixels;
        float visibility;
    };
    const Step steps[] = {{0, 0.0f}, {21, 1.0f / 3.0f}, {63, 1.0f}, {500, 1.0f}};
    for (int32_t frame = 1; frame <= 4; ++frame)
        RunFrame(culler, frame, object.get(), flare);
    int32_t frame = 5;
    for (const Step& step : steps)
    {
        // The query read next frame was issued two frames before; all give the same count.
        core.Device().SetQueryPixels(step.pixels);
        for (int32_t settle = 0; settle < 3; ++settle)
            RunFrame(culler, frame++, object.get(), flare);
        flare.calls.clear();
        RunFrame(culler, frame++, object.get(), flare);
        if (step.visibility == 0.0f)
        {
            EXPECT_TRUE(flare.calls.empty()) << step.pixels;
            continue;
        }
        {
            ASSERT_EQ(flare.calls.size(), 1u) << step.pixels;
            EXPECT_NEAR(flare.calls[0].visibility, step.visibility, 1e-5f) << step.pixels;
        }
    }
}

TEST_F(OcclusionQueryTest, RecordsAreRetiredResetAndLimitedToEight)
{
    COcclusionCuller culler;
    RecordingFlare flare;
    EXPECT_EQ(culler.GetFreeCount(), 8);
    std::vector<std::unique_ptr<CBaseObject>> objects;
    for (int32_t index = 0; index < 9; ++index)
        objects.push_back(MakeFlareObject(0.0f, 0.0f, 0.5f));
    culler.frame = 10;
    for (int32_t index = 0; index < 8; ++index)
        EXPECT_NE(culler.GetRecord(objects[size_t(index)].get(), &flare), nullptr) << index;
    EXPECT_EQ(culler.GetRecord(objects[8].get(), &flare), nullptr) << "the ninth";
    EXPECT_EQ(culler.GetRecord(objects[0].get(), &flare), culler.GetRecord(objects[0].get(), &flare));
    for (int32_t index = 1; index < 8; ++index)
        EXPECT_LT(uintptr_t(culler.GetActive(index - 1)->object.GetTarget()),
                  uintptr_t(culler.GetActive(index)->object.GetTarget()));

    // Not a flare, or flares switched off: no record.
    auto plain = MakeFlareObject(0.0f, 0.0f, 0.0f);
    plain->typeBits = 0;
    EXPECT_EQ(culler.GetRecord(plain.get(), &flare), nullptr);

    // Object 1 dies; objects 2..7 are not asked for again; object 0 is asked every frame.
    const COcclusionRecord* kept = culler.GetRecord(objects[0].get(), &flare);
    objects[1].reset();
    culler.frame = 11;
    gFrameTextureStats.BeginFrame();
    culler.GetRecord(objects[0].get(), &flare);
    culler.UpdateQueries();
    EXPECT_EQ(culler.GetActiveCount(), 7);
    // The frame's statistics: the records held, taken and given back.
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_RECORDS), 7);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_ENTERED), 0);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_EXITED), 1);
    for (int32_t frame = 12; frame <= 13; ++frame)
    {
        culler.frame = frame;
        culler.GetRecord(objects[0].get(), &flare);
        culler.UpdateQueries();
    }
    EXPECT_EQ(culler.GetActiveCount(), 7) << "three frames after the last request they stay";
    culler.frame = 14;
    gFrameTextureStats.BeginFrame();
    culler.GetRecord(objects[0].get(), &flare);
    culler.UpdateQueries();
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_RECORDS), 1);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_EXITED), 6);
    ASSERT_EQ(culler.GetActiveCount(), 1);
    EXPECT_EQ(culler.GetActive(0), kept);
    EXPECT_EQ(culler.GetFreeCount(), 7);
    EXPECT_GT(kept->issued, 0);

    // A record taken in a frame counts as entering it.
    gFrameTextureStats.BeginFrame();
    culler.GetRecord(objects[8].get(), &flare);
    culler.GetRecord(objects[8].get(), &flare);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_OCCLUSION_ENTERED), 1);
    culler.ResetRecords();
    EXPECT_EQ(culler.GetActiveCount(), 0);
    EXPECT_EQ(culler.GetFreeCount(), 8);
    EXPECT_EQ(kept->object.GetTarget(), nullptr);
    EXPECT_FLOAT_EQ(kept->latest, 1.0f);
    EXPECT_EQ(kept->issued, 0);

    CGameDebugFeel feel;
    feel.Display_lens_flares = 0;
    CGameDebugFeel* saved = gEngineGlobals.GameDebugFeel;
    gEngineGlobals.GameDebugFeel = &feel;
    EXPECT_EQ(culler.GetRecord(objects[0].get(), &flare), nullptr);
    gEngineGlobals.GameDebugFeel = saved;
}

TEST_F(OcclusionQueryTest, NotReadyWaitsAFrameAndDeviceLossCountsZero)
{
    COcclusionCuller culler;
    RecordingFlare flare;
    auto object = MakeFlareObject(0.0f, 0.0f, 0.5f);
    core.Device().SetQueryPixels(100000);
    for (int32_t frame = 1; frame <= 5; ++frame)
        RunFrame(culler, frame, object.get(), flare);
    const COcclusionRecord* record = culler.GetActive(0);
    ASSERT_FLOAT_EQ(record->latest, 0.0f);

    core.Device().SetFault(platform::RenderFault::QueryNotReady, 1);
    core.ClearCalls();
    const int32_t issued = record->issued;
    RunFrame(culler, 6, object.get(), flare);
    EXPECT_EQ(CountCalls(core.Calls(), "Query.Issue"), 0);
    EXPECT_EQ(record->issued, issued);
    EXPECT_EQ(record->lastResult, 5u);

    core.Device().SetFault(platform::RenderFault::QueryDeviceLost, 1);
    RunFrame(culler, 7, object.get(), flare);
    EXPECT_FLOAT_EQ(record->latest, 1.0f) << "the lost reading counts no pixel";
    // The ring's other queries are gone: they read 0 and are made again as they are issued.
    core.ClearCalls();
    RunFrame(culler, 8, object.get(), flare);
    EXPECT_EQ(CountCalls(core.Calls(), "CreateQuery(9)"), 1);
    EXPECT_FLOAT_EQ(record->latest, 1.0f);
}

TEST_F(OcclusionQueryTest, WithoutAQuerySystemThereAreNoRecords)
{
    COcclusionQuerySystem* saved = gOcclusionQueries;
    gOcclusionQueries = nullptr;
    {
        COcclusionCuller culler;
        RecordingFlare flare;
        auto object = MakeFlareObject(0.0f, 0.0f, 0.5f);
        EXPECT_FALSE(COcclusionCuller::QueriesAvailable());
        EXPECT_EQ(culler.GetFreeCount(), 0);
        EXPECT_EQ(culler.GetRecord(object.get(), &flare), nullptr);
        culler.DrawVisible();
        culler.UpdateQueries();
    }
    gOcclusionQueries = saved;
}

TEST_F(OcclusionQueryTest, CullerOnTheSoftwarePoolSeesTheScreenPart)
{
    std::unique_ptr<COcclusionQuerySystem> software = CreateOcclusionQuerySystem(1);
    COcclusionQuerySystem* saved = gOcclusionQueries;
    gOcclusionQueries = software.get();
    {
        COcclusionCuller culler;
        RecordingFlare flare;
        // Software side 160 on a 64-pixel viewport: 11 x 11 pixels, 6 columns on screen.
        auto object = MakeFlareObject(-1.0f, 0.0f, 0.5f);
        for (int32_t frame = 1; frame <= 5; ++frame)
            RunFrame(culler, frame, object.get(), flare);
        ASSERT_EQ(flare.calls.size(), 1u);
        EXPECT_NEAR(flare.calls[0].visibility, 6.0f / 11.0f, 1e-5f);
    }
    gOcclusionQueries = saved;
}

// The device pool on the real rasteriser: the square is drawn with depth testing.
TEST(OcclusionQueryGl, DeviceSquaresCountPassingPixels)
{
    platform::RenderContext context;
    ASSERT_TRUE(context.CreateHeadless(256, 192));
    ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(context)), 0);
    ASSERT_NE(gOcclusionQueries, nullptr);
    ASSERT_TRUE(gOcclusionQueries->IsHardware());
    platform::RenderDevice& device = *GetRenderDevice();
    struct Case
    {
        const char* name;
        float x;
        float clearDepth;
        float fraction;
    };
    // A 400 x 400 reference square is 100 x 100 pixels here, drawn one pixel wider each side.
    const Case cases[] = {
        {"visible", 0.0f, 1.0f, 1.0f},
        {"half off the screen", -1.0f, 1.0f, 0.5f},
        {"behind nearer depth", 0.0f, 0.25f, 0.0f},
    };
    const int32_t slot = gOcclusionQueries->CreateQuery();
    for (const Case& c : cases)
    {
        ASSERT_EQ(device.BeginScene(), platform::RenderResult::Ok);
        device.Clear(platform::CLEAR_TARGET | platform::CLEAR_ZBUFFER, 0, c.clearDepth, 0);
        gOcclusionQueries->BeginFrame();
        const int32_t covered = gOcclusionQueries->Issue(slot, Vector(c.x, 0.0f, 0.5f, 1.0f), 400.0f, 400.0f);
        EXPECT_EQ(covered, 100 * 100) << c.name;
        const int32_t passed = gOcclusionQueries->GetResult(slot, true);
        device.EndScene();
        const float fraction = std::min(float(passed) / float(covered), 1.0f);
        EXPECT_NEAR(fraction, c.fraction, 0.03f) << c.name << ": " << passed;
    }
    CloseEngineCore();
}
