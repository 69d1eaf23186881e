// Shared ground of the script host tests: a console logging into a scratch folder whose
// lines are read back with their colours, a scratch folder mounted in gFileSystem for
// script files, and gLua started with the small test package "hostprobe" (scene object,
// object manager, element classes and a mark recorder).
#pragma once

#include "core/ConsoleLogCapture.h"
#include "files/PropertyDescriptor.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/HostProbe.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include "TestFiles.h"
#include "script/CompiledChunk.h"
#include "hostprobe_bind.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Builds the surroundings a script test needs and takes them down again: a captured console,
// mounted scratch folders, a scene root with its object manager, and a running gLua. The fixture's
// SetUp points the engine globals at its own members before it starts the host, and TearDown
// closes the host before putting them back. A test writes files through the folder, runs script
// text, and then compares the console lines or globals that result. Scene objects made here are
// linked into the tree but owned by the test.
struct ConsoleLine
{
    // Stays white when a log line has no font tag or its colour matches none of the console's.
    int32_t colour = COLOR_WHITE;
    std::string text;

    bool operator==(const ConsoleLine& other) const { return colour == other.colour && text == other.text; }
};

// GoogleTest prints values through this operator, so a failed comparison of lines shows their
// colour and text.
inline std::ostream& operator<<(std::ostream& out, const ConsoleLine& line)
{
    return out << "{" << line.colour << ", \"" << line.text << "\"}";
}

// Reads the console's HTML log back as lines, each call giving the lines that arrived
// since the previous one.
class ScriptConsole
{
public:
    explicit ScriptConsole(int32_t engineMode) : m_capture(MakeOptions(engineMode)) {}

    std::vector<ConsoleLine> TakeLines()
    {
        // The whole log is read again on each call; m_consumed is the offset just after the last
        // complete line already returned.
        const std::string body = m_capture.ReadLogBody();
        std::vector<ConsoleLine> lines;
        size_t at = m_consumed;
        while (at < body.size())
        {
            const size_t end = body.find("\r\n", at);
            // A line without its end yet is left for the next call. With the body "a<br>\r\nb",
            // one line is returned and m_consumed becomes 7, so "b" is read again later.
            if (end == std::string::npos)
                break;
            lines.push_back(ParseLine(body.substr(at, end - at)));
            at = end + 2;
        }
        m_consumed = at;
        return lines;
    }

