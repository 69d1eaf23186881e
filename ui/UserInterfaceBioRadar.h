// CLEUserInterfaceBioRadar: a radar element that keeps one tracker per scene object added
// to it, placed on a rectangular map of the world (x and z) at the moment it was added,
// with a trail buffer and a grey colour ramp prepared for each. The radar's scale sizes
// the element: its size is the map size times the scale.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "ui/UserInterfaceElement.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CLEUserInterfaceBioRadar;

// One tracked object. The object is held through a self-clearing link: a tracker whose
// object is deleted becomes dead like one the scripts invalidated.
class CBioRadarTracker
{
public:
    // Floats of one trail vertex and vertices of one segment.
    static constexpr int32_t kVertexFloats = 9;
    static constexpr int32_t kSegmentVertices = 4;

    CBioRadarTracker(CBaseObject* object, CLEUserInterfaceBioRadar* radar);
    virtual ~CBioRadarTracker() = default;
    CBioRadarTracker(const CBioRadarTracker&) = delete;
    CBioRadarTracker& operator=(const CBioRadarTracker&) = delete;

    // The tracker's own drawing step; trackers show nothing yet.
    virtual void Draw() {}
    virtual bool IsCharacterTracker() const { return false; }

    CBaseObject* GetObject() const { return m_object.GetTarget(); }
    // Forgets the object: the tracker is dead.
    void Invalidate() { m_object.Detach(); }
    bool IsDead() const { return m_object.GetTarget() == nullptr; }

    CLEUserInterfaceBioRadar* radar = nullptr;
    CGameTime spawnEnd;
    CGameTime created;
    CVector2 mapPosition = CVector2(0.0f, 0.0f);
    float pixelSize = 32.0f;
    // trackerLength x kSegmentVertices x kVertexFloats floats; empty for length 0.
    std::vector<float> trail;

private:
    CObjectPointer m_object;
};

// Trackers of objects carrying TYPE_BASE_CHARACTER.
class CBioRadarCharacterTracker : public CBioRadarTracker
{
public:
    using CBioRadarTracker::CBioRadarTracker;
    bool IsCharacterTracker() const override { return true; }
};

class CLEUserInterfaceBioRadar : public CLEUserInterfaceElement
{
public:
    CLEUserInterfaceBioRadar();
    // Deletes the trackers and releases the object texture.
    ~CLEUserInterfaceBioRadar() override;

    // Stores the radar scale; the element's size becomes map size x scale.
    void SetScale(float scale) override;
    float GetScale() const override { return m_radarScale; }
    // Without an object texture nothing happens; otherwise additive blending, the dead
    // trackers are dropped and the others drawn under the radar's scale.
    void Draw() override;

    void SetMapExtents(const CVector2& minimum, const CVector2& maximum);
    void SetMapSize(float width, float height);
    // A length of 0 or less is ignored; otherwise the colour ramp is rebuilt.
    void SetTrackerLength(int32_t length);
    // Registers the texture of that name (kind 7) and holds it loaded and bound; a null
    // name holds none.
    void SetObjectTexture(const char* name);
    void Clear();
    // Nil is ignored.
    void AddObject(CBaseObject* object);
    // Every tracker of the object becomes dead.
    void InvalidateObject(CBaseObject* object);

    int32_t GetTrackerCount() const { return int32_t(m_trackers.size()); }
    CBioRadarTracker* GetTracker(int32_t index) const { return m_trackers[size_t(index)].get(); }
    int32_t GetObjectTexture() const { return m_objectTexture; }
    const CVector2& GetMapMinimum() const { return m_mapMinimum; }
    const CVector2& GetMapMaximum() const { return m_mapMaximum; }
    float GetMapWidth() const { return m_mapWidth; }
    float GetMapHeight() const { return m_mapHeight; }
    int32_t GetTrackerLength() const { return m_trackerLength; }
    // 2 x tracker length entries of four RGBA colours each.
    const std::vector<uint8_t>& GetColourRamp() const { return m_colourRamp; }

    // Script variables.
    float pixelSize = 32.0f;
    float spawnTime = 0.05f;

private:
    void ReleaseObjectTexture();
    void UpdateRadarSize();

    std::vector<std::unique_ptr<CBioRadarTracker>> m_trackers;
    float m_radarScale = 1.0f;
    int32_t m_objectTexture = -1;
    CVector2 m_mapMinimum = CVector2(0.0f, 0.0f);
    CVector2 m_mapMaximum = CVector2(1.0f, 1.0f);
    float m_mapWidth = 64.0f;
    float m_mapHeight = 64.0f;
    int32_t m_trackerLength = 100;
    std::vector<uint8_t> m_colourRamp;
};
