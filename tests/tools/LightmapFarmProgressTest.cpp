// The farm's progress report: node 0 takes the fraction only when the farm has nodes, and
// the store is safe against a reader on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tools/LightmapFarm.h"

namespace
{
// A server whose start gave it nodes, as the farm's start does: the own computer and one
// agent.
class StartedFarmServer : public CLightmapFarmServer
{
public:
    void GiveNodes()
    {
        m_nodes.resize(2);
        m_nodes[0].name = "Local";
        m_nodes[1].name = "agent";
        m_active = true;
    }
};
} // namespace

TEST(LightmapFarmProgressTest, AFarmWithoutNodesChangesNothing)
{
    CLightmapFarmServer farm;
    ASSERT_TRUE(farm.GetNodes().empty());
    farm.SetLocalProgress(0.5f);
    EXPECT_TRUE(farm.GetNodes().empty());
    EXPECT_EQ(farm.GetNodeProgress(0), 0.0f);
}

TEST(LightmapFarmProgressTest, NodeZeroTakesTheProgress)
{
    StartedFarmServer server;
    server.GiveNodes();
    for (const float fraction : {0.0f, 0.25f, 0.75f, 1.0f})
    {
        server.SetLocalProgress(fraction);
        EXPECT_EQ(server.GetNodeProgress(0), fraction);
        EXPECT_EQ(server.GetNodes()[0].progress, fraction);
        EXPECT_EQ(server.GetNodeProgress(1), 0.0f) << "other nodes keep theirs";
    }
    EXPECT_EQ(server.GetNodeProgress(2), 0.0f);
    EXPECT_EQ(server.GetNodeProgress(-1), 0.0f);

    // On an agent node 0 stands for the server; the report goes there too.
    CLightmapFarmAgent agent;
    agent.Start();
    agent.SetLocalProgress(0.4f);
    EXPECT_EQ(agent.GetNodeProgress(0), 0.4f);
}

TEST(LightmapFarmProgressTest, AReaderOnAnotherThreadSeesOnlyStoredValues)
{
    // The computing thread stores rising fractions while a connection thread reads; every
    // read is one of the stored values and never goes back.
    StartedFarmServer server;
    server.GiveNodes();
    std::atomic<bool> done{false};
    bool monotonic = true;
    std::thread reader(
        [&]
        {
            float last = 0.0f;
            while (!done.load())
            {
                const float now = server.GetNodeProgress(0);
                monotonic &= now >= last && now <= 1.0f;
                last = now;
            }
        });
    for (int32_t i = 0; i <= 2000; ++i)
        server.SetLocalProgress(float(i) / 2000.0f);
    done = true;
    reader.join();
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(server.GetNodeProgress(0), 1.0f);
}
