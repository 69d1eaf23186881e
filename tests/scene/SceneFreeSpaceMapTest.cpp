// The scene loader reads "freespacemap.data" of a scene that defines one, after its objects, so
// that bodies find them, and logs the time it took; a damaged file leaves the map empty and the
// scene still loads. The scene saver writes the map beside the text, and keeps the stored file
// when the map holds no bodies.
#include "SceneFolderFixture.h"

#include "../files/ZipFixture.h"

#include "TestFiles.h"
#include "core/EngineMode.h"
#include "scene/ObjectManager.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"

#include <cstring>
#include <memory>
#include <regex>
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
    ASSERT_EQ(SceneFreeSpaceMap().GetBodyCount(), 1);
    ASSERT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(SceneFreeSpaceMap().GetBody(0)->GetObject(), Find("Crate"));
    EXPECT_NE(Log().find("FSM: 1 models added to physics"), std::string::npos);

    const std::string log = Log();
    const size_t loaded = log.find("FSM loaded = ");
    ASSERT_NE(loaded, std::string::npos) << log;
    EXPECT_LT(log.find("FSM: 1 models added to physics"), loaded);
    EXPECT_TRUE(std::regex_search(log.substr(loaded), std::regex("^FSM loaded = [0-9]+\\.[0-9]{3} sec\\.")))
        << log.substr(loaded, 40);

    // Cut inside the body's record.
    bytes.resize(bytes.size() - 6);
    WriteMap(bytes);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\fsm.scene", 0));
    EXPECT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(SceneFreeSpaceMap().GetBodyCount(), 0);
    EXPECT_NE(Log().find("FSM: freespacemap.data is damaged"), std::string::npos);
}

TEST_F(SceneFreeSpaceMapTest, SavingASceneWritesItsMapUnlessTheMapIsEmpty)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    const std::filesystem::path stored = Scene("saved.scene") / "freespacemap.data";
    WriteFile(stored, "stored map");

    // Nothing built: the stored map stays, and the text still names it.
    ASSERT_EQ(SceneFreeSpaceMap().GetBodyCount(), 0);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\saved.scene", 0));
    EXPECT_EQ(ReadFile(stored), "stored map");
    EXPECT_NE(ReadFile(Scene("saved.scene") / "scene.sce").find("Freespace-map-defined\n"),
              std::string::npos);
    EXPECT_NE(Log().find("Saving freespace map"), std::string::npos);

    // A map with a body replaces it; loading the scene brings the body back to its object.
    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 2;
    bounds->SetBounds(CBoundingBox(CVector3(-1, 0, -1), CVector3(1, 2, 1)));
    CCollisionShape* shape = SceneFreeSpaceMap().AddShape(std::move(bounds));
    auto body = std::make_unique<CBoxCollisionBody>();
    body->SetShape(shape);
    body->SetObject(Find("Crate")->GetID());
    SceneFreeSpaceMap().AddBody(std::move(body));
    std::vector<uint8_t> expected;
    SceneFreeSpaceMap().Write(expected);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\saved.scene", 0));
    EXPECT_EQ(ReadFile(stored), std::string(expected.begin(), expected.end()));

    SceneFreeSpaceMap().Clear();
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\saved.scene", 0));
    ASSERT_EQ(SceneFreeSpaceMap().GetBodyCount(), 1);
    EXPECT_EQ(SceneFreeSpaceMap().GetBody(0)->GetObject(), Find("Crate"));
}

// A game reads the map of a scene packed in an archive, as it reads the scene's text.
TEST_F(SceneFreeSpaceMapTest, AGameLoadsTheMapFromTheScenesArchive)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 2;
    bounds->SetBounds(CBoundingBox(CVector3(-1, 0, -1), CVector3(1, 2, 1)));
    CCollisionShape* shape = SceneFreeSpaceMap().AddShape(std::move(bounds));
    auto body = std::make_unique<CBoxCollisionBody>();
    body->SetShape(shape);
    body->SetObject(Find("Crate")->GetID());
    SceneFreeSpaceMap().AddBody(std::move(body));
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\packed.scene", 4));

    std::vector<zipfixture::Entry> entries;
    for (const auto& file : std::filesystem::recursive_directory_iterator(Scene("packed.scene")))
    {
        if (file.is_regular_file())
            entries.push_back(
                {"packed.scene/" + std::filesystem::relative(file.path(), Scene("packed.scene")).string(),
                 ReadFile(file.path())});
    }
    ASSERT_FALSE(entries.empty());
    const std::string archive = (m_root / "scenes.zip").string();
    ASSERT_TRUE(zipfixture::WriteArchive(archive, entries));
    std::filesystem::remove_all(Scene("packed.scene"));
    gFileSystem.UnmountDirectory("scenes");
    ASSERT_TRUE(gFileSystem.MountArchive("scenes", archive.c_str()));
    gEngineMode = ENGINE_LOCAL_GAME;
    SceneFreeSpaceMap().Clear();

    const bool loaded = gSceneLoader.LoadScene("scenes\\packed.scene", 0);
    gFileSystem.UnmountArchive("scenes");
    gFileSystem.MountDirectory("scenes", (m_root / "scenes").c_str());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(SceneFreeSpaceMap().GetBodyCount(), 1);
    EXPECT_EQ(SceneFreeSpaceMap().GetBody(0)->GetObject(), Find("Crate"));
    EXPECT_NE(Log().find("FSM loaded = "), std::string::npos);
}
