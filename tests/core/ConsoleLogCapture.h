// A running console published as gConsole that logs into an HTML file in a fresh temp
// folder, with the engine mode and Engine settings a test asks for; everything is put
// back when it goes. Tests read what the console wrote from the file.
#pragma once

#include "TestFiles.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineStartup.h"
#include "files/EngineFeel.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

class ConsoleLogCapture
{
public:
    struct Options
    {
        int32_t engineMode = ENGINE_LOCAL_GAME;
        bool engineSettings = true;
        bool saveToFile = true;
        bool unsafeButFast = false;
        bool separateFiles = false;
        bool start = true;
    };

    ConsoleLogCapture() : ConsoleLogCapture(Options{}) {}
    explicit ConsoleLogCapture(const Options& options)
        : m_savedMode(gEngineMode), m_savedEngine(gEngineGlobals.EngineFeel), m_savedConsole(gConsole)
    {
        m_folder = MakeTempFolder("console").string();
        m_folder += '/';
        gEngineMode = options.engineMode;
        if (options.engineSettings)
        {
            m_engine = std::make_unique<CEngineFeel>();
            m_engine->Save_console_to_file = options.saveToFile ? 1 : 0;
            m_engine->Unsafe_but_fast_console_saving = options.unsafeButFast ? 1 : 0;
            m_engine->Save_each_console_in_a_separate_file = options.separateFiles ? 1 : 0;
            gEngineGlobals.EngineFeel = m_engine.get();
        }
        else
        {
            gEngineGlobals.EngineFeel = nullptr;
        }
        m_console = std::make_unique<CConsole>();
        m_console->SetLogFolder(m_folder.c_str());
        gConsole = m_console.get();
        if (options.start)
        {
            m_console->Start(0);
        }
    }

    ~ConsoleLogCapture()
    {
        m_console->Stop();
        gConsole = m_savedConsole;
        m_console.reset();
        gEngineGlobals.EngineFeel = m_savedEngine;
        gEngineMode = m_savedMode;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    ConsoleLogCapture(const ConsoleLogCapture&) = delete;
    ConsoleLogCapture& operator=(const ConsoleLogCapture&) = delete;

    CConsole& Console() { return *m_console; }
    CEngineFeel* Engine() { return m_engine.get(); }
    const std::string& Folder() const { return m_folder; }
    std::string LogPath() const { return m_folder + "console_output.html"; }

    // Lets the console thread handle everything posted so far.
    void Sync() { m_console->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW); }

    // The whole log file as bytes ("" when it does not exist).
    std::string ReadLog()
    {
        Sync();
        return ReadFileBytes(LogPath());
    }

    // The bytes after the header and "created" lines.
    std::string ReadLogBody()
    {
        const std::string log = ReadLog();
        const std::string marker = "<font face=\"Arial,Helvetica\"><font size=-1>\r\n";
        const size_t at = log.find(marker);
        return at == std::string::npos ? std::string() : log.substr(at + marker.size());
    }

    static std::string ReadFileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

private:
    int32_t m_savedMode;
    CEngineFeel* m_savedEngine;
    CConsole* m_savedConsole;
    std::string m_folder;
    std::unique_ptr<CEngineFeel> m_engine;
    std::unique_ptr<CConsole> m_console;
};
