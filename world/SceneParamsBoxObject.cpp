// CSceneParamsBoxObject: its life, its chunks, the lights and zones it weights and its
// scene parameter set.
#include "world/SceneParamsBoxObject.h"
#include "world/AmbientZoneList.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "scene/FSEffectManager.h"
#include "scene/FixedChunk.h"
#include "scene/LightObjectHooks.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetIterator.h"
#include "world/SceneParamsBoxTemplate.h"

#include <algorithm>
#include <iterator>

namespace sceneparamsbox
{
// One four-byte field of "sp_1": an int (flags, enums, the marker) or a float (times).
struct RecordField
{
    // Each row of the table sets one of the two members and leaves the other null. Encode and
    // Decode test asInt and take a null there to mean a float, so a row with both null would break
    // them.
    int32_t CSceneParamsBoxObject::*asInt;
    float CSceneParamsBoxObject::*asFloat;
};

using Box = CSceneParamsBoxObject;
// In record order.
constexpr RecordField kRecordFields[] = {
    {&Box::s_sceneparamsboxobject_blk1_begin, nullptr},
    {&Box::Affects_shaders, nullptr},
    {&Box::Restore_shaders_on_exit, nullptr},
    {&Box::Override_local_ambient, nullptr},
    {nullptr, &Box::Attack_time},
    {&Box::Attack_interpolation, nullptr},
    {nullptr, &Box::Release_time},
    {&Box::Release_interpolation, nullptr},
    {&Box::Affects_lightmap_lights, nullptr},
    {&Box::Affects_lightmap_ambient, nullptr},
    {&Box::Affects_dynamic_lights, nullptr},
    {&Box::Affects_dynamic_ambient, nullptr},
    {nullptr, &Box::Dynamic_attack_time},
    {nullptr, &Box::Dynamic_release_time},
};
// Fourteen fields of four bytes make 56. The check catches a row added or lost, but not two rows
// swapped, which would change the meaning of records already saved.
static_assert(std::size(kRecordFields) * 4 == Box::kVariableRecordSize);

// Writes the fields in table order as little-endian values, filling the whole record. The array
// reference makes the compiler reject a buffer of another length.
void Encode(const Box& box, uint8_t (&record)[Box::kVariableRecordSize])
{
    uint8_t* at = record;
    for (const RecordField& field : kRecordFields)
    {
        if (field.asInt)
            PutLeI32(at, box.*field.asInt);
        else
            PutLeFloat(at, box.*field.asFloat);
        at += 4;
    }
}

// Mirror of Encode over the same table, so the two cannot disagree on order or offsets. Values are
// stored as read, without range checks.
void Decode(Box& box, const uint8_t (&record)[Box::kVariableRecordSize])
{
    const uint8_t* at = record;
    for (const RecordField& field : kRecordFields)
    {
        if (field.asInt)
            box.*field.asInt = GetLeI32(at);
        else
            box.*field.asFloat = GetLeFloat(at);
        at += 4;
    }
}

// A box the lightmap computation can place: some extent on every axis once its boxes are
// placed in the world.
bool HasPlacedExtent(CSceneParamsBoxObject& box)
{
    CBoundingBox hierarchy;
    box.GetHierarchyBoundingBox(hierarchy, TYPE_TEST_BOX, 0);
    CBoundingBox placed;
    // The extent is measured after the box's matrix is applied, so scaling counts. The comparisons
    // are strict: a box whose min.y and max.y are both 3 is flat and is refused.
    placed.Expand(hierarchy, box.locationMatrix);
    return placed.max.x > placed.min.x && placed.max.y > placed.min.y && placed.max.z > placed.min.z;
}

// Drops the fourth component, which the ambient sums do not use.
CVector3 Rgb(const float (&colour)[4])
{
    return CVector3(colour[0], colour[1], colour[2]);
}
} // namespace sceneparamsbox

// --- Life ---------------------------------------------------------------------------------

CSceneParamsBoxObject::CSceneParamsBoxObject()
{
    // The collectors below test this bit before they try the cast, so a box without it would be
    // passed over.
    typeBits |= TYPE_SCENE_PARAMETERS_BOX;
    SceneParams.SetOwnerBox(this);
}

