// The wall and fence entries' tests, each against its baseline in the same run:
// - BM_WallEntryTest: WallEntry test-only for a running player character standing before a
//   box wall within reach, with an idle weapon action; target under 2 us per call.
// - BM_FenceEntry: FenceEntry test-only for a sneaking player character standing before a
//   box fence within reach, with the free weapon action: the controller and action checks,
//   the fence's frame, the corner rule and the three probes (ahead and 5 units to either
//   side); target under 1 us per call.
// Counter ns_per_call is the entry test; beside it (plain_ns_per_call, and "ratio") the bare
// geometry it cannot do without: its probes carried into the obstacle's frame and their
// segments intersected with the obstacle's box.
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "mesh/MeshObject.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>

namespace wallfencebench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// Calls per timed piece, so that the clock's own cost stays small beside them.
constexpr int kCallsPerPiece = 256;

// A wall or fence whose own box is 20 long, 2 thick and 20 high.
class BoxObstacle : public CMeshObject
{
public:
    void GetMyBoundingBox(CBoundingBox& out) override
    {
        out = CBoundingBox(CVector3(-10.0f, 0.0f, -1.0f), CVector3(10.0f, 20.0f, 1.0f));
    }
};

// The obstacle 5 units ahead of a character on the ground, which faces it from 4 units off
// its face with a Controller current; entry(character) is the test timed, and the probes
// start at the character's chest, moved sideways by each offset.
template <typename Controller, typename Entry>
void RunEntryBench(benchmark::State& state, Entry entry, std::initializer_list<CVector3> offsets,
                   const char* failure)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    manager->CreateRootObject();
    {
        auto obstacle = std::make_unique<BoxObstacle>();
        obstacle->SetPosition(CVector3(0.0f, 0.0f, 5.0f));
        obstacle->physicsDoll = new CPhysicsDoll();
        auto character = std::make_unique<CBaseCharacterObject>();
        character->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
        character->MotionFlags |= CBaseCharacterObject::kOnGround;
        Controller controller(character.get());
        CWeaponAction idle(character.get(), 0, "free");
        character->CurrentMovementController = &controller;
        character->CurrentWeaponAction = &idle;
        character->Contact.Object.Attach(obstacle.get());

        CBoundingBox box;
        obstacle->GetMyBoundingBox(box);
        const Matrix inverse = obstacle->inverseRenderMatrix;
        const CVector3 probe = character->GetWorldPosition() + CVector3(0.0f, 10.0f, 0.0f);
        const CVector3 reach(0.0f, 0.0f, 7.0f);

        double ours = 0;
        double plain = 0;
        int64_t entered = 0;
        int64_t met = 0;
        for (auto _ : state)
        {
            auto start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
                entered += entry(*character) ? 1 : 0;
            const double piece = SecondsSince(start);
            start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
            {
                bool all = true;
                for (const CVector3& offset : offsets)
                {
                    float t = 0.0f;
                    CVector3 point;
                    Vector plane;
                    all = box.IntersectSegment(inverse.Mult(probe + offset), inverse.Mult3(reach), t, point,
                                               plane) &&
                          all;
                    benchmark::DoNotOptimize(point);
                }
                met += all ? 1 : 0;
            }
            plain += SecondsSince(start);
            ours += piece;
            state.SetIterationTime(piece);
        }
        const double calls = double(state.iterations()) * kCallsPerPiece;
        if (double(entered) != calls || double(met) != calls)
            state.SkipWithError(failure);
        else if (ours > 0 && plain > 0)
        {
            state.counters["ns_per_call"] = ours * 1e9 / calls;
            state.counters["plain_ns_per_call"] = plain * 1e9 / calls;
            state.counters["ratio"] = ours / plain;
        }
        character->CurrentMovementController = nullptr;
        character->CurrentWeaponAction = nullptr;
        character->Contact.Reset();
    }
    manager.reset();
    gObjectManager = saved;
}

void BM_WallEntryTest(benchmark::State& state)
{
    RunEntryBench<CRunController>(
        state, [](CBaseCharacterObject& character) { return character.WallEntry(true); },
        {CVector3(0.0f, 0.0f, 0.0f)}, "the wall was not entered on every call");
}
BENCHMARK(BM_WallEntryTest)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FenceEntry(benchmark::State& state)
{
    RunEntryBench<CSneakController>(
        state, [](CBaseCharacterObject& character) { return character.FenceEntry(true); },
        {CVector3(0.0f, 0.0f, 0.0f), CVector3(5.0f, 0.0f, 0.0f), CVector3(-5.0f, 0.0f, 0.0f)},
        "the fence was not entered on every call");
}
BENCHMARK(BM_FenceEntry)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace wallfencebench
