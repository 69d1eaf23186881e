// The cutscene's clock, its skip and sound-fade bookkeeping, the current-cutscene chain
// and the cutscene folder.
#include "cutscene/Cutscene.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/MainFeel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

uint8_t gCutsceneWideScreen = 1;

namespace
{
CCutscene* gCurrentCutscene = nullptr;
CCutscene::Reader gCutsceneReader = nullptr;

// Where cutscenes are named while no scene is loaded (inside the data mounts).
constexpr const char* kFallbackCutsceneFolder = "cutscenes";
// Seconds of the scene-sound fade before the end.
constexpr float kDefaultSceneSoundsFadeTime = 0.3f;

bool ReportCutsceneActions()
{
    return gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Report_Cutscene_actions;
}
} // namespace

void CCutsceneActionCameraCtrl::BuildSpeedIntegral(const float speeds[4], float integral[5])
{
    float sum = 0.0f;
    integral[0] = 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        sum += speeds[i];
        integral[i + 1] = 0.25f * sum;
    }
}

CCutscene::CCutscene(bool notCurrent)
{
    if (!notCurrent)
    {
        m_previous = gCurrentCutscene;
        gCurrentCutscene = this;
        m_current = true;
    }
}

CCutscene::~CCutscene()
{
    if (m_current && gCurrentCutscene == this)
        gCurrentCutscene = m_previous;
}

CCutscene* CCutscene::GetCurrent()
{
    return gCurrentCutscene;
}

CCutscene::Reader CCutscene::SetReader(Reader reader)
{
    const Reader previous = gCutsceneReader;
    gCutsceneReader = reader;
    return previous;
}

std::string CCutscene::Read(const char* path, const char*, bool)
{
    actions.clear();
    skipTime = -1.0f;
    sceneSoundsFaded = false;
    if (path == nullptr)
        path = "";
    if (gCutsceneReader != nullptr)
        return gCutsceneReader(*this, path);
    if (path[0] == '\0' || !gFileSystem.FileExists(path, nullptr, nullptr))
        return MissingFileError(path);
    return std::string("Can't read cutscene file ") + path + ": cutscene files are not readable yet.";
}

std::string CCutscene::MissingFileError(const char* path)
{
    return std::string("Can't open file for reading: ") + (path ? path : "") + ".";
}

bool CCutscene::IsSafeName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || CMainFeel::IsAbsolutePath(name))
        return false;
    const std::string text(name);
    if (text.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        if (end - start == 2 && text.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string CCutscene::BuildPath(const char* name)
{
    static constexpr char kSuffix[] = ".cutscene";
    constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    const size_t length = std::strlen(name);
    std::string path = GetCutsceneFolder(false);
    path += '\\';
    path += name;
    bool hasSuffix = length >= kSuffixLength + 1;
    for (size_t i = 0; hasSuffix && i < kSuffixLength; ++i)
        hasSuffix = std::tolower(static_cast<unsigned char>(name[length - kSuffixLength + i])) == kSuffix[i];
    if (!hasSuffix)
        path += kSuffix;
    return path;
}

std::string CCutscene::GetCutsceneFolder(bool withDataDirectory)
{
    const CMainFeel::SceneFolderQuery query = CMainFeel::GetSceneFolderQuery();
    const char* scene = query ? query() : nullptr;
    if (scene == nullptr || scene[0] == '\0')
        return kFallbackCutsceneFolder;
    std::string folder;
    const CMainFeel* directories = gEngineGlobals.MainFeel;
    if (withDataDirectory && directories && directories->Main_data_directory[0] != '\0')
    {
        folder += directories->Main_data_directory;
        folder += '\\';
    }
    if (directories)
        folder += directories->Scenes_directory;
    // The scene's path from its first separator on replaces its own top folder.
    const char* fromSeparator = std::strpbrk(scene, "\\/");
    const char* rest = fromSeparator ? fromSeparator + 1 : scene;
    if (!folder.empty())
        folder += '\\';
    folder += rest;
    folder += "\\cutscenes";
    return folder;
}

void CCutscene::Start(CCamera* camera)
{
    m_startTime = gGlobalTimer.GetGameTime();
    m_started = true;
    skipTime = -1.0f;
    played = 0.0f;
    gCutsceneWideScreen = wideScreen ? 1 : 0;
    if (sceneSoundsFaded && ReportCutsceneActions())
        ConsolePrint(COLOR_WHITE, "Cutscene: restore scene sounds.");
    sceneSoundsFaded = false;
    Seek(0.0f, camera, false, false);
}

float CCutscene::Advance(CCamera* camera)
{
    if (!m_started)
        return played;
    const float t = float(gGlobalTimer.GetGameTime().TimeDifference(m_startTime));
    Seek(t, camera, true, false);
    return t;
}

void CCutscene::Seek(float time, CCamera*, bool monotonic, bool atEnd)
{
    time = std::max(time, 0.0f);
    if (monotonic && !atEnd && time < played)
        return;
    played = time;
}

void CCutscene::Stop()
{
    for (const std::unique_ptr<CCutsceneAction>& action : actions)
        action->Stop();
}

void CCutscene::RenderOverlay(CCamera*) {}

void CCutscene::MarkSkip()
{
    if (skipTime < 0.0f)
        skipTime = played;
}

float CCutscene::GetRemainingAfterSkip(float t) const
{
    const float end = std::min(GetEndTime(), skipTime + afterSkipTime);
    return std::max(end - t, 0.0f);
}

void CCutscene::FadeSceneSounds()
{
    if (sceneSoundsFaded)
        return;
    if (ReportCutsceneActions())
        ConsolePrint(COLOR_WHITE, "Cutscene: save and fade scene sounds");
    sceneSoundsFaded = true;
}

float CCutscene::GetSceneSoundsFadeTime()
{
    return kDefaultSceneSoundsFadeTime;
}
