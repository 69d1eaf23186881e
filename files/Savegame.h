// Savegame names and paths: the savegame of a save name lives in the current-save folder as
// "%s\\%s.savegame", and per-scene saves are named by the scene path flattened into one
// file name. The savegame routine itself is ChunkSaver::SerializeSaveGame.
#pragma once

#include <cstddef>
#include <string>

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
// The same for the scene loader's current scene folder.
void FlattenCurrentScenePath(char* output, size_t capacity);
template <size_t N> void FlattenCurrentScenePath(char (&output)[N])
{
    FlattenCurrentScenePath(output, N);
}
