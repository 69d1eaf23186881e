// The radar element: trackers placed on the map from the world x and z of their objects,
// their trail buffers and the grey colour ramp, the object texture held loaded and bound,
// and the per-frame purge of dead trackers.
#include "ui/UserInterfaceBioRadar.h"

#include "game/Game.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/FrameClock.h"

#include <cmath>

// The owner pointer is a plain back reference. The radar holds its trackers in unique_ptrs, so it
// outlives them.
CBioRadarTracker::CBioRadarTracker(CBaseObject* object, CLEUserInterfaceBioRadar* owner) : radar(owner)
{
    m_object.Attach(object);
}

CLEUserInterfaceBioRadar::CLEUserInterfaceBioRadar()
{
    SetTag("CLEUserInterfaceBioRadar");
    // Passing the default length back in looks idle but is what first builds the colour ramp, 3200
    // bytes for length 100.
    SetTrackerLength(m_trackerLength);
    UpdateRadarSize();
}

CLEUserInterfaceBioRadar::~CLEUserInterfaceBioRadar()
{
    Clear();
    ReleaseObjectTexture();
}

void CLEUserInterfaceBioRadar::UpdateRadarSize()
{
    m_size = CVector2(m_mapWidth * m_radarScale, m_mapHeight * m_radarScale);
}

void CLEUserInterfaceBioRadar::SetScale(float scale)
{
    m_radarScale = scale;
    UpdateRadarSize();
}

// Affects only objects added later: AddObject works out a map position once and stores it.
void CLEUserInterfaceBioRadar::SetMapExtents(const CVector2& minimum, const CVector2& maximum)
{
    m_mapMinimum = minimum;
    m_mapMaximum = maximum;
}

void CLEUserInterfaceBioRadar::SetMapSize(float width, float height)
{
    m_mapWidth = width;
    m_mapHeight = height;
    UpdateRadarSize();
}

void CLEUserInterfaceBioRadar::SetTrackerLength(int32_t length)
{
    if (length <= 0)
        return;
    m_trackerLength = length;
    // Two copies of the ramp, each with four RGBA colours per step, hence 16 bytes an entry.
    m_colourRamp.assign(size_t(length) * 2 * 4 * 4, 0);
    for (int32_t i = 0; i < length; ++i)
    {
        // Brightness climbs with i and ends at full: length 4 gives 63, 127, 191, 255.
        const uint8_t v = uint8_t(std::floor(255.0 * double(i + 1) / double(length)));
        for (int32_t entry : {i, length + i})
        {
            uint8_t* colours = &m_colourRamp[size_t(entry) * 16];
            for (int32_t c = 0; c < 4; ++c)
            {
                colours[c * 4 + 0] = v;
                colours[c * 4 + 1] = v;
                colours[c * 4 + 2] = v;
                colours[c * 4 + 3] = 255;
            }
        }
    }
}

// Leaves m_objectTexture as it was, so a caller that lives on must overwrite it, as
// SetObjectTexture does.
void CLEUserInterfaceBioRadar::ReleaseObjectTexture()
{
    if (m_objectTexture == -1 || gTextureManager == nullptr)
        return;
    if (CTexture* texture = gTextureManager->GetTexture(m_objectTexture))
    {
        texture->Unbind();
        texture->UnloadToDisk();
    }
}

void CLEUserInterfaceBioRadar::SetObjectTexture(const char* name)
{
    const int32_t index =
        name != nullptr && gTextureManager != nullptr ? gTextureManager->RegisterTexture(name, 7) : -1;
    // Choosing the held texture again must not unload and reload it. Clearing when none is held
    // also ends here.
    if (index == m_objectTexture)
        return;
    ReleaseObjectTexture();
    m_objectTexture = index;
    if (index == -1)
        return;
    m_objectTexture = gTextureManager->LoadTextureIndex(index, 0);
    // This bind is the one ReleaseObjectTexture undoes before unloading.
    if (CTexture* texture = gTextureManager->GetTexture(m_objectTexture))
        texture->Bind(false);
}

void CLEUserInterfaceBioRadar::Clear()
{
    m_trackers.clear();
}

// Does not look for an existing tracker, so an object added twice gets two.
void CLEUserInterfaceBioRadar::AddObject(CBaseObject* object)
{
    if (object == nullptr)
        return;
    std::unique_ptr<CBioRadarTracker> tracker;
    if (object->GetType() & TYPE_BASE_CHARACTER)
        tracker = std::make_unique<CBioRadarCharacterTracker>(object, this);
    else
        tracker = std::make_unique<CBioRadarTracker>(object, this);
    tracker->created = gFrameClock.CurrentFrameTime;
    tracker->spawnEnd = gFrameClock.CurrentFrameTime + spawnTime;
    // Copied, so a script changing pixelSize or spawnTime later affects new trackers only.
    tracker->pixelSize = pixelSize;
    const Matrix& world = object->renderMatrix;
    // Linear map from world x to map units: extents -100 to 100 and width 64 put x = 50 at 48.
    // Nothing is clamped, and the two extents must differ on each axis because their difference is
    // the divisor.
    tracker->mapPosition.x =
        (world.m[3][0] - m_mapMinimum.x) * m_mapWidth / (m_mapMaximum.x - m_mapMinimum.x);
    // World z, the matrix's third translation component, becomes the map's y.
    tracker->mapPosition.y =
        (world.m[3][2] - m_mapMinimum.y) * m_mapHeight / (m_mapMaximum.y - m_mapMinimum.y);
    tracker->trail.assign(
        size_t(m_trackerLength) * CBioRadarTracker::kSegmentVertices * CBioRadarTracker::kVertexFloats, 0.0f);
    m_trackers.push_back(std::move(tracker));
}

void CLEUserInterfaceBioRadar::InvalidateObject(CBaseObject* object)
{
    if (object == nullptr)
        return;
    // Runs through the whole list because an object may have several trackers. They are only
    // marked here; Draw removes them, so GetTrackerCount still includes them until then.
    for (const std::unique_ptr<CBioRadarTracker>& tracker : m_trackers)
        if (tracker->GetObject() == object)
            tracker->Invalidate();
}

void CLEUserInterfaceBioRadar::Draw()
{
    if (m_objectTexture == -1)
        return;
    ::SetBlendMode(1);
    if (gTextureManager != nullptr)
        rCountTextureUse(gTextureManager->GetDeviceTexture(m_objectTexture));
    BeginTexturedImmediateDraw();
    rPushMatrix();
    rScaleUniform(m_radarScale);
    for (size_t i = 0; i < m_trackers.size();)
    {
        if (m_trackers[i]->IsDead())
        {
            // The next tracker slides into slot i, so i must not advance after an erase.
            m_trackers.erase(m_trackers.begin() + std::ptrdiff_t(i));
            continue;
        }
        m_trackers[i]->Draw();
        ++i;
    }
    rPopMatrix();
    ::SetBlendMode(0);
    EndTexturedImmediateDraw();
}
