// Entry point of the test runner: every test runs headless, whatever the machine offers,
// with the script host tied to the layers above it as in the game.
#include "game/ScriptHostSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No test may depend on a real display or sound card being present.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    // As the game's start-up does: script states see the scene and every package.
    InstallScriptHooks();
    return RUN_ALL_TESTS();
}
