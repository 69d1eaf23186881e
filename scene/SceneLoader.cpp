// The scene loader. Scene files come from the "scenes" mount; until a scene has been
// read the engine runs without one.
#include "scene/SceneLoader.h"

#include "core/Console.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "scene/ObjectManager.h"

CSceneLoader gSceneLoader;
uint8_t gSceneReady = 0;

bool CSceneLoader::LoadScene(const char* path, int32_t)
{
    if (path == nullptr || *path == '\0')
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "Cannot load a scene without a name.");
        return false;
    }
    if (gConsole)
    {
        gConsole->print("Loading scene %s", path);
        gConsole->print(COLOR_RED, "Scene %s not found; running without a scene.", path);
    }
    return false;
}

bool CSceneLoader::IsCurrentScene(const char* path) const
{
    if (!path || !*path || m_currentSceneFolder.empty())
        return false;
    const char* current = m_currentSceneFolder.c_str();
    for (;; ++path, ++current)
    {
        char a = *path == '/' ? '\\' : *path;
        char b = *current == '/' ? '\\' : *current;
        a = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
        b = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}

void CSceneLoader::DeleteScene(bool keep)
{
    if (gConsole)
        gConsole->PushStateString("DELETE SCENE");
    m_sceneKept = keep;
    if (!keep || !gObjectManager)
    {
        delete gObjectManager;
        gObjectManager = nullptr;
    }
    if (gConsole)
        gConsole->PopStateString();
}

void CSceneLoader::SerializeLoadingFlag()
{
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "lsGP", 1, &savedLoadingFlag);
}

namespace sceneloader
{
bool HasControlCharacter(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c < 0x20 || *c == 0x7f)
            return true;
    return false;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A leading separator or a drive ("c:") roots the name outside its folder.
bool IsRooted(const char* text)
{
    if (IsSeparator(text[0]))
        return true;
    return text[0] != '\0' && text[1] == ':';
}

bool HasParentComponent(const char* text)
{
    const char* start = text;
    for (const char* c = text;; ++c)
    {
        if (*c == '\0' || IsSeparator(*c))
        {
            if (c - start == 2 && start[0] == '.' && start[1] == '.')
                return true;
            if (*c == '\0')
                return false;
            start = c + 1;
        }
    }
}

void RefuseName(const char* what, const char* name)
{
    if (gConsole)
        gConsole->print(COLOR_RED, "%s: the name \"%s\" cannot be used.", what, name);
}
} // namespace sceneloader

bool CSceneLoader::IsSafeSaveName(const char* name)
{
    if (name == nullptr || sceneloader::HasControlCharacter(name) || sceneloader::IsRooted(name))
        return false;
    for (const char* c = name; *c; ++c)
        if (sceneloader::IsSeparator(*c) || *c == ':')
            return false;
    return std::string(name) != ".." && std::string(name) != ".";
}

bool CSceneLoader::IsSafeSceneName(const char* name)
{
    return name != nullptr && *name != '\0' && !sceneloader::HasControlCharacter(name) &&
           !sceneloader::IsRooted(name) && !sceneloader::HasParentComponent(name);
}

void CSceneLoader::LoadGame(const char* name)
{
    if (!IsSafeSaveName(name))
    {
        sceneloader::RefuseName("LoadGame", name ? name : "");
        return;
    }
    gLoadingProgress.StartScheme(LoadingScheme::LOAD_SAVEGAME);
    Mode = *name ? SM_LOAD_SAVEGAME : SM_SWITCH_TO_SAVEGAME;
}

void CSceneLoader::SaveGame(const char* name, bool)
{
    if (!IsSafeSaveName(name))
        sceneloader::RefuseName("SaveGame", name ? name : "");
}

void CSceneLoader::SwitchLevel(const char* scene, const char* destination, bool newGame, bool)
{
    if (Mode != SM_NO_SWITCHING)
        return;
    if (!IsSafeSceneName(scene))
    {
        sceneloader::RefuseName("SwitchLevel", scene ? scene : "");
        return;
    }
    NewGame = newGame ? 1 : 0;
    m_pendingScenePath = std::string("scenes\\") + scene + ".scene";
    m_pendingDestination = destination ? destination : "";
    Mode = newGame ? SM_SWITCH_TO_SCENE : SM_SWITCH_TO_SAVEGAME;
}
