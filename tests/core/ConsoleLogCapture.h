// A running console published as gConsole that logs into an HTML file in a fresh temp
// folder, with the engine mode and console settings a test asks for (installed as the
// console's settings hook, so no settings group is needed); everything is put back when
// it goes. Tests read what the console wrote from the file.
#pragma once

#include "TestFiles.h"
#include "core/Console.h"
#include "core/EngineMode.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// The console's variables of the Engine settings group, named and defaulted as there.
struct ConsoleTestSettings
{
    int32_t Show_console_automatically = 1;
    int32_t Save_console_to_file = 1;
    int32_t Unsafe_but_fast_console_saving = 0;
    int32_t Save_each_console_in_a_separate_file = 0;
    float Console_X_coordinate = -1.0f;
    float Console_Y_coordinate = -1.0f;
    float Console_width = -1.0f;
    float Console_height = -1.0f;
};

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
        : m_savedMode(gEngineMode), m_savedHook(GetConsoleSettingsHook()), m_savedSettings(sSettings),
          m_savedConsole(gConsole)
    {
        // A console already running (a fixture's, say) may still be writing lines it read
        // the settings for: it finishes them before the settings and the mode change.
        if (m_savedConsole != nullptr && m_savedConsole->IsRunning())
        {
            m_savedConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
        }
        m_folder = MakeTempFolder("console").string();
        m_folder += '/';
        gEngineMode = options.engineMode;
        if (options.engineSettings)
        {
            m_engine = std::make_unique<ConsoleTestSettings>();
            m_engine->Save_console_to_file = options.saveToFile ? 1 : 0;
            m_engine->Unsafe_but_fast_console_saving = options.unsafeButFast ? 1 : 0;
            m_engine->Save_each_console_in_a_separate_file = options.separateFiles ? 1 : 0;
        }
        sSettings = m_engine.get();
        SetConsoleSettingsHook(&ReadSettings);
        m_console = std::make_unique<CConsole>();
        m_console->SetLogFolder(m_folder.c_str());
        gConsole = m_console.get();
        if (options.start)
        {
            m_console->Start(0);
            // The console thread reads the engine mode and the settings while it starts;
            // a test changes them only once that is done.
            Sync();
        }
    }

    ~ConsoleLogCapture()
    {
        m_console->Stop();
        gConsole = m_savedConsole;
        m_console.reset();
        // The console that was running before reads these settings too while they are in
        // force: it finishes its lines before they go.
        if (m_savedConsole != nullptr && m_savedConsole->IsRunning())
        {
            m_savedConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
        }
        SetConsoleSettingsHook(m_savedHook);
        sSettings = m_savedSettings;
        gEngineMode = m_savedMode;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    ConsoleLogCapture(const ConsoleLogCapture&) = delete;
    ConsoleLogCapture& operator=(const ConsoleLogCapture&) = delete;

    CConsole& Console() { return *m_console; }
    ConsoleTestSettings* Engine() { return m_engine.get(); }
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
    static bool ReadSettings(ConsoleSettings& settings)
    {
        ConsoleTestSettings* engine = sSettings;
        if (engine == nullptr)
            return false;
        settings.showAutomatically = &engine->Show_console_automatically;
        settings.saveToFile = &engine->Save_console_to_file;
        settings.unsafeButFastSaving = &engine->Unsafe_but_fast_console_saving;
        settings.eachInSeparateFile = &engine->Save_each_console_in_a_separate_file;
        settings.windowX = &engine->Console_X_coordinate;
        settings.windowY = &engine->Console_Y_coordinate;
        settings.windowWidth = &engine->Console_width;
        settings.windowHeight = &engine->Console_height;
        return true;
    }

    // The settings the hook hands out; the innermost capture's.
    static inline ConsoleTestSettings* sSettings = nullptr;

    int32_t m_savedMode;
    ConsoleSettingsHook m_savedHook;
    ConsoleTestSettings* m_savedSettings;
    CConsole* m_savedConsole;
    std::string m_folder;
    std::unique_ptr<ConsoleTestSettings> m_engine;
    std::unique_ptr<CConsole> m_console;
};
