// ReportSceneStatistics: one walk over the scene's objects and the world part's tiles.
#include "effects/SceneStatistics.h"

#include "core/Console.h"
#include "effects/LightObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneWorldPart.h"

#include <cstdint>

// Gathers the counts in two passes, one over the object hierarchy and one over the terrain tiles,
// and then prints them line by line. The lightmap figures are worked out from each mesh template
// and the object's placement, not read from existing lightmaps.
void ReportSceneStatistics(CObjectManager& manager)
{
    int32_t lights = 0;
    int32_t dynamicLights = 0;
    int32_t lightmapped = 0;
    int64_t texels = 0;
    int64_t triangles = 0;
    if (manager.rootObject)
    {
        CDynArray<CBaseObject*> all;
        manager.rootObject->CollectHierarchy(all, false);
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            CBaseObject* object = all[i];
            // The type bit alone counts a light; the cast is needed to read its Dynamic_light
            // setting.
            if (object->typeBits & TYPE_LIGHT)
            {
                ++lights;
                if (const auto* light = dynamic_cast<const CLightObject*>(object);
                    light && light->Dynamic_light)
                    ++dynamicLights;
            }
            if (!(object->typeBits & TYPE_MESH))
                continue;
            auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object->objectTemplate);
            if (meshTemplate == nullptr)
                continue;
            if (const CMeshGeometry* geometry = meshTemplate->GetMeshData())
                triangles += geometry->GetTriangleCount();
            // The size the lightmap pass would give the object (its template's setting, or
            // computed from the triangles under the object's placement).
            if (meshTemplate->UsesLightmap())
                ++lightmapped;
            // Objects whose template ignores the UV mapping count as lightmapped but add no
            // texels.
            if (meshTemplate->UsesLightmap() && !meshTemplate->Ignore_uv_mapping)
            {
                int32_t width = 0;
                int32_t height = 0;
                meshTemplate->GetMeshData()->GetLightmapSize(width, height, &object->locationMatrix);
                // Widened before multiplying, so the product is formed in 64 bits: 256 by 128 adds
                // 32768 texels.
                texels += int64_t(width) * height;
            }
        }
    }
    int32_t tiles = 0;
    // Without a world part the side is 0 and the tile loops do not run.
    const int32_t tilesPerSide = manager.worldPart ? manager.worldPart->GetTilesPerSide() : 0;
    for (int32_t row = 0; row < tilesPerSide; ++row)
        for (int32_t column = 0; column < tilesPerSide; ++column)
            tiles += manager.worldPart->GetTile(column, row) != nullptr ? 1 : 0;
    if (gConsole == nullptr)
        return;
    ConsolePrint(COLOR_WHITE, "Object Manager Statistics");
    ConsolePrint(COLOR_WHITE, "%d lightmapped object(s)", lightmapped);
    // The size assumes 4 bytes a texel, so 1048576 texels print as 4.000MB.
    ConsolePrint(COLOR_WHITE, "%d texels (%.3fMB)", int32_t(texels), double(texels) * 4.0 / 1048576.0);
    ConsolePrint(COLOR_WHITE, "%d vertex-lighted object(s)", 0);
    ConsolePrint(COLOR_WHITE, "%d object triangles(s)", int32_t(triangles));
    // Each tile present counts as 512 triangles: 10 tiles give 5120.
    ConsolePrint(COLOR_WHITE, "%d terrain triangles(s)", tiles * 512);
    ConsolePrint(COLOR_WHITE, "%d lights", lights);
    ConsolePrint(COLOR_WHITE, "%d dynamic lights", dynamicLights);
}
