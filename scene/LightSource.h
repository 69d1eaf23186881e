// CLightSource: the one light record the renderer and the light selection see: colour,
// attenuation, ranges, spot cone, position or direction, light model and flag bits. The
// scene keeps one for its sun, light objects and effects one each. A light that lights the
// world is registered in the terrain's sector light grid (a point or spot light in the
// cells its range covers, a directional light in the whole-map cell), which the world
// hands in through the grid hooks; the attenuation decides how strong it is at a point.
#pragma once

#include <cstdint>

class ChunkSaver;
class CLightObject;

// Bits of CLightSource::flags; the two high bits carry nothing.
constexpr uint8_t LIGHT_DYNAMIC = 0x01;
constexpr uint8_t LIGHT_ON = 0x02;
constexpr uint8_t LIGHT_AFFECTS_CHARACTERS = 0x04;
constexpr uint8_t LIGHT_PRIORITIZED = 0x08;
constexpr uint8_t LIGHT_SPECULAR = 0x10;
constexpr uint8_t LIGHT_CASTS_DYNAMIC_SHADOWS = 0x20;

// Light models.
constexpr int32_t LIGHT_MODEL_SOFTIMAGE = 0;
constexpr int32_t LIGHT_MODEL_OPENGL = 1;

class CLightSource
{
public:
    // The terrain's light grid, installed by the world at start-up: Move lists a light in
    // the cells its reach covers now (leaving those it was in), Remove takes it out. Unset,
    // a light is listed nowhere.
    struct GridHooks
    {
        void (*move)(CLightSource& light) = nullptr;
        void (*remove)(CLightSource& light) = nullptr;
    };
    static void SetGridHooks(const GridHooks& hooks);

    // Bytes of the chunk "li_1".
    static constexpr int32_t kRecordSize = 89;
    // Bytes of the record the scene block keeps.
    static constexpr int32_t kSceneRecordSize = 124;

    CLightSource() = default;
    // A record placed in the light grid leaves it.
    virtual ~CLightSource();
    // A copy takes the light's values, not its owner, grid cells, stamp or list link.
    CLightSource(const CLightSource& other) { *this = other; }
    CLightSource& operator=(const CLightSource& other);

    // Near and far range from the two values and the attenuation derived from them.
    void SetRange(float first, float second);
    // The distance at which the attenuation falls to the smallest strength that counts.
    void UpdateEffectiveRange();
    void SetColor(const float colour[4]);
    void SetColor(float r, float g, float b, float intensity);
    // A cutoff of exactly 180 has no cone; others are kept within 0..90.
    void SetSpot(float cutoffDegrees, float exponent);
    // Position from the translation row (w from its last element), direction from the z row.
    void SetFromMatrix(const float matrix[4][4]);
    void SetPositionAndDirection(const float newPosition[4], const float newDirection[4]);
    // A directional light travelling along (x, y, z): its position vector points back
    // towards the light.
    void SetTravelDirection(float x, float y, float z);

    // (Re)registers the light in the terrain's light grid; nothing without a grid (no
    // hooks installed or no object manager). RemoveFromGrid takes it out again.
    void UpdateInGrid();
    void RemoveFromGrid();
    // The reach used for the grid: infinite for a directional light, the effective range
    // for a corrected dynamic or character light, else the far range.
    float GetRange() const;
    // Whether the Rendering settings ask for the corrected range (off without them).
    static bool IsRangeCorrected();
    bool IsDirectional() const { return position[3] == 0.0f; }

    // Strength (0..) at a squared distance, with and without the corrected-range rule.
    float GetAttenuation(float squaredDistance) const;
    float GetModelAttenuation(float squaredDistance) const;
    // The largest of red, green and blue x zone weight x attenuation.
    float GetIntensityAt(float squaredDistance) const;

    // The owning light object's zone weight (1 without one) and its setters (nothing
    // without an owner). ResetZoneWeight answers the owner.
    float GetZoneWeight() const { return owner ? zoneWeight : 1.0f; }
    CLightObject* ResetZoneWeight();
    void ClearZoneWeight();
    void SetZoneWeight(float weight);

    // The chunk "li_1" through the main chunk file, both directions; a chunk of another
    // size is skipped (logged) and the record kept.
    virtual void Serialize();
    void SerializeWith(ChunkSaver& file);
    // The record of the scene block: position 0, direction 16, colour 32, exponent 48, near
    // 52, far 56, c l q 80, effective range 92, cutoff 96, light model 112, flags 116 (a
    // word); every other byte 0. Older blocks hold 0 where exponent, near and far are.
    void StoreSceneRecord(uint8_t* out) const;
    void LoadSceneRecord(const uint8_t* in);

    CLightObject* owner = nullptr;
    uint32_t reserved = 0;
    float constantAttenuation = 1.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
    float effectiveRange = 1.0f;
    // Half angle of the cone in degrees; 180 has none.
    float spotCutoff = 180.0f;
    // A non-zero exponent makes the light a spot light.
    float spotExponent = 0.0f;
    // Red, green, blue and intensity.
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float nearRange = 0.0f;
    float farRange = 10.0f;
    // w = 0: a directional light, whose x, y, z point towards the light.
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Where a spot light shines.
    float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    int32_t lightModel = LIGHT_MODEL_SOFTIMAGE;
    uint8_t flags = LIGHT_ON;
    // What the scene parameter boxes weigh the owning light object's effect by (0 to 1).
    // Kept with the record, so the light choice reads it without asking the owner; not
    // copied with the light's values.
    float zoneWeight = 1.0f;
    // The last selection pass that weighed this light.
    int32_t selectionStamp = 0;
    // Link of the temporary lists the drawing code builds for one selection.
    CLightSource* next = nullptr;
    // Columns x0, x1 and rows z0, z1 of the grid cells the light is listed in; -1 while
    // it is not registered.
    int32_t gridRange[4] = {-1, -1, -1, -1};
    // Listed in the whole-map cell (as a directional light). Kept apart from the kind, so
    // a light that turns into another kind leaves the cells it was listed in.
    bool inWholeMapCell = false;

private:
    void StoreRecord(uint8_t* out) const;
    void LoadRecord(const uint8_t* in);
};
