// CMeshTemplate: defaults, the template file (variables, grouping, animations, meshes,
// material-params and associated cameras) read and written, the objects it makes, its
// associated cameras and the checks the editor asks of its mesh.
#include "mesh/MeshTemplate.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationSlot.h"
#include "platform/MessageBox.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "scene/TemplateFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

// Words are compared as views: the length first, then the bytes, all inline.
using namespace std::string_view_literals;

namespace meshtemplate
{
// The first value name of Lightmap_resolution_x, rewritten when a template names the size
// its geometry proposes.
char gLightmapDefaultName[32] = "default";
// Entry 0 points into the writable buffer, so rewriting that buffer changes the label without
// touching the table. From index 1 on, entry n names 2 to the power n - 1: index 1 is "1", index 9
// is "256", index 12 is "2048". The closing nullptr marks the end for code that walks the list.
const char* const kLightmapResolutionX[] = {
    gLightmapDefaultName, "1", "2", "4", "8", "16", "32", "64", "128", "256", "512", "1024", "2048", nullptr};

// The folder part (drive and directory, separator included) of a path.
std::string FolderOfPath(const std::string& path)
{
    // Both slash styles and the drive colon count as separators, so "a\b/c" gives "a\b/" and "c:x"
    // gives "c:". A bare name gives an empty folder, so that joining it with a name still works.
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The counterpart of FolderOfPath: it splits at the same separator, so folder plus name gives the
// path back. A path that ends in a separator has an empty name.
std::string NameOfPath(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A name that would leave the folder it is read from: absolute, with a drive or device
// prefix, or with a ".." component.
bool LeavesItsFolder(const std::string& path)
{
    // An empty name has no component that could lead outside, so it passes.
    if (path.empty())
        return false;
    // A colon is refused at any position, which covers drive letters and device prefixes alike.
    if (path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos)
        return true;
    // Walks the components between separators. Each one is compared whole, so "a/../b" is refused
    // while "a..b" or "..." passes.
    size_t start = 0;
    // The bound includes size() because a path ending in a separator leaves an empty last
    // component there. For "a/" start goes 0, 2, 3: at 2 the compare sees an empty piece, and 3
    // ends the loop.
    while (start <= path.size())
    {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        // Steps over the separator. After the last component end equals size(), so start passes
        // the size and the loop stops.
        start = end + 1;
    }
    return false;
}

// A word of at most size - 1 characters; a longer one is cut with a warning.
std::string BoundedWord(const std::string& word, size_t size, const char* what, const char* templateName)
{
    // The size counts the terminating zero of the buffer the word is meant for: with a size of 32,
    // 31 characters pass unchanged and a word of 32 loses its last one.
    if (word.size() < size)
        return word;
    ConsolePrint(COLOR_YELLOW, "Warning! Template %s: %s \"%.40s...\" is longer than %d characters; cut\n",
                 templateName, what, word.c_str(), static_cast<int32_t>(size - 1));
    return word.substr(0, size - 1);
}

// A slot number of a template text: a whole number from 0 to kMaxAnimationSlotNumber.
bool ParseSlotNumber(const std::string& word, int32_t& number)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // A value too large for long long comes back as the type's limit, which the range test below
    // then refuses, so overflow needs no errno check.
    const long long value = std::strtoll(word.c_str(), &end, 10);
    // The text must be used up to its end: "12" passes, "12a" stops at the "a" and is refused. On
    // failure number keeps the value the caller gave it, which ReadMeshesSection relies on.
    if (end == word.c_str() || *end != '\0' || value < 0 || value > kMaxAnimationSlotNumber)
        return false;
    number = static_cast<int32_t>(value);
    return true;
}

// Copies into a fixed buffer with snprintf, so a long text is cut to size - 1 characters and still
// terminated. A null text becomes an empty string.
void CopyName(char* destination, size_t size, const char* text)
{
    std::snprintf(destination, size, "%s", text ? text : "");
}
} // namespace meshtemplate

// Returns the table itself, not a copy. The text behind entry 0 changes whenever
// UpdateEditorLabels runs, so a caller that needs the old label has to copy it.
const char* const* GetLightmapResolutionXNames()
{
    return meshtemplate::kLightmapResolutionX;
}

// This constructor does not set MESH_TEMPLATE_CONSTRUCTED. While that bit is missing,
// LoadForNewObject raises a critical error instead of making an object.
CMeshTemplate::CMeshTemplate()
{
    m_geometry.SetOwner(this);
}

CMeshTemplate::CMeshTemplate(int32_t templateId, const char* name, const char* file)
    : CBaseTemplate(templateId, name, file)
{
    m_geometry.SetOwner(this);
    // This bit is what LoadForNewObject tests before it makes objects, and SetDefaults keeps it
    // when it clears the others.
    m_flags.fetch_or(MESH_TEMPLATE_CONSTRUCTED);
}

const CPropertyList* CMeshTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMeshTemplate);
}

