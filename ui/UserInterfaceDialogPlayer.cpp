// The dialog player: its play list, the choice between a speech stream and a wave on its
// emitter, the pause timing on the universal clock and the list taken from a cutscene's
// speech actions.
#include "ui/UserInterfaceDialogPlayer.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/MainFeel.h"
#include "files/PathRules.h"
#include "sound/OggDecoder.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <cstring>

namespace
{
// No extension at all, or exactly ".ogg" at the end in any case.
bool DialogNameIsOgg(const std::string& name, bool& hasExtension)
{
    // A dot counts as an extension only when it comes after the last slash or backslash. In
    // "a.b/line" the dot is at 1 and the separator at 3, so the name has no extension.
    const size_t dot = name.find_last_of('.');
    const size_t separator = name.find_last_of("/\\");
    hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    if (!hasExtension)
        return true;
    // The distance from the dot to the end must be four characters, dot included: "line.ogg" has
    // size 8 and its dot at 4. This also keeps the loop below inside the string.
    if (name.size() - dot != 4)
        return false;
    static const char ogg[] = ".ogg";
    for (size_t i = 0; i < 4; ++i)
    {
        const char c = name[dot + i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != ogg[i])
            return false;
    }
    return true;
}

// Folds the part in place; false when it is absolute, names a drive, or climbs above the
// place it starts from (the mounts for the folder, the folder's "cutscenes" for the name).
bool DialogFoldPathPart(const char* part, std::string& folded)
{
    if (part == nullptr || CMainFeel::IsAbsolutePath(part) || std::strchr(part, ':') != nullptr)
        return false;
    // A stand-in root lets the folding take in the first component too.
    folded = std::string("r\\") + part;
    // After folding, the text must still be the root itself or start with "r\". Anything else
    // means the part climbed out of its root.
    if (!NormalizePath(folded, 1) || (folded != "r" && folded.rfind("r\\", 0) != 0))
        return false;
    folded.erase(0, folded.size() > 1 ? 2 : 1);
    return folded != ".." && folded.rfind("..\\", 0) != 0;
}

void DialogLog(const char* format, const char* text)
{
    ConsolePrint(COLOR_RED, format, text);
}
} // namespace

CLEUserInterfaceDialogPlayer::CLEUserInterfaceDialogPlayer() : CLEUserInterfaceElement(0.0f, 0.0f, 0.0f, 0.0f)
{
    SetTag("CLEUserInterfaceDialogPlayer");
    m_stub = new CSoundStub();
    ObjectSoundEngine().AddStub(m_stub);
}

CLEUserInterfaceDialogPlayer::~CLEUserInterfaceDialogPlayer()
{
    // Playback has to end while the emitter is still registered, because StopPlayback may address
    // its request to m_stub.
    StopPlayback();
    // The sound thread frees the emitter after the requests still queued for it.
    ObjectSoundEngine().RemoveStub(m_stub);
    m_stub = nullptr;
}

std::string CLEUserInterfaceDialogPlayer::BuildCutscenePath(const char* folder, const char* name)
{
    std::string foldedFolder;
    std::string foldedName;
    if (!DialogFoldPathPart(folder, foldedFolder) || !DialogFoldPathPart(name, foldedName) ||
        foldedName.empty())
    {
        DialogLog("LoadCutscene: refused cutscene name \"%s\".", name ? name : "");
        return std::string();
    }
    // With folder "one" and name "intro" the result is "one\cutscenes\intro.cutscene". An empty
    // folder adds no leading backslash.
    return (foldedFolder.empty() ? std::string() : foldedFolder + "\\") + "cutscenes\\" + foldedName +
           ".cutscene";
}

