// CAmbientZoneList: its entries and their savegame chunks.
#include "world/AmbientZoneList.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "scene/FrameClock.h"
#include "scene/LightObjectHooks.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/LightSelection.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <algorithm>
#include <cstring>

namespace ambientzonelist
{
// Keeps, for a mesh object, a fading weight for each scene parameter box it has entered, and turns
// those weights into light and ambient contributions. EnterZone and ExitZone only start or finish
// a fade; Refresh moves the weights along with the frame clock, and SumLightWeights and SumAmbient
// call it before adding anything up. Serialize stores the entries as fixed 32-byte little-endian
// records laid out by Encode and Decode. The zonelights functions work on a weight stored in the
// light itself: Gather can zero it, Raise adds to it, and Release or ResetTemporary put it back to
// 1.
constexpr int32_t kEntrySize = 32;
// The least bytes one saved entry takes: "mbpt" and "mob1", each with its 8-byte header.
constexpr int64_t kLeastEntryBytes = 8 + 4 + 8 + kEntrySize;
// Serves both as the smallest weight that counts and as the shortest fade, in seconds, worth
// running; values under it are treated as zero.
constexpr float kNoWeight = 1e-6f;

void Report(const char* format, int32_t value)
{
    ConsolePrint(COLOR_RED, format, value);
}

void Encode(const CAmbientZoneList::Entry& entry, uint8_t (&record)[kEntrySize])
{
    // Bytes 0 and 2 to 7 belong to no field; without this they would carry stack garbage into the
    // savegame.
    std::memset(record, 0, sizeof(record));
    record[1] = entry.fading;
    PutLeValue(record + 8, entry.fadeStart.GetTicks());
    PutLeValue(record + 16, entry.fadeDuration);
    PutLeValue(record + 20, entry.startWeight);
    PutLeValue(record + 24, entry.targetWeight);
    PutLeValue(record + 28, entry.weight);
}

void Decode(CAmbientZoneList::Entry& entry, const uint8_t (&record)[kEntrySize])
{
    entry.fading = record[1];
    // The start is an absolute tick count that Refresh subtracts from the current frame time, so a
    // loaded fade goes on where it stopped only when the game clock is on the same time line.
    entry.fadeStart.SetTicks(GetLeValue<int64_t>(record + 8));
    entry.fadeDuration = GetLeValue<float>(record + 16);
    entry.startWeight = GetLeValue<float>(record + 20);
    entry.targetWeight = GetLeValue<float>(record + 24);
    entry.weight = GetLeValue<float>(record + 28);
}
} // namespace ambientzonelist

CAmbientZoneList::Entry& CAmbientZoneList::Append()
{
    // Each entry has its own allocation, so the returned reference stays valid when the vector
    // grows or a neighbour is erased.
    entries.push_back(std::make_unique<Entry>());
    return *entries.back();
}

int32_t CAmbientZoneList::FindEntry(const CSceneParamsBoxObject* box) const
{
    // The null test matters because an entry whose box was deleted also has a null target, and a
    // null argument would otherwise match it.
    for (int32_t index = 0; index < GetCount(); ++index)
        if (box != nullptr && entries[static_cast<size_t>(index)]->zone.GetTarget() == box)
            return index;
    return -1;
}

void CAmbientZoneList::RemoveEntry(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return;
    entries.erase(entries.begin() + index);
}

// The entry and its box link stay. Refresh does not remove it either, since it drops only entries
// without a box or with a finished fade-out.
void CAmbientZoneList::ResetEntry(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return;
    entries[static_cast<size_t>(index)]->fading = 0;
    entries[static_cast<size_t>(index)]->weight = 0.0f;
}

CSceneParamsBoxObject* CAmbientZoneList::GetBox(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    // A savegame may name an object of another kind: it counts as no box.
    return dynamic_cast<CSceneParamsBoxObject*>(entries[static_cast<size_t>(index)]->zone.GetTarget());
}

CAmbientZoneList* CAmbientZoneList::Of(const CMeshObject& object)
{
    // Only the world makes zone records, and every one is a CAmbientZoneList.
    return static_cast<CAmbientZoneList*>(object.ambientZones.get());
}

CAmbientZoneList* CAmbientZoneList::Ensure(CMeshObject& object)
{
    if (!object.ambientZones)
        object.ambientZones = std::make_unique<CAmbientZoneList>(&object);
    return Of(object);
}

std::unique_ptr<CMeshObjectZones> CAmbientZoneList::Make(CMeshObject& object)
{
    return std::make_unique<CAmbientZoneList>(&object);
}

