// Confined script file access. A script names files as the engine does ("globals\x.lua"):
// reading goes through gFileSystem's mounts (folders and archives), writing into mounted
// folders only; rooted local paths are refused. Loading accepts source text only, so the
// one road for compiled chunks stays the host's own file loader.
#include "script/ScriptFileAccess.h"

#include "files/FileSystem.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

namespace scriptfileaccess
{
// The default-file slots of the io library's environment.
constexpr int kInputSlot = 1;
// The library's own io.read and io.write stay in place and look for the default files in these
// same slots, so the two numbers have to match the library's numbering.
constexpr int kOutputSlot = 2;
// Upvalue of the replaced io functions: the io library's environment, whose "__close"
// every file handle needs.
constexpr int kIoEnvironment = 1;

const char* const kBinaryRefused = "compiled chunks are not accepted here; load source text";

// True means refused, with `error` filled in; false leaves `error` untouched and lets the caller
// go on. A path counts as rooted as soon as GetPathRoot finds any root in it.
bool RefuseRootedPath(const char* path, std::string& error)
{
    if (CFileSystem::GetPathRoot(path) == nullptr)
        return false;
    error = std::string(path) + ": a script reaches only the mounted folders and archives";
    return true;
}

// An in-memory file for stdio: a read-only view of a file read through the file system,
// so that archive members open like disk files.
struct MemoryFile
{
    // The whole file is held here, so a handle keeps showing the bytes as they were when it was
    // opened.
    std::string data;
    // Never exceeds data.size(): MemoryRead advances by at most what is left and MemorySeek
    // rejects targets beyond the end. MemoryRead's unsigned subtraction relies on this.
    size_t position = 0;
};

// Hands out the smaller of the request and the remainder. With 10 bytes of data at position 8, a
// request for 4 copies 2 and moves to 10; the next call copies 0, which stdio takes as end of
// file.
ssize_t MemoryRead(void* cookie, char* buffer, size_t size)
{
    MemoryFile& file = *static_cast<MemoryFile*>(cookie);
    const size_t left = file.data.size() - file.position;
    const size_t count = size < left ? size : left;
    std::memcpy(buffer, file.data.data() + file.position, count);
    file.position += count;
    return static_cast<ssize_t>(count);
}

// SEEK_SET keeps base at 0. With 10 bytes of data, SEEK_END with -3 lands on 7, and 10 itself is
// allowed as the end position, but 11 or -1 fails and leaves the position as it was. On success
// the new absolute position must go back through `offset`, as fopencookie requires.
int MemorySeek(void* cookie, off64_t* offset, int whence)
{
    MemoryFile& file = *static_cast<MemoryFile*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<off64_t>(file.position);
    else if (whence == SEEK_END)
        base = static_cast<off64_t>(file.data.size());
    const off64_t target = base + *offset;
    if (target < 0 || target > static_cast<off64_t>(file.data.size()))
        return -1;
    file.position = static_cast<size_t>(target);
    *offset = target;
    return 0;
}

// Runs when the stream is closed with fclose; the stream is the sole owner of the MemoryFile by
// then.
int MemoryClose(void* cookie)
{
    delete static_cast<MemoryFile*>(cookie);
    return 0;
}

FILE* OpenMemoryFile(std::string&& contents)
{
    auto file = std::make_unique<MemoryFile>();
    file->data = std::move(contents);
    cookie_io_functions_t functions = {};
    functions.read = MemoryRead;
    functions.seek = MemorySeek;
    functions.close = MemoryClose;
    // Ownership passes to the stream only once it exists. If fopencookie fails, the unique_ptr
    // still holds the MemoryFile and frees it on return.
    FILE* stream = fopencookie(file.get(), "r", functions);
    if (stream)
        file.release();
    return stream;
}

// Opens a file by the io library's rules for modes; null with `error` set on failure.
FILE* OpenConfined(const char* path, const char* mode, std::string& error)
{
    if (RefuseRootedPath(path, error))
        return nullptr;
    const bool binary = std::strchr(mode, 'b') != nullptr;
    // Modes are compared as whole strings, so "a", "r+" and "w+" all fall through to the error at
    // the end. "r" and "rb" take the same route and yield the same bytes; the binary flag matters
    // for writing only.
    if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0)
    {
        std::string contents;
        if (!ReadMountedScriptFile(path, contents, error))
            return nullptr;
        FILE* file = OpenMemoryFile(std::move(contents));
        if (!file)
            error = std::string(path) + ": cannot open";
        return file;
    }
    if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0)
    {
        FILE* file = gFileSystem.OpenWrite(gFileSystem.ResolvePath(path, nullptr, nullptr), binary);
        if (!file)
            error = std::string(path) + ": cannot open for writing (only mounted folders are written)";
        return file;
    }
    error = std::string(path) + ": mode '" + mode + "' is not supported (use r, rb, w or wb)";
    return nullptr;
}

