// CLightmapsPak: the pack file of every version read back, version 3 written, entries
// added from lightmap images, removed and saved; damaged packs refused; the game's upload
// straight from the file and the editor's textures made from the loaded store; lightmap
// file names kept inside the scene's lightmap folder.
#include "../mesh/MeshObjectFixture.h"

#include "core/ByteOrder.h"
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/MainFeel.h"
#include "mesh/ObjectLightmapTexture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "tests/files/ZipFixture.h"
#include "tests/render/GlTestDevice.h"
#include "world/LightmapsPak.h"
#include "world/SceneWorld.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

#include <cstring>
#include <string>
#include <vector>

namespace lightmapspaktest
{
// One record of a hand-made pack, with its data block.
struct PakRecord
{
    // The defaults name neither an object nor a tile; the builders below fill in one or the other.
    // The data size is not a field, since PakBytes takes it from the string.
    int32_t objectId = -1;
    int32_t tileX = -1;
    int32_t tileZ = -1;
    int32_t width = 4;
    int32_t height = 4;
    std::string data;
    int32_t page = 0;
    uint8_t kind = 2;
};

// Appends four little-endian bytes whatever the host's byte order. The cast keeps the bit pattern
// of negative values, so -1 becomes four 0xFF bytes.
void PutInt(std::string& out, int32_t value)
{
    uint8_t bytes[4];
    PutLe32(bytes, uint32_t(value));
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A pack as a file of that version holds it: fields by version, blocks in record order.
std::string PakBytes(int32_t version, const std::vector<PakRecord>& records)
{
    std::string out;
    PutInt(out, version);
    PutInt(out, int32_t(records.size()));
    // The file is an 8-byte header of version and count, then all the records, then all the data
    // blocks. No record stores an offset, so a reader has to add up the sizes.
    for (const PakRecord& r : records)
    {
        // These six integers make the 24 bytes of a version 0 record. The data size is the last of
        // them, 20 bytes into the record, which is where the damage test patches it.
        for (int32_t value : {r.objectId, r.tileX, r.tileZ, r.width, r.height, int32_t(r.data.size())})
            PutInt(out, value);
        if (version >= 1)
            PutInt(out, r.page);
        // The kind is a single byte without padding, so a record grows from 28 to 29 bytes and the
        // second one starts at file offset 37.
        if (version >= 2)
            out.push_back(char(r.kind));
    }
    for (const PakRecord& r : records)
        out += r.data;
    return out;
}

// The tile coordinates stay -1 and the size 4 x 4, which marks the record as belonging to an
// object.
PakRecord ObjectRecord(int32_t id, int32_t page, uint8_t kind, std::string data)
{
    PakRecord r;
    r.objectId = id;
    r.page = page;
    r.kind = kind;
    r.data = std::move(data);
    return r;
}

// The object id stays -1 and the page 0, which marks the record as belonging to a terrain tile.
PakRecord TileRecord(int32_t x, int32_t z, uint8_t kind, std::string data)
{
    PakRecord r;
    r.tileX = x;
    r.tileZ = z;
    r.kind = kind;
    r.data = std::move(data);
    return r;
}

std::string EntryBytes(const CLightmapsPak& pack, const LightmapsPakEntry& entry)
{
    const uint8_t* data = pack.GetEntryData(entry);
    return data ? std::string(reinterpret_cast<const char*>(data), size_t(entry.dataSize))
                : std::string("<none>");
}

// Both stores hold the same entries with the same bytes.
void ExpectSameStore(const CLightmapsPak& a, const CLightmapsPak& b, const char* what)
{
    // Stopping here keeps the loop from indexing past the shorter store. An ASSERT leaves only
    // this helper, so the calling test carries on. Offsets and the place of the bytes are not
    // compared, which lets a packed store match one that holds its data in the entries.
    ASSERT_EQ(a.GetEntries().size(), b.GetEntries().size()) << what;
    for (size_t i = 0; i < a.GetEntries().size(); ++i)
    {
        const LightmapsPakEntry& x = a.GetEntries()[i];
        const LightmapsPakEntry& y = b.GetEntries()[i];
        EXPECT_EQ(x.objectId, y.objectId) << what << " " << i;
        EXPECT_EQ(x.pageIndex, y.pageIndex) << what << " " << i;
        EXPECT_EQ(x.tileX, y.tileX) << what << " " << i;
        EXPECT_EQ(x.tileZ, y.tileZ) << what << " " << i;
        EXPECT_EQ(x.width, y.width) << what << " " << i;
        EXPECT_EQ(x.height, y.height) << what << " " << i;
        EXPECT_EQ(x.dataSize, y.dataSize) << what << " " << i;
        EXPECT_EQ(x.compressionKind, y.compressionKind) << what << " " << i;
        EXPECT_EQ(EntryBytes(a, x), EntryBytes(b, y)) << what << " " << i;
    }
}

// Bytes of a DXT mip chain of a 4 x 4 picture: three levels of one block.
std::string DxtChain(uint8_t kind, char fill)
{
    // The levels are 4 x 4, 2 x 2 and 1 x 1, and each still takes a whole block: 8 bytes for DXT1,
    // 16 for the other formats. That makes 24 or 48 bytes.
    return std::string(kind == 1 ? 24 : 48, fill);
}

// The folder is asked of the scene loader at each call, so a test that changes the current scene
// folder changes the answer as well.
const char* LitSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}
} // namespace lightmapspaktest

using namespace lightmapspaktest;