void CAmbientZoneList::EnterZoneBox(CMeshObject* object, CSceneParamsBoxObject* box)
{
    if (box != nullptr && (box->Affects_dynamic_lights != 0 || box->Affects_dynamic_ambient != 0))
        EnterZone(object, box);
}

void CAmbientZoneList::LeaveZoneBox(CMeshObject* object, CSceneParamsBoxObject* box)
{
    // Unlike entering, leaving does not look at the box's flags, so a box whose flags were
    // switched off in the meantime still gives up its entry.
    ExitZone(object, box);
}

void CAmbientZoneList::EnterZone(CMeshObject* object, CSceneParamsBoxObject* box)
{
    if (object == nullptr || box == nullptr)
        return;
    CAmbientZoneList& list = *Ensure(*object);
    int32_t index = list.FindEntry(box);
    // Coming back while the fade-out still runs finds the old entry with its remaining weight, so
    // the light does not jump and the box is not listed twice.
    Entry& entry = index >= 0 ? *list.entries[static_cast<size_t>(index)] : list.Append();
    // True only for a fresh entry, as a found one was matched by this very pointer.
    if (entry.zone.GetTarget() != box)
    {
        entry.zone.Detach();
        entry.zone.Attach(box);
    }
    // The time shrinks with the weight already held, so the ramp is equally steep wherever it
    // starts: an attack time of 2 s at weight 0.25 leaves 1.5 s.
    const float duration = box->Dynamic_attack_time * (1.0f - entry.weight);
    if (duration > ambientzonelist::kNoWeight)
    {
        entry.fading = 1;
        entry.fadeStart = gFrameClock.CurrentFrameTime;
        entry.fadeDuration = duration;
        entry.startWeight = entry.weight;
        entry.targetWeight = 1.0f;
        return;
    }
    // Reached without an attack time or with the weight already at 1; clearing the flag also
    // cancels a fade-out that was running.
    entry.weight = 1.0f;
    entry.fading = 0;
}

void CAmbientZoneList::ExitZone(CMeshObject* object, CSceneParamsBoxObject* box)
{
    CAmbientZoneList* list = object ? Of(*object) : nullptr;
    const int32_t index = list ? list->FindEntry(box) : -1;
    // FindEntry never matches a null box, so past this test both the list and the box are
    // non-null.
    if (index < 0)
        return;
    Entry& entry = *list->entries[static_cast<size_t>(index)];
    // A box left halfway through its fade-in takes only half the release time: 2 s at weight 0.5
    // gives 1 s.
    const float duration = box->Dynamic_release_time * entry.weight;
    if (duration > ambientzonelist::kNoWeight)
    {
        // The entry stays in the list and keeps contributing while it fades; Refresh removes it at
        // the end.
        entry.fading = 1;
        entry.fadeStart = gFrameClock.CurrentFrameTime;
        entry.fadeDuration = duration;
        entry.startWeight = entry.weight;
        entry.targetWeight = 0.0f;
        return;
    }
    // This destroys the entry, so the reference above must not be used afterwards.
    list->RemoveEntry(index);
}

void CAmbientZoneList::Refresh()
{
    Refresh(gFrameClock.CurrentFrame, gFrameClock.CurrentFrameTime);
}

void CAmbientZoneList::Refresh(int32_t frame, const CGameTime& now)
{
    // Several callers may ask within one frame, and only the first does the work. As the stamp
    // starts at 0, a new list is not advanced by a call for frame 0.
    if (frameStamp == frame)
        return;
    frameStamp = frame;
    // The index advances only at the bottom: RemoveEntry moves the next entry into this place, and
    // the loop must look at that one too.
    for (int32_t index = 0; index < GetCount();)
    {
        Entry& entry = *entries[static_cast<size_t>(index)];
        // Covers a deleted box as well as a handle that turned out to name another kind of object
        // after loading.
        if (GetBox(index) == nullptr)
        {
            RemoveEntry(index);
            continue;
        }
        if (entry.fading)
        {
            // Whole ticks are subtracted before the conversion, so a long-running clock does not
            // cost the fade its precision.
            const double seconds = static_cast<double>(now.GetTicks() - entry.fadeStart.GetTicks()) /
                                   CGameTime::TicksFromSeconds(1.0);
            // The progress of the fade, 0 to 1. From 0.25 towards 1 over 1.5 s, 0.75 s gives a =
            // 0.5 and a weight of 0.625. A duration of 0, which a loaded record may hold, gives 2
            // and so ends the fade without a division.
            const float a =
                entry.fadeDuration > 0.0f ? static_cast<float>(seconds) / entry.fadeDuration : 2.0f;
            if (a > 1.0f)
            {
                entry.fading = 0;
                entry.weight = entry.targetWeight;
                // A finished fade-out leaves the list here, while a finished fade-in stays at its
                // target until ExitZone.
                if (entry.weight < ambientzonelist::kNoWeight)
                {
                    RemoveEntry(index);
                    continue;
                }
            }
            else
                entry.weight = (1.0f - a) * entry.startWeight + a * entry.targetWeight;
        }
        ++index;
    }
}