// A new file handle of the io library around `file`.
void PushFileHandle(lua_State* L, FILE* file)
{
    // The io library's handle is a userdata holding one FILE*. The pointer is stored before the
    // metatable is attached, so the collector's finalizer can never see an unset slot.
    FILE** slot = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *slot = file;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    // The upvalue index refers to the C function now running, so this works only beneath closures
    // that SetField built with the io environment. Closing a handle looks up "__close" in the
    // handle's own environment.
    lua_pushvalue(L, lua_upvalueindex(kIoEnvironment));
    lua_setfenv(L, -2);
}

// Opens and pushes a handle or raises a script error naming the file.
void PushOpenedOrRaise(lua_State* L, const char* path, const char* mode)
{
    std::string error;
    FILE* file = OpenConfined(path, mode, error);
    if (!file)
        luaL_error(L, "%s", error.c_str());
    PushFileHandle(L, file);
}

int IoOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    std::string error;
    FILE* file = OpenConfined(path, mode, error);
    if (!file)
    {
        // A failed open is an ordinary result for the script, nil and a message, unlike io.input,
        // io.output and io.lines, which raise an error through PushOpenedOrRaise.
        lua_pushnil(L);
        lua_pushstring(L, error.c_str());
        return 2;
    }
    PushFileHandle(L, file);
    return 1;
}

// The default input or output: set from a name or a handle, then returned.
int DefaultFile(lua_State* L, int slot, const char* mode)
{
    if (!lua_isnoneornil(L, 1))
    {
        // Numbers count as names too, following Lua's usual conversion between numbers and
        // strings. Anything else must be an open file handle.
        if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        {
            PushOpenedOrRaise(L, lua_tostring(L, 1), mode);
        }
        else
        {
            FILE** handle = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
            if (*handle == nullptr)
                luaL_error(L, "attempt to use a closed file");
            lua_pushvalue(L, 1);
        }
        // Pops the handle pushed by either branch into the environment, where io.read or io.write
        // finds it. Without an argument this is skipped and the current default is just returned.
        lua_rawseti(L, lua_upvalueindex(kIoEnvironment), slot);
    }
    lua_rawgeti(L, lua_upvalueindex(kIoEnvironment), slot);
    return 1;
}

int IoInput(lua_State* L)
{
    return DefaultFile(L, kInputSlot, "r");
}

int IoOutput(lua_State* L)
{
    return DefaultFile(L, kOutputSlot, "w");
}

// Iterator of io.lines: upvalue 1 the handle, 2 whether to close it at the end.
int LinesStep(lua_State* L)
{
    FILE** handle = static_cast<FILE**>(lua_touserdata(L, lua_upvalueindex(1)));
    if (handle == nullptr || *handle == nullptr)
        return luaL_error(L, "file is already closed");
    // The line is read by the handle's own "read" method, found through its metatable, so the
    // result is the same as file:read("*l"): the line, or nil at the end.
    lua_getfield(L, lua_upvalueindex(1), "read");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushliteral(L, "*l");
    lua_call(L, 2, 1);
    if (lua_isnil(L, -1) && lua_toboolean(L, lua_upvalueindex(2)))
    {
        // The close call leaves no results, so the nil from the read is on top again and ends the
        // for loop. A further call then finds the handle closed and raises the error above.
        lua_getfield(L, lua_upvalueindex(1), "close");
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_call(L, 1, 0);
    }
    return 1;
}

int IoLines(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
    {
        // The default input belongs to the script at large, so the false flag keeps it open after
        // the last line; a file opened by name here is closed at its end.
        lua_rawgeti(L, lua_upvalueindex(kIoEnvironment), kInputSlot);
        lua_pushboolean(L, 0);
    }
    else
    {
        PushOpenedOrRaise(L, luaL_checkstring(L, 1), "r");
        lua_pushboolean(L, 1);
    }
    lua_pushcclosure(L, LinesStep, 2);
    return 1;
}

// Reader of `load`: upvalue-free, the reader function sits at stack index 1 and the
// latest piece is kept alive in slot 3.
struct LoadReaderState
{
    // Stays true over empty pieces, so the check falls on the first byte that really arrives.
    bool first = true;
    // Tells Load that the input was cut short on purpose, since lua_load's status alone can't show
    // it.
    bool refused = false;
};

const char* LoadReader(lua_State* L, void* data, size_t* size)
{
    LoadReaderState& state = *static_cast<LoadReaderState*>(data);
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    // lua_load uses the returned memory until it asks for the next piece, so the string must stay
    // on the stack meanwhile. Replacing slot 3 anchors it and releases the piece before. A number
    // is converted to a string in that slot.
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (state.first && *size > 0)
    {
        state.first = false;
        if (IsBinaryChunk(piece, *size))
        {
            state.refused = true;
            *size = 0;
            // Ending the input here keeps the signature byte from ever reaching lua_load, which
            // would choose the binary loader by it.
            return nullptr;
        }
    }
    return piece;
}

