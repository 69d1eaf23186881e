// CMainFeel: the "Directories" settings group (user scope): the data folders of the editor
// and agent modes and the project name, with the accessors that turn a folder setting into
// a path under Main_data_directory.
#pragma once

#include "files/Feel.h"

class CMainFeel : public CFeel
{
public:
    // Room of each path: 259 characters and the terminator.
    static constexpr size_t kPathSize = 260;

    CMainFeel();
    const char* GetClassName() const override { return "CMainFeel"; }
    const CPropertyList* GetPropertyList() const override;

    // Each returns its folder setting unchanged when it is absolute, else the setting
    // under Main_data_directory ("%s\\%s") in a static buffer that the next call of any
    // accessor overwrites. GetCompressedTexturesDirectory uses a second buffer, so that its
    // result and one other can be used at once.
    const char* GetTemplatesDirectory() const;
    const char* GetAnimationsDirectory() const;
    const char* GetScenesDirectory() const;
    const char* GetTexturesDirectory() const;
    const char* GetCompressedTexturesDirectory() const;
    const char* GetSoundsDirectory() const;
    const char* GetMoviesDirectory() const;
    const char* GetLightmapSourceDirectory() const;
    const char* GetDeletedTemplatesDirectory() const;
    const char* GetDeletedTexturesDirectory() const;
    const char* GetSoftimageBinDirectory() const;
    const char* GetGlobalsDirectory() const;
    const char* GetImportDirectory() const;
    const char* GetDialogsDirectory() const;
    const char* GetBackupDirectory() const;

    // The same rule for any path, in the first or the second buffer.
    const char* ResolveDataPath(const char* path, bool secondBuffer) const;
    // A path is absolute when it starts with a separator ("\\\\server", "/x") or has ':'
    // as its second character ("d:\\x").
    static bool IsAbsolutePath(const char* path);
    // "%s\\Lightmaps" under the folder of the scene in memory; null while none is loaded.
    static const char* GetSceneLightmapsDirectory();
    // The folder of the scene in memory, empty or null while none is loaded. Installed by
    // the scene at start-up; unset, no scene counts as loaded.
    using SceneFolderQuery = const char* (*)();
    static void SetSceneFolderQuery(SceneFolderQuery query);
    static SceneFolderQuery GetSceneFolderQuery();

    char Main_data_directory[kPathSize] = {};
    char Templates_directory[kPathSize] = {};
    char Animations_directory[kPathSize] = {};
    char Scenes_directory[kPathSize] = {};
    char Textures_directory[kPathSize] = {};
    char Compressed_textures_directory[kPathSize] = {};
    char Terrain_textures_directory[kPathSize] = {};
    char Compressed_terrain_textures_directory[kPathSize] = {};
    char Sounds_directory[kPathSize] = {};
    char Movies_directory[kPathSize] = {};
    char Lightmap_source_directory[kPathSize] = {};
    char Deleted_templates_directory[kPathSize] = {};
    char Deleted_textures_directory[kPathSize] = {};
    char Deleted_terrain_textures_directory[kPathSize] = {};
    char Softimage_bin_directory[kPathSize] = {};
    char Globals_directory[kPathSize] = {};
    char Import_directory[kPathSize] = {};
    char Dialogs_directory[kPathSize] = {};
    char Screenshots_directory[kPathSize] = {};
    char Backup_directory[kPathSize] = {};
    char Project_name[kPathSize] = {};
    int32_t Import_from_current_dir = 0;
    int32_t Scenes_from_current_dir = 0;
};
