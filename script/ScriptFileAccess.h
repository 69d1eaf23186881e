// Script file access confined to the engine's file system. Scripts come from game data
// (and savegames), so the doors of the standard libraries that reach the local disk or
// the shell are closed, and the ones scripts need are reopened over gFileSystem.
#pragma once

#include <string>

struct lua_State;

// Replaces dofile, loadfile, loadstring, load, io.open, io.lines, io.input and io.output
// with mount-confined, source-only forms and removes os.execute, os.remove, os.rename,
// os.tmpname and io.popen. Call after the base, io and os libraries are open.
void OpenConfinedFileAccess(lua_State* L);

// Reads a whole file of a mount (a rooted local path is refused). On failure `error`
// says why.
bool ReadMountedScriptFile(const char* path, std::string& contents, std::string& error);

// True for the first byte of a compiled chunk.
bool IsBinaryChunk(const char* data, size_t size);