// Expects what lua_load leaves on top: the function on status 0, otherwise a message, under which
// nil is slipped. The return value is the count of results for Lua.
int PushLoadResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int Load(lua_State* L)
{
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Fixes the layout LoadReader depends on: the function at 1, the name at 2 and a free slot at
    // 3.
    lua_settop(L, 3);
    LoadReaderState state;
    const int status = lua_load(L, LoadReader, &state, name);
    if (state.refused)
    {
        // Input cut off at its first byte can compile as an empty chunk; that function is dropped
        // so that the script gets nil and the message instead.
        if (status == 0)
            lua_pop(L, 1);
        lua_pushnil(L);
        lua_pushstring(L, kBinaryRefused);
        return 2;
    }
    return PushLoadResult(L, status);
}

int LoadString(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    // Without a name the source text itself names the chunk, as in the standard loadstring.
    const char* name = luaL_optstring(L, 2, text);
    if (IsBinaryChunk(text, size))
    {
        lua_pushnil(L);
        lua_pushstring(L, kBinaryRefused);
        return 2;
    }
    return PushLoadResult(L, luaL_loadbuffer(L, text, size, name));
}

// Pushes the loaded chunk, or nil and the message.
int LoadMountedFile(lua_State* L, const char* path)
{
    std::string contents;
    std::string error;
    if (!ReadMountedScriptFile(path, contents, error))
    {
        lua_pushnil(L);
        lua_pushstring(L, error.c_str());
        return 2;
    }
    if (IsBinaryChunk(contents.data(), contents.size()))
    {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, kBinaryRefused);
        return 2;
    }
    // A leading "@" marks the name as a file name, so messages read like "globals\x.lua:3:" and
    // not as quoted source.
    const std::string chunkName = std::string("@") + path;
    return PushLoadResult(L, luaL_loadbuffer(L, contents.data(), contents.size(), chunkName.c_str()));
}

int LoadFile(lua_State* L)
{
    return LoadMountedFile(L, luaL_checkstring(L, 1));
}

int DoFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    // Any count other than 1 means nil and a message were pushed; lua_error raises the message,
    // which is on top.
    if (LoadMountedFile(L, path) != 1)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    // Only the path lies below the results, so a chunk returning three values leaves the top at 4
    // and 3 are passed on.
    return lua_gettop(L) - 1;
}

// A null function removes the entry by setting it to nil. When the table does not exist, nothing
// happens and no error is raised.
void SetField(lua_State* L, const char* table, const char* name, lua_CFunction function,
              bool withIoEnvironment)
{
    lua_getglobal(L, table);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    if (function == nullptr)
    {
        lua_pushnil(L);
    }
    else if (withIoEnvironment)
    {
        // The io environment is not reachable by name, so it is borrowed from io.read, which must
        // still be the library's own function at this point. The function is then removed, leaving
        // the environment to become upvalue 1.
        lua_getfield(L, -1, "read");
        lua_getfenv(L, -1);
        lua_remove(L, -2);
        lua_pushcclosure(L, function, 1);
    }
    else
    {
        lua_pushcfunction(L, function);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void SetGlobal(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
}
} // namespace scriptfileaccess

bool IsBinaryChunk(const char* data, size_t size)
{
    // Lua itself tells compiled chunks from source by this one byte, so testing it is enough.
    // Empty input counts as source.
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

bool ReadMountedScriptFile(const char* path, std::string& contents, std::string& error)
{
    if (path == nullptr || path[0] == '\0')
    {
        error = "no file name";
        return false;
    }
    if (scriptfileaccess::RefuseRootedPath(path, error))
        return false;
    std::unique_ptr<CFileStream> stream(
        gFileSystem.OpenRead(gFileSystem.ResolvePath(path, nullptr, nullptr), true));
    if (!stream)
    {
        error = std::string("cannot open ") + path;
        return false;
    }
    // The string is sized first because Read fills it in place. An empty file skips the read and
    // succeeds with empty contents; after a failed read `contents` must not be used.
    contents.assign(stream->size, '\0');
    if (stream->size > 0 && !stream->Read(contents.data(), stream->size))
    {
        error = std::string("cannot read ") + path;
        return false;
    }
    return true;
}

void OpenConfinedFileAccess(lua_State* L)
{
    using namespace scriptfileaccess;
    // These four need no io environment and are set as plain functions; the io entries below carry
    // it as an upvalue, because they create handles or use the default files.
    SetGlobal(L, "dofile", DoFile);
    SetGlobal(L, "loadfile", LoadFile);
    SetGlobal(L, "loadstring", LoadString);
    SetGlobal(L, "load", Load);
    SetField(L, "io", "open", IoOpen, true);
    SetField(L, "io", "lines", IoLines, true);
    SetField(L, "io", "input", IoInput, true);
    SetField(L, "io", "output", IoOutput, true);
    SetField(L, "io", "popen", nullptr, false);
    SetField(L, "os", "execute", nullptr, false);
    SetField(L, "os", "remove", nullptr, false);
    SetField(L, "os", "rename", nullptr, false);
    SetField(L, "os", "tmpname", nullptr, false);
}
