// CDebug (gDebug): the scripts' debug commands. They read and change settings variables
// by name, switch statistics panels, ask for screenshots and TGA series, set the render
// and draw filters and the music volume, quit and save the user settings. Game thread only.
#pragma once

#include <cstdint>
#include <string>

class CConsole;
class CFeel;
class CFeelManager;
class CGame;
class CGameDebugFeel;
class CHardwareShaderManager;
class CPropertyDescriptor;
class CSoundEngine;
class CWindowManager;

class CDebug
{
public:
    // What the commands act on; a null entry means the engine's own object (gConsole,
    // gEngineGlobals, gGame, gSoundEngine, gWindowManager, gHardwareShaderManager).
    struct Services
    {
        CConsole* console = nullptr;
        CFeelManager* feelManager = nullptr;
        CGameDebugFeel* gameDebugFeel = nullptr;
        CGame* game = nullptr;
        CSoundEngine* soundEngine = nullptr;
        CWindowManager* windowManager = nullptr;
        CHardwareShaderManager* shaderManager = nullptr;
        uint32_t* renderQueueFlags = nullptr;
    };

    CDebug() = default;
    CDebug(const CDebug&) = delete;
    CDebug& operator=(const CDebug&) = delete;

    void SetServices(const Services& services) { m_services = services; }

    // Prints "name = value" into the in-game console for every variable of the group
    // (case is ignored in its name), the base lists' first; nested blocks' variables as
    // "block:name". Nothing for an unknown group.
    void ListFeelAttributes(const char* group);
    // Parses value into the variable ("block:name" reaches into a nested block) and prints
    // "Changed group.variable from old to new" into the in-game console. An unknown group
    // or variable changes nothing.
    void SetFeelAttribute(const char* group, const char* variable, const char* value);
    // The variable's text read as a float; 0 when the group or the variable is missing.
    float GetFloatFeelAttribute(const char* group, const char* variable);
    // The text of a string variable; underscores in the group name stand for blanks.
    // Null when missing or not a string; the text stays valid until the next call.
    const char* GetStringFeelAttribute(const char* group, const char* variable);

    // Switches every statistics panel whose name matches (case ignored; a trailing '*'
    // matches by prefix; null, empty or "*" matches every panel); returns how many.
    int32_t EnableStats(const char* panel, bool on);

    void SetNRAFlag(uint32_t bits, bool on);
    void SetDrawFilter(uint32_t bits, bool on);
    void EnableTgaSeries(bool on);
    void MakeScreenshot();
    void SetMusicVolume(int32_t volume);
    void Quit();
    // False when the settings file could not be written (the old file is kept).
    bool SaveUserSettings();
    void ReloadUsedShaders();

    // Kept for scripts that call them; they do nothing.
    void MemoryStatistics(bool = false, bool = false) {}
    void ReportPathfinderStats() {}
    void ReportMemoryLeaks() {}
    void PerfBegin(int32_t) {}
    void PerfEnd(int32_t) {}

private:
    CConsole* Console() const;
    CFeelManager* FeelManager() const;
    CGame& Game() const;
    CFeel* FindGroup(const char* group) const;
    // The variable and the address its offset is relative to; null when missing.
    const CPropertyDescriptor* FindVariable(CFeel* feel, const char* variable, void*& base) const;

    Services m_services;
    std::string m_stringResult;
};

extern CDebug gDebug;
