// The data builder: scripts compiled where the loader looks, archives the engine mounts
// and reads, the same bytes from the same sources, and a changed source touching only
// its own archive.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "app/databuild/DataBuild.h"
#include "files/FileDrive.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/TextureImage.h"
#include "tests/mesh/xsi/XSITestScenes.h"

#include <lua.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace databuild_test
{
namespace fs = std::filesystem;

// An 8 x 8 true-colour TGA, top row first, of one colour.
std::string SolidTga(uint8_t red, uint8_t green, uint8_t blue)
{
    // The 18 zero bytes are the whole TGA header, so only nonzero fields are set below: type 2 is
    // uncompressed true colour, bytes 12 and 14 hold the low halves of width and height, 16 the
    // bits per pixel, and bit 5 of byte 17 puts the first row at the top.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 8;
    tga[14] = 8;
    tga[16] = 24;
    tga[17] = 0x20;
    // TGA stores a pixel as blue, green, red, so the arguments go in backwards. 64 pixels of 3
    // bytes after the header make 210 bytes.
    for (int i = 0; i < 64; ++i)
        tga += {char(blue), char(green), char(red)};
    return tga;
}

// Stands in for the game's art: two textures, one kept uncompressed, and one sound.
bool PlaceholderArt(const std::string& outRoot)
{
    // The first folder under outRoot picks the archive and drops out of the member's name: this
    // file is read back as system\dummy.tga from textures.zip.
    WriteFileBytes(fs::path(outRoot) / "textures" / "system" / "dummy.tga", SolidTga(200, 30, 30));
    // The "nocompression" in the name matters: the mount test expects the TGA without a .texture
    // twin in the compressed archive.
    WriteFileBytes(fs::path(outRoot) / "textures" / "system" / "fonts_nocompression.tga", SolidTga(0, 0, 0));
    WriteFileBytes(fs::path(outRoot) / "sounds" / "wind.ogg", "placeholder sound");
    return true;
}

// A small source tree with a file in every mount and the locals.
void WriteSources(const fs::path& root)
{
    // The scripts only assign a global, because RunChunkForGlobal opens no Lua libraries and reads
    // that one value back.
    WriteFileBytes(root / "globals" / "scripts" / "global.lua", "fixtureGlobal = 'global ran'\n");
    WriteFileBytes(root / "globals" / "default.feel", "settings\n");
    // Must not reach the archive; the mount test looks for it there and expects it missing.
    WriteFileBytes(root / "globals" / ".gitkeep", "");
    // The source folder is plain "hill", but its members are read back under "hill.scene".
    WriteFileBytes(root / "scenes" / "hill" / "_local.lua", "fixtureLocal = 'local ran'\n");
    WriteFileBytes(root / "scenes" / "hill" / "scene.sce", "scene\nobject-count 0\n");
    WriteFileBytes(root / "scenes" / "sponsors.list", "Polar Tea;1\n");
    WriteFileBytes(root / "animations" / "jumper" / "crouch.xsi", "xsi 0101txt 0032\n");
    WriteFileBytes(root / "templates" / "hill.txt", "template text\n");
    // The mesh must be one the importer accepts, since the templates build turns it into cube.xbn
    // and the mount test counts that cache's vertices and triangles.
    WriteFileBytes(root / "templates" / "props" / "cube.xsi",
                   xsitest::Header() + xsitest::SceneBlock() +
                       xsitest::Library({xsitest::Material("Wood", "wood.pic")}) +
                       xsitest::Model("MDL-cube", xsitest::CubeMesh(true)));
    WriteFileBytes(root / "compressed textures" / "readme.txt", "compressed\n");
    // Locals are not a mount: CopyLocals puts this file loose in the output folder, beside the
    // archives.
    WriteFileBytes(root / "locals" / "standard_game.feel", "settings\n");
}

// Builds that differ only in `output` share their sources and work folder, which is how one test
// compares two output folders made from one source tree.
databuild::BuildPaths PathsIn(const fs::path& folder, const std::string& output = "gamedata")
{
    databuild::BuildPaths paths;
    paths.sourceRoot = (folder / "src").string();
    paths.outputFolder = (folder / output).string();
    paths.workFolder = (folder / "work").string();
    paths.generateArt = &PlaceholderArt;
    return paths;
}

// Copies the locals and builds each mount. BuildArchive stands left of && so that it still runs
// after an earlier failure; with `ok` first, one bad mount would skip the rest.
bool BuildAll(const databuild::BuildPaths& paths)
{
    bool ok = databuild::CopyLocals(paths);
    for (const char* mount : databuild::kArchiveMounts)
        ok = databuild::BuildArchive(paths, mount) && ok;
    return ok;
}

// Maps file name to content. The map sorts by name, so two folders compare equal whatever order
// the directory iterator gives. It does not go into subfolders.
std::map<std::string, std::string> ReadFolder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

// Runs a chunk in a fresh state and gives the text of one global.
std::string RunChunkForGlobal(const std::string& chunk, const char* global)
{
    // No standard libraries are opened, so a chunk can use the bare language only; a call to print
    // would fail and leave "<not run>".
    lua_State* L = luaL_newstate();
    std::string value = "<not run>";
    // luaL_loadbuffer takes both source text and compiled chunks. If either loading or running
    // fails, `value` keeps "<not run>", which tells that case from a global that is unset.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") == 0 && lua_pcall(L, 0, 0, 0) == 0)
    {
        lua_getglobal(L, global);
        // lua_isstring also accepts numbers. The text is copied into `value` here because the
        // pointer from lua_tostring dies with the state at lua_close.
        value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no text>";
    }
    lua_close(L);
    return value;
}

// One archive mounted under a name of the test's own, unmounted at the end.
class MountedArchive
{
public:
    MountedArchive(const char* name, const fs::path& archive) : m_name(name)
    {
        m_mounted = gFileSystem.MountArchive(name, archive.string().c_str());
    }
    // Unmounting in the destructor frees the name even when an ASSERT leaves the test early, so a
    // later test can mount under it again.
    ~MountedArchive() { gFileSystem.UnmountArchive(m_name.c_str()); }
    // A copy would unmount the same name a second time.
    MountedArchive(const MountedArchive&) = delete;
    MountedArchive& operator=(const MountedArchive&) = delete;

    bool Mounted() const { return m_mounted; }
    // The whole member, or "<missing>".
    std::string Read(const std::string& path) const
    {
        // Members are addressed as mount name, backslash, path inside the archive, for example
        // dbtest_globals\scripts\global.lua.
        const std::string full = m_name + "\\" + path;
        std::unique_ptr<CFileStream> stream(
            gFileSystem.OpenRead(gFileSystem.ResolvePath(full.c_str(), nullptr, nullptr), true));
        if (!stream)
            return "<missing>";
        // The buffer takes its size from the stream, so the single Read below fetches the whole
        // member.
        std::string bytes(stream->size, '\0');
        if (!stream->Read(bytes.data(), stream->size))
            return "<unreadable>";
        return bytes;
    }
    uint32_t Time(const std::string& path) const
    {
        return gFileSystem.GetFileTime((m_name + "\\" + path).c_str(), nullptr, nullptr);
    }

private:
    std::string m_name;
    bool m_mounted = false;
};

TEST(DataBuild, ScriptsCompileToLoadableChunksOrGiveTheCompilerMessage)
{
    struct Case
    {
        const char* text;
        bool compiles;
        const char* result; // the global "v" after running, or a piece of the message
    };
    const Case cases[] = {
        {"v = 'six' .. 6", true, "six6"},
        {"local t = {1, 2}\nv = #t .. \"\"", true, "2"},
        {"", true, "<no text>"},
        {"v = = 1", false, "globals\\scripts\\bad.lua:1:"},
        {"v = 1\nfunction f(\n", false, "globals\\scripts\\bad.lua:3:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string chunk;
        std::string error;
        ASSERT_EQ(databuild::CompileScript(c.text, "globals\\scripts\\bad.lua", chunk, error), c.compiles)
            << error;
        if (c.compiles)
        {
            ASSERT_GE(chunk.size(), 4u);
            // Escape followed by "Lua" is the signature of a precompiled chunk; it shows that the
            // output is not just the source text handed back.
            EXPECT_EQ(chunk.substr(0, 4), "\x1bLua");
            EXPECT_EQ(RunChunkForGlobal(chunk, "v"), c.result);
        }
        else
            EXPECT_NE(error.find(c.result), std::string::npos) << error;
    }
}

TEST(DataBuild, CompiledScriptsGoWhereTheGameModeLoaderLooks)
{
    struct Case
    {
        const char* mount;
        const char* script;
        const char* compiled;
    };
    // Only scripts lying directly in the top scripts folder of globals move into Compiled. That
    // folder matches in either case and keeps its spelling. Deeper folders and other mounts only
    // change .lua to .luc.
    const Case cases[] = {
        {"globals", "scripts/global.lua", "scripts/Compiled/global.luc"},
        {"globals", "Scripts/screens.lua", "Scripts/Compiled/screens.luc"},
        {"globals", "scripts/ui/menu.lua", "scripts/ui/menu.luc"},
        {"globals", "other.lua", "other.luc"},
        {"scenes", "hill.scene/_local.lua", "hill.scene/_local.luc"},
        {"scenes", "scripts/x.lua", "scripts/x.luc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(databuild::CompiledScriptPath(c.mount, c.script), c.compiled) << c.mount << " " << c.script;
}

TEST(DataBuild, TheEngineMountsTheArchivesAndReadsEveryKindOfMember)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    WriteSources(folder.Path() / "src");
    const databuild::BuildPaths paths = PathsIn(folder.Path());
    ASSERT_TRUE(BuildAll(paths));

    const fs::path out = paths.outputFolder;
    for (const char* mount : databuild::kArchiveMounts)
        EXPECT_TRUE(fs::is_regular_file(out / (std::string(mount) + ".zip"))) << mount;
    EXPECT_EQ(ReadFileBytes(out / "standard_game.feel"), "settings\n");

    // 2000-01-01 00:00 as the file system reports it: DOS date high, DOS time low.
    const uint32_t fixedTime = (((20u << 9) | (1u << 5) | 1u) << 16);
    {
        // Each block closes its archive's mount at the brace, before the next block starts.
        const MountedArchive globals("dbtest_globals", out / "globals.zip");
        ASSERT_TRUE(globals.Mounted());
        EXPECT_EQ(RunChunkForGlobal(globals.Read("scripts\\Compiled\\global.luc"), "fixtureGlobal"),
                  "global ran");
        // The source stays in the archive next to its compiled form.
        EXPECT_EQ(globals.Read("scripts\\global.lua"), "fixtureGlobal = 'global ran'\n");
        EXPECT_EQ(globals.Read(".gitkeep"), "<missing>");
        // DOS dates count years from 1980: 20 << 9 is 10240, plus 32 for January and 1 for the day
        // gives 10273, or 0x2821. Shifted up with a zero time, that is 0x28210000.
        EXPECT_EQ(globals.Time("scripts\\Compiled\\global.luc"), fixedTime);
    }
    {
        const MountedArchive scenes("dbtest_scenes", out / "scenes.zip");
        ASSERT_TRUE(scenes.Mounted());
        EXPECT_EQ(RunChunkForGlobal(scenes.Read("hill.scene\\_local.luc"), "fixtureLocal"), "local ran");
        EXPECT_EQ(scenes.Read("sponsors.list"), "Polar Tea;1\n");
        // The scene is expected under both extensions with the same bytes.
        EXPECT_EQ(scenes.Read("hill.scene\\scene.scb"), "scene\nobject-count 0\n");
        EXPECT_EQ(scenes.Read("hill.scene\\scene.sce"), "scene\nobject-count 0\n");
        EXPECT_EQ(scenes.Read("hill\\_local.lua"), "<missing>");
    }
    {
        const MountedArchive textures("dbtest_textures", out / "textures.zip");
        ASSERT_TRUE(textures.Mounted());
        EXPECT_EQ(textures.Read("system\\dummy.tga"), SolidTga(200, 30, 30));
        EXPECT_EQ(textures.Read("wind.ogg"), "<missing>");
    }
    {
        // These archives stay mounted together until the end of the block, so each needs a name of
        // its own.
        const MountedArchive sounds("dbtest_sounds", out / "sounds.zip");
        EXPECT_EQ(sounds.Read("wind.ogg"), "placeholder sound");
        const MountedArchive animations("dbtest_animations", out / "animations.zip");
        EXPECT_EQ(animations.Read("jumper\\crouch.xsi"), "xsi 0101txt 0032\n");
        // The engine's import made the mesh cache that game mode reads instead of the source.
        const MountedArchive templates("dbtest_templates", out / "templates.zip");
        const std::string cache = templates.Read("props\\cube.xbn");
        // ReadXBN takes a file path, so the member is first written out to disk.
        const fs::path copy = folder.Path() / "cube.xbn";
        WriteFileBytes(copy, cache);
        CMeshGeometry geometry;
        ASSERT_TRUE(geometry.ReadXBN(copy.c_str()));
        // Six faces with four corners each give 24 vertices, so corners are not shared between
        // faces; two triangles per face give 12.
        EXPECT_EQ(geometry.GetVertexCount(), 24);
        EXPECT_EQ(geometry.GetTriangleCount(), 12);
        const MountedArchive compressed("dbtest_compressed", out / "compressed textures.zip");
        EXPECT_EQ(compressed.Read("readme.txt"), "compressed\n");
        // The compressed twin the texture loader tries first; none for "nocompression".
        const std::string dummy = compressed.Read("system\\dummy.texture");
        CTextureImage image;
        ASSERT_TRUE(
            image.ReadCompressed(reinterpret_cast<const uint8_t*>(dummy.data()), dummy.size(), "dummy"));
        EXPECT_EQ(image.GetWidth(), 8);
        EXPECT_EQ(image.GetDxtKind(), TEXTURE_DXT1);
        EXPECT_EQ(compressed.Read("system\\fonts_nocompression.texture"), "<missing>");
    }
}

// A skinned mesh's cache keeps the names of its bones: the clips find their bones by them,
// and game mode reads the cache, not the source.
TEST(DataBuild, AMeshCacheKeepsTheNamesOfItsBones)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    // This mesh comes from the real data tree, not from WriteSources, because the test needs a
    // model with a full set of bones.
    const fs::path jumper = fs::path(ENGINE_DATA_SOURCE_DIR) / "templates" / "jumper.xsi";
    WriteFileBytes(folder.Path() / "src" / "templates" / "jumper.xsi", ReadFileBytes(jumper));
    const databuild::BuildPaths paths = PathsIn(folder.Path());
    ASSERT_TRUE(databuild::BuildArchive(paths, "templates"));

    const MountedArchive templates("dbtest_templates", fs::path(paths.outputFolder) / "templates.zip");
    ASSERT_TRUE(templates.Mounted());
    const fs::path copy = folder.Path() / "jumper.xbn";
    WriteFileBytes(copy, templates.Read("jumper.xbn"));
    // Not used by name below, but declared before the geometry so that it exists while the cache
    // is read and outlives the geometry.
    CAnimationManager names;
    CMeshGeometry geometry;
    ASSERT_TRUE(geometry.ReadXBN(copy.c_str()));
    ASSERT_GT(geometry.GetNodeCount(), 10);
    for (const char* bone : {"MDL-hips", "MDL-spine", "MDL-head", "MDL-foot_l", "MDL-foot_r"})
        EXPECT_GE(geometry.FindNodeByName(bone), 0) << bone;
}

TEST(DataBuild, AMountWithoutSourcesBuildsAnArchiveTheEngineMountsEmpty)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    WriteSources(folder.Path() / "src");
    // Removing and recreating the folder leaves the mount present but empty, rather than absent.
    fs::remove_all(folder.Path() / "src" / "animations");
    fs::create_directories(folder.Path() / "src" / "animations");
    const databuild::BuildPaths paths = PathsIn(folder.Path());
    // An empty mount is a normal case, so the build must succeed without writing anything to
    // stderr.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(databuild::BuildArchive(paths, "animations"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const MountedArchive animations("dbtest_animations", fs::path(paths.outputFolder) / "animations.zip");
    ASSERT_TRUE(animations.Mounted());
    EXPECT_EQ(animations.Read("jumper\\crouch.xsi"), "<missing>");
    CFileFinder finder;
    // The search itself succeeds on an empty archive; it is the first FindNext that reports there
    // is nothing in it.
    EXPECT_TRUE(finder.FindFirst("dbtest_animations", nullptr));
    EXPECT_EQ(finder.FindNext(), nullptr);
}

TEST(DataBuild, TheSameSourcesGiveTheSameBytesWhenEverAndWhereverBuilt)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    WriteSources(folder.Path() / "src");
    ASSERT_TRUE(BuildAll(PathsIn(folder.Path(), "first")));

    // Checked out again later: every source newer, the scratch room gone.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path() / "src"))
        if (entry.is_regular_file())
            fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) + std::chrono::hours(30));
    // Without the work folder the second build cannot reuse anything the first one left there.
    fs::remove_all(folder.Path() / "work");
    ASSERT_TRUE(BuildAll(PathsIn(folder.Path(), "second")));

    const auto first = ReadFolder(folder.Path() / "first");
    // Seven archives and standard_game.feel. The count also keeps two empty folders from passing
    // as equal.
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(first, ReadFolder(folder.Path() / "second"));
}

