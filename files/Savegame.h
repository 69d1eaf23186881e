// Savegame names and paths: the savegame of a save name lives in the current-save folder as
// "%s\\%s.savegame", and per-scene saves are named by the scene path flattened into one
// file name. The savegame routine itself is ChunkSaver::SerializeSaveGame
// (scene/SavegameProcedure.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One console line of the savegame's in the given colour; nothing without a console.

// A save name must be one file name: not empty, no "/" or "\\", not "." or "..", no control
// character. Anything else could name a file outside the current-save folder.
bool IsValidSaveName(const char* name);

// "<current-save folder>\\<name>.savegame"; the name is not checked here.
std::string GetSavegamePath(const char* saveName);

// The scene path without its leading "scenes" folder (when it has one) and with every "\\"
// and "/" turned into "_": "scenes\\hill\\a.scene" gives "hill_a.scene". The output is
// always terminated; a longer result is cut.
void FlattenScenePath(const char* scenePath, char* output, size_t capacity);
template <size_t N> void FlattenScenePath(const char* scenePath, char (&output)[N])
{
    FlattenScenePath(scenePath, output, N);
}

// --- The working save folder and named saves ----------------------------------------------
// The mark of a save folder: only a folder holding it is ever replaced as a named save.
constexpr const char* kSaveParametersFile = "saveparm.txt";

// "<program folder><name>": the folder of a named save; the name is not checked here.
std::string GetNamedSavePath(const char* saveName);
// Whether the local folder holds "saveparm.txt".
bool IsSaveFolder(const std::string& path);
// Writes "saveparm.txt" into the working save folder: the title, the local date ("%x")
// and the local time ("%X") in the user's time format, each line ended by a line feed.
// False (nothing written) when the file cannot be made.
bool WriteSaveParameters(const char* title);
// Puts a copy of the local folder `source` in place of `target`: the copy is made in a
// fresh folder beside the target and renamed into place only once it is whole, so a
// failure at any point leaves the target as it was. An existing target must be a folder
// (not a link) and, with requireSaveMark, a save folder; otherwise nothing happens.
// False (logged) on any failure.
bool ReplaceFolderWithCopy(const std::string& source, const std::string& target, bool requireSaveMark);
// Empties the working save folder (deletes it and makes it again); false when it could
// not be made again.
bool ResetWorkingSaveFolder();
