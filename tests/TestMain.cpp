// Entry point of the test runner: every test runs headless, whatever the machine offers.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No test may depend on a real display or sound card being present.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