CSceneParamsBoxObject::~CSceneParamsBoxObject()
{
    // SceneParams is a member and dies with the box, so the effect manager has to let go of its
    // address first.
    gFSEffectManager.RemoveEffect(&SceneParams);
    // An active set must also stop being the current one before it is destroyed. No transition is
    // asked for, since there will be no set left to fade out.
    if (IsActiveParams())
        HandBackParams(false);
    lights.clear();
}

const CPropertyList* CSceneParamsBoxObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneParamsBoxObject);
}

void CSceneParamsBoxObject::UpdateProperties()
{
    CTestBoxObject::UpdateProperties();
    SceneParams.UpdateProperties();
}

bool CSceneParamsBoxObject::IsEditorObject() const
{
    // A box that leaves the shaders alone counts as an editor object whatever the base class says;
    // otherwise the base class decides.
    return Affects_shaders == 0 || CTestBoxObject::IsEditorObject();
}

bool CSceneParamsBoxObject::GameStart(const CGameTime& time, int32_t kind, bool restored)
{
    // The start phase raises "GameStart", whose handler may delete the box.
    CObjectPointer self;
    self.Attach(this);
    const bool result = CTestBoxObject::GameStart(time, kind, restored);
    // If the handler deleted the box, no member may be touched from here on; the result is a local
    // and can still be returned.
    if (self.GetTarget() == nullptr)
        return result;
    // The template's values are applied on a start of kind 0 that is not a restore, so a restored
    // box keeps the values it already has.
    if (kind == 0 && !restored)
        ApplyTemplateParams();
    // Runs for every kind of start, restored or not, because the light list is not among the data
    // Serialize writes.
    CollectBoxLights();
    return result;
}

void CSceneParamsBoxObject::GameStop()
{
    lights.clear();
    CTestBoxObject::GameStop();
    // The blend value is tested too, because a set that is no longer the active one may still be
    // partly blended in.
    if (IsActiveParams() || SceneParams.GetBlendValue() > 0.0f)
        HandBackParams(true);
}

// Makes the standard set current again, at once for a dying box or over the box's release time
// when the game stops. The current set is switched before the null test, so without a scene it
// becomes null rather than staying on this box's set.
void CSceneParamsBoxObject::HandBackParams(bool transition)
{
    gCurrentSceneFeel = gSceneMainFeel;
    if (gSceneMainFeel == nullptr)
        return;
    if (!transition)
    {
        // The standard set's effects take over at once.
        gFSEffectManager.AddEffect(gSceneMainFeel, 0.0f, 0, true, SCENE_EASING_LINEAR);
        return;
    }
    // A box that does not affect the shaders starts no release blend, though the current set has
    // already been switched above.
    if (Affects_shaders != 0)
        gSceneMainFeel->Activate(Release_time, Release_interpolation);
}

// --- Chunks -------------------------------------------------------------------------------

void CSceneParamsBoxObject::Serialize(int32_t phase)
{
    // The base class chunks come first, then "sp_1", the parameter set's own chunks and "ActV".
    // Reading and writing share this one sequence, so a change to it affects both.
    CTestBoxObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    uint8_t record[kVariableRecordSize];
    // The record is filled when reading as well, so the buffer is never uninitialised. Decode runs
    // only after a successful read; if the chunk fails, the fields keep their present values.
    sceneparamsbox::Encode(*this, record);
    if (SerializeFixedChunk(file, "sp_1", record, kVariableRecordSize, "CSceneParamsBoxObject") && reading)
        sceneparamsbox::Decode(*this, record);

    SceneParams.Serialize(file.GetMode());

    // Starts at 0 when reading, so a box does not become active without a stored byte. Any stored
    // value other than 1 also leaves the current set alone.
    uint8_t active = reading ? 0 : (IsActiveParams() ? 1 : 0);
    // A set saved active becomes the active one again as it was: its blend came back with
    // its own chunks, so no transition starts.
    if (SerializeFixedChunk(file, "ActV", &active, 1, "CSceneParamsBoxObject") && reading && active == 1)
        gCurrentSceneFeel = &SceneParams;
}

// --- Zones --------------------------------------------------------------------------------

void CSceneParamsBoxObject::OnEnter(CBaseObject* object)
{
    // The test box only queues its script event, so the object is still here.
    CTestBoxObject::OnEnter(object);
    // The type bit is a cheap filter before the cast; objects that are not meshes get the base
    // class handling and nothing more.
    if (object != nullptr && (object->typeBits & TYPE_MESH) != 0)
        if (auto* mesh = dynamic_cast<CMeshObject*>(object))
            CAmbientZoneList::EnterZoneBox(mesh, this);
}