// Releases the four text attributes through CTextProperty. SetDefaults calls it so that texts from
// an earlier read do not stay behind; a new text attribute of this class belongs in this list too.
void CMeshTemplate::FreeAttributeTexts()
{
    CTextProperty::FreeText(Karma_asset_database);
    CTextProperty::FreeText(Karma_asset_name);
    CTextProperty::FreeText(ImportedFromFile);
    CTextProperty::FreeText(Animation_sharing_group_id);
}

void CMeshTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    // Added after the base defaults have run, so whatever they store in Type, the mesh bit is set.
    Type |= TYPE_MESH;
    FreeAttributeTexts();
    Is_tile = 1;
    Has_geometry = 1;
    Collision_Type = 1;
    DC_material = 0;
    Collision_with_LOS_only = Collision_with_NPC_only = Special_for_charecter = 0;
    Disable_collision_with_static_geometry = 0;
    Player_can_push = 1;
    Freeze_on_init = 1;
    Freeze_rotation = 0;
    Is_Band = 0;
    Bouyancy_type = 0;
    Bouyancy_multiplier = 1.0f;
    Water_normal_scale = 1.0f;
    Mass = 10.0f;
    // The fourth component is 1 here, so the mass offset and the collision box corners become (0,
    // 0, 0, 1). The shadow box corners use the array whose fourth component is 0; the two are not
    // interchangeable.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float corner[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(Mass_offset, zero, sizeof(zero));
    Bounce = 0.2f;
    std::memcpy(Scale_size, one, sizeof(one));
    Override_collision_bbox = 0;
    std::memcpy(Collision_bbox_min, zero, sizeof(zero));
    std::memcpy(Collision_bbox_max, zero, sizeof(zero));
    AngularVelocityDamping = 0.02f;
    LinearVelocityDamping = 0.01f;
    Static_collision_velocity_lose = 0.0f;
    Dynamic_collision_velocity_steal = 0.0f;
    Explosion_wave_multiplier = 1.0f;
    Impulse_multiplier = 1.0f;
    Critical_hit_impulse_multiplier = 2.0f;
    Critical_hit_extra_vertical_impulse = 0.0f;
    Asset_mass = 50.0f;
    Asset_angular_velocity_damping = 0.02f;
    Asset_linear_velocity_damping = 0.01f;
    Asset_impulse_multiplier = 1.0f;
    Use_asset_immediatelly = 0;
    Fast_moving_body = 0;
    Acceleration = 3.0f;
    VelocityLinear = 5.0f;
    VelocityRotation = 5.0f;
    AliveTime = 0.7f;
    Min_hit_impulse = 0.0f;
    Enable_hit_callback = 0;
    Body_mass_clamp = 0.0f;
    Body_inertia_clamp = 0.0f;
    Change_Inertia_Tensor = 0;
    // A file that omits it must not leave an undefined scale.
    std::memcpy(ScaleInertia, one, sizeof(one));
    Walkable = 0;
    Bridge_restriction = 0;
    Is_Ladder = Is_Wall = Is_SmallWall = Is_Fence = AIPath_DynamicBlockade = 0;
    Corner_DistanceXmin = Corner_DistanceXmax = Corner_DistanceZmin = Corner_DistanceZmax = 5.0f;
    Near_Distance = 1.5f;
    Disable_Camera_Collision = 0;
    BoundingBox_Camera_Collision = 0;
    Lightmap_resolution_x = 0;
    Lightmap_resolution_y = 0;
    Cast_lightmap_shadow = 1;
    Lightmap_shadow_alpha_usage = 0;
    Lightmap_shadow_alpha_multiplicator = 1.0f;
    Lightmap_shadow_alpha_offset = 0.0f;
    Receive_lightmap_shadow = 1;
    Received_lightmap_shadow_blur = 1;
    Receive_dynamic_shadows = 1;
    Dynamic_shadow = 0;
    std::memcpy(Shadow_bounding_box_min, corner, sizeof(corner));
    std::memcpy(Shadow_bounding_box_max, corner, sizeof(corner));
    Shadow_gradient_factor = 1.0f;
    Dynamic_ambient_multiplicator = 1.0f;
    Dynamic_light_multiplicator = 1.0f;
    Ignore_uv_mapping = 0;
    Optimizable_hierarchy = 1;
    Random_destruction_shader = 0;
    Scale = 1.0f;
    Distance_blend_start = 0.0f;
    Distance_blend_end = 0.0f;
    Use_Z_fill_for_blending = 1;
    Depth_offset = 0.0f;
    Allow_hit_marks = 1;
    Collision_geometry_may_be_animated = 1;
    Smoothing_groups_max_normal_diff = 45.0f;
    m_meshFileName.clear();
    FreeAssociatedCameras();
    texturesAcquired = 0;
    // Keeps the constructed bit and clears every other bit of m_flags, so a template reset to its
    // defaults can still pass the check in LoadForNewObject.
    m_flags.fetch_and(MESH_TEMPLATE_CONSTRUCTED);
}

// --- Reading ---