// Points the engine's globals at a scene folder below the temporary root and puts them back
// afterwards. Tests may change the engine mode and the current scene folder freely while they run.
class LightmapsPakTest : public MeshObjectFixture
{
protected:
    // The engine-side path of the pack. PakFile gives the same file on disk, for checks that go
    // round the engine's file system.
    static constexpr const char* kPakPath = "scenes\\lit.scene\\Lightmaps\\lightmaps_texture.pak";

    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        // Mode and query are saved before anything here changes them, so that TearDown returns
        // what the base fixture had set up.
        m_savedMode = gEngineMode;
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(LitSceneFolder);
        gSceneLoader.SetCurrentSceneFolder("scenes\\lit.scene");
        // The tests write packs straight to disk, so the folder has to exist first. The
        // folder-name test also counts on it starting out empty.
        std::filesystem::create_directories(LightmapFolder());
        m_settings.Lightmap_compression = 1;
        SetTextureSettingsOverride(&m_settings);
    }

    void TearDown() override
    {
        // The override was given the address of a member of this fixture, so it is withdrawn while
        // that member still exists.
        SetTextureSettingsOverride(nullptr);
        gEngineMode = m_savedMode;
        CMainFeel::SetSceneFolderQuery(m_savedQuery);
        MeshObjectFixture::TearDown();
    }

    std::filesystem::path LightmapFolder() const { return m_root / "scenes" / "lit.scene" / "Lightmaps"; }
    std::filesystem::path PakFile() const { return LightmapFolder() / "lightmaps_texture.pak"; }
    void WritePak(const std::string& bytes) { WriteFile(PakFile(), bytes); }

    // An object of the crate template with that name written straight into its name.
    CBaseObject* Named(const char* name)
    {
        CBaseObject* object = Make(m_crate, nullptr, "Crate", 0.0f);
        // The name is put in directly so that names unfit for a file reach the lightmap code
        // unchanged. Clearing the buffer and copying one byte less than its size keeps it
        // terminated; a longer name is cut.
        std::memset(object->Name, 0, sizeof(object->Name));
        std::strncpy(object->Name, name, sizeof(object->Name) - 1);
        return object;
    }

    // A width x height lightmap of varied colours.
    static std::vector<Vector> Colours(int32_t width, int32_t height)
    {
        std::vector<Vector> colours;
        // Red runs through four values and green through three, so a colour repeats only after 12
        // texels. In a 4-wide image red depends on the column alone, while green shifts from row
        // to row.
        for (int32_t i = 0; i < width * height; ++i)
            colours.push_back(Vector(float(i % 4) / 3.0f, float(i % 3) / 2.0f, 0.25f, 1.0f));
        return colours;
    }

    CTextureSettings m_settings;
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
};

TEST_F(LightmapsPakTest, EveryVersionLoadsWithTheDefaultsOfTheFieldsItLacks)
{
    // A version 0 record has neither page nor kind, so they load as 0 and 2; version 1 adds the
    // page, and versions 2 and 3 hold both. The last two columns are what the loaded object entry
    // must show.
    const struct Case
    {
        int32_t version;
        size_t recordBytes;
        int32_t page;
        uint8_t kind;
    } cases[] = {{0, 24, 0, 2}, {1, 28, 3, 2}, {2, 29, 3, 1}, {3, 29, 3, 1}};
    for (const Case& c : cases)
    {
        // Page 3 and kind 1 are chosen to differ from the defaults 0 and 2, so a value taken from
        // the file can be told from a filled-in one.
        const std::vector<PakRecord> records = {ObjectRecord(5, 3, 1, "ABCDEFGH"),
                                                TileRecord(2, 7, 1, "0123456789abcdef")};
        const std::string bytes = PakBytes(c.version, records);
        // For version 0 this is 8 + 48 + 24 = 80 bytes, for version 3 it is 8 + 58 + 24 = 90. The
        // check guards the hand-made file itself before the loader sees it.
        ASSERT_EQ(bytes.size(), 8 + 2 * c.recordBytes + 24) << c.version;
        WritePak(bytes);

        CLightmapsPak pack;
        // The result is the size of the data blocks, 8 + 16, not that of the file.
        EXPECT_EQ(pack.Load(kPakPath, false), 24) << c.version;
        ASSERT_EQ(pack.GetEntries().size(), 2u) << c.version;
        const LightmapsPakEntry& object = pack.GetEntries()[0];
        EXPECT_EQ(object.objectId, 5);
        EXPECT_EQ(object.tileX, -1);
        EXPECT_EQ(object.pageIndex, c.page) << c.version;
        EXPECT_EQ(object.compressionKind, c.kind) << c.version;
        EXPECT_EQ(object.offset, 0);
        EXPECT_EQ(EntryBytes(pack, object), "ABCDEFGH");
        const LightmapsPakEntry& tile = pack.GetEntries()[1];
        EXPECT_EQ(tile.objectId, -1);
        EXPECT_EQ(tile.tileX, 2);
        EXPECT_EQ(tile.tileZ, 7);
        EXPECT_EQ(tile.pageIndex, 0) << c.version;
        EXPECT_EQ(tile.offset, 8) << "blocks follow one another";
        EXPECT_EQ(EntryBytes(pack, tile), "0123456789abcdef");
        // Addresses are compared, so the lookups must return the stored entry itself and not a
        // copy.
        EXPECT_EQ(pack.FindTerrainEntry(2, 7), &tile);
        EXPECT_EQ(pack.FindObjectEntry(5, c.page), &object);
    }
}

