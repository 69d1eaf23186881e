// The debug commands behind gDebug.
#include "app/Debug.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/Feel.h"
#include "files/FeelManager.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "game/Game.h"
#include "render/HardwareShaderManager.h"
#include "render/RenderQueue.h"
#include "scene/DrawFilter.h"
#include "sound/SoundEngine.h"
#include "ui/WindowManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Carries out script commands by looking up the object each one acts on at call time: the
// replacement in m_services if there is one, otherwise the engine's own global. The settings
// commands share one path. FindGroup turns a group name into its settings object, FindVariable
// walks that object's property list to a descriptor plus the base address its offset counts from,
// and the descriptor then prints or parses the value as text. The remaining commands flip flags or
// set fields in the game, the render queue, the draw filter or the sound engine. The two getters
// share m_stringResult as their text buffer.
CDebug gDebug;

namespace debugcommands
{
// Prints every variable of list (its bases' first) as "prefix name = value".
void ListVariables(CConsole& console, const CPropertyList* list, const void* base, const std::string& prefix,
                   std::string& value)
{
    // A null list ends the recursion through the parents, and also covers a group that has no
    // property list.
    if (list == nullptr)
        return;
    // The parent list is given the same base, because inherited variables lie in the same object
    // and their offsets count from its start.
    ListVariables(console, list->GetParent(), base, prefix, value);
    for (const CPropertyDescriptor* descriptor = list->GetHead(); descriptor;
         descriptor = descriptor->GetNext())
    {
        const int32_t kind = descriptor->GetKind();
        // Headings and separators hold no value.
        if (kind == PROPERTY_GROUP || kind == PROPERTY_SEPARATOR)
            continue;
        // Only one level of nesting is printed. A block inside a block is skipped here, although
        // FindVariable can still reach its variables by a longer "a:b:c" name.
        if (kind == PROPERTY_BLOCK)
        {
            const CPropertyList* nested = static_cast<const CBlockProperty*>(descriptor)->GetNestedList();
            // Member offsets count from the start of the block, so the block's own offset is added
            // to the group's base first.
            const void* blockBase = static_cast<const char*>(base) + descriptor->GetOffset();
            // A block's list extends the group's, whose "Name" is not the block's own.
            for (const CPropertyDescriptor* member = nested ? nested->GetHead() : nullptr; member;
                 member = member->GetNext())
            {
                if (member->GetKind() == PROPERTY_GROUP || member->GetKind() == PROPERTY_SEPARATOR ||
                    member->GetKind() == PROPERTY_BLOCK)
                    continue;
                // value is one scratch string passed down through the whole listing; its text is
                // only good until the next Print.
                member->Print(blockBase, value);
                console.gcprint("%s%s:%s = %s", prefix.c_str(), descriptor->GetName(), member->GetName(),
                                value.c_str());
            }
            continue;
        }
        descriptor->Print(base, value);
        console.gcprint("%s%s = %s", prefix.c_str(), descriptor->GetName(), value.c_str());
    }
}

bool EndsWithStar(const std::string& text)
{
    // The empty test must come first, since back() on an empty string is undefined.
    return !text.empty() && text.back() == '*';
}

// Null becomes an empty string, which EnableStats then takes to mean all panels.
std::string Lower(const char* text)
{
    std::string lower = text ? text : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Expects the pattern already in lower case and without its star; only the panel's name is lowered
// here. With prefix set, "ren" matches "Render" because the first three letters agree, while a
// panel named "Re" is too short and fails.
bool PanelMatches(const std::string& pattern, bool prefix, const char* panel)
{
    const std::string name = Lower(panel);
    if (prefix)
        return name.compare(0, pattern.size(), pattern) == 0;
    return name == pattern;
}
} // namespace debugcommands

CConsole* CDebug::Console() const
{
    // The fallback is read on every call, so a console created after SetServices is still found.
    // The result can be null, and callers check for it.
    return m_services.console ? m_services.console : gConsole;
}

CFeelManager* CDebug::FeelManager() const
{
    return m_services.feelManager ? m_services.feelManager : gEngineGlobals.FeelManager;
}

CGame& CDebug::Game() const
{
    return m_services.game ? *m_services.game : gGame;
}

CFeel* CDebug::FindGroup(const char* group) const
{
    CFeelManager* manager = FeelManager();
    if (manager == nullptr || group == nullptr)
        return nullptr;
    return manager->FindFeel(group);
}

// Tries the whole name as a plain variable first, and only then splits it at colons. Headings,
// separators and blocks hold no single value, so finding one of them does not count as success.
// base is written only when a descriptor is returned.
const CPropertyDescriptor* CDebug::FindVariable(CFeel* feel, const char* variable, void*& base) const
{
    if (feel == nullptr || variable == nullptr || variable[0] == '\0')
        return nullptr;
    const CPropertyList* list = feel->GetPropertyList();
    if (list == nullptr)
        return nullptr;
    // FindProperty takes the base by reference and may change it, so it gets a copy that is handed
    // out only on success.
    void* found = static_cast<void*>(feel);
    const CPropertyDescriptor* descriptor = list->FindProperty(variable, found);
    const int32_t kind = descriptor ? descriptor->GetKind() : -1;
    if (descriptor != nullptr && kind != PROPERTY_GROUP && kind != PROPERTY_SEPARATOR &&
        kind != PROPERTY_BLOCK)
    {
        base = found;
        return descriptor;
    }

    // "block:name" and deeper: one block per step, then the variable in the last one.
    const CPropertyList* current = list;
    void* currentBase = static_cast<void*>(feel);
    const char* rest = variable;
    // For "a:b:c" the first pass enters block a and leaves rest at "b:c", the second enters block
    // b and leaves "c", and the loop ends because no colon remains. A step that is not a block, or
    // a block without a list, fails the whole lookup.
    for (const char* colon = std::strchr(rest, ':'); colon != nullptr; colon = std::strchr(rest, ':'))
    {
        const std::string blockName(rest, static_cast<size_t>(colon - rest));
        void* blockOwner = currentBase;
        const CPropertyDescriptor* block = current->FindProperty(blockName.c_str(), blockOwner);
        if (block == nullptr || block->GetKind() != PROPERTY_BLOCK)
            return nullptr;
        current = static_cast<const CBlockProperty*>(block)->GetNestedList();
        if (current == nullptr)
            return nullptr;
        // The next lookup starts at the block's address inside its owner, so offsets add up level
        // by level.
        currentBase = block->GetAddress(blockOwner);
        rest = colon + 1;
    }
    // rest has not moved, so the name had no colon and the plain lookup above has already settled
    // it.
    if (rest == variable)
        return nullptr;
    descriptor = current->FindProperty(rest, currentBase);
    if (descriptor == nullptr || descriptor->GetKind() == PROPERTY_GROUP ||
        descriptor->GetKind() == PROPERTY_SEPARATOR || descriptor->GetKind() == PROPERTY_BLOCK)
        return nullptr;
    base = currentBase;
    return descriptor;
}

void CDebug::ListFeelAttributes(const char* group)
{
    CFeel* feel = FindGroup(group);
    CConsole* console = Console();
    if (feel == nullptr || console == nullptr)
        return;
    std::string value;
    debugcommands::ListVariables(*console, feel->GetPropertyList(), feel, std::string(), value);
}

void CDebug::SetFeelAttribute(const char* group, const char* variable, const char* value)
{
    CFeel* feel = FindGroup(group);
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(feel, variable, base);
    // A descriptor is only found for a group that exists, so past this test feel is not null.
    if (descriptor == nullptr)
        return;
    // The "Directories" folders decide where files are read and written and are saved
    // into the user settings file; in game mode the game data's scripts may not move them.
    if (gEngineMode == ENGINE_LOCAL_GAME && std::strcmp(feel->GetClassName(), "CMainFeel") == 0)
    {
        if (CConsole* console = Console())
            console->print(COLOR_RED, "%s.%s cannot be changed by a script in game mode; it stays as it is\n",
                           feel->GetName(), variable);
        return;
    }
    // The old text has to be taken before Parse overwrites the variable. The new text is read back
    // from the variable instead of repeating the argument, so the message shows what was really
    // stored.
    std::string oldValue;
    descriptor->Print(base, oldValue);
    descriptor->Parse(base, value ? value : "");
    std::string newValue;
    descriptor->Print(base, newValue);
    if (CConsole* console = Console())
        console->gcprint("Changed %s.%s from %s to %s", feel->GetName(), variable, oldValue.c_str(),
                         newValue.c_str());
}

float CDebug::GetFloatFeelAttribute(const char* group, const char* variable)
{
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(FindGroup(group), variable, base);
    if (descriptor == nullptr)
        return 0.0f;
    descriptor->Print(base, m_stringResult);
    // strtof reads the leading number and gives 0 for text that does not start with one, so a
    // result of 0 does not prove that the variable is missing.
    return std::strtof(m_stringResult.c_str(), nullptr);
}

// Only the group name has its underscores replaced, so "Main_menu" looks for "Main menu" while the
// variable name is used as given. GetFloatFeelAttribute writes to the same buffer, so calling it
// also ends the life of a returned text.
const char* CDebug::GetStringFeelAttribute(const char* group, const char* variable)
{
    if (group == nullptr)
        return nullptr;
    std::string name = group;
    for (char& c : name)
    {
        if (c == '_')
            c = ' ';
    }
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(FindGroup(name.c_str()), variable, base);
    if (descriptor == nullptr ||
        (descriptor->GetKind() != PROPERTY_STRING && descriptor->GetKind() != PROPERTY_TEXT))
        return nullptr;
    descriptor->Print(base, m_stringResult);
    return m_stringResult.c_str();
}

int32_t CDebug::EnableStats(const char* panel, bool on)
{
    std::string pattern = debugcommands::Lower(panel);
    const bool prefix = debugcommands::EndsWithStar(pattern);
    if (prefix)
        pattern.pop_back();
    // Covers both an empty name and a lone "*", whose star has just been removed.
    const bool all = pattern.empty();

    CGame& game = Game();
    CGameDebugFeel* debugFeel =
        m_services.gameDebugFeel ? m_services.gameDebugFeel : gEngineGlobals.GameDebugFeel;
    int32_t switched = 0;
    for (int32_t i = 0; i < kStatisticsPanelCount; ++i)
    {
        if (!all && !debugcommands::PanelMatches(pattern, prefix, kStatisticsPanels[i].name))
            continue;
        // kStatisticsPanels and the game's Counters share one index, so their orders must stay in
        // step.
        CCounterSlot& slot = game.Counters[i];
        slot.Visible = on;
        if (slot.Timer)
            slot.Timer->SetEnabled(on);
        // The settings string holds one '0' or '1' character per panel; panels beyond its size are
        // switched but not recorded in it.
        if (debugFeel != nullptr && static_cast<size_t>(i) < CGameDebugFeel::kVisibleStatisticsSize)
            debugFeel->Visible_statistics[i] = on ? '1' : '0';
        ++switched;
    }
    CWindowManager& windows = m_services.windowManager ? *m_services.windowManager : gWindowManager;
    // The layout runs once after all panels have been switched, and also when none matched.
    windows.LayoutStatisticsPanels();
    return switched;
}

void CDebug::SetNRAFlag(uint32_t bits, bool on)
{
    uint32_t& flags = m_services.renderQueueFlags ? *m_services.renderQueueFlags : gRenderQueueFlags;
    // With flags 0x5 and bits 0x4, switching off leaves 0x1 and switching on again gives 0x5; bits
    // that are not named keep their state.
    flags = on ? (flags | bits) : (flags & ~bits);
}

void CDebug::SetDrawFilter(uint32_t bits, bool on)
{
    // This word also carries the bit that mutes animation sound keys, which the cutscene host sets
    // and clears as well, so the later writer wins.
    gDrawFilter = on ? (gDrawFilter | bits) : (gDrawFilter & ~bits);
}

void CDebug::EnableTgaSeries(bool on)
{
    CGame& game = Game();
    game.Output.TgaSeries = on;
    // Starting a series restamps its start time and drops waiting single screenshots. Stopping it
    // leaves both fields alone.
    if (on)
    {
        game.Output.TgaSeriesStartTime = gGlobalTimer.GetUnpausedTime();
        game.Output.PendingScreenshots = 0;
    }
}

void CDebug::MakeScreenshot()
{
    CGame& game = Game();
    // Raises the count to at least one without lowering a larger one, so repeated calls before a
    // shot is taken ask for a single picture. A running series is ended, as the two modes exclude
    // each other.
    if (game.Output.PendingScreenshots < 1)
        game.Output.PendingScreenshots = 1;
    game.Output.TgaSeries = false;
}

void CDebug::SetMusicVolume(int32_t volume)
{
    CSoundEngine& sound = m_services.soundEngine ? *m_services.soundEngine : gSoundEngine;
    sound._Music_SetVolume(volume);
}

void CDebug::Quit()
{
    CGame& game = Game();
    game.AddInterfaceScreen(nullptr, false);
    game.Run.GameRunning = false;
}

bool CDebug::SaveUserSettings()
{
    CFeelManager* manager = FeelManager();
    if (manager == nullptr)
        return false;
    // The window's place is stored before the save; stored afterwards, it could not be part of
    // this file.
    if (gConsole != nullptr)
        gConsole->StoreWindowPlace();
    return manager->SaveSettings(GetStandardSettingsName(gEngineMode), FEEL_SCOPE_USER);
}

void CDebug::ReloadUsedShaders()
{
    CHardwareShaderManager& shaders =
        m_services.shaderManager ? *m_services.shaderManager : gHardwareShaderManager;
    shaders.ReloadLoadedShaders();
}