void CMeshTemplate::ReadTemplateSections()
{
    // Reading happens once: a loaded template returns here, so callers may ask again without
    // losing slots or geometry.
    if (IsLoaded())
        return;
    ClearAnimationSlots();
    gFileSystem.RecordFileUse(fileName, true, nullptr, nullptr);
    CInputFile in;
    // When the file cannot be opened the template stays unloaded, with its slots already cleared,
    // and a later call tries again.
    if (!in.Open(fileName, false))
        return;
    // Zeroed before the variables are read, so a file that does not state a version counts as
    // older than 2 and gets its type bits mapped below. Files written by WriteTemplateText carry
    // version 6 and skip the mapping.
    Format_version = 0;
    if (const CPropertyList* list = GetPropertyList())
        list->ReadVariables(this, in);
    if (Format_version < 2)
        Type = MapOldTemplateType(Type);

    // The sections are expected in a fixed order: grouping, animations, meshes. Each reader
    // consumes its section through the end word, and the word after it decides what comes next, so
    // an absent optional section just falls through to the next test.
    std::string word;
    in.Scanf("%s", &word);
    if (word == "begin-grouping-template"sv)
    {
        ReadGroupingSection(in);
        // Cleared so that a read that stores nothing, as at the end of the file, cannot leave the
        // old section name to be matched again.
        word.clear();
        in.Scanf("%s", &word);
    }
    if (word == "animations"sv)
    {
        ReadAnimationsSection(in);
        word.clear();
        in.Scanf("%s", &word);
    }
    m_geometry.SetOwner(this);
    if (word == "meshes"sv)
    {
        ReadMeshesSection(in);
        // The order matters. The mesh comes first because ReadMaterialParams works on the
        // geometry's material list, and the pending clips go into their slots before the slot
        // bounding boxes are computed.
        LoadPendingClips([this](const char* name, int32_t slotNumber)
                         { LoadAnimationIntoSlot(name, slotNumber, false, true, nullptr); });
        ComputeSlotBoundingBoxes(false);
        ReadMaterialParams(in);
        word.clear();
        // The camera block is optional: WriteTemplateText leaves it out when there are no cameras,
        // and a failed read or another word here simply means none.
        if (in.Scanf("%s", &word) == 1 && word == "num-of-associated-cameras"sv)
            ReadAssociatedCameras(in);
        // Reached just for a file with a meshes section. Without one the template stays unloaded,
        // so NewObject returns null and the next request reads the file again.
        SetLoaded(true);
        UpdateProperties();
    }
    // Stands outside the meshes branch so that clip loads left pending by a file without that
    // section are dropped too.
    ClearPendingClipLoads();
    in.Close();
}

// Goes through every slot of the section but takes a mesh from slot 0 alone. Other slots are still
// read to their end word, so the reader stays in step with the text.
void CMeshTemplate::ReadMeshesSection(CInputFile& in)
{
    std::string word;
    while (in.Scanf("%s", &word) == 1 && word != "meshes-end"sv)
    {
        if (word != "slot"sv)
            continue;
        std::string numberWord;
        in.Scanf("%s", &numberWord);
        // Starts at -1 because ParseSlotNumber leaves it alone on a bad word. Such a slot then
        // fails the test for 0 below and is skipped, so the return value need not be checked.
        int32_t number = -1;
        meshtemplate::ParseSlotNumber(numberWord, number);
        std::string file;
        while (in.Scanf("%s", &word) == 1 && word != "end-slot"sv)
        {
            if (word == "file"sv)
            {
                in.Scanf("%s", &file);
                file = meshtemplate::BoundedWord(file, kTemplateFileNameSize, "mesh file", Name);
            }
            else if (word == "dist"sv)
            {
                // The distance is consumed and dropped; WriteTemplateText writes a plain 0 in its
                // place.
                in.Scanf("%*f");
            }
        }
        if (number != 0)
            continue;
        // A mesh inside a scene file is named by the scene file's path; any other file is
        // taken from the template file's folder.
        if (file.find(".xsi.") != std::string::npos || file.find(".xs.") != std::string::npos)
        {
            // These names are used as they stand, without the template's folder in front, so they
            // are checked here. A refused mesh leaves m_meshFileName as it was and loads nothing.
            if (meshtemplate::LeavesItsFolder(file))
            {
                ConsolePrint(COLOR_YELLOW,
                             "Warning! Template %s: mesh %s lies outside the data folders; not loaded\n",
                             Name, file.c_str());
                continue;
            }
        }
        else
        {
            // Any folder in the text is dropped: "art/box.mesh" named by a template in "objects/"
            // becomes "objects/box.mesh". This mirrors the writer, which stores the bare name for
            // such meshes.
            file = meshtemplate::FolderOfPath(fileName) + meshtemplate::NameOfPath(file);
        }
        m_meshFileName = file;
        // The name is kept even when Has_geometry is 0, so saving the template still writes the
        // mesh it refers to.
        if (Has_geometry)
            m_geometry.LoadMesh(m_meshFileName.c_str());
    }
}