// Counterpart of OnEnter: it takes the mesh out of the zone under the same two tests, so keep both
// filters alike or a mesh could enter a zone and never leave it.
void CSceneParamsBoxObject::OnExit(CBaseObject* object)
{
    CTestBoxObject::OnExit(object);
    if (object != nullptr && (object->typeBits & TYPE_MESH) != 0)
        if (auto* mesh = dynamic_cast<CMeshObject*>(object))
            CAmbientZoneList::LeaveZoneBox(mesh, this);
}

void CSceneParamsBoxObject::CollectBoxLights()
{
    // The list is rebuilt from nothing, so a second start does not hold the same light twice.
    lights.clear();
    // Every object sharing a set with the box comes once.
    CObjectSetIterator members(this);
    while (CBaseObject* member = members.Next())
    {
        if ((member->typeBits & TYPE_LIGHT) == 0)
            continue;
        const CLightSource* light = lightobjects::RecordOf(*member);
        // Leaves out members that have no light record and lights that do not count as runtime
        // lights.
        if (light == nullptr || !lightobjects::IsRuntimeLight(*light))
            continue;
        // Each pointer object gets its own allocation, so its address stays the same while the
        // vector grows.
        lights.push_back(std::make_unique<CObjectPointer>());
        lights.back()->Attach(member);
    }
}

// With three lights held, indices 0 to 2 are valid, while -1 and 3 answer null. A valid index can
// also answer null, when the light behind it is gone, so callers looping up to the count must test
// the result.
CLightObject* CSceneParamsBoxObject::GetLight(int32_t index) const
{
    if (index < 0 || index >= GetLightCount())
        return nullptr;
    CBaseObject* target = lights[static_cast<size_t>(index)]->GetTarget();
    const CLightSource* light = target ? lightobjects::RecordOf(*target) : nullptr;
    return light ? light->owner : nullptr;
}

// Adds to the weight the lights already carry rather than setting it, so several boxes can
// contribute to one light. Nothing here resets the weights.
void CSceneParamsBoxObject::AddWeightToLights(float weight)
{
    for (const std::unique_ptr<CObjectPointer>& held : lights)
    {
        CBaseObject* target = held->GetTarget();
        CLightSource* light = target ? lightobjects::RecordOf(*target) : nullptr;
        if (light == nullptr)
            continue;
        // The sum is capped at full weight: 0.7 plus 0.5 gives 1.0. There is no lower limit here,
        // so a negative weight would lower the value.
        light->SetZoneWeight(std::min(light->GetZoneWeight() + weight, 1.0f));
        // The flag keeps a light from being put on the temporary list again when several boxes
        // weight it.
        if (gObjectManager && !target->IsOnTemporaryList)
            gObjectManager->AddToTemporaryList(target);
    }
}

void CSceneParamsBoxObject::CollectSceneParamsBoxes(CBaseObject* object,
                                                    std::vector<CSceneParamsBoxObject*>& list)
{
    // Cleared before the null test, so a null object leaves the caller an empty list rather than
    // old entries.
    list.clear();
    if (object == nullptr)
        return;
    CObjectSetIterator members(object);
    while (CBaseObject* member = members.Next())
    {
        if ((member->typeBits & TYPE_SCENE_PARAMETERS_BOX) == 0)
            continue;
        auto* box = dynamic_cast<CSceneParamsBoxObject*>(member);
        // Only a box that is its own top box is listed; one that belongs to another test box is
        // left out.
        if (box != nullptr && box->GetTopTestBox() == box)
            list.push_back(box);
    }
}

// Walks the object manager's list of test boxes, not the sets of one object. A box is kept if it
// is a top box, affects the lightmap lights or the lightmap ambient, and has some extent once
// placed. Without a manager the list comes back empty.
void CSceneParamsBoxObject::CollectLightmapParamsBoxes(std::vector<CSceneParamsBoxObject*>& list)
{
    list.clear();
    if (gObjectManager == nullptr)
        return;
    for (CTestBoxObject* member = gObjectManager->TestBoxes_first; member; member = member->TestBoxes_next)
    {
        if ((member->typeBits & TYPE_SCENE_PARAMETERS_BOX) == 0)
            continue;
        auto* box = dynamic_cast<CSceneParamsBoxObject*>(member);
        if (box == nullptr || box->GetTopTestBox() != box ||
            (box->Affects_lightmap_lights == 0 && box->Affects_lightmap_ambient == 0))
            continue;
        if (sceneparamsbox::HasPlacedExtent(*box))
            list.push_back(box);
    }
}