TEST_F(LightmapsPakTest, SavingWritesVersionThreeThatLoadsBackTheSameEntries)
{
    // The source is a version 0 file, so saving has to add page and kind to each record rather
    // than copy the old records through.
    WritePak(PakBytes(0, {ObjectRecord(5, 0, 2, "ABCDEFGH"), TileRecord(2, 7, 2, "0123456789abcdef")}));
    CLightmapsPak pack;
    ASSERT_EQ(pack.Load(kPakPath, false), 24);
    ASSERT_TRUE(pack.Save(kPakPath, pack.GetPackedSize()));

    const std::string saved = ReadFile(PakFile());
    ASSERT_EQ(saved.size(), 8u + 2 * 29 + 24);
    const auto* bytes = reinterpret_cast<const uint8_t*>(saved.data());
    EXPECT_EQ(GetLeI32(bytes), 3);
    EXPECT_EQ(GetLeI32(bytes + 4), 2);
    // Record 1: object -1, tile (2, 7), 4 x 4, 16 bytes, page 0, kind 2.
    const uint8_t* second = bytes + 8 + 29;
    const int32_t expected[] = {-1, 2, 7, 4, 4, 16, 0};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(GetLeI32(second + 4 * i), expected[i]) << "field " << i;
    // The kind follows the seven integers, 7 * 4 = 28 bytes into the record.
    EXPECT_EQ(second[28], 2);
    EXPECT_EQ(saved.substr(8 + 2 * 29), "ABCDEFGH0123456789abcdef");

    CLightmapsPak again;
    EXPECT_EQ(again.Load(kPakPath, false), 24);
    ExpectSameStore(pack, again, "round trip");
}

TEST_F(LightmapsPakTest, RemovingAnEntryMovesTheLaterBlocksDownOverIt)
{
    CBaseObject* first = Named("First");
    CBaseObject* middle = Named("Middle");
    CLightmapsPak pack;
    // The lambda sets no offset: AddEntry has to place the block behind those already in the
    // store, as the offsets checked below show.
    const auto add = [&pack](int32_t id, int32_t x, int32_t z, const std::string& data)
    {
        LightmapsPakEntry entry;
        entry.objectId = id;
        entry.tileX = x;
        entry.tileZ = z;
        entry.width = 4;
        entry.height = 4;
        entry.dataSize = int32_t(data.size());
        pack.AddEntry(entry, data.data());
    };
    // The four blocks start at 0, 10, 30 and 60 and take 65 bytes. Each has its own letter and
    // length, so a wrong move shows in the bytes as well as in the offsets.
    add(first->GetID(), -1, -1, std::string(10, 'a'));
    add(middle->GetID(), -1, -1, std::string(20, 'b'));
    add(-1, 4, 5, std::string(30, 'c'));
    add(-1, 6, 6, std::string(5, 'd'));

    // The 20 bytes of the second block go, so the later blocks move from 30 to 10 and from 60 to
    // 40, and 45 bytes remain.
    pack.RemoveObjectImage(middle);
    ASSERT_EQ(pack.GetEntries().size(), 3u);
    EXPECT_EQ(pack.GetPackedSize(), 45);
    EXPECT_EQ(pack.GetEntries()[1].tileX, 4) << "order kept";
    EXPECT_EQ(pack.GetEntries()[1].offset, 10);
    EXPECT_EQ(pack.GetEntries()[2].offset, 40);
    EXPECT_EQ(EntryBytes(pack, pack.GetEntries()[1]), std::string(30, 'c'));
    EXPECT_EQ(EntryBytes(pack, pack.GetEntries()[2]), std::string(5, 'd'));

    // Saving and loading after the removal shows that the moved bytes and the entry sizes still
    // agree in the file, where offsets come only from the order of the blocks.
    ASSERT_TRUE(pack.Save(kPakPath, pack.GetPackedSize()));
    CLightmapsPak loaded;
    EXPECT_EQ(loaded.Load(kPakPath, false), 45);
    ExpectSameStore(pack, loaded, "after removal");

    // The 30-byte block at offset 10 goes, and the last block closes up from 40 to 10.
    pack.RemoveTerrainImage(4, 5);
    ASSERT_EQ(pack.GetEntries().size(), 2u);
    EXPECT_EQ(pack.GetEntries()[1].offset, 10);
    EXPECT_EQ(EntryBytes(pack, pack.GetEntries()[1]), std::string(5, 'd'));
    EXPECT_EQ(pack.GetPackedSize(), 15);
}

TEST_F(LightmapsPakTest, RemovalTakesTheFirstMatchingEntryOnly)
{
    CBaseObject* twice = Named("Twice");
    CBaseObject* absent = Named("Absent");
    CLightmapsPak pack;
    LightmapsPakEntry entry;
    entry.objectId = twice->GetID();
    // Three bytes is the text without its terminator; the size field, not a zero byte, decides how
    // much is taken.
    entry.dataSize = 3;
    pack.AddEntry(entry, "one");
    // The same local entry is changed and added again, giving two entries for one object that
    // differ in page and data.
    entry.pageIndex = 1;
    pack.AddEntry(entry, "two");
    // A tile entry at (7, 7), and an object entry that names the same tile: only the tile's
    // own entry goes with RemoveTerrainImage.
    LightmapsPakEntry tile;
    tile.tileX = 7;
    tile.tileZ = 7;
    tile.dataSize = 1;
    pack.AddEntry(tile, "t");

    // An object without an entry, a tile without one and a null object must each leave the store
    // unchanged.
    pack.RemoveObjectImage(absent);
    pack.RemoveTerrainImage(9, 9);
    pack.RemoveObjectImage(nullptr);
    EXPECT_EQ(pack.GetEntries().size(), 3u) << "nothing matched";

    // Removal goes by object and does not ask for a page. The first entry, page 0, is taken and
    // page 1 stays, so a caller that wants all pages gone has to remove repeatedly.
    pack.RemoveObjectImage(twice);
    ASSERT_EQ(pack.GetEntries().size(), 2u);
    EXPECT_EQ(pack.GetEntries()[0].pageIndex, 1);
    EXPECT_EQ(EntryBytes(pack, pack.GetEntries()[0]), "two");
    // The tile's block started at 6, behind two blocks of three bytes, and moves to 3 when the
    // first one goes.
    EXPECT_EQ(pack.GetEntries()[1].offset, 3);
    pack.RemoveTerrainImage(7, 7);
    ASSERT_EQ(pack.GetEntries().size(), 1u);
    EXPECT_EQ(pack.GetPackedSize(), 3);
}