// Joins the template to the slot set of its sharing group and tells whether the set was there
// already. The first template of a group gets false and fills the set from its own file; later
// ones get true and skip their section. A template without a group id, or without an animation
// manager, gets false.
bool CMeshTemplate::UsesLoadedSharedSlots()
{
    if (!Animation_sharing_group_id || !Animation_sharing_group_id[0] || !gAnimationManager)
        return false;
    // Starts as true so that a call that leaves it alone makes the template read its slots instead
    // of relying on a set nobody filled.
    bool created = true;
    CAnimationSlotSet* set = gAnimationManager->GetSlotSet(Animation_sharing_group_id, created);
    if (!set)
        return false;
    sharedSlotSet = set;
    return !created;
}

// Reads one slot up to "end-slot". The caller chooses the slot class through legs and the word
// that introduces the main box through boxWord, which must match the word passed to
// WriteAnimationSlots.
void CMeshTemplate::ReadAnimationSlot(CInputFile& in, bool legs, const char* boxWord)
{
    std::string word;
    std::string numberWord;
    in.Scanf("%s", &numberWord);
    int32_t number = 0;
    if (!meshtemplate::ParseSlotNumber(numberWord, number))
    {
        ConsolePrint(COLOR_YELLOW, "Warning! Template %s: slot number %.20s is outside 0..%d; slot skipped\n",
                     Name, numberWord.c_str(), kMaxAnimationSlotNumber);
        // Consumes the rest of the bad slot, so the caller goes on with the word after "end-slot"
        // and not in the middle of its keys.
        while (in.Scanf("%s", &word) == 1 && word != "end-slot"sv)
        {
        }
        return;
    }
    CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (number >= slots.GetCount())
    {
        // Grows with some room to spare, half the count but at least 2. With 10 slots, a capacity
        // of 10 and number 10 the new capacity is 5 + 10 + 1 = 16; the Add below then raises the
        // count by 1 to 11.
        if (number >= slots.GetCapacity())
            slots.SetCapacity((slots.GetCount() / 2 > 2 ? slots.GetCount() / 2 : 2) + number + 1);
        slots.Add(number + 1 - slots.GetCount(), true, false);
    }
    // When a number occurs twice the later slot wins and the earlier one is freed here. For
    // numbers just added this counts on the new entries being null.
    delete slots[number];
    CAnimationSlot* slot = legs ? new CAnimationSlotLegs(static_cast<int16_t>(number))
                                : new CAnimationSlot(static_cast<int16_t>(number));
    slots[number] = slot;
    // A view makes the comparisons below go by content; comparing the raw pointers would not.
    const std::string_view boxName(boxWord);
    while (in.Scanf("%s", &word) == 1 && word != "end-slot"sv)
    {
        // "Sounds" is the older form and is still read, while WriteAnimationSlots writes
        // "AnimSounds", so saving a template converts it.
        if (word == "Sounds"sv)
            slot->soundKeys.ReadOldFormat(in);
        else if (word == "AnimSounds"sv)
            slot->soundKeys.Read(in);
        else if (word == boxName || word == "relativeBB"sv)
        {
            // Both boxes are six floats in the same order, so one read serves either; the word
            // decides which one is filled.
            float* box = word == boxName ? slot->box : slot->relativeBox;
            in.Scanf("%f %f %f %f %f %f", &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
        }
        else
            slot->ReadKey(this, number, in, word.c_str());
    }
}

void CMeshTemplate::ReadAnimationsSection(CInputFile& in)
{
    std::string word;
    if (UsesLoadedSharedSlots())
    {
        // The shared slots are in use already, so the section's text is passed over up to its end
        // word, and the caller can read the section that follows.
        while (in.Scanf("%s", &word) == 1 && word != "end-animations"sv)
        {
        }
        return;
    }
    // The slots are filled between the lock and the unlock. The loop between them has no early
    // return; one added there would have to unlock first.
    LockResources();
    while (in.Scanf("%s", &word) == 1 && word != "end-animations"sv)
    {
        if (word == "slot"sv)
            ReadAnimationSlot(in, false, "bbox02");
    }
    UnlockResources();
}

// Hands the parameters to the materials the mesh brought in, so the mesh must be loaded before
// this runs. Leading "material-params-lod" words are passed over.
void CMeshTemplate::ReadMaterialParams(CInputFile& in)
{
    std::string word;
    while (in.Scanf("%s", &word) == 1 && word == "material-params-lod"sv)
    {
    }
    if (word != "material-params"sv)
        return;
    CMeshMaterial::ReadMaterialParams(in, m_geometry.GetMaterials());
}

// Reads up to count cameras and appends them in file order. A missing or negative count adds none,
// and a line that does not give all ten fields ends the reading but keeps the cameras before it.
void CMeshTemplate::ReadAssociatedCameras(CInputFile& in)
{
    int32_t count = 0;
    if (in.Scanf("%d", &count) != 1 || count < 0)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string keyword;
        std::string name;
        float values[7] = {};
        int32_t key = -1;
        if (in.Scanf(" %s %s %f %f %f %f %f %f %f %d", &keyword, &name, &values[0], &values[1], &values[2],
                     &values[3], &values[4], &values[5], &values[6], &key) != 10)
            break;
        // CopyName would cut a long name as well, but silently; cutting it here first gives the
        // warning.
        name = meshtemplate::BoundedWord(name, CAssociatedCamera::kNameSize, "camera name", Name);
        CAssociatedCamera* camera = AddAssociatedCamera(name.c_str());
        // The seven values are the position (0 to 2), the target (3 to 5) and the size (6), in the
        // order WriteTemplateText prints them.
        std::memcpy(camera->position, values, 3 * sizeof(float));
        std::memcpy(camera->target, values + 3, 3 * sizeof(float));
        camera->size = values[6];
        camera->key = key;
    }
}

