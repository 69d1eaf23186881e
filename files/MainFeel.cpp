// CMainFeel: the "Directories" group, its defaults and its path accessors.
#include "files/MainFeel.h"

#include "files/SchemaRegistry.h"

#include <cstdio>
#include <string>

namespace MainFeelPaths
{
// Two settings joined by a backslash always fit.
constexpr size_t kJoinedSize = 2 * CMainFeel::kPathSize;

// Shared by the whole program rather than held per object, so a path returned in it must be used
// or copied before the next join into the same buffer.
char gFirstBuffer[kJoinedSize];
char gSecondBuffer[kJoinedSize];
char gLightmapsBuffer[kJoinedSize];
// Stays null until SetSceneFolderQuery runs, so GetSceneLightmapsDirectory tests it before
// calling.
CMainFeel::SceneFolderQuery gSceneFolderQuery = nullptr;

// N comes from the argument, so the field must be a real char array, not a pointer. Text longer
// than N - 1 characters is cut but still terminated, and passing it through "%s" keeps a percent
// sign in it from acting as a format.
template <size_t N> void SetPath(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}
} // namespace MainFeelPaths

CMainFeel::CMainFeel() : CFeel(FEEL_SCOPE_USER, "Directories")
{
    using MainFeelPaths::SetPath;
    // The relative folder settings are joined to this one: with the defaults,
    // GetTemplatesDirectory returns ".\Templates".
    SetPath(Main_data_directory, ".");
    SetPath(Templates_directory, "Templates");
    SetPath(Animations_directory, "Animations");
    SetPath(Scenes_directory, "Scenes");
    SetPath(Textures_directory, "Textures");
    SetPath(Compressed_textures_directory, "Compressed Textures");
    SetPath(Terrain_textures_directory, "Terrain textures");
    SetPath(Compressed_terrain_textures_directory, "Compressed Terrain Textures");
    SetPath(Sounds_directory, "Sounds");
    SetPath(Movies_directory, "Video");
    SetPath(Lightmap_source_directory, "Lightmaps");
    SetPath(Deleted_templates_directory, "Deleted templates");
    SetPath(Deleted_textures_directory, "Deleted textures");
    SetPath(Deleted_terrain_textures_directory, "Deleted terrain textures");
    SetPath(Softimage_bin_directory, ".");
    SetPath(Globals_directory, "Globals");
    SetPath(Import_directory, "Softimage objects");
    SetPath(Dialogs_directory, "Dialogs");
    // Has ':' as its second character, so unlike the folder defaults above it is absolute by the
    // rule of IsAbsolutePath.
    SetPath(Screenshots_directory, "c:\\temp");
    SetPath(Backup_directory, "Backup");
    SetPath(Project_name, "default");
}

const CPropertyList* CMainFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMainFeel);
}

bool CMainFeel::IsAbsolutePath(const char* path)
{
    if (path == nullptr || path[0] == 0)
    {
        return false;
    }
    // The test above has ruled out an empty string, so path[1] is at worst the terminator of a
    // one-character path. A drive letter without a separator, as in "c:x", counts as absolute too.
    return path[0] == '\\' || path[0] == '/' || path[1] == ':';
}

// path must not lie in the buffer about to be written, since snprintf may not read from its own
// target; copy an earlier result before passing it back in.
const char* CMainFeel::ResolveDataPath(const char* path, bool secondBuffer) const
{
    if (path == nullptr)
    {
        // Null is treated as the empty path, which yields Main_data_directory followed by a
        // backslash.
        path = "";
    }
    if (IsAbsolutePath(path))
    {
        // The caller's own pointer goes back and no buffer is touched, so the result lives only as
        // long as the string passed in.
        return path;
    }
    char* buffer = secondBuffer ? MainFeelPaths::gSecondBuffer : MainFeelPaths::gFirstBuffer;
    // The fields hold at most 259 characters each, so the join is never cut.
    std::snprintf(buffer, MainFeelPaths::kJoinedSize, "%.*s\\%.*s", int(kPathSize - 1), Main_data_directory,
                  int(kPathSize - 1), path);
    return buffer;
}

const char* CMainFeel::GetTemplatesDirectory() const
{
    return ResolveDataPath(Templates_directory, false);
}

const char* CMainFeel::GetAnimationsDirectory() const
{
    return ResolveDataPath(Animations_directory, false);
}

const char* CMainFeel::GetScenesDirectory() const
{
    return ResolveDataPath(Scenes_directory, false);
}

const char* CMainFeel::GetTexturesDirectory() const
{
    return ResolveDataPath(Textures_directory, false);
}

const char* CMainFeel::GetCompressedTexturesDirectory() const
{
    return ResolveDataPath(Compressed_textures_directory, true);
}

const char* CMainFeel::GetSoundsDirectory() const
{
    return ResolveDataPath(Sounds_directory, false);
}

const char* CMainFeel::GetMoviesDirectory() const
{
    return ResolveDataPath(Movies_directory, false);
}

const char* CMainFeel::GetLightmapSourceDirectory() const
{
    return ResolveDataPath(Lightmap_source_directory, false);
}

const char* CMainFeel::GetDeletedTemplatesDirectory() const
{
    return ResolveDataPath(Deleted_templates_directory, false);
}

const char* CMainFeel::GetDeletedTexturesDirectory() const
{
    return ResolveDataPath(Deleted_textures_directory, false);
}

const char* CMainFeel::GetSoftimageBinDirectory() const
{
    return ResolveDataPath(Softimage_bin_directory, false);
}

const char* CMainFeel::GetGlobalsDirectory() const
{
    return ResolveDataPath(Globals_directory, false);
}

const char* CMainFeel::GetImportDirectory() const
{
    return ResolveDataPath(Import_directory, false);
}

const char* CMainFeel::GetDialogsDirectory() const
{
    return ResolveDataPath(Dialogs_directory, false);
}

const char* CMainFeel::GetBackupDirectory() const
{
    return ResolveDataPath(Backup_directory, false);
}

void CMainFeel::SetSceneFolderQuery(SceneFolderQuery query)
{
    MainFeelPaths::gSceneFolderQuery = query;
}

CMainFeel::SceneFolderQuery CMainFeel::GetSceneFolderQuery()
{
    return MainFeelPaths::gSceneFolderQuery;
}

const char* CMainFeel::GetSceneLightmapsDirectory()
{
    // Asked again on each call, so the result follows a change of scene.
    const char* folder = MainFeelPaths::gSceneFolderQuery ? MainFeelPaths::gSceneFolderQuery() : nullptr;
    if (folder == nullptr || *folder == '\0')
    {
        return nullptr;
    }
    // A separate buffer leaves the results of ResolveDataPath intact. The folder's length is not
    // bounded here as the settings are, so a result over 519 characters is cut.
    std::snprintf(MainFeelPaths::gLightmapsBuffer, sizeof(MainFeelPaths::gLightmapsBuffer), "%s\\Lightmaps",
                  folder);
    return MainFeelPaths::gLightmapsBuffer;
}