TEST_F(LightmapsPakTest, AnEmptyStoreOrTheGameLeavesTheFileOnDiskAlone)
{
    const std::string older = PakBytes(3, {ObjectRecord(5, 0, 1, "ABCDEFGH")});
    WritePak(older);
    CLightmapsPak empty;
    // Saving a store without entries is refused rather than writing an empty pack, so the earlier
    // file keeps its contents.
    EXPECT_FALSE(empty.Save(kPakPath, 0));
    EXPECT_EQ(ReadFile(PakFile()), older);

    CLightmapsPak pack;
    LightmapsPakEntry entry;
    entry.objectId = 9;
    entry.dataSize = 2;
    pack.AddEntry(entry, "zz");
    // The same save is refused in game mode although the store now has an entry; only the mode
    // stands in its way.
    gEngineMode = ENGINE_LOCAL_GAME;
    EXPECT_FALSE(pack.Save(kPakPath, pack.GetPackedSize()));
    EXPECT_EQ(ReadFile(PakFile()), older);
    // More packed data asked for than the store holds writes nothing either.
    gEngineMode = ENGINE_LOCAL_EDITOR;
    // The store holds two bytes and 100 are asked for. The refusal must come before the file is
    // opened for writing, or the old pack would already be lost.
    EXPECT_FALSE(pack.Save(kPakPath, 100));
    EXPECT_EQ(ReadFile(PakFile()), older);
}

TEST_F(LightmapsPakTest, TheGameReadsThePackFromItsArchiveAndKeepsNoEntries)
{
    const std::string bytes =
        PakBytes(3, {ObjectRecord(5, 0, 1, "ABCDEFGH"), TileRecord(1, 1, 1, "12345678")});
    const std::string archive = (m_root / "scenes.zip").string();
    // Names in the archive use forward slashes and are relative to the mount point, so the entry
    // leaves out the scenes folder that the engine path starts with.
    ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"lit.scene/Lightmaps/lightmaps_texture.pak", bytes}}));
    ASSERT_TRUE(gFileSystem.MountArchive("scenes", archive.c_str()));
    gEngineMode = ENGINE_LOCAL_GAME;

    CLightmapsPak pack;
    // The 16 bytes of both blocks are reported even though game mode keeps no entries, so a
    // nonzero result does not mean that the store has been filled.
    EXPECT_EQ(pack.Load(kPakPath, false), 16) << "read from the archive";
    EXPECT_TRUE(pack.GetEntries().empty());
    // With the textures made at once no object or tile is there to take them.
    EXPECT_EQ(pack.Load(kPakPath, true), 0);
    EXPECT_TRUE(pack.GetEntries().empty());

    gEngineMode = ENGINE_LOCAL_EDITOR;
    EXPECT_EQ(pack.Load(kPakPath, false), 16);
    EXPECT_EQ(pack.GetEntries().size(), 2u) << "the editor keeps them";
    // The file system is global, so the archive is taken out again before the test ends.
    gFileSystem.UnmountArchive("scenes");
    EXPECT_FALSE(std::filesystem::exists(PakFile())) << "nothing was written";
}