TEST(DataBuild, AChangedSourceChangesOnlyItsOwnArchive)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    WriteSources(folder.Path() / "src");
    const databuild::BuildPaths paths = PathsIn(folder.Path());
    ASSERT_TRUE(BuildAll(paths));
    const auto before = ReadFolder(paths.outputFolder);

    WriteFileBytes(folder.Path() / "src" / "scenes" / "sponsors.list", "Polar Tea;1\nSummit Bank;2\n");
    ASSERT_TRUE(BuildAll(paths));
    const auto after = ReadFolder(paths.outputFolder);

    // Must stop the test on a mismatch, since after.at() below throws for a name that is gone.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before)
    {
        if (name == "scenes.zip")
            EXPECT_NE(after.at(name), bytes) << name;
        else
            EXPECT_EQ(after.at(name), bytes) << name;
    }
}

TEST(DataBuild, AScriptThatDoesNotCompileFailsItsArchiveAndKeepsTheOldOne)
{
    const TempFolder folder("databuild");
    ASSERT_TRUE(folder.Made());
    WriteSources(folder.Path() / "src");
    const databuild::BuildPaths paths = PathsIn(folder.Path());
    // A good build comes first, so that there is an old archive for the failed one to leave alone.
    ASSERT_TRUE(databuild::BuildArchive(paths, "globals"));
    const fs::path archive = fs::path(paths.outputFolder) / "globals.zip";
    const std::string good = ReadFileBytes(archive);

    WriteFileBytes(folder.Path() / "src" / "globals" / "scripts" / "global.lua", "x = = 1\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(databuild::BuildArchive(paths, "globals"));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("global.lua does not compile"), std::string::npos) << message;
    // The compiler's message names the script by mount and backslashes, not by its path on disk.
    EXPECT_NE(message.find("globals\\scripts\\global.lua:1:"), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(archive), good);
    // A failed build must not leave its .part file beside the archive.
    EXPECT_FALSE(fs::exists(archive.string() + ".part"));
}

TEST(DataBuild, TheCommandLineRefusesWhatItCannotBuild)
{
    struct Case
    {
        std::vector<const char*> arguments;
        int status;
    };
    // As in argv, the first entry is the program name. The cases are no arguments, no mount named,
    // an unknown mount, and a mount given as a path that leads out of its folder.
    const Case cases[] = {
        {{"skijump_databuild"}, 2},
        {{"skijump_databuild", "src", "out", "work"}, 2},
        {{"skijump_databuild", "src", "out", "work", "music"}, 2},
        {{"skijump_databuild", "src", "out", "work", "../globals"}, 2},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(databuild::RunDataBuild(int(c.arguments.size()), c.arguments.data()), c.status);
        // A refusal must also say something on stderr, not just return its status.
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
}

} // namespace databuild_test