// --- Writing ---

void CMeshTemplate::WriteTemplateSections()
{
    if (gFileSystem.FileExists(fileName, nullptr, nullptr))
    {
        // The copy keeps the file's path inside the "backup" mount.
        const std::string folder = TemplateFolderOfFile(fileName);
        // A template without a folder part needs no directory in the backup mount. Otherwise the
        // folder has to exist before the copy below is made.
        if (!folder.empty() && !gFileSystem.FileExists(folder.c_str(), nullptr, "backup"))
            gFileSystem.MakeDirectory(folder.c_str(), nullptr, "backup");
        gFileSystem.CopyFile(fileName, nullptr, nullptr, fileName, nullptr, "backup", false, false);
    }
    // The output file replaces the old text only when whole, so a failed write leaves the
    // previous file as it was.
    const bool written = WriteTemplateText(fileName);
    // A failed save is reported both in a message box and on the console; this method returns
    // nothing, so the caller is not told.
    if (!written)
    {
        char text[400];
        std::snprintf(text, sizeof(text), "Unable to save template: %s", fileName);
        platform::MessageBox("This is realy no good, man", text);
        ConsolePrint(COLOR_RED, "Unable to save template: %s\n", fileName);
    }
}

// Writes the sections in the order ReadTemplateSections expects them. The result is true when the
// file opened and also closed well, so a failure reported at closing counts as a failed save.
bool CMeshTemplate::WriteTemplateText(const char* path)
{
    COutputFile out;
    if (!out.Open(path, false))
        return false;
    CompactAnimationSlots();
    // Set before the variables are written, so the file states the version of the layout that
    // follows and its type bits are not mapped again on reading.
    Format_version = 6;
    out.Printf("template\n");
    if (const CPropertyList* list = GetPropertyList())
        list->WriteVariables(this, out);
    out.Printf("  %s\n", "end-variables");
    WriteGroupingSection(out);
    WriteAnimationsSection(out);

    const int32_t sourceKind = m_geometry.GetSourceKind();
    // A template that never had a mesh file gets one named after itself, in its own folder. The
    // name is stored in the member, so SaveXBN below and later saves use it as well.
    if (m_meshFileName.empty())
    {
        m_meshFileName = TemplateFolderOfFile(fileName) + TemplateNameOfFile(fileName) +
                         (sourceKind == 4 ? ".xsi" : ".mesh");
    }
    // Source kind 5 keeps the whole path. For the other kinds the bare name is enough, because
    // ReadMeshesSection puts the template's folder back in front.
    const std::string written = sourceKind == 5 ? m_meshFileName : meshtemplate::NameOfPath(m_meshFileName);
    out.Printf("\nmeshes\n");
    out.Printf("  slot 0\n");
    out.Printf("    file %s\n", written.c_str());
    out.Printf("    dist 0\n");
    out.Printf("  end-slot\n");
    out.Printf("meshes-end\n");
    WriteMaterialParams(out);
    // Geometry of source kinds 2, 4 and 5 is not saved here, and neither is an empty mesh, so no
    // mesh file is written for them.
    if (sourceKind != 2 && sourceKind != 4 && sourceKind != 5 && m_geometry.GetVertexCount() > 0)
        m_geometry.SaveXBN(m_meshFileName.c_str());
    out.Printf("\n");
    const int32_t cameras = GetAssociatedCameraCount();
    if (cameras > 0)
    {
        out.Printf("%s %d\n", "num-of-associated-cameras", cameras);
        for (const CAssociatedCamera* camera = m_firstCamera; camera; camera = camera->next)
        {
            // The leading word is read back into a string and ignored, but it must be there for
            // the reader's count of ten fields. Sixteen digits are more than the nine a float
            // needs to come back unchanged.
            out.Printf("  associated_camera %s %.16g %.16g %.16g %.16g %.16g %.16g %.16g %d\n", camera->name,
                       static_cast<double>(camera->position[0]), static_cast<double>(camera->position[1]),
                       static_cast<double>(camera->position[2]), static_cast<double>(camera->target[0]),
                       static_cast<double>(camera->target[1]), static_cast<double>(camera->target[2]),
                       static_cast<double>(camera->size), camera->key);
        }
    }
    return out.Close();
}