TEST_F(LightmapsPakTest, DamagedPacksAreLoggedOnceAndLeaveTheStoreAsItWas)
{
    // The intact file is 8 + 58 + 16 = 82 bytes. Each damaged copy below changes one integer or
    // cuts the end, so that a single rule is broken at a time.
    const std::string good =
        PakBytes(3, {ObjectRecord(5, 0, 1, "ABCDEFGH"), TileRecord(1, 1, 1, "12345678")});
    std::string countTooLarge = good;
    // The count sits at offset 4. A thousand records of 29 bytes would need 29000 bytes, while 74
    // follow the header.
    PutLe32(reinterpret_cast<uint8_t*>(countTooLarge.data()) + 4, 1000);
    std::string countNegative = good;
    PutLe32(reinterpret_cast<uint8_t*>(countNegative.data()) + 4, uint32_t(-1));
    std::string sizePastEnd = good;
    // Offset 8 + 29 + 20 is the data size of the second record. Its block has 8 bytes left in the
    // file, so 9 is one too many.
    PutLe32(reinterpret_cast<uint8_t*>(sizePastEnd.data()) + 8 + 29 + 20, 9);
    std::string sizeNegative = good;
    PutLe32(reinterpret_cast<uint8_t*>(sizeNegative.data()) + 8 + 20, uint32_t(-8));
    std::string hugeSize = good;
    // The largest 32-bit signed value: adding the second block's 8 bytes to it would overflow, so
    // the size has to be checked before any summing.
    PutLe32(reinterpret_cast<uint8_t*>(hugeSize.data()) + 8 + 20, 0x7FFFFFFF);
    // The reason is looked up in the log as plain text, so rewording a loader message means
    // changing this table too. It also ties each refusal to the intended check, not just to some
    // failure.
    const struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"version 4", PakBytes(4, {ObjectRecord(5, 0, 1, "AB")}), "unknown version 4"},
        {"version -1", PakBytes(-1, {}), "unknown version -1"},
        {"count beyond the records", countTooLarge, "record count 1000"},
        {"negative count", countNegative, "record count -1"},
        {"second block past the end", sizePastEnd, "record 1 has 9 bytes of data"},
        {"negative data size", sizeNegative, "record 0 has -8 bytes"},
        {"data size near 2 GB", hugeSize, "record 0 has 2147483647 bytes"},
        {"header cut short", good.substr(0, 6), "header is cut short"},
        {"records cut short", good.substr(0, 8 + 29 + 10), "record count 2"},
        {"data cut short", good.substr(0, good.size() - 1), "record 1 has 8 bytes of data where 7"},
    };
    for (const Case& c : cases)
    {
        WritePak(c.bytes);
        CLightmapsPak pack;
        // The store starts with an entry of its own, so a load that cleared or partly filled it
        // before finding the damage would be noticed.
        LightmapsPakEntry held;
        held.objectId = 77;
        held.dataSize = 4;
        pack.AddEntry(held, "keep");
        // The log keeps growing from case to case, so the number of lines is taken before the load
        // and compared afterwards. One more means one message per refused pack.
        const size_t before = Count(Log(), "Lightmap pack");
        EXPECT_EQ(pack.Load(kPakPath, false), 0) << c.name;
        ASSERT_EQ(pack.GetEntries().size(), 1u) << c.name;
        EXPECT_EQ(pack.GetEntries()[0].objectId, 77) << c.name;
        EXPECT_EQ(EntryBytes(pack, pack.GetEntries()[0]), "keep") << c.name;
        const std::string log = Log();
        EXPECT_EQ(Count(log, "Lightmap pack"), before + 1) << c.name;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << ": " << log;

        // The same bytes from memory are refused alike.
        EXPECT_FALSE(pack.Read(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), "memory"))
            << c.name;
        EXPECT_EQ(pack.GetEntries().size(), 1u) << c.name;
    }
    // A missing file answers 0 without a line.
    std::filesystem::remove(PakFile());
    CLightmapsPak pack;
    // The lines written for the damaged packs are still in the log, so only a change in their
    // number counts here.
    const size_t before = Count(Log(), "Lightmap pack");
    EXPECT_EQ(pack.Load(kPakPath, false), 0);
    EXPECT_EQ(Count(Log(), "Lightmap pack"), before);
}

TEST_F(LightmapsPakTest, LightmapFileNamesStayInTheSceneLightmapFolder)
{
    // A null path means that the name must be refused. Page 0 adds nothing to the name and page 2
    // adds __2; a dot inside a name is allowed, while a parent folder, either kind of slash and a
    // drive colon are not.
    const struct Case
    {
        const char* name;
        int32_t page;
        const char* path;
    } cases[] = {
        {"Rock", 0, "scenes\\lit.scene\\Lightmaps\\Rock.tga"},
        {"Rock", 2, "scenes\\lit.scene\\Lightmaps\\Rock__2.tga"},
        {"Rock.old", 0, "scenes\\lit.scene\\Lightmaps\\Rock.old.tga"},
        {"..", 0, nullptr},
        {"..\\..\\globals\\standard", 0, nullptr},
        {"a/b", 0, nullptr},
        {"\\root", 0, nullptr},
        {"c:evil", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Case& c : cases)
    {
        CBaseObject* object = Named(c.name);
        CObjectLightmapTexture lightmap(object, c.page);
        std::string path;
        EXPECT_EQ(lightmap.GetFileName(path), c.path != nullptr) << c.name;
        // On refusal the path must come back empty, so a caller that misses the result doesn't
        // hold a usable file name.
        EXPECT_EQ(path, c.path ? c.path : "") << c.name;
        if (c.path == nullptr)
        {
            // The same refusal has to hold for the callers of GetFileName: saving writes no image,
            // and adding to a pack leaves it without an entry.
            std::vector<Vector> colours = Colours(2, 2);
            EXPECT_FALSE(lightmap.SaveImage(colours.data(), 2, 2)) << c.name;
            CLightmapsPak pack;
            EXPECT_FALSE(pack.AddObjectImage(object, false, true)) << c.name;
            EXPECT_TRUE(pack.GetEntries().empty()) << c.name;
        }
    }
    EXPECT_NE(Log().find("is not a plain file name"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(LightmapFolder())) << "nothing was written";
    // The name with two parent steps would lead from the Lightmaps folder to scenes\globals,
    // outside the folder checked above, so the level of the scene folder is searched as well.
    size_t sceneEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root / "scenes"))
        sceneEntries += entry.path().filename() == "lit.scene" ? 0 : 1;
    EXPECT_EQ(sceneEntries, 0u) << "nothing was written beside the scene";

    std::string path;
    EXPECT_TRUE(CTerrainLightmapTexture(3, 7).GetFileName(path));
    // Both tile coordinates are written with at least two digits, so tile 3, 7 becomes 03.07.
    EXPECT_EQ(path, "scenes\\lit.scene\\Lightmaps\\terrain.03.07.tga");
    gSceneLoader.SetCurrentSceneFolder("");
    EXPECT_FALSE(CTerrainLightmapTexture(3, 7).GetFileName(path)) << "no scene, no folder";
    EXPECT_TRUE(path.empty());
}