float CAmbientZoneList::SumLightWeights()
{
    Refresh();
    float sum = 0.0f;
    for (int32_t index = 0; index < GetCount(); ++index)
    {
        const float weight = entries[static_cast<size_t>(index)]->weight;
        CSceneParamsBoxObject* box = GetBox(index);
        if (weight > ambientzonelist::kNoWeight && box && box->Affects_dynamic_lights != 0)
        {
            // The same weight goes to the box's lights and into the sum, which is not normalised:
            // two overlapping boxes at 1 and 0.5 return 1.5.
            box->AddWeightToLights(weight);
            sum += weight;
        }
    }
    return sum;
}

float CAmbientZoneList::SumAmbient(bool character, CVector3& colour)
{
    Refresh();
    float sum = 0.0f;
    for (int32_t index = 0; index < GetCount(); ++index)
    {
        const float weight = entries[static_cast<size_t>(index)]->weight;
        CSceneParamsBoxObject* box = GetBox(index);
        if (weight > ambientzonelist::kNoWeight && box && box->Affects_dynamic_ambient != 0)
        {
            const float(&boxColour)[4] =
                character ? box->SceneParams.Game_ambient_color : box->SceneParams.No_lightmap_ambient_color;
            // Adds to what the caller passed in, so the starting colour is the caller's choice;
            // the fourth component is not used.
            colour = colour + CVector3(boxColour[0], boxColour[1], boxColour[2]) * weight;
            sum += weight;
        }
    }
    return sum;
}

void CAmbientZoneList::Serialize(int32_t direction)
{
    using namespace ambientzonelist;
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction == 1;
    int32_t count = GetCount();
    file.Process(ChunkSaver::OP_WHOLE, "ab_s", 4, &count);
    if (reading)
    {
        // A count the enclosing chunk cannot hold is damage: the object keeps an empty list.
        if (count < 0 || count > kMaxSavedEntries || count > file.GetBytesLeft() / kLeastEntryBytes)
        {
            // With 100 bytes left and at least 52 per entry, only one entry fits, so a count of 2
            // ends here.
            Report("Ambient zones: damaged entry count %d\n", count);
            entries.clear();
            return;
        }
        // The list is rebuilt with exactly the announced number of fresh entries, so the loop
        // below can serve both directions.
        entries.clear();
        entries.reserve(static_cast<size_t>(count));
        for (int32_t index = 0; index < count; ++index)
            Append();
    }
    for (const std::unique_ptr<Entry>& entry : entries)
    {
        file.SerializeObjectHandle("mbpt", entry->zone);
        // Only a scene parameter box is a zone; another object's id loads as none (an id
        // resolved later is refused when the list is next refreshed).
        if (reading && entry->zone.GetTarget() != nullptr &&
            dynamic_cast<CSceneParamsBoxObject*>(entry->zone.GetTarget()) == nullptr)
        {
            Report("Ambient zones: object %d is no scene parameter box\n", entry->zone.GetTarget()->id);
            entry->zone.Detach();
        }
        uint8_t record[kEntrySize];
        // When reading, this is the image of a fresh entry, which the bytes read are compared
        // with.
        Encode(*entry, record);
        if (!reading)
        {
            file.Process(ChunkSaver::OP_WHOLE, "mob1", kEntrySize, record);
            continue;
        }
        // One byte more than the record, so a longer payload shows in the size found.
        uint8_t read[kEntrySize + 1] = {};
        std::memcpy(read, record, sizeof(record));
        file.Process(ChunkSaver::OP_WHOLE, "mob1", kEntrySize + 1, read);
        // Unchanged bytes mean the entry already holds these values, so there is nothing to decode
        // or report.
        if (std::memcmp(read, record, sizeof(record)) == 0 && read[kEntrySize] == 0)
            continue;
        // A record of any other length is not decoded; the entry keeps its box but stays at weight
        // 0 with no fade.
        if (file.GetLastFoundSize() != kEntrySize)
        {
            Report("Ambient zones: damaged entry of %d bytes\n", file.GetLastFoundSize());
            continue;
        }
        // Decode accepts only an array of exactly 32 bytes, hence the copy out of the longer
        // buffer.
        std::memcpy(record, read, sizeof(record));
        Decode(*entry, record);
    }
}

