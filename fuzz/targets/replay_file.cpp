// Replay files: read from the "Locals" folder as the game loads a saved jump, then played
// through from the start, frame by frame, into a jumper view that only holds the pose.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ReplayJumper.h"
#include "ski/SkiReplay.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("Locals");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fuzz.rpl", data, size);
    fuzz::ReplayJumper jumper;
    SkiReplay replay(&jumper, nullptr);
    if (!replay.LoadReplay("Locals\\fuzz.rpl"))
        return 0;
    replay.SetReplayTimeZero();
    const size_t frames = replay.GetFrames().size();
    for (size_t i = 0; i <= frames && replay.ReplayStep(true); ++i)
        replay.GetCurrentFramePosition();
    replay.SetReplayTime(frames != 0 ? replay.GetFrames().back().time : 0.0f);
    replay.ReplayStep(false);
    return 0;
}