TEST_F(LightmapsPakTest, ImagesAreAddedPackedOrHeldAndSavedEitherWay)
{
    CBaseObject* rock = Named("Rock");
    CObjectLightmapTexture rockLightmap(rock, 0);
    std::vector<Vector> colours = Colours(4, 4);
    // The images are written first because the pack's add calls take their pixels from these
    // files, found by object name and page or by tile coordinates.
    ASSERT_TRUE(rockLightmap.SaveImage(colours.data(), 4, 4));
    CTerrainLightmapTexture tileLightmap(1, 2);
    ASSERT_TRUE(tileLightmap.SaveImage(colours.data(), 4, 4));
    ASSERT_TRUE(std::filesystem::exists(LightmapFolder() / "terrain.01.02.tga"));

    CTextureImage tga;
    ASSERT_TRUE(tga.LoadTGA("scenes\\lit.scene\\Lightmaps\\Rock.tga", true));
    // The pixels are read back from the TGA rather than worked out from the float colours, so the
    // comparison doesn't depend on how saving rounds or orders them.
    const std::string pixels(reinterpret_cast<const char*>(tga.GetData()), size_t(tga.GetDataSize()));

    // Uncompressed: the TGA's pixels as they load.
    CLightmapsPak pack;
    ASSERT_TRUE(pack.AddObjectImage(rock, false, true));
    // This reference points into the list of entries. Adding the tile below may move that list, so
    // it is not used after that.
    const LightmapsPakEntry& packed = pack.GetEntries()[0];
    EXPECT_EQ(packed.objectId, rock->GetID());
    EXPECT_EQ(packed.pageIndex, 0);
    EXPECT_EQ(packed.tileX, -1);
    EXPECT_EQ(packed.width, 4);
    EXPECT_EQ(packed.height, 4);
    // 4 x 4 texels at three bytes each.
    EXPECT_EQ(packed.dataSize, 48);
    // The last argument asked for packed data, so the bytes are in the store's shared buffer and
    // the entry's own buffer stays empty.
    EXPECT_TRUE(packed.ownData.empty());
    EXPECT_EQ(EntryBytes(pack, packed), pixels);

    // Compressed: the ".texture" file is made beside the TGA, at the scene's compression.
    ASSERT_TRUE(pack.AddTerrainImage(1, 2, true, true));
    EXPECT_TRUE(std::filesystem::exists(LightmapFolder() / "terrain.01.02.texture"));
    const LightmapsPakEntry& tile = pack.GetEntries()[1];
    EXPECT_EQ(tile.objectId, -1);
    EXPECT_EQ(tile.tileX, 1);
    EXPECT_EQ(tile.tileZ, 2);
    EXPECT_EQ(tile.compressionKind, 1) << "Lightmap_compression 1 is DXT1";
    EXPECT_EQ(tile.dataSize, CTextureImage::GetDxtChainBytes(4, 4, TEXTURE_DXT1));
    // The tile's block follows the 48 bytes of the object's pixels.
    EXPECT_EQ(tile.offset, 48);
    EXPECT_EQ(pack.GetPackedSize(), 48 + tile.dataSize);
    ASSERT_TRUE(pack.Save(kPakPath, pack.GetPackedSize()));
    CLightmapsPak loaded;
    EXPECT_EQ(loaded.Load(kPakPath, false), pack.GetPackedSize());
    ExpectSameStore(pack, loaded, "packed");

    // Held in the entries: saved with packed size 0 from each entry's own data.
    CLightmapsPak held;
    // With false as the last argument the bytes stay in the entry and the packed size remains 0.
    // The tile below is added the same way.
    ASSERT_TRUE(held.AddObjectImage(rock, false, false));
    ASSERT_TRUE(held.AddTerrainImage(1, 2, true, false));
    EXPECT_EQ(held.GetPackedSize(), 0);
    EXPECT_EQ(held.GetEntries()[0].ownData.size(), 48u);
    // A size of 0 is fine here because there are entries, each with its own data; the same call on
    // a store without entries is refused.
    ASSERT_TRUE(held.Save(kPakPath, 0));
    CLightmapsPak reloaded;
    EXPECT_EQ(reloaded.Load(kPakPath, false), 48 + tile.dataSize);
    // The reloaded store is packed while the first one holds its data per entry. They can match
    // because GetEntryData finds the bytes in either arrangement.
    ExpectSameStore(held, reloaded, "held");

    // A missing image adds nothing.
    EXPECT_FALSE(pack.AddTerrainImage(9, 9, true, true));
    EXPECT_FALSE(pack.AddObjectImage(Named("Missing"), false, true));
    EXPECT_EQ(pack.GetEntries().size(), 2u);
}

