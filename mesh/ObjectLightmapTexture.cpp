// The object page lightmap: its file, size and box, and the hook of its computation.
#include "mesh/ObjectLightmapTexture.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "files/MainFeel.h"
#include "scene/BaseObject.h"

#include <cstdio>

// --- File names -----------------------------------------------------------------------------

bool GetObjectLightmapFileName(const CBaseObject* object, int32_t pageIndex, std::string& path)
{
    path.clear();
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder == nullptr || object == nullptr)
        return false;
    // The object's name becomes a file name: one that would leave the folder is refused.
    if (!IsPlainLightmapName(object->Name))
    {
        ConsolePrint(COLOR_RED, "Lightmap of object '%s' skipped: its name is not a plain file name",
                     object->Name);
        return false;
    }
    char name[128];
    if (pageIndex == 0)
        std::snprintf(name, sizeof(name), "\\%s.tga", object->Name);
    else
        std::snprintf(name, sizeof(name), "\\%s__%d.tga", object->Name, pageIndex);
    path = std::string(folder) + name;
    return true;
}

// --- Object pages ---------------------------------------------------------------------------

bool CObjectLightmapTexture::GetFileName(std::string& path) const
{
    return GetObjectLightmapFileName(m_object, m_pageIndex, path);
}

void CObjectLightmapTexture::GetWorldBoundingBox(CBoundingBox& box) const
{
    box = CBoundingBox();
    if (m_object != nullptr)
        m_object->GetGlobalBoundingBox(box);
}

// --- Object lightmap computation hook -------------------------------------------------------

namespace
{
CObjectLightmapTexture::ComputeHook gObjectLightmapComputeHook = nullptr;
}

void CObjectLightmapTexture::SetComputeHook(ComputeHook hook)
{
    gObjectLightmapComputeHook = hook;
}

CObjectLightmapTexture::ComputeHook CObjectLightmapTexture::GetComputeHook()
{
    return gObjectLightmapComputeHook;
}
