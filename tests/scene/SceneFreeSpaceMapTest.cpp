// The scene loader reads "freespacemap.data" of a scene that defines one, after its objects, so
// that bodies find them; a damaged file leaves the map empty and the scene still loads.
#include "SceneFolderFixture.h"

#include "TestFiles.h"
#include "scene/ObjectManager.h"
#include "world/CollisionBody.h"
#include "world/FreeSpaceMap.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char* const kSceneText = "scene\n"
                               "Freespace-map-defined\n"
                               "object 4\n"
                               "  based-on-template crate_int\n"
                               "  parent 0\n"
                               "  variables\n"
                               "    Name Crate\n"
                               "  end-variables\n";

} // namespace

class SceneFreeSpaceMapTest : public SceneFolderFixture
{
protected:
    void WriteMap(const std::vector<uint8_t>& bytes)
    {
        WriteFileBytes(Scene("fsm.scene") / "freespacemap.data", std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(SceneFreeSpaceMapTest, BodiesFindTheirObjectsAndDamagedMapsAreSurvived)
{
    WriteFile(Scene("fsm.scene") / "scene.sce", kSceneText);
    // A box body of object 4, which the scene creates after the map's keyword.
    std::vector<uint8_t> bytes;
    {
        CFreeSpaceMap source;
        auto body = std::make_unique<CBoxCollisionBody>();
        source.AddBody(std::move(body));
        source.Write(bytes);
        // The object id is the last word before the closing 99.
        const int32_t id = 4;
        std::memcpy(bytes.data() + bytes.size() - 8, &id, 4);
    }
    WriteMap(bytes);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\fsm.scene", 0));
    ASSERT_EQ(gObjectManager->fsmap.GetBodyCount(), 1);
    ASSERT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(gObjectManager->fsmap.GetBody(0)->GetObject(), Find("Crate"));
    EXPECT_NE(Log().find("FSM: 1 models added to physics"), std::string::npos);

    bytes.resize(bytes.size() - 2);
    WriteMap(bytes);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\fsm.scene", 0));
    EXPECT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(gObjectManager->fsmap.GetBodyCount(), 0);
    EXPECT_NE(Log().find("FSM: freespacemap.data is damaged"), std::string::npos);
}