void CLEUserInterfaceDialogPlayer::LoadCutscene(const char* folder, const char* name, float pause)
{
    // Playback stops before the list is emptied, since m_index points into it. From here on a
    // refused name or a failed read simply leaves the list empty.
    StopPlayback();
    m_waves.clear();
    const std::string path = BuildCutscenePath(folder, name);
    if (path.empty())
        return;
    CCutscene cutscene(false);
    const std::string error = cutscene.Read(path.c_str(), nullptr, true);
    if (!error.empty())
        return;
    for (const std::unique_ptr<CCutsceneAction>& action : cutscene.GetActions())
    {
        if (std::strcmp(action->GetTypeName(), "Speech") != 0)
            continue;
        const auto* speech = dynamic_cast<const CCutsceneActionSpeech*>(action.get());
        // The cutscene is local to this call, but AddWave copies the name into its own string, so
        // the entries outlive it. Speech actions without a file name add no entry.
        if (speech != nullptr && speech->speech_file != nullptr && speech->speech_file[0] != '\0')
            AddWave(speech->speech_file, pause);
    }
}

void CLEUserInterfaceDialogPlayer::AddWave(const char* name, float pause)
{
    Wave wave;
    wave.fileName = name != nullptr ? std::string(name).substr(0, kMaxWaveName) : std::string();
    wave.pause = pause;
    // Adding does not disturb playback. StartNextWave compares with the current size, so an entry
    // appended while the last one still plays is reached in its turn.
    m_waves.push_back(std::move(wave));
}

void CLEUserInterfaceDialogPlayer::ClearData()
{
    StopPlayback();
    m_waves.clear();
}

bool CLEUserInterfaceDialogPlayer::Play()
{
    StopPlayback();
    return StartNextWave();
}

void CLEUserInterfaceDialogPlayer::Stop()
{
    StopPlayback();
}

void CLEUserInterfaceDialogPlayer::StopPlayback()
{
    if (m_playing)
    {
        // m_streaming tells which of the two outputs StartNextWave used, so it must be read before
        // the flags are reset below.
        if (m_streaming)
            ObjectSoundEngine().StopSpeech(nullptr);
        else
            ObjectSoundEngine().StopStubWaves(m_stub, -1);
    }
    m_playing = false;
    m_streaming = false;
    // StartNextWave increments before it reads, so -1 makes the next start take entry 0.
    m_index = -1;
}

bool CLEUserInterfaceDialogPlayer::StartNextWave()
{
    ++m_index;
    if (m_index >= int32_t(m_waves.size()))
    {
        m_playing = false;
        return false;
    }
    m_duration = 0.0f;
    m_streaming = false;
    const std::string& name = m_waves[size_t(m_index)].fileName;
    CSoundEngine& engine = ObjectSoundEngine();

    bool hasExtension = false;
    if (DialogNameIsOgg(name, hasExtension))
    {
        std::string file = name;
        // The extension is added only to this local copy, and only while the name is below the
        // engine's length limit. The wave branch below still uses the name as listed.
        if (!hasExtension && file.size() < CSoundEngine::kMaxSoundFileName)
            file += ".ogg";
        m_duration = GetOggDuration(file.c_str());
        if (m_duration > 0.0f)
        {
            m_streaming = true;
            engine.PlaySpeech(file.c_str(), nullptr, nullptr, true, CSoundEngine::kMaxSpeechVolume, 1, -1);
        }
    }
    // Reached by names with another extension and by Ogg names whose duration came back as zero.
    // RegisterWave receives the address of m_duration, which Draw later uses for the timing.
    if (m_duration == 0.0f)
    {
        engine.RegisterWave(name.c_str(), false, nullptr, &m_duration);
        engine.PlayWave(m_stub, name.c_str(), false, true, 1.0f, 0.0f, true, -1);
    }
    m_start = gGlobalTimer.GetUniversalTime();
    m_playing = true;
    return true;
}

void CLEUserInterfaceDialogPlayer::Draw()
{
    if (!m_playing || m_index < 0 || m_index >= int32_t(m_waves.size()))
        return;
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    // Time since the end of the file, negative while it still plays. With a duration of 2.0 s and
    // a pause of 0.3 s, 2.2 s after the start gives 0.2 s and nothing happens; from 2.3 s on the
    // next entry starts.
    const int64_t waited = now.GetTicks() - m_start.GetTicks() - CGameTime::TicksFromSeconds(m_duration);
    // The result can be ignored: after the last entry StartNextWave clears m_playing itself, and
    // Draw then returns early.
    if (waited >= CGameTime::TicksFromSeconds(m_waves[size_t(m_index)].pause))
        StartNextWave();
}
