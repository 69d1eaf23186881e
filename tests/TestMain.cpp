// Entry point of the test runners: every test runs headless, whatever the machine offers.
// The whole-engine runner installs the engine's hooks first, as the application does at
// start-up; a layer's own runner leaves them unset, as if nothing above it were there.
#include <gtest/gtest.h>

#if defined(ENGINE_TESTS_INSTALL_HOOKS)
#include "app/EngineHooks.h"
#endif

#include <cstdlib>

int main(int argc, char** argv)
{
    // No test may depend on a real display or sound card being present.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
#if defined(ENGINE_TESTS_INSTALL_HOOKS)
    InstallEngineHooks();
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