// Writes the occupied slots, each under its index in the array, so gaps survive: slots 0 and 5 are
// written as 0 and 5, and reading 5 grows the array again. Slots of the legs kind get the word
// "vslot" when legsWord is set, otherwise "slot".
void CMeshTemplate::WriteAnimationSlots(COutputFile& out, const char* boxWord, bool legsWord)
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    for (int32_t i = 0; i < slots.GetCount(); ++i)
    {
        CAnimationSlot* slot = slots[i];
        if (!slot)
            continue;
        const bool legs = legsWord && slot->GetKind() == ANIMATION_SLOT_LEGS;
        out.Printf("  %s\t%d\n", legs ? "vslot" : "slot", i);
        slot->WriteKeys(out);
        out.Printf("    %s\n", "AnimSounds");
        slot->soundKeys.Write(out);
        const float* b = slot->box;
        out.Printf("    %s %.8f %.8f %.8f %.8f %.8f %.8f\n", boxWord, double(b[0]), double(b[1]),
                   double(b[2]), double(b[3]), double(b[4]), double(b[5]));
        const float* r = slot->relativeBox;
        out.Printf("    relativeBB %.8f %.8f %.8f %.8f %.8f %.8f\n", double(r[0]), double(r[1]), double(r[2]),
                   double(r[3]), double(r[4]), double(r[5]));
        out.Printf("  %s\n", "end-slot");
    }
}

void CMeshTemplate::WriteAnimationsSection(COutputFile& out)
{
    out.Printf("animations\n");
    // The box word and the plain "slot" word have to agree with ReadAnimationsSection, which looks
    // for "bbox02" and passes over slot words other than "slot".
    WriteAnimationSlots(out, "bbox02", false);
    out.Printf("end-animations\n");
}

void CMeshTemplate::WriteMaterialParams(COutputFile& out)
{
    CMeshMaterial::WriteMaterialParams(out, m_geometry.GetMaterials());
}

void CMeshTemplate::RecordUsedFiles()
{
    gFileSystem.RecordFileUse(fileName, true, nullptr, nullptr);
}

// --- Objects ---

bool CMeshTemplate::LoadForNewObject(const char* notInitialised)
{
    if ((m_flags.load() & MESH_TEMPLATE_CONSTRUCTED) == 0)
        RaiseCriticalError(notInitialised);
    // The file is read when the first object is wanted, not when the template is made. A failed
    // read gives false here, and NewObject then returns null.
    if (!IsLoaded())
        ReadTemplateSections();
    return IsLoaded();
}

CBaseObject* CMeshTemplate::NewObject()
{
    if (!LoadForNewObject("Not initialised mesh template used"))
        return nullptr;
    CMeshObject* object = new CMeshObject();
    object->MakeDefaultName(this);
    return object;
}

// Makes the object through NewObject, so the same checks and loading apply, and then names the Lua
// class on it. It returns null when NewObject does.
CBaseObject* CMeshTemplate::NewMeshObject()
{
    CBaseObject* object = NewObject();
    if (object)
        CTextProperty::AssignText(object->LUA_class, "CMeshObject");
    return object;
}

void CMeshTemplate::UnloadResources()
{
    // The vertex data is let go in a local game alone; in other engine modes it stays with the
    // geometry.
    if (gEngineMode == ENGINE_LOCAL_GAME)
        m_geometry.ReleaseVertexData(true, true);
    CBaseTemplate::UnloadResources();
    ReleaseSlotClips(1);
}

void CMeshTemplate::LoadResources()
{
    // Mirrors UnloadResources: the clips are released last there and restored first here. The
    // argument 1 has to be the same in both calls.
    RestoreSlotClips(1);
    CBaseTemplate::LoadResources();
}

namespace
{
// Every parameter package of every shader definition of the geometry's materials.
template <typename Visit> void ForEachShaderPackage(CMeshGeometry& geometry, Visit visit)
{
    for (CMeshMaterial* material = geometry.GetMaterials(); material; material = material->GetNext())
    {
        for (CMaterialShaderDefinition* definition = material->GetFirstShaderDefinition(); definition;
             definition = definition->GetNext())
        {
            // A definition may have no package; it is skipped, so visitors receive a valid
            // reference.
            if (CHardwareShaderParamPackage* package = definition->GetPackage())
                visit(*package);
        }
    }
}
} // namespace

void CMeshTemplate::AcquireTextures()
{
    // A flag, not a count: two acquires followed by one release leave the textures released.
    if (texturesAcquired)
        return;
    texturesAcquired = 1;
    // The packages and the geometry load their textures before BindTextures runs. ReleaseTextures
    // likewise unbinds the geometry's textures before it unloads them.
    ForEachShaderPackage(m_geometry, [](CHardwareShaderParamPackage& package) { package.LoadTextures(); });
    m_geometry.LoadTextures();
    m_geometry.BindTextures();
}

void CMeshTemplate::ReleaseTextures()
{
    if (!texturesAcquired)
        return;
    texturesAcquired = 0;
    ForEachShaderPackage(m_geometry, [](CHardwareShaderParamPackage& package) { package.ReleaseTextures(); });
    m_geometry.UnbindTextures();
    m_geometry.UnloadTextures();
}

// --- Associated cameras ---