namespace zonelights
{
namespace
{
// The lights zones weigh: switched on and used by the drawing of objects at run time.
constexpr uint8_t kRuntimeUses =
    LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS | LIGHT_SPECULAR | LIGHT_CASTS_DYNAMIC_SHADOWS;

void Take(CLightSource* record, int32_t stamp, bool zeroWeights, std::vector<CLightSource*>& out)
{
    if (record == nullptr || record->owner == nullptr || record->selectionStamp == stamp ||
        (record->flags & LIGHT_ON) == 0 || (record->flags & kRuntimeUses) == 0)
        return;
    // Set before the light is added, so meeting it again in another cell during the same pass
    // skips it.
    record->selectionStamp = stamp;
    if (zeroWeights)
        record->SetZoneWeight(0.0f);
    out.push_back(record);
}
} // namespace

void Gather(float minX, float maxX, float minZ, float maxZ, bool zeroWeights, std::vector<CLightSource*>& out)
{
    // Happens even without an object manager, so the caller never keeps lights from an earlier
    // call.
    out.clear();
    // The selection's own pass counter, so a light taken here is not mistaken for one a
    // selection pass already weighed.
    const int32_t stamp = ++gLightSelectionStamp;
    if (gObjectManager != nullptr)
    {
        CTerrain& terrain = SceneTerrain();
        int32_t range[4];
        CTerrain::ComputeRange(minX, maxX, minZ, maxZ, range);
        // An area reaching past the grid is cut to its edge tiles, and one wholly outside gives an
        // empty loop.
        for (int32_t x = std::max(range[0], 0); x <= std::min(range[1], CTerrain::kTilesPerSide - 1); ++x)
            for (int32_t z = std::max(range[2], 0); z <= std::min(range[3], CTerrain::kTilesPerSide - 1); ++z)
                if (const CTerrainGridCell* cell = terrain.FindGridCell(x, z))
                    for (int32_t i = 0; i < cell->lights.GetCount(); ++i)
                        Take(cell->lights[i], stamp, zeroWeights, out);
        // Visited whatever the bounds are, even when the area covers no tile.
        const CTerrainGridCell& whole = terrain.GetWholeMapCell();
        for (int32_t i = 0; i < whole.lights.GetCount(); ++i)
            Take(whole.lights[i], stamp, zeroWeights, out);
    }
}

void Raise(const std::vector<CLightSource*>& lights, float x)
{
    // An x above 1 counts as 1, and the result is capped again below: a light at 0.7 raised by 0.5
    // ends at 1. There is no lower limit, so x should not be negative.
    const float f = std::min(x, 1.0f);
    for (CLightSource* light : lights)
    {
        const int32_t mode = lightobjects::DynamicLightMode(*light);
        if (mode == LIGHT_MODE_ALWAYS)
            light->SetZoneWeight(1.0f);
        else if (mode == LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE)
            light->SetZoneWeight(std::min(light->GetZoneWeight() + f, 1.0f));
    }
}

void Release(std::vector<CLightSource*>& lights)
{
    for (CLightSource* light : lights)
        light->SetZoneWeight(1.0f);
    lights.clear();
}

void ScaleTemporary(float x)
{
    // Written as a negated comparison so that a NaN also returns. With x = 1.5, weights of 1 and
    // 0.5 become about 0.67 and 0.33, adding up to 1 again.
    if (!(x > 1.0f) || gObjectManager == nullptr)
        return;
    for (CBaseObject* member = gObjectManager->Temporary_first; member; member = member->Temporary_next)
        if (CLightSource* light = lightobjects::RecordOf(*member))
            light->SetZoneWeight(light->GetZoneWeight() / x);
}

void ResetTemporary()
{
    if (gObjectManager == nullptr)
        return;
    // Takes the head each time, so the loop ends only because every member is removed, including
    // those that are not lights.
    while (CBaseObject* member = gObjectManager->Temporary_first)
    {
        if (CLightSource* light = lightobjects::RecordOf(*member))
            light->SetZoneWeight(1.0f);
        gObjectManager->RemoveFromTemporaryList(member);
    }
}
} // namespace zonelights
