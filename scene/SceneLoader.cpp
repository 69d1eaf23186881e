// The scene loader. Scene files come from the "scenes" mount; until a scene has been
// read the engine runs without one.
#include "scene/SceneLoader.h"

#include "core/Console.h"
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
