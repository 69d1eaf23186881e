// CAmbientZoneList: the scene parameter boxes a mesh object stands in, with their fading
// weights. The object creates it when it first enters such a box or when a savegame says it
// had one; the list is saved inside the object's chunks.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLightSource;
class CSceneParamsBoxObject;

class CAmbientZoneList : public CMeshObjectZones
{
public:
    // One box the object is in or fading out of.
    struct Entry
    {
        // Cleared when the box is deleted.
        CObjectHandle zone;
        uint8_t reserved = 0;
        // 1 while a fade runs.
        uint8_t fading = 0;
        CGameTime fadeStart;
        float fadeDuration = 0.0f;
        float startWeight = 0.0f;
        // 1 when fading in, 0 when fading out.
        float targetWeight = 0.0f;
        float weight = 0.0f;
    };
    // Most entries a savegame may name; a larger count is damage.
    static constexpr int32_t kMaxSavedEntries = 4096;

    explicit CAmbientZoneList(CMeshObject* listOwner) : owner(listOwner) {}
    CAmbientZoneList(const CAmbientZoneList&) = delete;
    CAmbientZoneList& operator=(const CAmbientZoneList&) = delete;

    // "ab_s" with the entry count, then per entry the box as "mbpt" and "mob1" (32 bytes:
    // fading flag at 1, fade start at 8, duration, start weight, target weight and weight
    // at 16 to 28); direction 1 reads, making the list count fresh entries. A count the
    // enclosing chunk cannot hold is logged and loads an empty list; a damaged entry record
    // is logged and left fresh. A box id naming another kind of object loads as no box.
    void Serialize(int32_t direction) override;

    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }
    Entry& Append();
    // The entry index of the box; -1 when absent.
    int32_t FindEntry(const CSceneParamsBoxObject* box) const;
    // The entries after it move down one place, their box references staying linked.
    void RemoveEntry(int32_t index);
    // Fading flag 0 and weight 0.
    void ResetEntry(int32_t index);
    CSceneParamsBoxObject* GetBox(int32_t index) const;

    // The object's list; null while it has none.
    static CAmbientZoneList* Of(const CMeshObject& object);
    // The object's list, made when it has none.
    static CAmbientZoneList* Ensure(CMeshObject& object);
    // Makes the zone record of a mesh object loaded from a savegame that had one; the world
    // installs it as CMeshObject's zones maker at start-up.
    static std::unique_ptr<CMeshObjectZones> Make(CMeshObject& object);

    // The box's enter event: EnterZone when the box affects dynamic lights or ambient.
    static void EnterZoneBox(CMeshObject* object, CSceneParamsBoxObject* box);
    // The box's leave event: ExitZone.
    static void LeaveZoneBox(CMeshObject* object, CSceneParamsBoxObject* box);
    // The entry fades towards 1 over the box's Dynamic_attack_time times the missing
    // weight (at once when that is 0). Creates the list when the object has none.
    static void EnterZone(CMeshObject* object, CSceneParamsBoxObject* box);
    // Fades the box's entry towards 0 over Dynamic_release_time times the weight held, or
    // removes it at once when that is 0. Nothing without a list or an entry.
    static void ExitZone(CMeshObject* object, CSceneParamsBoxObject* box);

    // Advances the fades to the current game time, at most once per game frame: entries
    // whose box is gone and fade-outs that ended are removed.
    void Refresh();
    // As Refresh at a given frame and time.
    void Refresh(int32_t frame, const CGameTime& now);
    // Refreshes, then adds each entry's weight to the lights of its box when the box has
    // Affects_dynamic_lights; the sum of those weights.
    float SumLightWeights();
    // Refreshes, then the weighted ambient of the boxes with Affects_dynamic_ambient: each
    // weight times the box set's Game_ambient_color (characters) or
    // No_lightmap_ambient_color, summed into `colour`, the weights into the return value.
    float SumAmbient(bool character, CVector3& colour);

    CMeshObject* owner;
    std::vector<std::unique_ptr<Entry>> entries;
    // The game's frame number at the last refresh; 0 when created.
    int32_t frameStamp = 0;
};

// The scratch zone weights of lights while an object is lit. Every operation that raises
// them resets them before its caller returns.
namespace zonelights
{
// The switched-on run-time lights (dynamic, for characters, specular or shadow casting) of
// the world-grid cells the area covers (x and z bounds) and of the whole-map cell, each
// once; with zeroWeights their zone weights become 0.
void Gather(float minX, float maxX, float minZ, float maxZ, bool zeroWeights,
            std::vector<CLightSource*>& out);
// Every light of mode "Always" gets weight 1, "Inside boxes + outside" its weight plus
// min(x, 1) capped at 1; "Inside boxes" keeps its weight.
void Raise(const std::vector<CLightSource*>& lights, float x);
// Gives the lights the zone weight 1 and empties the list.
void Release(std::vector<CLightSource*>& lights);
// Multiplies the zone weights of the lights on the object manager's temporary list by
// 1 / x when x > 1.
void ScaleTemporary(float x);
// Every light on the temporary list gets the zone weight 1 and leaves the list.
void ResetTemporary();
} // namespace zonelights