// Blends the ambient colours of the boxes by how far the point counts as inside each one, and
// fills any weight left over with the standard set's colour. Null boxes and boxes that do not
// affect the lightmap ambient add neither colour nor weight.
CVector3 CSceneParamsBoxObject::ComputeAmbientAtPoint(const CVector3& point,
                                                      const std::vector<CSceneParamsBoxObject*>& boxes)
{
    using sceneparamsbox::Rgb;
    CVector3 colour(0.0f, 0.0f, 0.0f);
    float weight = 0.0f;
    for (CSceneParamsBoxObject* box : boxes)
    {
        if (box == nullptr || box->Affects_lightmap_ambient == 0)
            continue;
        const float influence = box->GetInsideFactor(point);
        colour = colour + Rgb(box->SceneParams.Scene_ambient_color) * influence;
        weight += influence;
    }
    // Overlapping boxes are averaged so they do not add up to extra brightness: influences 0.8 and
    // 0.7 sum to 1.5, and dividing by that leaves shares of about 0.53 and 0.47. The divisor is at
    // least 1 here, so it cannot be zero.
    if (weight >= 1.0f)
        return colour * (1.0f / weight);
    // Without a scene there is no standard set: the rest stays black.
    const CVector3 standard =
        gSceneMainFeel != nullptr ? Rgb(gSceneMainFeel->Scene_ambient_color) : CVector3(0.0f, 0.0f, 0.0f);
    // A single box with influence 0.3 gives 0.3 of its colour and 0.7 of the standard one; with no
    // boxes the result is the standard colour alone. At a weight of exactly 1 both formulas agree,
    // so there is no jump between them.
    return colour + standard * (1.0f - weight);
}

// --- The parameter set --------------------------------------------------------------------

void CSceneParamsBoxObject::SetAsActiveParams(bool immediate)
{
    if (Affects_shaders == 0)
        return;
    // An immediate switch keeps the box's curve but passes a time of 0.
    SceneParams.Activate(immediate ? 0.0f : Attack_time, Attack_interpolation);
}

// Passes control to the next box's set, or to the standard set when there is no next box. The
// blend uses the release time and curve of the box being left, not the attack values of the one
// that follows.
void CSceneParamsBoxObject::RemoveAsActiveParams(bool immediate, CSceneParamsBoxObject* next)
{
    // A box that is neither active nor partly blended in has nothing to give up, and returning
    // here keeps it from replacing another box's current set.
    if (!IsActiveParams() && !(SceneParams.GetBlendValue() > 0.0f))
        return;
    CSceneMainFeel* following = next != nullptr ? &next->SceneParams : gSceneMainFeel;
    // Switched even when the test below starts no blend, as for a box that does not affect the
    // shaders.
    gCurrentSceneFeel = following;
    if (gSceneMainFeel != nullptr && Affects_shaders != 0 && following != nullptr)
        following->Activate(immediate ? 0.0f : Release_time, Release_interpolation);
}

void CSceneParamsBoxObject::SelectStandardSceneParams()
{
    // No scene, no standard set: nothing to select.
    if (gSceneMainFeel == nullptr)
        return;
    gCurrentSceneFeel = gSceneMainFeel;
    // The standard set is refreshed directly, without Activate, so no box's attack or release time
    // plays a part.
    gSceneMainFeel->UpdateProperties();
}