    // Lines since the previous take that hold `text`.
    static int Count(const std::vector<ConsoleLine>& lines, const std::string& text)
    {
        int count = 0;
        // Counts lines, not occurrences: a line that holds the text twice adds one.
        for (const ConsoleLine& line : lines)
            count += line.text.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static ConsoleLogCapture::Options MakeOptions(int32_t engineMode)
    {
        ConsoleLogCapture::Options options;
        options.engineMode = engineMode;
        return options;
    }

    static ConsoleLine ParseLine(std::string html)
    {
        ConsoleLine line;
        if (html.size() >= 4 && html.compare(html.size() - 4, 4, "<br>") == 0)
            html.resize(html.size() - 4);
        const std::string open = "<font color=\"#";
        if (html.compare(0, open.size(), open) == 0)
        {
            const std::string hex = html.substr(open.size(), 6);
            // Looks the colour up backwards, by formatting each console colour as six hex digits
            // until one equals the tag's.
            for (int32_t colour = 0; colour < 8; ++colour)
            {
                const ConsoleRgb rgb = GetConsoleColourRgb(colour);
                char expected[8];
                std::snprintf(expected, sizeof(expected), "%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
                if (hex == expected)
                {
                    line.colour = colour;
                    break;
                }
            }
            // Skips the six digits and the two characters that close the tag, "\">".
            html = html.substr(open.size() + 8);
            if (html.size() >= 7 && html.compare(html.size() - 7, 7, "</font>") == 0)
                html.resize(html.size() - 7);
        }
        // Unescaped only after the tags are cut off, so a logged "<br>" or "</font>" that was
        // escaped is not mistaken for markup.
        line.text = Unescape(html);
        return line;
    }

    // A single pass that never looks at its own output: "&amp;lt;" becomes "&lt;" and not "<".
    // Each branch advances by one less than the entity's length, because the loop adds the last
    // step.
    static std::string Unescape(const std::string& html)
    {
        std::string out;
        for (size_t i = 0; i < html.size(); ++i)
        {
            if (html.compare(i, 5, "&amp;") == 0)
            {
                out += '&';
                i += 4;
            }
            else if (html.compare(i, 4, "&lt;") == 0)
            {
                out += '<';
                i += 3;
            }
            else if (html.compare(i, 4, "&gt;") == 0)
            {
                out += '>';
                i += 3;
            }
            else
            {
                out += html[i];
            }
        }
        return out;
    }

    ConsoleLogCapture m_capture;
    size_t m_consumed = 0;
};

// A scratch folder mounted under several names ("globals", "scenes", "data").
class ScriptFolder
{
public:
    ScriptFolder()
    {
        m_root = MakeTempFolder("script-host");
        for (const char* name : {"globals", "scenes", "data"})
        {
            std::filesystem::create_directories(m_root / name);
            gFileSystem.MountDirectory(name, (m_root / name).c_str());
        }
    }

    ~ScriptFolder()
    {
        // Unmounted first, so the file system no longer refers to the folders when they are
        // deleted.
        for (const char* name : {"globals", "scenes", "data"})
            gFileSystem.UnmountDirectory(name);
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // A copy would unmount the names and delete the folder a second time.
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    // `path` is relative to the root, with "/" separators ("globals/scripts/a.lua").
    std::filesystem::path Write(const std::string& path, const std::string& bytes) const
    {
        const std::filesystem::path full = m_root / path;
        std::filesystem::create_directories(full.parent_path());
        // Binary mode keeps the bytes exactly as given, which compiled chunks need; an existing
        // file is replaced.
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return full;
    }

    // Sets the modification time, `hoursAgo` hours before now (stamps have 2 s steps).
    void SetAge(const std::string& path, int hoursAgo) const
    {
        const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(hoursAgo);
        std::filesystem::last_write_time(m_root / path, when);
    }

    // Gives both files exactly the same stamp; two SetAge calls would each read the clock and
    // could differ slightly.
    void CopyTime(const std::string& from, const std::string& to) const
    {
        std::filesystem::last_write_time(m_root / to, std::filesystem::last_write_time(m_root / from));
    }

    // A file that cannot be opened reads as an empty string.
    std::string Read(const std::string& path) const
    {
        std::ifstream in(m_root / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const std::filesystem::path& Root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// gLua started in the given engine mode with the hostprobe package open; closed again
// (and the engine globals put back) when the test ends.
class ScriptHostFixture : public ::testing::Test
{
protected:
    explicit ScriptHostFixture(int32_t engineMode = ENGINE_LOCAL_AGENT) : console(engineMode) {}

    void SetUp() override
    {
        // The marks live in a static list that outlasts each test, so those of an earlier test are
        // dropped here.
        HostProbeMarks().clear();
        m_savedManager = gObjectManager;
        root.SetID(0);
        std::snprintf(root.Name, sizeof(root.Name), "%s", "Scene");
        manager.rootObject = &root;
        gObjectManager = &manager;
        gSceneLoader.SetCurrentSceneFolder("scenes\\hill.scene");
        StartHost();
    }

    void TearDown() override
    {
        // A test may have closed the host itself. Closing comes before the manager is put back, so
        // anything the host does while closing still sees this fixture's scene.
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        gLua.EnableDebugHooks(false);
        gSceneLoader.SetCurrentSceneFolder("");
        gObjectManager = m_savedManager;
        // The linked objects belong to the tests and may be freed already, so root drops its links
        // before it is destroyed.
        root.objfirst = root.objlast = nullptr;
    }

    // Also usable by a test that closed the host and wants it again: the hostprobe package has to
    // be opened anew in each state.
    void StartHost()
    {
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        tolua_hostprobe_open(gLua.GetState());
        // Discards the lines printed during the start, so the first take in a test holds only its
        // own.
        console.TakeLines();
    }

    lua_State* L() const { return gLua.GetState(); }

    // Runs script text that must succeed.
    void Run(const std::string& text)
    {
        const int top = lua_gettop(L());
        ASSERT_EQ(luaL_dostring(L(), text.c_str()), 0) << lua_tostring(L(), -1);
        lua_settop(L(), top);
    }

    std::string GlobalText(const char* name)
    {
        lua_getglobal(L(), name);
        // Numbers come back as text; nil, and values with no text form such as tables and
        // booleans, give "<nil>".
        const char* text = lua_tostring(L(), -1);
        std::string result = text ? text : "<nil>";
        if (lua_isnil(L(), -1))
            result = "<nil>";
        lua_pop(L(), 1);
        return result;
    }

    // A scene object placed under the scene root, so the manager finds it by id.
    std::unique_ptr<CBaseObject> MakeObject(int32_t id, const char* name, const char* scriptClass = "")
    {
        // The caller keeps ownership, so the object must be unlinked before it is freed if the
        // scene is still to be used.
        auto object = std::make_unique<CBaseObject>();
        object->SetID(id);
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
        CTextProperty::AssignText(object->LUA_class, scriptClass);
        object->belongsTo = &root;
        // Reads the old last child before objlast moves on to the new object; the first child also
        // becomes objfirst.
        object->prev = root.objlast;
        if (root.objlast)
            root.objlast->next = object.get();
        else
            root.objfirst = object.get();
        root.objlast = object.get();
        return object;
    }

    // Takes an object out of the scene tree (it stays alive).
    void Unlink(CBaseObject* object)
    {
        (object->prev ? object->prev->next : root.objfirst) = object->next;
        (object->next ? object->next->prev : root.objlast) = object->prev;
        // Cleared only now, because the two lines above still need the links to join the
        // neighbours or move the root's ends.
        object->prev = object->next = object->belongsTo = nullptr;
        // The id index is separate from the child list, so the object has to leave it as well.
        manager.RemoveFromIdIndex(object);
    }

    // Members are built in this order and destroyed in reverse, so the console capture is there
    // before the folders are mounted and outlasts the scene.
    ScriptConsole console;
    ScriptFolder folder;
    CBaseObject root;
    CObjectManager manager;

private:
    CObjectManager* m_savedManager = nullptr;
};
