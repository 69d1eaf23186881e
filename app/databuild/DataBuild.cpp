// The data builder: collects each mount's sources, compiles its scripts, adds the generated
// art and writes the archive with fixed times and sorted members, so that the same sources
// always give the same bytes.
#include "app/databuild/DataBuild.h"

#include "core/EngineStartup.h"
#include "files/FileSystem.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/xsi/XSIScene.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"

#include <lua.hpp>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace databuild
{
// Each name serves three times, so its spelling must match in all of them: it is the folder under
// the source root, the stem of the output file ("sounds" gives "sounds.zip") and the first part of
// the engine's paths. The target "all" builds them in this order.
const char* const kArchiveMounts[7] = {"globals",    "scenes",    "textures", "compressed textures",
                                       "animations", "templates", "sounds"};

namespace
{
namespace fs = std::filesystem;

// Every member carries 2000-01-01 00:00 (DOS date and time): the archive's bytes must not
// depend on when the sources were checked out or built.
constexpr uLong kFixedDosDate = (20ul << 25) | (1ul << 21) | (1ul << 16);
// The strongest level of zlib. The level shapes the compressed bytes, so changing it changes the
// archives even when the sources stay the same.
constexpr int kDeflateLevel = 9;
// A target like the mounts, but its files are copied loose into the output folder instead of being
// packed.
constexpr const char* kLocals = "locals";

// The attribute lets the compiler check the arguments against the format, so strings and paths
// have to be passed through c_str().
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...)
{
    std::fprintf(stderr, "skijump_databuild: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
}

// Changes only A to Z, whatever the locale is; the bytes of other characters, such as those of
// UTF-8 sequences, pass through as they are.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Only the tail of `text` is lowered, so `end` must be given in lower case: "Hill.TGA" ends with
// ".tga", but nothing ends with ".TGA". The size test comes first because the subtraction would
// wrap around for a text shorter than `end`.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

// An empty file is a success with empty bytes. When the file cannot be opened, `bytes` keeps what
// it held. Callers that pass members[name] have already created that entry by the time this
// returns false.
bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Hidden files (".gitkeep", editor swap files) are not data.
bool IsHidden(const fs::path& relative)
{
    // Every part of the path is tested, not just the file name, so "a/.cache/b.tga" is dropped
    // along with "a/.gitkeep".
    for (const fs::path& part : relative)
        if (!part.empty() && part.string()[0] == '.')
            return true;
    return false;
}

// The regular files below `folder`, by their path relative to it (forward slashes).
bool ListFiles(const fs::path& folder, std::vector<std::pair<std::string, fs::path>>& files)
{
    std::error_code error;
    // A folder that is not there counts as empty: a mount may consist of generated members alone,
    // and the art generator may make nothing for a mount.
    if (!fs::exists(folder, error))
        return true;
    fs::recursive_directory_iterator walk(folder, error);
    if (error)
    {
        LogError("cannot read the folder %s: %s", folder.c_str(), error.message().c_str());
        return false;
    }
    for (const fs::directory_entry& entry : walk)
    {
        if (!entry.is_regular_file(error))
            continue;
        const fs::path relative = entry.path().lexically_relative(folder);
        if (IsHidden(relative))
            continue;
        files.emplace_back(relative.generic_string(), entry.path());
    }
    // The order in which a directory is walked is unspecified. Sorting by the relative path makes
    // the order of work, and of the messages, the same on each run.
    std::sort(files.begin(), files.end());
    return true;
}

// The engine opens scene "hill" as the folder "scenes\hill.scene"; a source folder may
// leave the suffix off.
std::string ArchivePath(const std::string& mount, const std::string& relative)
{
    if (mount != "scenes")
        return relative;
    // "hill/scene.sce" becomes "hill.scene/scene.sce", while "hill.scene/scene.sce" stays as it
    // is. A file directly in the mount has no slash and keeps its name.
    const size_t slash = relative.find('/');
    if (slash == std::string::npos || EndsWith(relative.substr(0, slash), ".scene"))
        return relative;
    return relative.substr(0, slash) + ".scene" + relative.substr(slash);
}

// Joins mount and member in the engine's spelling: "scenes" and "hill.scene/main.lua" give
// "scenes\hill.scene\main.lua".
std::string EngineName(const std::string& mount, const std::string& path)
{
    std::string name = mount + "\\" + path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The writer that lua_dump calls for each piece of a chunk, in order. `out` is the string handed
// to lua_dump; returning anything but 0 would stop the dump.
int AppendChunk(lua_State*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
}

// The generated art of one mount, made in a scratch folder of its own.
bool AddGeneratedArt(const BuildPaths& paths, const std::string& mount, ArchiveMembers& members)
{
    // The folder is emptied before use, because whatever lies in it after the generator has run is
    // taken for generated art, leftovers of a broken run included.
    const fs::path scratch = fs::path(paths.workFolder) / ("art-" + mount);
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    if (error)
    {
        LogError("cannot make the folder %s: %s", scratch.c_str(), error.message().c_str());
        return false;
    }
    // The generator is optional. Without one, the mount's folder below the scratch folder does not
    // exist and the list of files comes out empty.
    if (paths.generateArt != nullptr && !paths.generateArt(scratch.string()))
    {
        LogError("the art generator failed");
        return false;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    if (!ListFiles(scratch / mount, files))
        return false;
    for (const auto& [relative, path] : files)
    {
        // This test has to come before members[relative] below, which would create the entry. A
        // clash is reported but does not fail the build.
        if (members.count(relative) != 0)
        {
            LogError("%s in %s is both a source and generated art; the source is kept.", relative.c_str(),
                     mount.c_str());
            continue;
        }
        if (!ReadWholeFile(path, members[relative]))
        {
            LogError("cannot read %s", path.c_str());
            return false;
        }
    }
    fs::remove_all(scratch, error);
    return true;
}

// The compressed twin of every texture the engine may load compressed: each ".tga" of the
// textures archive (generated art included) without "nocompression" in its name, in the
// form and at the path the texture loader reads first.
bool AddCompressedTextures(const BuildPaths& paths, ArchiveMembers& members)
{
    // Calls back into CollectMembers, which called this function for "compressed textures". The
    // recursion ends there, since "textures" does not lead here again. Going through it brings in
    // the generated textures as well as the sources.
    ArchiveMembers textures;
    if (!CollectMembers(paths, "textures", textures))
        return false;
    std::error_code error;
    fs::create_directories(paths.workFolder, error);
    // One scratch file serves all the textures in turn: each is saved over the last one and read
    // back at once.
    const fs::path scratch = fs::path(paths.workFolder) / "compressed.texture";
    bool ok = true;
    for (const auto& [name, bytes] : textures)
    {
        const std::string lower = Lower(name);
        if (!EndsWith(lower, ".tga") || lower.find("nocompression") != std::string::npos)
            continue;
        const std::string source = EngineName("textures", name);
        CTextureImage image;
        // The steps run in this order and stop at the first that fails. Only names with "cubemap"
        // in them go through CutCubeCross, before the compression. The scratch file is read only
        // if the save succeeded, so a failed texture cannot pick up the bytes of the one before.
        const bool compressed = image.ReadTGA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                              source.c_str(), true) &&
                                (lower.find("cubemap") == std::string::npos || image.CutCubeCross()) &&
                                image.Compress() && image.SaveTextureFile(scratch.c_str());
        std::string file;
        if (!compressed || !ReadWholeFile(scratch, file))
        {
            LogError("%s cannot be compressed", source.c_str());
            ok = false;
            continue;
        }
        // "compressed textures\<path>.texture" inside the mount of that name.
        std::string path = CTextureManager::GetCompressedTexturePath(source.c_str());
        // Cuts the mount's name, up to the first backslash, since member paths are relative to the
        // mount and use forward slashes. Without a backslash, npos + 1 wraps to 0 and the whole
        // path stays.
        path = path.substr(path.find('\\') + 1);
        std::replace(path.begin(), path.end(), '\\', '/');
        members[path] = std::move(file);
    }
    fs::remove(scratch, error);
    return ok;
}

// Copies the members into a folder, by their paths; false after a logged failure.
bool StageMembers(const fs::path& stage, const ArchiveMembers& members, bool (*wanted)(const std::string&))
{
    // The stage starts empty, so that it holds nothing but the members that `wanted` accepts. The
    // callers rely on this when they look for the files the engine has added.
    std::error_code error;
    fs::remove_all(stage, error);
    fs::create_directories(stage, error);
    for (const auto& [name, bytes] : members)
    {
        if (!wanted(name))
            continue;
        const fs::path file = stage / name;
        fs::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
        {
            LogError("cannot write %s", file.c_str());
            return false;
        }
    }
    return true;
}

bool IsDotXsi(const std::string& name)
{
    return EndsWith(name, ".xsi");
}

// The mesh cache (".xbn") of every dotXSI scene of the templates archive, made by the
// engine's own import from a copy of the sources mounted as a folder (the import writes
// the cache beside its source), as the editor would make it.
bool AddMeshCaches(const BuildPaths& paths, ArchiveMembers& members)
{
    // A mount name of the builder's own, so that nothing else mounted meets it.
    constexpr const char* kStageMount = "databuild templates";
    const fs::path stage = fs::path(paths.workFolder) / "mesh-stage";
    std::error_code error;
    fs::remove_all(stage, error);
    // The names are gathered beforehand because the import loop below adds caches to `members`,
    // which must not change while it is being walked.
    std::vector<std::string> scenes;
    for (const auto& member : members)
    {
        if (IsDotXsi(member.first))
            scenes.push_back(member.first);
    }
    if (scenes.empty())
        return true;
    if (!StageMembers(stage, members, &IsDotXsi))
        return false;
    if (!gFileSystem.MountDirectory(kStageMount, stage.c_str()))
    {
        LogError("cannot mount %s", stage.c_str());
        return false;
    }
    // The mode is global to the process. It is put back after the loop, together with the
    // unmounting, so no return may be added in between.
    const int32_t mode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    bool ok = true;
    // The import names the mesh's nodes (the bones the clips are matched to) through the
    // animation name pool, and the cache writes the names back from it: without a pool
    // every node would be stored nameless and no clip would move the mesh in game mode.
    CAnimationManager names;
    for (const std::string& name : scenes)
    {
        const std::string source = EngineName(kStageMount, name);
        CMeshGeometry geometry;
        geometry.LoadMesh(source.c_str());
        const std::string cache = MakeMeshCachePath(name.c_str());
        // Success is judged by the cache file, which the import leaves in the stage beside its
        // source. members[cache] creates the entry before the read, so a failure has to erase it
        // again; otherwise an empty cache would go into the archive.
        if (!ReadWholeFile(stage / cache, members[cache]))
        {
            members.erase(cache);
            LogError("templates\\%s could not be imported into a mesh cache", name.c_str());
            ok = false;
        }
    }
    gEngineMode = mode;
    gFileSystem.UnmountDirectory(kStageMount);
    fs::remove_all(stage, error);
    return ok;
}

bool IsSceneOrTemplate(const std::string& name)
{
    return EndsWith(name, ".xsi") || EndsWith(name, ".tmpdata");
}

bool IsAnything(const std::string&)
{
    return true;
}

// What a mesh template names: its mesh (slot 0 of "meshes", in the template's folder) and
// the clips of its animation slots.
struct TemplateUses
{
    std::string mesh;
    std::vector<std::string> clips;
};

// Reads the text word by word, so a file name ends at the first white space. Within a section, the
// word after "file" is the name. For "jumper/a.tmpdata", the text "meshes file body.xsi meshes-end
// animations file fly end-animations" gives the mesh "jumper/body.xsi" and the clip "fly". Only
// the first mesh is kept, yet the name of a later one is still consumed, so it cannot be mistaken
// for a keyword. Clip names stay as written, without the template's folder.
TemplateUses ReadTemplateUses(const std::string& path, const std::string& text)
{
    TemplateUses uses;
    std::istringstream in(text);
    std::string word;
    std::string section;
    while (in >> word)
    {
        if (word == "animations" || word == "meshes")
            section = word;
        else if (word == "end-animations" || word == "meshes-end")
            section.clear();
        else if (section == "animations" && Lower(word) == "file" && in >> word)
            uses.clips.push_back(word);
        else if (section == "meshes" && Lower(word) == "file" && in >> word && uses.mesh.empty())
        {
            const size_t slash = path.rfind('/');
            uses.mesh = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + word;
        }
    }
    return uses;
}

// The animation caches (".bin") of the clips the mesh templates load into their slots,
// each built by the engine against the skeleton of the template's mesh, as the editor
// builds them when it loads the template.
bool AddAnimationCaches(const BuildPaths& paths, ArchiveMembers& members)
{
    constexpr const char* kAnimationsMount = "animations";
    constexpr const char* kTemplatesMount = "databuild templates";
    // The templates are read straight from the source folder. CollectMembers would build their
    // mesh caches too, which are not needed here.
    ArchiveMembers templates;
    std::vector<std::pair<std::string, TemplateUses>> users;
    {
        std::vector<std::pair<std::string, fs::path>> files;
        if (!ListFiles(fs::path(paths.sourceRoot) / "templates", files))
            return false;
        for (const auto& [relative, path] : files)
        {
            if (!IsSceneOrTemplate(relative) || !ReadWholeFile(path, templates[relative]))
                continue;
            if (EndsWith(relative, ".tmpdata"))
            {
                TemplateUses uses = ReadTemplateUses(relative, templates[relative]);
                // A cache is built against a skeleton, so a template counts only if it names both
                // a clip and a mesh.
                if (!uses.clips.empty() && !uses.mesh.empty())
                    users.emplace_back(relative, std::move(uses));
            }
        }
    }
    if (users.empty())
        return true;
    const fs::path animationStage = fs::path(paths.workFolder) / "animation-stage";
    const fs::path templateStage = fs::path(paths.workFolder) / "animation-templates";
    if (!StageMembers(animationStage, members, &IsAnything) ||
        !StageMembers(templateStage, templates, &IsSceneOrTemplate))
        return false;
    // The second mount can fail after the first has succeeded, which is why the failure path
    // unmounts the animations.
    if (!gFileSystem.MountDirectory(kAnimationsMount, animationStage.c_str()) ||
        !gFileSystem.MountDirectory(kTemplatesMount, templateStage.c_str()))
    {
        LogError("cannot mount the folders of %s", paths.workFolder.c_str());
        gFileSystem.UnmountDirectory(kAnimationsMount);
        return false;
    }
    const int32_t mode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    // The inner block destroys the animation manager while the folders are still mounted and the
    // editor mode is still set.
    bool ok = true;
    {
        CAnimationManager clips;
        for (const auto& [name, uses] : users)
        {
            CMeshGeometry geometry;
            geometry.LoadMesh(EngineName(kTemplatesMount, uses.mesh).c_str());
            // No result of LoadMesh is looked at, so a mesh without vertices is the sign of a
            // failed import. The template is skipped, and the check further down then reports
            // those of its clips that have no cache.
            if (geometry.GetVertexCount() == 0)
            {
                LogError("the mesh %s of templates\\%s could not be imported", uses.mesh.c_str(),
                         name.c_str());
                ok = false;
                continue;
            }
            // The switch is on only around the clips. It must be off again before the next
            // template, whose mesh is loaded at the top of the loop.
            SetXSIAnimationOnly(true);
            for (const std::string& clip : uses.clips)
                clips.LoadAnimation(clip.c_str(), true, &geometry);
            SetXSIAnimationOnly(false);
        }
    }
    gEngineMode = mode;
    gFileSystem.UnmountDirectory(kTemplatesMount);
    gFileSystem.UnmountDirectory(kAnimationsMount);

    std::vector<std::pair<std::string, fs::path>> staged;
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round it would be skipped. The same order is used throughout this builder.
    ok = ListFiles(animationStage, staged) && ok;
    // The stage also holds the copies made from `members`, so only new ".bin" files are taken. A
    // cache that came with the sources keeps its own bytes.
    for (const auto& [relative, path] : staged)
        if (EndsWith(relative, ".bin") && members.count(relative) == 0)
            ok = ReadWholeFile(path, members[relative]) && ok;
    for (const auto& [name, uses] : users)
    {
        // Copied by value because the slashes are changed: the clip "jumper\fly" must have given
        // the member "jumper/fly.bin". Looking for the result catches any clip that failed to
        // load.
        for (std::string clip : uses.clips)
        {
            std::replace(clip.begin(), clip.end(), '\\', '/');
            if (members.count(clip + ".bin") != 0)
                continue;
            LogError("the clip %s of templates\\%s gave no animation cache", clip.c_str(), name.c_str());
            ok = false;
        }
    }
    std::error_code error;
    fs::remove_all(animationStage, error);
    fs::remove_all(templateStage, error);
    return ok;
}
} // namespace

// The comparison is exact, letter case included, and "locals" is not an archive mount.
bool IsArchiveMount(const std::string& mount)
{
    return std::find(std::begin(kArchiveMounts), std::end(kArchiveMounts), mount) != std::end(kArchiveMounts);
}

// Compiles the text without running it, in a Lua state of its own that is closed before returning.
// On failure `chunk` holds nothing usable.
bool CompileScript(const std::string& text, const std::string& chunkName, std::string& chunk,
                   std::string& error)
{
    chunk.clear();
    lua_State* L = luaL_newstate();
    if (L == nullptr)
    {
        error = "no memory for the Lua compiler";
        return false;
    }
    // The "@" marks the name as a file's, so Lua's messages read "name:line:" instead of quoting
    // the source. The name is also stored in the dumped chunk and so belongs to the archive's
    // bytes.
    const std::string name = "@" + chunkName;
    bool ok = luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) == 0;
    if (ok)
        ok = lua_dump(L, AppendChunk, &chunk) == 0;
    else
        error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "unknown error";
    // Must come after the message has been copied into `error`, because the text lua_tostring
    // returns belongs to the state.
    lua_close(L);
    return ok;
}

// The path must end in a four-character extension, which the caller ensures by testing for ".lua".
// In "globals", "Scripts/main.lua" gives "Scripts/Compiled/main.luc", but "Scripts/ui/menu.lua"
// gives "Scripts/ui/menu.luc", as only the folder itself is special. In other mounts the chunk
// lies beside its source.
std::string CompiledScriptPath(const std::string& mount, const std::string& scriptPath)
{
    const size_t slash = scriptPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : scriptPath.substr(0, slash);
    std::string stem = scriptPath.substr(slash == std::string::npos ? 0 : slash + 1);
    stem = stem.substr(0, stem.size() - 4);
    if (mount == "globals" && Lower(folder) == "scripts")
        return folder + "/Compiled/" + stem + ".luc";
    return (folder.empty() ? std::string() : folder + "/") + stem + ".luc";
}

// Gathers the sources first, then the generated art, then what is derived from both. A source that
// cannot be read ends the work at once; a script that does not compile is noted and the rest still
// goes on, so one run reports all such scripts.
bool CollectMembers(const BuildPaths& paths, const std::string& mount, ArchiveMembers& members)
{
    members.clear();
    std::vector<std::pair<std::string, fs::path>> files;
    if (!ListFiles(fs::path(paths.sourceRoot) / mount, files))
        return false;
    bool ok = true;
    // The list is sorted, so a scene's own "scene.scb" is already a member when its "scene.sce"
    // comes up, and emplace then leaves it alone.
    for (const auto& [relative, path] : files)
    {
        const std::string member = ArchivePath(mount, relative);
        // This reference is still used after other members have been added, so ArchiveMembers must
        // be a container whose insertions leave references valid, as std::map does.
        std::string& bytes = members[member];
        if (!ReadWholeFile(path, bytes))
        {
            LogError("cannot read %s", path.c_str());
            return false;
        }
        // Game mode reads a scene's text under the extension "scb" (the same format); a
        // scene that brings its own keeps it.
        if (mount == "scenes" && EndsWith(member, "/scene.sce"))
            members.emplace(member.substr(0, member.size() - 3) + "scb", bytes);
        // The script's text stays a member too; the compiled chunk is added to it, not put in its
        // place.
        if (!EndsWith(member, ".lua"))
            continue;
        std::string chunk;
        std::string error;
        // The chunk is named after its place in the archive, not its path on disk, so the bytes do
        // not depend on where the sources lie.
        if (!CompileScript(bytes, EngineName(mount, member), chunk, error))
        {
            LogError("%s does not compile: %s", path.c_str(), error.c_str());
            ok = false;
            continue;
        }
        members[CompiledScriptPath(mount, member)] = std::move(chunk);
    }
    ok = AddGeneratedArt(paths, mount, members) && ok;
    // The steps from here on work from what is already gathered, so they have to follow the
    // generated art.
    if (mount == "compressed textures")
        ok = AddCompressedTextures(paths, members) && ok;
    if (mount == "templates")
        ok = AddMeshCaches(paths, members) && ok;
    if (mount == "animations")
        ok = AddAnimationCaches(paths, members) && ok;
    return ok;
}

// Writes beside the target and renames only once the zip has been closed without error, so a
// failed build leaves the previous archive as it was.
bool WriteArchive(const std::string& path, const ArchiveMembers& members)
{
    const std::string temporary = path + ".part";
    zipFile zip = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
    {
        LogError("cannot create %s", temporary.c_str());
        return false;
    }
    bool ok = true;
    for (const auto& [name, bytes] : members)
    {
        zip_fileinfo info{};
        info.dosDate = kFixedDosDate;
        ok = zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 kDeflateLevel) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
        {
            LogError("cannot write %s into %s", name.c_str(), temporary.c_str());
            break;
        }
    }
    // Closing is needed after a failed member too, since it releases the handle; on success it
    // also writes the zip's central directory, without which the file could not be read.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    std::error_code error;
    if (ok)
        fs::rename(temporary, path, error);
    if (!ok || error)
    {
        // Logged before the removal below, which reuses `error` and would overwrite the reason.
        if (error)
            LogError("cannot replace %s: %s", path.c_str(), error.message().c_str());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

bool BuildArchive(const BuildPaths& paths, const std::string& mount)
{
    // The build runs one archive a process, several at once: each keeps its scratch apart.
    BuildPaths own = paths;
    own.workFolder = (fs::path(paths.workFolder) / mount).string();
    ArchiveMembers members;
    // If anything failed while collecting, no archive is written and an earlier one stays in
    // place.
    if (!CollectMembers(own, mount, members))
        return false;
    std::error_code error;
    fs::create_directories(paths.outputFolder, error);
    const std::string archive = (fs::path(paths.outputFolder) / (mount + ".zip")).string();
    return WriteArchive(archive, members);
}

// Files go into the output folder without the "locals" part: "locals/a/b.txt" lands in "a/b.txt".
// Scripts are not compiled and no art is added.
bool CopyLocals(const BuildPaths& paths)
{
    std::vector<std::pair<std::string, fs::path>> files;
    if (!ListFiles(fs::path(paths.sourceRoot) / kLocals, files))
        return false;
    std::error_code error;
    fs::create_directories(paths.outputFolder, error);
    for (const auto& [relative, path] : files)
    {
        const fs::path target = fs::path(paths.outputFolder) / relative;
        fs::create_directories(target.parent_path(), error);
        // Replaces `error` from the line above; if the folder could not be made, this copy fails
        // and reports it.
        fs::copy_file(path, target, fs::copy_options::overwrite_existing, error);
        if (error)
        {
            LogError("cannot copy %s: %s", path.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

// Returns 0 when every target was built, 1 when one failed and 2 for wrong arguments. The minimum
// of five counts the program's name, three folders and one target.
int RunDataBuild(int argc, const char* const* argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: skijump_databuild <source root> <output folder> <work folder> "
                             "<mount>|locals|all...\n");
        return 2;
    }
    BuildPaths paths;
    paths.sourceRoot = argv[1];
    paths.outputFolder = argv[2];
    paths.workFolder = argv[3];
    std::vector<std::string> targets;
    for (int i = 4; i < argc; ++i)
    {
        // All targets are checked before the first is built, so a misspelled one stops the run
        // with nothing written.
        const std::string target = argv[i];
        if (target == "all")
        {
            // Replaces the targets named so far, so "sounds all" builds the sounds once.
            targets.assign(std::begin(kArchiveMounts), std::end(kArchiveMounts));
            targets.emplace_back(kLocals);
        }
        else if (IsArchiveMount(target) || target == kLocals)
            targets.push_back(target);
        else
        {
            LogError("%s names no mount", target.c_str());
            return 2;
        }
    }
    bool ok = true;
    for (const std::string& target : targets)
        ok = (target == kLocals ? CopyLocals(paths) : BuildArchive(paths, target)) && ok;
    return ok ? 0 : 1;
}
} // namespace databuild
