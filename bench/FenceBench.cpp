// The fence entry's test, against its baseline in the same run:
// - BM_FenceEntry: FenceEntry test-only for a sneaking player character standing before a
//   box fence within reach, with the free weapon action: the controller and action checks,
//   the fence's frame, the corner rule and the three probes (ahead and 5 units to either
//   side) against the fence's box. Target under 1 us per call (counter ns_per_call). Beside
//   it the bare geometry it cannot do without: the three probes carried into the fence's
//   frame and intersected with its box (counter plain_ns_per_call, and "ratio").
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "mesh/MeshObject.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace fencebench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int kCallsPerPiece = 256;

// A fence whose own box is 20 long, 2 thick and 20 high.
class BoxFence : public CMeshObject
{
public:
    void GetMyBoundingBox(CBoundingBox& out) override
    {
        out = CBoundingBox(CVector3(-10.0f, 0.0f, -1.0f), CVector3(10.0f, 20.0f, 1.0f));
    }
};

void BM_FenceEntry(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    manager->CreateRootObject();
    {
        auto fence = std::make_unique<BoxFence>();
        fence->SetPosition(CVector3(0.0f, 0.0f, 5.0f));
        fence->physicsDoll = new CPhysicsDoll();
        auto character = std::make_unique<CBaseCharacterObject>();
        character->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
        character->MotionFlags |= CBaseCharacterObject::kOnGround;
        CSneakController sneak(character.get());
        CWeaponAction idle(character.get(), 0, "free");
        character->CurrentMovementController = &sneak;
        character->CurrentWeaponAction = &idle;
        character->Contact.Object.Attach(fence.get());

        CBoundingBox box;
        fence->GetMyBoundingBox(box);
        const Matrix inverse = fence->inverseRenderMatrix;
        const CVector3 probe = character->GetWorldPosition() + CVector3(0.0f, 10.0f, 0.0f);
        const CVector3 side(5.0f, 0.0f, 0.0f);
        const CVector3 reach(0.0f, 0.0f, 7.0f);

        double ours = 0;
        double plain = 0;
        int64_t entered = 0;
        int64_t met = 0;
        for (auto _ : state)
        {
            auto start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
                entered += character->FenceEntry(true) ? 1 : 0;
            const double piece = SecondsSince(start);
            start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
            {
                bool all = true;
                for (const CVector3& from : {probe, probe + side, probe - side})
                {
                    float t = 0.0f;
                    CVector3 point;
                    Vector plane;
                    all = box.IntersectSegment(inverse.Mult(from), inverse.Mult3(reach), t, point, plane) &&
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
            state.SkipWithError("the fence was not entered on every call");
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
BENCHMARK(BM_FenceEntry)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace fencebench