// This group of setters and lookups acts on the box's own set and passes its arguments straight
// on; the Main versions below do the same for the scene's standard set.
void CSceneParamsBoxObject::SetFloatShaderParameter(int32_t index, float value, float time, int32_t curve,
                                                    int32_t package, bool systemTime)
{
    SceneParams.SetFloatShaderParameter(index, value, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetFloatShaderParameterByName(const char* name, float value, float time,
                                                          int32_t curve, int32_t package, bool systemTime)
{
    SceneParams.SetFloatShaderParameterByName(name, value, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetFloatParameterIndex(const char* name, int32_t package)
{
    // The order changes here: callers give name then package, the set takes package then name. The
    // vector and Main lookups swap them in the same way.
    return SceneParams.GetFloatParameterIndex(package, name);
}

void CSceneParamsBoxObject::SetVectorShaderParameter(int32_t index, const Vector& value, float time,
                                                     int32_t curve, int32_t package, bool systemTime)
{
    // The parameter set takes a plain array, so the vector is unpacked in x, y, z, w order.
    const float components[4] = {value.x, value.y, value.z, value.w};
    SceneParams.SetVectorShaderParameter(index, components, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetVectorShaderParameterByName(const char* name, const Vector& value, float time,
                                                           int32_t curve, int32_t package, bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    SceneParams.SetVectorShaderParameterByName(name, components, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetVectorParameterIndex(const char* name, int32_t package)
{
    return SceneParams.GetVectorParameterIndex(package, name);
}

// Needs no box, since it works on the scene's standard set. Without a scene the call does nothing
// and reports nothing.
void CSceneParamsBoxObject::SetMainFloatShaderParameter(int32_t index, float value, float time, int32_t curve,
                                                        int32_t package, bool systemTime)
{
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetFloatShaderParameter(index, value, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetMainFloatShaderParameterByName(const char* name, float value, float time,
                                                              int32_t curve, int32_t package, bool systemTime)
{
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetFloatShaderParameterByName(name, value, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetMainFloatParameterIndex(const char* name, int32_t package)
{
    // Without a scene the answer is -1, which a caller must tell apart from a valid index.
    return gSceneMainFeel != nullptr ? gSceneMainFeel->GetFloatParameterIndex(package, name) : -1;
}

void CSceneParamsBoxObject::SetMainVectorShaderParameter(int32_t index, const Vector& value, float time,
                                                         int32_t curve, int32_t package, bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetVectorShaderParameter(index, components, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetMainVectorShaderParameterByName(const char* name, const Vector& value,
                                                               float time, int32_t curve, int32_t package,
                                                               bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetVectorShaderParameterByName(name, components, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetMainVectorParameterIndex(const char* name, int32_t package)
{
    return gSceneMainFeel != nullptr ? gSceneMainFeel->GetVectorParameterIndex(package, name) : -1;
}

const CSceneParamsBoxTemplate* CSceneParamsBoxObject::BoxParamsTemplate() const
{
    // The cast gives null both for a box with no template and for a template of another class, so
    // callers need one test for the two cases.
    return dynamic_cast<const CSceneParamsBoxTemplate*>(objectTemplate);
}

// Copies the template's parameter set and the seven shader, attack and release fields. The
// lightmap and dynamic light fields are not copied and stay the box's own. SceneParams is not
// refreshed here; ApplyTemplateParams does that afterwards.
void CSceneParamsBoxObject::CopyParamsFromTemplate()
{
    const CSceneParamsBoxTemplate* boxTemplate = BoxParamsTemplate();
    if (boxTemplate == nullptr)
        return;
    CItem::CopyPropertiesFrom(&SceneParams, &boxTemplate->SceneParams, nullptr);
    Affects_shaders = boxTemplate->Affects_shaders;
    Restore_shaders_on_exit = boxTemplate->Restore_shaders_on_exit;
    Override_local_ambient = boxTemplate->Override_local_ambient;
    Attack_time = boxTemplate->Attack_time;
    Attack_interpolation = boxTemplate->Attack_interpolation;
    Release_time = boxTemplate->Release_time;
    Release_interpolation = boxTemplate->Release_interpolation;
}

void CSceneParamsBoxObject::CopyParamsFromCurrentSettings(const char* exclude)
{
    // When this box is active the current set is its own, so there would be nothing to copy but
    // the set onto itself.
    if (gCurrentSceneFeel == nullptr || IsActiveParams())
        return;
    CItem::CopyPropertiesFrom(&SceneParams, gCurrentSceneFeel, exclude);
}

void CSceneParamsBoxObject::ApplyTemplateParams()
{
    const CSceneParamsBoxTemplate* boxTemplate = BoxParamsTemplate();
    // With Use_template_parameters at 0 the box keeps its own values.
    if (boxTemplate == nullptr || boxTemplate->Use_template_parameters == 0)
        return;
    CopyParamsFromTemplate();
    // Must follow the copy, so that the set is refreshed from the new values and not the old ones.
    SceneParams.UpdateProperties();
}