// The device side: the game uploads each block into the lightmap of its object or tile,
// the editor's load step makes the textures from the store.
class LightmapsPakUploadTest : public LightmapsPakTest
{
protected:
    void SetUp() override
    {
        LightmapsPakTest::SetUp();
        m_device.Start("pakgl", 8, 8);
        // An ASSERT inside Start or the base SetUp leaves only that function, so a failure has to
        // be looked for here before the device is used.
        if (HasFatalFailure())
            return;
        // The device's own settings asked for no compression; these lightmaps are DXT.
        m_settings.Use_texture_compression_extension_if_available = 1;
        SetTextureSettingsOverride(&m_settings);
        // The flag is set on the template before the mesh is made, so that the object gets a
        // lightmap; the check after it makes sure that it did.
        m_crane->usesLightmapCoordinates = 1;
        m_lit = MakeMesh(m_crane);
        ASSERT_NE(m_lit->GetLightmap(), nullptr);
        m_plainObject = Named("Plain");
        // Tiles are made at 1,1, 2,2 and 3,3. The pack has nothing for the last one, and it has a
        // record for 5,5, where there is no tile.
        for (int32_t at : {1, 2, 3})
            ASSERT_TRUE(SceneTerrain().CreateTile(at, at));
        // Three of the seven records find a taker: page 0 of the lit object and the tiles 1,1 and
        // 2,2. The others name an unknown object, an object made from the plain crate, a second
        // page and a tile that doesn't exist, and they must be passed over.
        WritePak(PakBytes(3, {
                                 ObjectRecord(m_lit->GetID(), 0, 7, DxtChain(1, 'a')),
                                 ObjectRecord(9999, 0, 1, DxtChain(1, 'b')),
                                 ObjectRecord(m_plainObject->GetID(), 0, 1, DxtChain(1, 'c')),
                                 ObjectRecord(m_lit->GetID(), 1, 3, DxtChain(3, 'p')),
                                 TileRecord(1, 1, 2, DxtChain(2, 'd')),
                                 TileRecord(5, 5, 1, DxtChain(1, 'e')),
                                 TileRecord(2, 2, 3, DxtChain(3, 'f')),
                             }));
    }

    void TearDown() override
    {
        // The scene's lightmaps and the templates' shaders hold device resources: they go
        // before the device.
        delete gObjectManager;
        gObjectManager = nullptr;
        // The global goes back to the saved template manager before the fixture's own is
        // destroyed, so it never points at a deleted one.
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        m_device.Stop();
        // The scene's manager went with its device resources, so a fresh one with a root object is
        // made before the base TearDown runs.
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        LightmapsPakTest::TearDown();
    }

    // Follows two pointers without a check, so callers first assert that the lightmap owns a
    // texture.
    static platform::RenderFormat FormatOf(const CLightmapTexture* lightmap)
    {
        return lightmap->deviceTexture->texture->GetFormat();
    }

    GlTestDevice m_device;
    CMeshObject* m_lit = nullptr;
    CBaseObject* m_plainObject = nullptr;
};

TEST_F(LightmapsPakUploadTest, TheGameUploadsEachBlockIntoItsLightmapStraightFromTheFile)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    // Slot 0 is the shared dummy texture, which a lightmap without a record must still show after
    // the load.
    TextureHandle* dummy = gTextureManager->GetDeviceTexture(0);
    const int64_t before = gTextureManager->GetDeviceBytes();
    CLightmapsPak pack;
    // With true the textures are made during the load, and the result counts the bytes of those
    // textures, not of the blocks read.
    const int32_t bytes = pack.Load(kPakPath, true);
    EXPECT_TRUE(pack.GetEntries().empty());

    CObjectLightmapTexture* lit = m_lit->GetLightmap();
    CTerrainLightmapTexture* one = SceneTerrain().GetTile(1, 1)->GetLightmap();
    CTerrainLightmapTexture* two = SceneTerrain().GetTile(2, 2)->GetLightmap();
    CTerrainLightmapTexture* three = SceneTerrain().GetTile(3, 3)->GetLightmap();
    ASSERT_TRUE(lit->ownsTexture);
    ASSERT_TRUE(one->ownsTexture);
    ASSERT_TRUE(two->ownsTexture);
    EXPECT_EQ(FormatOf(lit), platform::RenderFormat::DXT1) << "kind 7 uploads as DXT1";
    EXPECT_EQ(FormatOf(one), platform::RenderFormat::DXT3);
    EXPECT_EQ(FormatOf(two), platform::RenderFormat::DXT5);
    EXPECT_FALSE(three->ownsTexture) << "no record for this tile";
    EXPECT_EQ(three->deviceTexture, dummy);
    // The sum has just three terms, so the four records without a taker must add nothing to the
    // result.
    EXPECT_EQ(bytes, lit->textureBytes + one->textureBytes + two->textureBytes);
    EXPECT_EQ(gTextureManager->GetDeviceBytes(), before + bytes);
    EXPECT_EQ(gTextureManager->GetLightmapBytes(), bytes) << "the statistics' lightmap size";
    EXPECT_FALSE(SceneTerrain().GetTile(1, 1)->IsGeometryValid()) << "rebuilt with its lightmap";
}

TEST_F(LightmapsPakUploadTest, TheEditorLoadStepGivesObjectsAndTilesTheirTexturesFromTheStore)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    gObjectManager->LoadLightmaps();
    // Unlike the game's load, this counts blocks nobody takes. Four are DXT1 at 24 bytes and three
    // are DXT3 or DXT5 at 48, so 96 + 144 = 240.
    EXPECT_EQ(gObjectManager->lightmapPak, 24 * 4 + 48 * 3) << "the bytes of every block";
    CObjectLightmapTexture* lit = m_lit->GetLightmap();
    ASSERT_TRUE(lit->ownsTexture);
    EXPECT_EQ(FormatOf(lit), platform::RenderFormat::DXT1);
    CTerrainTile* tile = SceneTerrain().GetTile(2, 2);
    ASSERT_TRUE(tile->GetLightmap()->ownsTexture);
    EXPECT_EQ(FormatOf(tile->GetLightmap()), platform::RenderFormat::DXT5);
    EXPECT_TRUE(tile->IsGeometryValid()) << "tiles are rebuilt after their lightmaps";
    EXPECT_FALSE(SceneTerrain().GetTile(3, 3)->GetLightmap()->ownsTexture);
}

