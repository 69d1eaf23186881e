// Scene files and object container files: the line-based text that describes a scene
// folder ("scene.sce", with the objects' binary data in the chunk file "scene.dat") and
// the selection files the editor exports and imports between scenes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class CBaseObject;
class CBaseTemplate;
class CInputFile;
class ChunkSaver;

// The format the writers produce; a file without a "Format-version" line is version 1.
constexpr int32_t kSceneFileFormatVersion = 2;
// Longest word a scene or container file may hold where a name or id text is expected;
// longer ones are refused (logged) and their item skipped.
constexpr int32_t kSceneFileMaxWord = 259;

// What one reading of a scene file met.
struct SceneFileReadResult
{
    // The first word was "scene".
    bool isScene = false;
    // An object id was met twice; the loader renumbers after reading.
    bool duplicateIds = false;
    int32_t formatVersion = 1;
    int32_t objectCount = 0;
    int32_t templateCount = -1;
    int32_t objectsRead = 0;
    // Seconds spent loading the templates of the "using-template" lines.
    double templateSeconds = 0.0;
    // The templates those lines named, as found.
    std::vector<CBaseTemplate*> usedTemplates;
};

// Writes gObjectManager's scene as scene-file text into `out` and the objects' binary
// data into `chunks` (open for writing; null: none kept). `folder` goes into the header
// comment and names where "terrain.data" is written; kinds 0, 1 and 4 make a new scene id.
// False when a write failed.
bool WriteSceneFile(FILE* out, ChunkSaver* chunks, const char* folder, int32_t kind);

// Reads an open scene file into gObjectManager, which must have its root. `chunks` is the
// scene's chunk file open for reading, or null; the terrain's "terrain.data" is read from
// `folder` (null: the tile-template list only). Editor cameras are kept only with
// `keepCameras`. Answers result.isScene.
bool ReadSceneFile(CInputFile& in, ChunkSaver* chunks, const char* folder, bool keepCameras,
                   SceneFileReadResult& result);

// Writes the selected objects with their descendants into a container file at the local
// path. False (logged) for an empty path or a file that cannot be written.
bool WriteObjectContainer(const char* path);

// Reads a container file into the scene (kinds 0 to 3: objects only; also mark the
// container's terrain tiles; check the marked tiles against it; import its tiles as new
// ones). Imported ids are offset by the next-id counter. False when the file is missing or
// not a container, or the tile check fails.
bool ReadObjectContainer(const char* path, int32_t kind);

// Makes an object of the template (internal name, else display name) under the parent
// (null: the root) without starting it, as the object manager's creation does; the object
// takes the next id of the counter. Null (logged) when no template of that name makes one.
CBaseObject* CreateSceneFileObject(const char* templateName, CBaseObject* parent);

// Every ready template of gTemplateManager (not the placeholders of unloaded files), in
// slot order.
std::vector<CBaseTemplate*> CollectReadyTemplates();

// The four characters of the chunk that holds an object's binary data, from its id; false
// for a negative id.
bool MakeObjectChunkTag(int32_t id, char (&tag)[5]);
