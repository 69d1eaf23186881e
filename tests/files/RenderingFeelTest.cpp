// CRenderingFeel on its own: an update keeps its values within their limits with no
// renderer present, and hands the group to the installed hooks only after that.
#include <gtest/gtest.h>

#include "files/RenderingFeel.h"

#include <cmath>
#include <limits>

namespace renderingfeeltest
{
// What the recording hooks saw. The starting values differ from those the test expects, so a hook
// that never ran cannot pass for one that did.
struct Seen
{
    int applied = 0;
    int changed = 0;
    int32_t flag = -1;
    float terrainVerticesSize = 0.0f;
    int32_t extraThousands = -1;
};
// Global because the hook lambdas capture nothing and so have no other place to record to.
Seen gSeen;

// The first hook runs on UpdateProperties, the second on OnPropertiesChanged. The first copies the
// values during the call, which proves that they were already limited by then; reading them
// afterwards would not.
const CRenderingFeel::Hooks kRecordingHooks{[](CRenderingFeel& feel)
                                            {
                                                ++gSeen.applied;
                                                gSeen.terrainVerticesSize = feel.Terrain_vertices_size;
                                                gSeen.extraThousands =
                                                    feel.Extra_thousands_of_vertices_for_effects;
                                            },
                                            [](CRenderingFeel&, int32_t flag)
                                            {
                                                ++gSeen.changed;
                                                gSeen.flag = flag;
                                            }};

// Puts back the hooks in force when the test began.
class HooksScope
{
public:
    // The old hooks are saved in the initializer list, before the body replaces them.
    explicit HooksScope(const CRenderingFeel::Hooks* hooks) : m_saved(CRenderingFeel::GetHooks())
    {
        CRenderingFeel::SetHooks(hooks);
        // Clears the counts left by an earlier test.
        gSeen = Seen{};
    }
    ~HooksScope() { CRenderingFeel::SetHooks(m_saved); }
    // A copy would put the saved hooks back a second time, possibly while another scope is in
    // force.
    HooksScope(const HooksScope&) = delete;
    HooksScope& operator=(const HooksScope&) = delete;

private:
    const CRenderingFeel::Hooks* m_saved;
};
} // namespace renderingfeeltest

using namespace renderingfeeltest;

TEST(RenderingFeelTest, WithNoRendererAChangeOnlyKeepsTheLimits)
{
    HooksScope scope(nullptr);
    struct Case
    {
        float terrainVerticesSize;
        int32_t extraThousands;
        float expectedSize;
        int32_t expectedExtra;
    };
    // NaN compares false with everything, so a plain "less than 1" test would let it through; it
    // has to become 1. 0.25 is raised to 1, -3 to 0, and 2.5 and 7 are within the limits and stay.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), -3, 1.0f, 0},
        {0.25f, 0, 1.0f, 0},
        {2.5f, 7, 2.5f, 7},
    };
    for (const Case& c : cases)
    {
        CRenderingFeel feel;
        feel.Terrain_vertices_size = c.terrainVerticesSize;
        feel.Extra_thousands_of_vertices_for_effects = c.extraThousands;
        feel.UpdateProperties();
        feel.OnPropertiesChanged(1);
        EXPECT_EQ(feel.Terrain_vertices_size, c.expectedSize) << c.terrainVerticesSize;
        EXPECT_EQ(feel.Extra_thousands_of_vertices_for_effects, c.expectedExtra) << c.extraThousands;
    }
}

TEST(RenderingFeelTest, InstalledHooksSeeTheValuesWithinTheirLimits)
{
    HooksScope scope(&kRecordingHooks);
    CRenderingFeel feel;
    feel.Terrain_vertices_size = -1.0f;
    feel.Extra_thousands_of_vertices_for_effects = -5;
    feel.UpdateProperties();
    EXPECT_EQ(gSeen.applied, 1);
    EXPECT_EQ(gSeen.terrainVerticesSize, 1.0f);
    EXPECT_EQ(gSeen.extraThousands, 0);
    // An update must not count as a change: the second hook waits for OnPropertiesChanged, which
    // passes its flag on as given.
    EXPECT_EQ(gSeen.changed, 0);
    feel.OnPropertiesChanged(3);
    EXPECT_EQ(gSeen.changed, 1);
    EXPECT_EQ(gSeen.flag, 3);
}
