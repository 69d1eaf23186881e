// The scene loader. Scene files come from the "scenes" mount; until a scene has been
// read the engine runs without one.
#include "scene/SceneLoader.h"

#include "core/Console.h"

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