CAssociatedCamera* CMeshTemplate::AddAssociatedCamera(const char* name)
{
    // The list owns the camera and FreeAssociatedCameras deletes it, so callers must not delete
    // the returned pointer or keep it past that call. Names are not checked for duplicates.
    CAssociatedCamera* camera = new CAssociatedCamera();
    meshtemplate::CopyName(camera->name, sizeof(camera->name), name);
    camera->previous = m_lastCamera;
    if (m_lastCamera)
        m_lastCamera->next = camera;
    else
        m_firstCamera = camera;
    // Appending at the tail keeps the cameras in file order, so saving a template does not reorder
    // them.
    m_lastCamera = camera;
    return camera;
}

// Compares without regard to case and returns the first match in list order, so a later camera of
// the same name is not found this way. A null name finds nothing.
CAssociatedCamera* CMeshTemplate::FindAssociatedCamera(const char* name) const
{
    if (!name)
        return nullptr;
    for (CAssociatedCamera* camera = m_firstCamera; camera; camera = camera->next)
    {
        if (strcasecmp(camera->name, name) == 0)
            return camera;
    }
    return nullptr;
}

// Keys need not be unique: the first camera in list order with this key is returned, or null when
// there is none.
CAssociatedCamera* CMeshTemplate::FindAssociatedCameraByKey(int32_t key) const
{
    for (CAssociatedCamera* camera = m_firstCamera; camera; camera = camera->next)
    {
        if (camera->key == key)
            return camera;
    }
    return nullptr;
}

int32_t CMeshTemplate::GetAssociatedCameraCount() const
{
    int32_t count = 0;
    for (const CAssociatedCamera* camera = m_firstCamera; camera; camera = camera->next)
        ++count;
    return count;
}

void CMeshTemplate::FreeAssociatedCameras()
{
    while (m_firstCamera)
    {
        // Taken before the delete, since the link lives in the camera being freed.
        CAssociatedCamera* next = m_firstCamera->next;
        delete m_firstCamera;
        m_firstCamera = next;
    }
    // The loop leaves m_firstCamera null. Without this reset AddAssociatedCamera would link the
    // next camera to a freed one.
    m_lastCamera = nullptr;
}

// --- Mesh checks ---

namespace meshtemplate
{
// Takes the kind number that CMeshMaterial holds in its enabled field. That field is not a yes/no
// flag: 3 and 6 count as hidden just as 0 does.
bool IsHiddenKind(uint8_t kind)
{
    return kind == 0 || kind == 3 || kind == 6;
}

// Triangles of a material: its run ends at endTriangle, the previous run's end begins it.
int32_t TrianglesOf(const CMeshMaterial* material, int32_t& runStart)
{
    // With runStart at 10 and endTriangle at 25 this gives 15 and moves runStart to 25. The
    // materials must therefore be visited in list order, starting from 0 and leaving none out.
    const int32_t count = material->endTriangle - runStart;
    runStart = material->endTriangle;
    // A run that ends before it begins counts as empty, so it cannot lower a caller's sum.
    return count > 0 ? count : 0;
}
} // namespace meshtemplate

// A mesh is not static when it has both asset texts and more than one node, or when at least one
// animation slot is filled. An asset named for a mesh with a single node does not count against
// it.
bool CMeshTemplate::IsStaticMesh() const
{
    if (Karma_asset_database && Karma_asset_database[0] && Karma_asset_name && Karma_asset_name[0] &&
        m_geometry.GetNodeCount() > 1)
        return false;
    for (const CAnimationSlot* slot : GetAnimationSlots())
    {
        if (slot)
            return false;
    }
    return true;
}

bool CMeshTemplate::HasCollisionGeometry() const
{
    for (const CMeshMaterial* material = m_geometry.GetMaterials(); material; material = material->GetNext())
    {
        const int32_t obstacle = material->obstacle;
        // Both conditions must hold for the same material: an obstacle value other than 0, 3 and
        // 5, and a hidden kind. A visible material with such an obstacle value does not make the
        // result true.
        if (obstacle != 0 && obstacle != 3 && obstacle != 5 && meshtemplate::IsHiddenKind(material->enabled))
            return true;
    }
    return false;
}

const char* CMeshTemplate::GetMaterialCheckText() const
{
    // The result lives in a static buffer that the next call overwrites, for whichever template it
    // is made. Copy the text to keep it, and do not call this from two threads at once.
    static char text[256];
    std::string joined;
    const auto add = [&joined](const std::string& item)
    {
        if (!joined.empty())
            joined += ",";
        joined += item;
    };
    bool unset = false;
    bool barrier = false;
    int32_t collisionTriangles = 0;
    int32_t runStart = 0;
    for (const CMeshMaterial* material = m_geometry.GetMaterials(); material; material = material->GetNext())
    {
        // Called for each material, also those whose triangles are not counted below, because it
        // moves runStart on to the next run.
        const int32_t triangles = meshtemplate::TrianglesOf(material, runStart);
        if (material->environmentMaterial == CMeshMaterial::kNoEnvironmentMaterial)
            unset = true;
        if (meshtemplate::IsHiddenKind(material->enabled) && material->obstacle != 0 &&
            material->obstacle != 2)
            barrier = true;
        if (material->obstacle != 0 && material->obstacle != 3 && material->obstacle != 5)
            collisionTriangles += triangles;
    }
    if (unset)
        add("materials unset");
    if (barrier)
        add("invisible bullet barrier");
    // The limit applies to collision types 3 and 6: 20 triangles still pass, 21 are reported
    // together with their number.
    if (collisionTriangles > 20 && (Collision_Type == 3 || Collision_Type == 6))
        add("collision geometry too complex (" + std::to_string(collisionTriangles) + ")");
    // The render data decides: coordinates that no batch's shader samples cost nothing.
    if (UsesLightmap() && IsMovableForLightmaps())
        add("lightmaps on movable");
    if (joined.empty())
        joined = "ok";
    meshtemplate::CopyName(text, sizeof(text), joined.c_str());
    return text;
}

