// Saving and loading a movement controller inside a savegame, against its baseline in the
// same run:
// - BM_ControllerSaveLoad: a climbing ladder controller written and read back through an
//   in-memory chunk file: its common chunks ("mv_C", "Prev", "$phs") and its 224-byte
//   "mvM1". Target under 5 us per round trip (counter "us_per_round_trip"); beside it the
//   same chunks of the same sizes as plain whole chunks through the same file ("raw_us",
//   and "ratio").
#include "BenchSupport.h"
#include "ChunkBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace movementsaveloadbench
{
void BM_ControllerSaveLoad(benchmark::State& state)
{
    CBaseCharacterObject character;
    CLadderController ladder(&character);
    ladder.phase = 1;
    ladder.ready = 0;
    ladder.entryKind = MM_CLIMB_START_UP;
    ladder.climbAlternate = 2;
    ladder.climbSpeed = 20.0f;
    ladder.upperFrame.m[3][1] = 50.0f;
    ladder.blockedUntil = CGameTime(3.0);
    const chunkbenchsupport::RoundTrips trips =
        chunkbenchsupport::TimeRoundTrips(state, [&ladder](int32_t) { ladder.Serialize(); });
    if (ladder.climbAlternate != 2 || ladder.upperFrame.m[3][1] != 50.0f || trips.rawBytes != trips.bytes)
        state.SkipWithError("the round trip changed the controller");
    else
        chunkbenchsupport::ReportRoundTrips(state, trips);
}
BENCHMARK(BM_ControllerSaveLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace movementsaveloadbench
