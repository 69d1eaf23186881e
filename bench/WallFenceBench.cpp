// The wall entry's test, against its baseline in the same run:
// - BM_WallEntryTest: WallEntry test-only for a running player character standing before a
//   box wall within reach, with an idle weapon action; target under 2 us per call (counter
//   ns_per_call). Beside it the bare geometry the test cannot do without: the probe carried
//   into the wall's frame and the segment intersected with the wall's box (counter
//   plain_ns_per_call, and "ratio").
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "mesh/MeshObject.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace wallfencebench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// Calls per timed piece, so that the clock's own cost stays small beside them.
constexpr int kCallsPerPiece = 256;

// A wall whose own box is 20 long, 2 thick and 20 high.
class BoxWall : public CMeshObject
{
public:
    void GetMyBoundingBox(CBoundingBox& out) override
    {
        out = CBoundingBox(CVector3(-10.0f, 0.0f, -1.0f), CVector3(10.0f, 20.0f, 1.0f));
    }
};

void BM_WallEntryTest(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    manager->CreateRootObject();
    {
        // The wall 5 units ahead of the character, which faces it from 4 units off its face.
        auto wall = std::make_unique<BoxWall>();
        wall->SetPosition(CVector3(0.0f, 0.0f, 5.0f));
        wall->physicsDoll = new CPhysicsDoll();
        auto character = std::make_unique<CBaseCharacterObject>();
        character->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
        character->MotionFlags |= CBaseCharacterObject::kOnGround;
        CRunController run(character.get());
        CWeaponAction idle(character.get(), 0, "free");
        character->CurrentMovementController = &run;
        character->CurrentWeaponAction = &idle;
        character->Contact.Object.Attach(wall.get());

        CBoundingBox box;
        wall->GetMyBoundingBox(box);
        const Matrix inverse = wall->inverseRenderMatrix;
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
                entered += character->WallEntry(true) ? 1 : 0;
            const double piece = SecondsSince(start);
            start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
            {
                float t = 0.0f;
                CVector3 point;
                Vector plane;
                met +=
                    box.IntersectSegment(inverse.Mult(probe), inverse.Mult3(reach), t, point, plane) ? 1 : 0;
                benchmark::DoNotOptimize(point);
            }
            plain += SecondsSince(start);
            ours += piece;
            state.SetIterationTime(piece);
        }
        const double calls = double(state.iterations()) * kCallsPerPiece;
        if (double(entered) != calls || double(met) != calls)
            state.SkipWithError("the wall was not entered on every call");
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
BENCHMARK(BM_WallEntryTest)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace wallfencebench
