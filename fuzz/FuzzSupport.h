// Shared set-up of the fuzz targets: each target feeds its input through the engine's own
// entry point for one format, most of them over a file in a private temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz
{
// Installs the engine's hooks once and keeps the engine's console quiet, so the fuzzer's
// own output stays readable. Every target calls it from LLVMFuzzerInitialize.
void InitEngine();

// The target's temporary folder (under TMPDIR), made on first use and removed at exit.
const std::string& TempDir();

// Writes the bytes to `name` inside the temporary folder and answers the full path.
std::string WriteFile(const char* name, const uint8_t* data, size_t size);

// Mounts the temporary folder under the engine file system's name `mount` (once), so readers
// that open files by (name, extension, location) find what WriteFile wrote there.
void MountTempDir(const char* mount);

// The property schemas and the engine's settings groups in a registry of their own, made once
// (as start-up makes them), with "locals" and "globals" mounted on the temporary folder.
void InitSettings();

// Lists every folder of a mounted folder or archive through the file system and reads every
// file in it whole (at most `maxEntries` names, folders `maxDepth` deep).
void ReadMountedTree(const char* mount, int maxEntries = 1000, int maxDepth = 16);

// A scene area as the editor's start-up makes it (once): the editor mode, the settings of
// InitSettings, "Scenes" and "backup" mounted on the temporary folder as well, the current
// scene's settings group, the chunk files' object resolver, and a template manager holding one
// ready template of each of several object classes, by the internal names of kSceneTemplates.
// Then (every call) an empty scene: a fresh object manager with its root.
void InitSceneArea();
// The internal names of the scene area's templates, ended by a null.
extern const char* const kSceneTemplates[];

// The scene the savegames belong to, and the save area: the program folder and the working
// save folder inside the temporary folder, and that scene written by the scene saver (one
// object of each scene-area template, one of them a child), loaded as the current scene.
extern const char* const kSaveScene;
// The cutscene (in the save scene's cutscene folder) the savegame seeds' dialogs play.
extern const char* const kSaveDialog;
void InitSaveArea();
} // namespace fuzz