TEST_F(LightmapsPakUploadTest, AKeptSceneGivesTexturesOnlyToTheObjectsLoadedIntoIt)
{
    // A second lit object, so that one can stand for the kept scene and the other for what is
    // loaded into it. The pack written next has a record for both and for a tile.
    CMeshObject* loaded = MakeMesh(m_crane);
    ASSERT_NE(loaded->GetLightmap(), nullptr);
    WritePak(PakBytes(3, {ObjectRecord(m_lit->GetID(), 0, 1, DxtChain(1, 'a')),
                          ObjectRecord(loaded->GetID(), 0, 3, DxtChain(3, 'b')),
                          TileRecord(1, 1, 2, DxtChain(2, 'd'))}));
    gSceneLoader.DeleteScene(true);
    ASSERT_TRUE(gSceneLoader.IsSceneKept());
    ASSERT_EQ(gObjectManager->FindObjectByID(m_lit->GetID()), m_lit);
    // The object is entered in the loader's list by hand, in place of a real load. In a kept scene
    // this list decides who gets a texture.
    gSceneLoader.loadedObjects.Insert(loaded);

    // The game uploads during the load and the editor goes through the store, so the rule has to
    // be checked on both ways.
    for (int32_t mode : {ENGINE_LOCAL_GAME, ENGINE_LOCAL_EDITOR})
    {
        gEngineMode = mode;
        gObjectManager->LoadLightmaps();
        EXPECT_FALSE(m_lit->GetLightmap()->ownsTexture) << mode << ": not loaded since the scene was kept";
        ASSERT_TRUE(loaded->GetLightmap()->ownsTexture) << mode;
        EXPECT_EQ(FormatOf(loaded->GetLightmap()), platform::RenderFormat::DXT5) << mode;
        // The tile has a record and exists, yet gets no texture: in a kept scene the terrain is
        // left alone as well.
        EXPECT_FALSE(SceneTerrain().GetTile(1, 1)->GetLightmap()->ownsTexture) << mode;
        // Without this the second mode would find the texture made by the first and pass without
        // creating one.
        gTextureManager->ReleaseLightmapTexture(*loaded->GetLightmap());
    }
    // The list is emptied before the full deletion below, so it keeps no pointer to an object of
    // the scene that is about to go.
    gSceneLoader.loadedObjects.Clear();
    // A deletion that keeps nothing clears the mark (and the scene with its lightmaps).
    gSceneLoader.DeleteScene(false);
    EXPECT_FALSE(gSceneLoader.IsSceneKept());
}

TEST_F(LightmapsPakUploadTest, AnUncompressedStoreGivesTheEditorTwentyFourBitLightmaps)
{
    // Images added without compression hold the TGA's 24-bit pixels; the editor without
    // texture compression uploads them as they are.
    std::vector<Vector> colours = Colours(4, 4);
    // This second lightmap object exists only to write the TGA for the mesh's name and page 0; the
    // texture goes to the mesh's own lightmap.
    CObjectLightmapTexture page(m_lit, 0);
    ASSERT_TRUE(page.SaveImage(colours.data(), 4, 4));
    CLightmapsPak pack;
    ASSERT_TRUE(pack.AddObjectImage(m_lit, false, true));
    ASSERT_EQ(pack.GetEntries()[0].dataSize, 48);
    // The second pass gives a new texture to a lightmap that already owns one, so the format check
    // also shows that the old texture was replaced.
    for (int32_t force16 : {0, 1})
    {
        m_settings.Force_16bpp_lightmaps = force16;
        CreateLightmapTexture(*gTextureManager, *m_lit->GetLightmap(), pack, false, false);
        ASSERT_TRUE(m_lit->GetLightmap()->ownsTexture) << force16;
        // Three bytes a texel: the device keeps them as R8G8B8 where it can, else X8R8G8B8.
        const platform::RenderFormat format = FormatOf(m_lit->GetLightmap());
        // With the setting on, the 24-bit pixels have to be turned into a 16-bit format; with it
        // off, either 8-bit-per-channel format will do.
        if (force16)
            EXPECT_EQ(format, platform::RenderFormat::X1R5G5B5);
        else
            EXPECT_TRUE(format == platform::RenderFormat::R8G8B8 ||
                        format == platform::RenderFormat::X8R8G8B8)
                << uint32_t(format);
    }
}

TEST_F(LightmapsPakUploadTest, TheSceneDataStepAfterALoadGivesTheLightmapsOut)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    // This one call has to load the pack and then rebuild the tiles. A direct load in game mode
    // leaves tile geometry invalid, so the valid geometry below shows that the rebuild came
    // second.
    gSceneLoader.UpdateSceneData();
    EXPECT_TRUE(m_lit->GetLightmap()->ownsTexture);
    CTerrainTile* tile = SceneTerrain().GetTile(2, 2);
    ASSERT_TRUE(tile->GetLightmap()->ownsTexture);
    EXPECT_EQ(FormatOf(tile->GetLightmap()), platform::RenderFormat::DXT5);
    EXPECT_TRUE(tile->IsGeometryValid()) << "the tiles are rebuilt after the lightmaps";
    EXPECT_GT(gObjectManager->lightmapPak, 0);
}
