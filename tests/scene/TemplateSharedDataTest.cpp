// A template manager's shared data: made by the registered maker with each manager, asked to
// release what no template uses, and freed with the manager; without a maker a manager keeps
// none. mesh/ registers its clip registry as this data.
#include "scene/TemplateSharedData.h"
#include "mesh/MeshKinds.h"
#include "mesh/animation/AnimationManager.h"
#include "scene/TemplateManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace templateshareddatatest
{
int gLive = 0;
int gReleases = 0;

class CountingData : public CTemplateSharedData
{
public:
    CountingData() { ++gLive; }
    ~CountingData() override { --gLive; }
    void ReleaseUnused() override { ++gReleases; }
};

std::unique_ptr<CTemplateSharedData> MakeCountingData()
{
    return std::make_unique<CountingData>();
}
} // namespace templateshareddatatest

TEST(TemplateSharedDataTest, EachManagerKeepsTheRegisteredDataForItsLife)
{
    using namespace templateshareddatatest;
    gLive = 0;
    gReleases = 0;
    RegisterTemplateSharedDataMaker(&MakeCountingData);
    {
        CTemplateManager manager;
        EXPECT_EQ(gLive, 1);
        manager.ReleaseUnusedSharedData();
        EXPECT_EQ(gReleases, 1);
    }
    EXPECT_EQ(gLive, 0);

    RegisterTemplateSharedDataMaker(nullptr);
    EXPECT_EQ(MakeTemplateSharedData(), nullptr);
    {
        CTemplateManager manager;
        manager.ReleaseUnusedSharedData();
        EXPECT_EQ(gLive, 0);
        EXPECT_EQ(gReleases, 1);
    }

    // mesh/'s maker: each manager's clip registry is the published one while it lives.
    RegisterMeshKinds();
    CAnimationManager* const before = gAnimationManager;
    {
        CTemplateManager manager;
        EXPECT_NE(gAnimationManager, nullptr);
        EXPECT_NE(gAnimationManager, before);
    }
    EXPECT_EQ(gAnimationManager, before);
}