// Counts the different nodes that influence the vertices of a triangle range; a node shared by
// several vertices counts once. Missing tables or a negative first triangle give 0, and a range
// reaching past the last triangle is cut there.
int32_t CMeshTemplate::CountNodesOfTriangles(int32_t firstTriangle, int32_t triangleCount) const
{
    const uint32_t* spans = m_geometry.GetSpans();
    const uint32_t* influences = m_geometry.GetInfluences();
    const uint16_t* triangles = m_geometry.GetTriangles();
    if (!spans || !influences || !triangles || firstTriangle < 0)
        return 0;
    const int32_t end = std::min(firstTriangle + triangleCount, m_geometry.GetTriangleCount());
    bool seen[256] = {};
    int32_t count = 0;
    for (int32_t t = firstTriangle; t < end; ++t)
    {
        for (int32_t corner = 0; corner < 3; ++corner)
        {
            const uint16_t vertex = triangles[t * 3 + corner];
            if (vertex >= m_geometry.GetVertexCount())
                continue;
            const uint32_t span = spans[vertex];
            // A span packs two numbers: the low 24 bits are the index of the vertex's first
            // influence and the top 8 bits are how many follow. 0x03000010 means three influences
            // starting at 16.
            const uint32_t first = span & 0xFFFFFF;
            const uint32_t n = span >> 24;
            for (uint32_t k = 0; k < n && static_cast<int32_t>(first + k) < m_geometry.GetInfluenceCount();
                 ++k)
            {
                // The node number is the low byte of an influence, so it fits the 256 entries of
                // seen without a check.
                const uint8_t node = static_cast<uint8_t>(influences[first + k] & 0xFF);
                if (!seen[node])
                {
                    seen[node] = true;
                    ++count;
                }
            }
        }
    }
    return count;
}

int32_t CMeshTemplate::CountMaterialsOfKind4() const
{
    int32_t count = 0;
    for (const CMeshMaterial* material = m_geometry.GetMaterials(); material; material = material->GetNext())
    {
        if (material->enabled == CMeshMaterial::kKindDestroyedLook)
            ++count;
    }
    return count;
}

// Finds the largest number of batches a group draws in either look, one leaving out kind 4 and the
// other kind 5; kinds 0 and 3 count in neither. A group with kinds 1, 4, 4, 5 has 2 without kind 4
// and 3 without kind 5, so it gives 3, or 2 when Random_destruction_shader folds the second count
// to 1.
int32_t CMeshTemplate::GetMaxBatchesPerGroup() const
{
    int32_t most = 0;
    for (const auto& group : shaderDefsGroups)
    {
        int32_t withoutKind4 = 0;
        int32_t withoutKind5 = 0;
        for (const auto& batch : group->batches)
        {
            const CMeshMaterial* material = batch->GetMaterial();
            // A batch without a material is treated as kind 0 and so is left out of both counts.
            const int32_t kind = material ? material->enabled : 0;
            if (kind != 0 && kind != 3 && kind != 4)
                ++withoutKind4;
            if (kind != 0 && kind != 3 && kind != 5)
                ++withoutKind5;
        }
        // The destruction shader draws every such batch in one go.
        if (withoutKind5 > 0 && Random_destruction_shader)
            withoutKind5 = 1;
        most = std::max({most, withoutKind4, withoutKind5});
    }
    return most;
}

void CMeshTemplate::UpdateEditorLabels()
{
    // The buffer is shared by all templates, so the label describes the one updated last; call
    // this before showing the list for another. A size of 256 gives "default [256]", and even the
    // longest int32_t fits the 32 characters.
    std::snprintf(meshtemplate::gLightmapDefaultName, sizeof(meshtemplate::gLightmapDefaultName),
                  "default [%d]", m_geometry.ComputeLightmapSize(nullptr));
}

// Reads the influence count from the top 8 bits of each span, so the result is at most 255.
// Geometry without spans gives 0.
int32_t CMeshTemplate::GetMaxInfluencesPerVertex() const
{
    const uint32_t* spans = m_geometry.GetSpans();
    if (!spans)
        return 0;
    int32_t most = 0;
    for (int32_t v = 0; v < m_geometry.GetVertexCount(); ++v)
        most = std::max(most, static_cast<int32_t>(spans[v] >> 24));
    return most;
}
