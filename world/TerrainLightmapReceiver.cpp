// The terrain tile's surface as the graphics-card lightmap computation draws it.
#include "render/RenderApi.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

#include <vector>

// Draws one terrain tile into its lightmap through a temporarily changed view matrix. The tile is
// looked up by its coordinates and must be built and have a lightmap material; otherwise nothing
// is drawn and 0 is returned.
int32_t CTerrainLightmapTexture::DrawReceiver(int32_t argument)
{
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // A size of 1 would make the scale below divide by zero.
    if (width < 2 || height < 2)
        return 0;
    const int32_t mode = rGetMatrixMode();
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rScale(float(width) / float(width - 1), float(height) / float(height - 1), 1.0f);
    rTranslate(-0.5f / float(width), -0.5f / float(height), 0.0f);
    int32_t drawn = 0;
    CTerrainTile* tile = gObjectManager != nullptr ? SceneTerrain().GetTile(m_tileX, m_tileZ) : nullptr;
    if (tile != nullptr && tile->EnsureBuilt() && tile->GetLightmapMaterial() != nullptr)
        drawn = DrawReceiverMaterials(std::vector<CMaterial*>{tile->GetLightmapMaterial()}, argument);
    // The mode is set again so that the pop meets the stack pushed above, whatever mode the
    // drawing left.
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rMatrixMode(mode);
    return drawn;
}
