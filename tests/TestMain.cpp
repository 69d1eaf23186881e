// Entry point of the test runners: every test runs headless, whatever the machine offers.
// The whole-engine runner installs the engine's hooks first, as the application does at
// start-up; a layer's own runner leaves them unset, as if nothing above it were there.
#include <gtest/gtest.h>

#if defined(ENGINE_TESTS_INSTALL_HOOKS)
#include "app/EngineHooks.h"
#endif

#include "TestFiles.h"

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // No test may depend on a real display or sound card being present.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Every variable a test changes later exists from here on, before any thread starts:
    // adding a variable may move the whole environment while another thread (a console
    // starting its log and reading TZ, say) is reading it, where changing an existing
    // one only swaps a pointer. The time zone is read once now for the same reason, and
    // temporary files go into the run's own folder.
    tzset();
    const std::filesystem::path& run = testfiles::RunFolder::Path();
    if (!run.empty())
        setenv("TMPDIR", run.c_str(), 1);
    for (const char* name : {"TMPDIR", "TMP", "HOME"})
        setenv(name, "", 0);
#if defined(ENGINE_TESTS_INSTALL_HOOKS)
    InstallEngineHooks();
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
