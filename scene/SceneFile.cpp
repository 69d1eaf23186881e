// Scene file and object container file writers and readers. The loader opens the files
// and owns the scene's life; this file only turns objects into lines and back. Every word
// read is bounded: a name or id longer than its field is refused and its item skipped.
#include "scene/SceneFile.h"
#include "scene/Camera.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneLog.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "files/EditFeel.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyList.h"
#include "platform/Clock.h"
#include "platform/SafeReplace.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "scene/SceneWorldPart.h"
#include "scene/TemplateManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace scenefile
{
// Writes a scene as lines of words and numbers and reads it back, and does the same for container
// files of selected objects. Both readers take one word at a time, compare it with the known
// keywords and let the matching branch read its own arguments. An object is built over several
// lines through a PendingObject: the id, then the template name, then the parent line that creates
// it, then its variables, so writers must keep that order. Both readers add to the global object
// manager and move the shared counter gNextObjectID.
void LogText(int32_t colour, const char* text)
{
    ConsolePrint(colour, "%s", text);
}

// The loading screen's blocks move only while a progress scheme runs.
void StartProgressBlock(LoadingBlock block, int32_t elements)
{
    if (gLoadingProgress.IsActive())
        gLoadingProgress.StartBlock(block, elements);
}

void NextProgressElement()
{
    if (gLoadingProgress.IsActive())
        gLoadingProgress.NextBlockElement();
}

// Drops the rest of the current line.
void SkipLine(CInputFile& in)
{
    char c = 0;
    while (in.ReadChar(c))
        if (c == '\n')
            return;
}

// Reads the next word into text; false at the end of the input. A word longer than
// kSceneFileMaxWord is read whole but refused (logged, false in `fits`).
bool ReadWord(CInputFile& in, std::string& word)
{
    word.clear();
    // No length limit applies here; ReadBoundedWord adds one for words that go into a fixed field.
    return in.Scanf("%s", &word) == 1;
}

// False at the end of the input and also for a word that is too long. The long word has been
// consumed by then, so reading goes on behind it. The limit leaves out the terminating zero: a
// field of 32 bytes takes a limit of 31.
bool ReadBoundedWord(CInputFile& in, std::string& word, size_t limit, const char* what)
{
    if (!ReadWord(in, word))
        return false;
    if (word.size() > limit)
    {
        ConsolePrint(COLOR_RED, "Error: %s longer than %d characters; the item is skipped.", what,
                     static_cast<int>(limit));
        word.clear();
        return false;
    }
    return true;
}

// Skips words until the closing word (compared without regard to case).
void SkipBlock(CInputFile& in, const char* closing)
{
    std::string word;
    while (ReadWord(in, word))
    {
        if (AsciiEqualNoCase(word.c_str(), closing))
            return;
        // Dropping the rest of the line means the closing word counts only as the first word of a
        // line; the same text further along, inside a value, does not end the block. Without a
        // closing word the skip runs to the end of the input.
        SkipLine(in);
    }
}

// Tells which objects get no block of their own in a file: the scene root, which the readers
// expect to exist already, and objects flagged as group members.
bool IsLeftOut(const CBaseObject* object)
{
    return (object->GetType() & TYPE_SCENE) != 0 || (object->flagByte1 & OBJFLAG1_GROUP_MEMBER) != 0;
}

void CollectAll(CDynArray<CBaseObject*>& list)
{
    if (gObjectManager && gObjectManager->rootObject)
        gObjectManager->rootObject->CollectHierarchy(list, false);
}

// The selected objects and their descendants, each once, in tree order.
void CollectSelection(CDynArray<CBaseObject*>& list)
{
    CDynArray<CBaseObject*> all;
    CollectAll(all);
    for (CBaseObject* object : all)
    {
        if (!object->IsSelected())
            continue;
        // The whole chain up to the root is searched, not just the direct parent. With A selected,
        // its child B not selected and B's child C selected, C is passed over here because A's
        // hierarchy brings it in already.
        bool ancestorSelected = false;
        for (CBaseObject* up = object->belongsTo; up; up = up->belongsTo)
            ancestorSelected = ancestorSelected || up->IsSelected();
        if (!ancestorSelected)
            object->CollectHierarchy(list, true);
    }
}

// The semicolon is followed by a space so that it is a word of its own, which the readers compare
// with ";" before dropping the line. Nothing written here is read back; the format number the
// readers parse is the separate "Format-version" line.
void WriteHeader(FILE* out, const char* path)
{
    const platform::LocalTime now = platform::ReadLocalTime();
    std::fprintf(out, "; file %s\n", path ? path : "");
    std::fprintf(out, "; version %.1f\n; date %d-%d-%d %d:%d\n", 0.5, now.year, now.month, now.day, now.hour,
                 now.minute);
    std::fprintf(out, "; user %s\n", CBaseTemplate::GetDefaultAuthor().c_str());
}

bool WriteVariables(FILE* out, CBaseObject* object)
{
    // An object without a property list counts as written; its block in the file is then empty.
    const CPropertyList* list = object->GetPropertyList();
    return list == nullptr || list->WriteVariablesToStream(object, out);
}

// Looks the name up as an internal name first and as a file name second, so an internal name wins
// where both would match. The index is set on each path and is -1 when nothing was found.
CBaseTemplate* FindTemplate(const char* name, int32_t& index)
{
    index = -1;
    if (gTemplateManager == nullptr || name == nullptr || *name == '\0')
        return nullptr;
    index = gTemplateManager->FindTemplateByName(name);
    if (index < 0)
        index = gTemplateManager->FindTemplateByFileName(name);
    return index < 0 ? nullptr : gTemplateManager->GetTemplate(index);
}

// Position, rotation and scale from a world matrix written row by row.
void PlaceFromMatrix(CBaseObject* object, const float (&values)[16])
{
    Matrix matrix;
    // The 16 values fill the matrix row by row: value 7 goes to row 1, column 3. The container
    // writer stores a matrix only for objects it hangs under the root, which stays at the origin,
    // so the world placement also serves as the local one.
    for (int32_t i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = values[i];
    Vector position;
    Vector rotation;
    Vector scale;
    CBaseObject::DecomposeMatrix(matrix, position, rotation, scale);
    object->SetPosition(position.x, position.y, position.z);
    object->SetRotation(rotation.x, rotation.y, rotation.z);
    object->SetScale(scale.x, scale.y, scale.z);
    object->UpdateProperties();
    object->UpdateLocation(1, 1);
}

// The tag is made from the object's id, so the id must be final before this call; CreatePending
// sees to that with SetID.
void ReadObjectChunk(ChunkSaver* chunks, CBaseObject* object)
{
    char tag[5];
    if (chunks == nullptr || !object->HasExtraData() || !MakeObjectChunkTag(object->GetID(), tag))
        return;
    chunks->BeginChunk(tag);
    // A chunk the file does not hold leaves the object as its variables made it. EndChunk still
    // runs, so each BeginChunk has its partner.
    if (!chunks->IsChunkMissing())
        object->SerializeExtraData(*chunks);
    chunks->EndChunk(tag);
}

void WriteObjectChunk(ChunkSaver* chunks, CBaseObject* object)
{
    char tag[5];
    if (chunks == nullptr || !object->HasExtraData())
        return;
    // Only the binary data is left out for such an id; the object's text block is written all the
    // same.
    if (!MakeObjectChunkTag(object->GetID(), tag))
    {
        ConsolePrint(COLOR_RED, "Object %s has no valid id; its binary data is not saved.", object->Name);
        return;
    }
    chunks->BeginChunk(tag);
    object->SerializeExtraData(*chunks);
    chunks->EndChunk(tag);
}

// One object block being read: the template named so far and the object once made.
struct PendingObject
{
    // True from the "object" line until the block is used up or refused. Once it is false, the
    // template and parent lines that follow are ignored and the variables are skipped.
    bool inside = false;
    int32_t id = 0;
    std::string templateName;
    // Set at once for the root's block and by the parent line for the others; still null at the
    // variables, it means there is nothing to read them into.
    CBaseObject* object = nullptr;
};

// The "parent" line: create the object under the parent found by id.
// An id the counter can hand out and move past: above the root's 0 and below the largest
// number. Ids from a file outside that range are refused, as the counter would overflow or
// hand out the root's id again.
bool IsUsableObjectId(int64_t id)
{
    // Takes 64 bits so that a sum can be tested before it is narrowed: 2147483600 moved up by 100
    // is 2147483700, which no 32-bit id can hold. The largest id accepted is 2147483646, so adding
    // one still fits.
    return id > 0 && id < std::numeric_limits<int32_t>::max();
}

void CreatePending(PendingObject& pending, int32_t parentId)
{
    if (!IsUsableObjectId(pending.id))
    {
        ConsolePrint(COLOR_RED,
                     "Error: object id %d lies outside the ids objects may have; the object is skipped.",
                     pending.id);
        pending.inside = false;
        return;
    }
    // The parent is looked up among the objects that exist now, so a file must name parents ahead
    // of their children. Each failure here clears pending.inside, which makes the reader pass over
    // the rest of the block.
    CBaseObject* parent = gObjectManager->FindObjectByID(parentId);
    if (parent == nullptr)
    {
        ConsolePrint(COLOR_YELLOW, "Object %d: parent %d not found; the object is skipped.", pending.id,
                     parentId);
        pending.inside = false;
        return;
    }
    gNextObjectID = pending.id;
    CBaseObject* object = CreateSceneFileObject(pending.templateName.c_str(), parent);
    if (object == nullptr)
    {
        pending.inside = false;
        return;
    }
    // The counter was set to the file's id before the creation; setting the id again gives the
    // object that number whatever the creation handed out.
    object->SetID(pending.id);
    pending.object = object;
}
} // namespace scenefile

using namespace scenefile;

std::vector<CBaseTemplate*> CollectReadyTemplates()
{
    std::vector<CBaseTemplate*> ready;
    if (gTemplateManager == nullptr)
        return ready;
    for (int32_t id = 0; id < gTemplateManager->GetHighWater(); ++id)
        if (auto* item = dynamic_cast<CBaseTemplate*>(gTemplateManager->GetSlot(id)))
            ready.push_back(item);
    return ready;
}

bool MakeObjectChunkTag(int32_t id, char (&tag)[5])
{
    if (id < 0)
        return false;
    // Base 255 with digits 1..255: no byte is zero, so the tag text keeps all four.
    uint32_t value = static_cast<uint32_t>(id);
    // The lowest digit comes first: id 0 gives the bytes 1, 1, 1, 1, and id 300 gives 46, 2, 1, 1,
    // as 300 is 1 x 255 + 45 and each digit is stored one higher. Four digits cover every
    // non-negative 32-bit id, so two ids never share a tag.
    for (int32_t i = 0; i < 4; ++i)
    {
        tag[i] = static_cast<char>(static_cast<uint8_t>(value % 255u + 1u));
        value /= 255u;
    }
    tag[4] = '\0';
    return true;
}

// Null when there is no manager, no template of that name or no object came of it; both readers
// then drop the object's block.
CBaseObject* CreateSceneFileObject(const char* templateName, CBaseObject* parent)
{
    if (gObjectManager == nullptr)
        return nullptr;
    int32_t index = -1;
    CBaseTemplate* objectTemplate = FindTemplate(templateName, index);
    if (objectTemplate == nullptr)
    {
        ConsolePrint(COLOR_RED, "Missing Template %s", templateName ? templateName : "");
        return nullptr;
    }
    return gObjectManager->CreateObjectFromTemplate(objectTemplate, parent, false, false);
}

// --- Scene file writer -------------------------------------------------------------------

bool WriteSceneFile(FILE* out, ChunkSaver* chunks, const char* folder, int32_t kind)
{
    if (out == nullptr || gObjectManager == nullptr)
        return false;
    CObjectManager& manager = *gObjectManager;
    std::fprintf(out, "scene\n");
    WriteHeader(out, folder);
    // These kinds give the scene a new id from the clock: six fields padded to four digits, 24
    // characters in all, so hour 9 becomes 0009. For other kinds the manager keeps its id and no
    // "scene-id" line is written.
    if (kind == 0 || kind == 1 || kind == 4)
    {
        const platform::LocalTime now = platform::ReadLocalTime();
        std::snprintf(manager.IdString, sizeof(manager.IdString), "%04d%04d%04d%04d%04d%04d", now.year,
                      now.month, now.day, now.hour, now.minute, now.second);
        std::fprintf(out, "%s %s\n", "scene-id", manager.IdString);
    }

    CDynArray<CBaseObject*> objects;
    CollectAll(objects);
    std::vector<CBaseTemplate*> used;
    // Only templates in use are listed, because the reader hands the listed ones to the loader as
    // the templates to keep.
    for (CBaseTemplate* item : CollectReadyTemplates())
        if (item->IsReady() && item->refCount > 0)
            used.push_back(item);
    // The reader uses this count for progress only, never as a limit: it reads objects until the
    // input ends.
    std::fprintf(out, "%s %d\n", "object-count", objects.GetCount() - 1);
    std::fprintf(out, "%s %d\n", "Format-version", kSceneFileFormatVersion);
    std::fprintf(out, "template-count %d\n", static_cast<int32_t>(used.size()));
    // The closing "n/a" fills the fourth field that ReadUsingTemplate scans on this line.
    for (CBaseTemplate* item : used)
        std::fprintf(out, " %s %s %d %d n/a\n", "using-template", item->GetName(),
                     static_cast<int32_t>(item->Type), item->Version);

    LogText(COLOR_WHITE, "Saving terrain");
    std::fprintf(out, "%s\n", "terrain");
    // The tile-template list goes into the text; the tiles into "terrain.data" beside it.
    // A terrain that could not be written fails the save.
    bool terrainWritten = true;
    {
        COutputFile text;
        text.Attach(out, true);
        terrainWritten = !manager.worldPart || manager.worldPart->WriteTerrainText(text, folder);
    }
    std::fprintf(out, "%s\n", "end-terrain");
    LogText(COLOR_WHITE, "Saving AI map");
    // The marker is written whether or not a map is saved below; on reading, it is what makes
    // ReadSceneFile ask for the map in the folder.
    std::fprintf(out, "%s\n", "AI-map-defined");
    // The editor writes the pathfinder's map beside the scene; a map that could not be
    // written fails the save.
    const bool aiMapWritten = gEngineMode != ENGINE_LOCAL_EDITOR || !manager.worldPart || folder == nullptr ||
                              manager.worldPart->SaveAIMap(folder);
    for (int32_t i = 0; i < manager.GetLayerCount(); ++i)
    {
        // A nameless layer is written as "Default" so that the line keeps its word count;
        // ReadLayer turns that name back into layer 0.
        const char* name = manager.GetLayerName(i);
        std::fprintf(out, "layer %s %d %d %d\n", name && *name ? name : "Default", manager.GetLayerFlag(i, 0),
                     manager.GetLayerFlag(i, 1), manager.GetLayerFlag(i, 2));
    }

    LogText(COLOR_WHITE, "Saving objects");
    bool written = terrainWritten && aiMapWritten;
    int32_t done = 0;
    // The order collected here becomes the order in the file, and the reader can create an object
    // only when its parent is there already.
    for (CBaseObject* object : objects)
    {
        // Counted before the test, so objects left out still move the progress towards the full
        // count.
        ++done;
        if (IsLeftOut(object))
            continue;
        std::fprintf(out, "%s %d\n", "object", object->GetID());
        if (CBaseTemplate* objectTemplate = object->GetTemplate())
            std::fprintf(out, "  %s %s\n", "based-on-template", objectTemplate->GetName());
        // Must come after the template line, since the reader creates the object as soon as it
        // meets the parent.
        if (object->belongsTo)
            std::fprintf(out, "  %s %d\n", "parent", object->belongsTo->GetID());
        std::fprintf(out, "  %s\n", "variables");
        // The call stands on the left of the && so that an earlier failure does not stop the
        // remaining objects from being written; the save still reports false at the end.
        written = WriteVariables(out, object) && written;
        std::fprintf(out, "  %s\n", "end-variables");
        WriteObjectChunk(chunks, object);
        if (gConsole)
            gConsole->ShowProgress(done, objects.GetCount());
    }

    std::fprintf(out, "\n\n%s\n", "Object-sets-begin");
    if (manager.objectSetManager)
    {
        COutputFile text;
        text.Attach(out, true);
        manager.objectSetManager->WriteText(text);
    }
    std::fprintf(out, "%s\n", "Object-sets-end");
    std::fprintf(out, "%s\n", "cameras");
    // Only filled slots are written, each with its view and slot, so ReadCamera can put the camera
    // back in the same place.
    for (int32_t view = 0; view < CCameraTable::kViews; ++view)
        for (int32_t slot = 0; slot < CCameraTable::kSlots; ++slot)
            if (CCamera* camera = gCameraTable.Get(view, slot))
            {
                std::fprintf(out, "   %s", "camera");
                std::fprintf(out, " %d %d %d\n", int(view), int(slot), int(camera->cameraType));
                written = camera->SaveVariables(out) && written;
            }
    std::fprintf(out, "%s\n", "end-cameras");
    LogText(COLOR_WHITE, "Saving freespace map");
    std::fprintf(out, "%s\n", "Freespace-map-defined");
    // The map goes beside the text; a map without bodies keeps the stored file.
    written =
        (folder == nullptr || !manager.worldPart || manager.worldPart->SaveFreeSpaceMap(folder)) && written;
    std::fprintf(out, "%s\n", "settings");
    if (gSceneMainFeel)
    {
        if (const CPropertyList* list = gSceneMainFeel->GetPropertyList())
            written = list->WriteVariablesToStream(gSceneMainFeel, out) && written;
        // No "variables" line opens this list: the reader goes from "settings" straight into the
        // property list. This word closes the list, and "end-settings" closes the block.
        std::fprintf(out, "%s\n", "end-variables");
    }
    std::fprintf(out, "%s\n", "end-settings");
    // The results of the many fprintf calls are not looked at, so the stream's error flag is what
    // reports a failed one. The stream stays open; data still buffered can fail when the caller
    // closes it.
    return written && std::ferror(out) == 0;
}

// --- Scene file reader -------------------------------------------------------------------

namespace scenefile
{
void ReadUsingTemplate(CInputFile& in, SceneFileReadResult& result)
{
    std::string name;
    std::string placeholder;
    uint32_t type = 0;
    int32_t version = 0;
    NextProgressElement();
    const auto start = std::chrono::steady_clock::now();
    const int32_t read = in.Scanf("%s %u %d %s", &name, &type, &version, &placeholder);
    // The name alone is enough to go on. Missing numbers stay 0 and can do no more than bring up
    // one of the warnings below.
    if (read < 1)
        return;
    if (name.size() > static_cast<size_t>(kTemplateNameSize - 1))
    {
        ConsolePrint(COLOR_RED, "Error: template name longer than %d characters; the line is skipped.",
                     kTemplateNameSize - 1);
        return;
    }
    int32_t index = -1;
    CBaseTemplate* found = FindTemplate(name.c_str(), index);
    if (found == nullptr)
    {
        ConsolePrint(COLOR_RED, "ERROR: Cannot load template (file not found). Internal name: %s",
                     name.c_str());
    }
    else
    {
        // The version is compared only when the types agree, so a line gives at most one of the
        // two warnings.
        if (found->Type != type)
            ConsolePrint(
                COLOR_YELLOW,
                "Warning: New version of template %s (internal name: %s) is of incompatible type with "
                "version "
                "used in scene",
                found->GetTemplateName().c_str(), name.c_str());
        else if (found->Version != version)
            ConsolePrint(
                COLOR_YELLOW,
                "Warning: Currently used version of template %s (internal name: %s) is %d. Scene used "
                "version %d. "
                "Editor will apply currently used version of template to all its instances.",
                found->GetTemplateName().c_str(), name.c_str(), found->Version, version);
        // A template that differs in type or version still counts as used; leaving it out would
        // list it among the unused ones in BeginObjects.
        result.usedTemplates.push_back(found);
    }
    result.templateSeconds += SecondsSince(start);
    // The count can be zero or still negative here, so the division uses at least 1. Templates
    // fill the first quarter of the progress: 10 of 40 give 25 x 10 / 40 = 6.25.
    const int32_t total = result.templateCount > 0 ? result.templateCount : 1;
    if (gConsole)
        gConsole->ShowProgress(25.0f * static_cast<float>(result.usedTemplates.size()) /
                               static_cast<float>(total));
}

// Before the first object's variables: the templates no line named are let go.
void BeginObjects(SceneFileReadResult& result)
{
    // The list of used templates must be complete by now, so every "using-template" line has to
    // stand before the first object's variables.
    gSceneLoader.UnloadUnusedTemplatesReport(result.usedTemplates);
    LogText(COLOR_WHITE, "Loading objects...");
    StartProgressBlock(LoadingBlock::OBJECTS, result.objectCount);
}

void ReadLayer(CInputFile& in)
{
    std::string name;
    // A line with a name only keeps these values. The third is turned round below, so all three
    // flags of the layer end up false.
    int32_t flags[3] = {0, 0, 1};
    const int32_t read = in.Scanf("%s", &name);
    if (read != 1)
        return;
    in.Scanf("%d %d %d", &flags[0], &flags[1], &flags[2]);
    // Tested after the flags are read, so a refused layer has its numbers consumed as well and
    // they are not taken for keywords.
    if (name.size() > kSceneFileMaxWord)
    {
        ConsolePrint(COLOR_RED, "Error: layer name longer than %d characters; the layer is skipped.",
                     kSceneFileMaxWord);
        return;
    }
    CObjectManager& manager = *gObjectManager;
    // "default" in any letter case means layer 0 and adds no layer.
    const int32_t index = AsciiEqualNoCase(name.c_str(), "default") ? 0 : manager.AddLayer(name.c_str());
    // The file holds the flags as the manager keeps them; the third is kept inverted.
    manager.SetLayerFlag(index, 0, flags[0] != 0);
    manager.SetLayerFlag(index, 1, flags[1] != 0);
    manager.SetLayerFlag(index, 2, flags[2] == 0);
}

void ReadVariablesOf(CInputFile& in, ChunkSaver* chunks, PendingObject& pending, SceneFileReadResult& result)
{
    CBaseObject* object = pending.object;
    if (!pending.inside || object == nullptr)
    {
        SkipBlock(in, "end-variables");
        return;
    }
    // The count is still zero only for the first object whose variables are read, so this runs
    // once per file.
    if (result.objectsRead == 0)
        BeginObjects(result);
    if (const CPropertyList* list = object->GetPropertyList())
        list->ReadVariables(object, in);
    else
        SkipBlock(in, "end-variables");
    ++result.objectsRead;
    NextProgressElement();
    // The binary data comes after the variables, so it is laid over an object that already has its
    // text values.
    ReadObjectChunk(chunks, object);
    // Objects fill the second quarter of the progress: 5 of 20 give 25 + 25 x 5 / 20 = 31.25.
    if (gConsole && result.objectCount > 0)
        gConsole->ShowProgress(25.0f + 25.0f * static_cast<float>(result.objectsRead) /
                                           static_cast<float>(result.objectCount));
    object->UpdateLocation(1, 1);
    object->UpdateProperties();
    // The block is used up; a second "variables" before the next "object" line is skipped.
    pending.inside = false;
}
} // namespace scenefile

// One "camera" line of the "cameras" block and the camera's variables: the camera goes
// into its slot of the editor camera table, or is dropped again when cameras are not kept
// (game mode, loader modes). An unknown type or a slot outside the table skips the text.
void ReadCamera(CInputFile& in, bool keepCameras)
{
    int32_t view = -1;
    int32_t slot = -1;
    int32_t type = -1;
    if (in.Scanf("%d %d %d", &view, &slot, &type) != 3)
    {
        ConsolePrint(COLOR_RED,
                     "Error: a camera line without view, slot and type; its variables are skipped.");
        SkipBlock(in, "end-variables");
        return;
    }
    std::unique_ptr<CCamera> camera = CreateCameraByType(type);
    if (camera == nullptr)
    {
        ConsolePrint(COLOR_RED, "Error: camera type %d cannot be created; its variables are skipped.",
                     int(type));
        SkipBlock(in, "end-variables");
        return;
    }
    // Read even for a camera that is about to be dropped, since this moves the input past the
    // camera's variables.
    camera->LoadVariables(in);
    if (!keepCameras)
        return;
    if (!CCameraTable::IsSlot(view, slot))
    {
        ConsolePrint(COLOR_RED,
                     "Error: camera slot %d %d lies outside the camera table; the camera is dropped.",
                     int(view), int(slot));
        return;
    }
    // The table takes over the camera. On the returns above, the unique_ptr deletes it instead.
    gCameraTable.Set(view, slot, std::move(camera));
}

bool ReadSceneFile(CInputFile& in, ChunkSaver* chunks, const char* folder, bool keepCameras,
                   SceneFileReadResult& result)
{
    // The result is reset and the editor cameras are cleared before any check, so a refused file
    // leaves neither old counts nor old cameras behind.
    result = SceneFileReadResult();
    gCameraTable.ClearEditorCameras();
    if (gObjectManager == nullptr || gObjectManager->rootObject == nullptr)
        return false;
    CObjectManager& manager = *gObjectManager;
    std::string word;
    if (!ReadWord(in, word) || word != "scene")
        return false;
    // From here on the function returns true: a bad item is reported and skipped, and the rest of
    // the file is still read.
    result.isScene = true;
    PendingObject pending;
    // --- Free-space map: read once every object exists, so its bodies find their objects.
    bool freeSpaceMapDefined = false;
    // --- end Free-space map
    while (ReadWord(in, word))
    {
        if (word == ";")
        {
            // A comment line closes the block being read, so one placed between an object's lines
            // would make the rest of that block be skipped.
            pending.inside = false;
            SkipLine(in);
        }
        else if (word == "scene-id")
        {
            std::string id;
            if (ReadBoundedWord(in, id, sizeof(manager.IdString) - 1, "scene-id"))
                std::snprintf(manager.IdString, sizeof(manager.IdString), "%s", id.c_str());
        }
        else if (word == "object-count")
        {
            in.Scanf("%d", &result.objectCount);
            // Until a "template-count" line arrives, the object count serves as the total for the
            // template progress. The writer puts "object-count" first, so the real number then
            // replaces it.
            if (result.templateCount < 0)
                result.templateCount = result.objectCount;
        }
        else if (word == "template-count")
        {
            in.Scanf("%d", &result.templateCount);
            StartProgressBlock(LoadingBlock::TEMPLATES, result.templateCount);
        }
        else if (word == "Format-version")
            in.Scanf("%d", &result.formatVersion);
        else if (word == "terrain")
        {
            const auto start = std::chrono::steady_clock::now();
            if (manager.worldPart)
                manager.worldPart->ReadTerrainText(in, folder);
            // Drops whatever the world part left unread, or the whole block without one. The
            // closing word must still be unread here, or the skip would run on to the end of the
            // input.
            SkipBlock(in, "end-terrain");
            ConsolePrint(COLOR_WHITE, "Terrain loaded = %.3f sec.", SecondsSince(start));
        }
        else if (word == "Freespace-map-defined")
        {
            StartProgressBlock(LoadingBlock::FSMAP, 0);
            freeSpaceMapDefined = true;
        }
        else if (word == "using-template")
        {
            pending.inside = false;
            ReadUsingTemplate(in, result);
        }
        else if (word == "object")
        {
            pending = PendingObject();
            if (in.Scanf("%d", &pending.id) != 1)
                continue;
            pending.inside = true;
            // Id 0 is the root, which exists already. With the object set here, a parent line
            // creates nothing and the variables go into the root.
            if (pending.id == 0)
                pending.object = manager.rootObject;
            else if (manager.FindObjectByID(pending.id) != nullptr)
            {
                // Only a report: the object is still created with this id, and the caller learns
                // of the clash through duplicateIds.
                ConsolePrint(COLOR_YELLOW, "Warning. Object with id= '%d', already exist.", pending.id);
                result.duplicateIds = true;
            }
        }
        else if (word == "based-on-template" && pending.inside)
        {
            if (!ReadBoundedWord(in, pending.templateName, kTemplateNameSize - 1, "template name"))
                pending.inside = false;
        }
        else if (word == "parent" && pending.inside)
        {
            int32_t parentId = 0;
            // The number is consumed even when it is not needed. The null test keeps the root, or
            // an object already made, from being created a second time by another parent line.
            if (in.Scanf("%d", &parentId) == 1 && pending.object == nullptr)
                CreatePending(pending, parentId);
        }
        else if (word == "variables")
            ReadVariablesOf(in, chunks, pending, result);
        else if (word == "settings")
        {
            if (gSceneMainFeel && gSceneMainFeel->GetPropertyList())
                gSceneMainFeel->GetPropertyList()->ReadVariables(gSceneMainFeel, in);
            // Also passes over the settings when there is no object or list to read them into.
            SkipBlock(in, "end-settings");
        }
        else if (word == "layer")
            ReadLayer(in);
        else if (word == "AI-map-defined")
        {
            // A missing or damaged "aimap.data" leaves the map empty; the scene loads.
            if (manager.worldPart && folder != nullptr)
                manager.worldPart->LoadAIMap(folder);
        }
        else if (word == "Object-sets-begin")
        {
            // The sets name their members by id: every object is read by now.
            if (manager.objectSetManager)
                manager.objectSetManager->ReadText(in);
            SkipBlock(in, "Object-sets-end");
        }
        else if (word == "camera")
            ReadCamera(in, keepCameras);
        else if (word != "AI-map-defined" && word != "cameras" && word != "end-cameras")
            SkipLine(in);
    }
    // --- Free-space map: a missing or damaged file leaves the map empty; the scene loads.
    if (freeSpaceMapDefined && folder != nullptr && manager.worldPart)
    {
        const auto start = std::chrono::steady_clock::now();
        manager.worldPart->LoadFreeSpaceMap(folder);
        ConsolePrint(COLOR_WHITE, "FSM loaded = %.3f sec.", SecondsSince(start));
    }
    // --- end Free-space map
    return true;
}

// --- Object container files --------------------------------------------------------------

bool WriteObjectContainer(const char* path)
{
    if (path == nullptr || *path == '\0' || gObjectManager == nullptr)
        return false;
    const std::string scripts = std::string(path) + "_scripts.vs";
    // The companion file, such as "a.cnt_scripts.vs" for "a.cnt", goes before the container is
    // opened, so it is gone even if the export then fails. A missing one does no harm, as the
    // result is ignored.
    std::remove(scripts.c_str());
    // The container replaces an older one only when written whole.
    platform::SafeReplacement replacement;
    FILE* out = replacement.Begin(path) ? replacement.DuplicateStream("wb") : nullptr;
    if (out == nullptr)
    {
        ConsolePrint(COLOR_RED, "Error: cannot write container file %s", path);
        return false;
    }
    LogText(COLOR_WHITE, "Exporting objects");
    ConsolePrint(COLOR_WHITE, "Opening container file %s", path);
    CDynArray<CBaseObject*> selection;
    CollectSelection(selection);
    CDynArray<CBaseObject*> exported;
    for (CBaseObject* object : selection)
        if (!IsLeftOut(object))
            exported.Append(object);
    // A linear search made for each object that has a parent, so the cost of an export grows with
    // the square of the number of objects.
    auto isExported = [&exported](const CBaseObject* object)
    {
        for (const CBaseObject* item : exported)
            if (item == object)
                return true;
        return false;
    };

    std::fprintf(out, "%s\n", "objcnt");
    WriteHeader(out, path);
    std::fprintf(out, "%s %d\n", "object-count", exported.GetCount());
    ISceneWorldPart* world = gObjectManager->worldPart.get();
    // Both stay at -1 when there is no world part; they are written only when the count shows
    // marked tiles.
    int32_t firstTile[2] = {-1, -1};
    const int32_t tileCount = world ? world->CountMarkedTiles(firstTile, nullptr) : 0;
    std::fprintf(out, "%s %d\n", "terrain-count", tileCount);
    std::fprintf(out, "%s %d\n", "Format-version", kSceneFileFormatVersion);
    bool written = true;
    int32_t done = 0;
    for (CBaseObject* object : exported)
    {
        const bool parentExported = object->belongsTo && isExported(object->belongsTo);
        std::fprintf(out, "%s %d\n", "object", object->GetID());
        if (CBaseTemplate* objectTemplate = object->GetTemplate())
            std::fprintf(out, "  %s %s\n", "based-on-template", objectTemplate->GetName());
        // A parent outside the export is written as 0. The reader does not move 0 up with the
        // other ids, so the object lands under the root of the scene it is read into.
        std::fprintf(out, "  %s %d\n", "parent", parentExported ? object->belongsTo->GetID() : 0);
        std::fprintf(out, "  %s\n", "variables");
        written = WriteVariables(out, object) && written;
        std::fprintf(out, "  %s\n", "end-variables");
        // Such an object loses its parent, and its local placement would mean something else under
        // the root. The world matrix follows the variables so that it replaces the placement they
        // set. Sixteen digits are more than a float needs to come back unchanged.
        if (!parentExported)
        {
            std::fprintf(out, "  %s ", "Location-matrix");
            for (int32_t i = 0; i < 16; ++i)
                std::fprintf(out, "%.16g ", static_cast<double>(object->renderMatrix.m[i / 4][i % 4]));
            std::fprintf(out, "\n");
        }
        if (gConsole)
            gConsole->ShowProgress(++done, exported.GetCount());
    }
    if (tileCount > 0)
    {
        std::fprintf(out, "%s %d %d\n", "terrain", firstTile[0], firstTile[1]);
        COutputFile text;
        text.Attach(out, true);
        world->WriteMarkedTiles(text);
    }
    // The error flag must be read before fclose, after which the stream is gone. Closing can fail
    // too, when the last buffered data is flushed, so its result counts as well.
    written = std::ferror(out) == 0 && written;
    written = std::fclose(out) == 0 && written;
    // Must precede Commit, so that an incomplete file does not take the place of the older
    // container.
    if (!written)
        replacement.MarkFailed();
    written = replacement.Commit() && written;
    ConsolePrint(COLOR_WHITE, "Closing container file %s", path);
    if (!written)
        ConsolePrint(COLOR_RED, "Error: container file %s was not written whole", path);
    return written;
}

bool ReadObjectContainer(const char* path, int32_t kind)
{
    if (path == nullptr || *path == '\0' || gObjectManager == nullptr ||
        gObjectManager->rootObject == nullptr)
        return false;
    CObjectManager& manager = *gObjectManager;
    // Emptied first, so that at the end the list holds just this import's objects and only those
    // get selected.
    manager.ClearTemporaryList();
    // Invalidated before objects are added and rebuilt once after reading, whether the import
    // succeeded or not.
    manager.InvalidateNameIndex();
    const bool selectImported = gEditFeel && gEditFeel->Select_created_object != 0;
    if (selectImported)
        manager.SelectAll(2);
    // Taken before the first object is made, because the counter moves with each import while
    // every id in the file must move up by the same amount.
    const int32_t base = gNextObjectID;
    if (gConsole)
        gConsole->PushStateString("LOAD SCENE");
    ConsolePrint(COLOR_WHITE, "Opening container file %s", path);
    if (gConsole)
        gConsole->BeginProgress("Reading");

    bool succeeded = false;
    CDynArray<CBaseObject*> imported;
    CInputFile in;
    std::string word;
    if (in.Open(path, false) && ReadWord(in, word) && word == "objcnt")
    {
        succeeded = true;
        int32_t objectCount = 0;
        int32_t formatVersion = 1;
        int32_t terrainCount = 0;
        // Without a world part the scene has no tiles: none is marked, made or found.
        ISceneWorldPart* world = manager.worldPart.get();
        ContainerTileImport tiles;
        tiles.kind = kind;
        PendingObject pending;
        while (ReadWord(in, word))
        {
            if (word == ";")
                SkipLine(in);
            else if (word == "object-count")
                in.Scanf("%d", &objectCount);
            else if (word == "Format-version")
                in.Scanf("%d", &formatVersion);
            else if (word == "terrain-count")
            {
                in.Scanf("%d", &terrainCount);
                // Kind 2 needs as many marked tiles in the scene as the container holds. Without a
                // world part the scene's number is 0, so only a container without tiles passes.
                if (kind == 2 && terrainCount != (world ? world->CountMarkedTiles(nullptr, nullptr) : 0))
                {
                    succeeded = false;
                    break;
                }
            }
            else if (word == "terrain")
            {
                int32_t first[2] = {0, 0};
                if (in.Scanf("%d %d", &first[0], &first[1]) != 2)
                    continue;
                if (kind == 1 && world)
                    world->MarkTile(first[0], first[1]);
                else if (kind == 3)
                {
                    // Starts as the file's own tile, so without a world part the offset is zero.
                    // With the file's tile at 10, 4 and the scene's at 13, 9, the container's
                    // tiles move by 3, 5.
                    int32_t last[2] = {first[0], first[1]};
                    if (world)
                        world->CountMarkedTiles(nullptr, last);
                    tiles.offset[0] = last[0] - first[0];
                    tiles.offset[1] = last[1] - first[1];
                }
            }
            else if (word == "terrain-object")
            {
                // A tile that cannot be read ends the whole import. Without a world part only kind
                // 2 fails here.
                if (world ? !world->ReadContainerTile(in, tiles) : kind == 2)
                {
                    succeeded = false;
                    break;
                }
            }
            else if (word == "object")
            {
                pending = PendingObject();
                pending.inside = in.Scanf("%d", &pending.id) == 1;
            }
            else if (word == "based-on-template" && pending.inside)
            {
                if (!ReadBoundedWord(in, pending.templateName, kTemplateNameSize - 1, "template name"))
                    pending.inside = false;
            }
            else if (word == "parent" && pending.inside)
            {
                int32_t parentId = 0;
                in.Scanf("%d", &parentId);
                // The container's ids move up by the counter; one that would leave the ids
                // objects may have names no parent and makes no object.
                const int64_t newId = int64_t{pending.id} + base;
                // Parent 0 stays the root while others move with the ids. With a base of 100, id 3
                // under 0 becomes 103 under the root, and id 4 under 3 becomes 104 under 103.
                const int64_t parentNewId = parentId > 0 ? int64_t{parentId} + base : int64_t{parentId};
                // A negative id needs its own test: -5 moved up by 100 gives 95, which passes as
                // usable but falls among the numbers below the base, where the scene's own objects
                // are.
                if (pending.id < 0 || !IsUsableObjectId(newId) ||
                    parentNewId >= std::numeric_limits<int32_t>::max())
                {
                    ConsolePrint(
                        COLOR_RED,
                        "Error: object id %d or its parent %d lies outside the ids objects may have once "
                        "moved up by %d; the object is skipped.",
                        pending.id, parentId, base);
                    pending.inside = false;
                    continue;
                }
                CBaseObject* parent = manager.FindObjectByID(static_cast<int32_t>(parentNewId));
                CBaseObject* object =
                    parent ? CreateSceneFileObject(pending.templateName.c_str(), parent) : nullptr;
                // Reached for an unknown parent as well as for a missing template; the children of
                // a skipped object find no parent either and are skipped in turn.
                if (object == nullptr)
                {
                    pending.inside = false;
                    continue;
                }
                object->SetID(static_cast<int32_t>(newId));
                manager.AddToTemporaryList(object);
                // Keeps the counter above each imported id so that it is not handed out again: at
                // 102, with a new id of 104, it goes to 105. The id is below the largest number,
                // so adding one cannot overflow.
                if (gNextObjectID <= newId)
                    gNextObjectID = static_cast<int32_t>(newId) + 1;
                pending.object = object;
            }
            else if (word == "Location-matrix")
            {
                float values[16] = {};
                int32_t read = 0;
                for (int32_t i = 0; i < 16; ++i)
                    read += in.Scanf("%f", &values[i]);
                // A matrix with fewer than 16 readable values is ignored, and the object stays
                // where its variables put it.
                if (pending.inside && pending.object && read == 16)
                    PlaceFromMatrix(pending.object, values);
            }
            else if (word == "variables")
            {
                if (!pending.inside || pending.object == nullptr ||
                    pending.object->GetPropertyList() == nullptr)
                {
                    SkipBlock(in, "end-variables");
                    continue;
                }
                pending.object->GetPropertyList()->ReadVariables(pending.object, in);
                // Unlike ReadVariablesOf, this branch leaves pending.inside set, because the
                // "Location-matrix" line comes after the variables and still needs the object.
                imported.Append(pending.object);
                ConsolePrint(COLOR_WHITE, "Loading object %d of %d", imported.GetCount(), objectCount);
                // The total is doubled, so reading all objects brings the progress to half: 10 of
                // 10 objects show as 10 of 20.
                if (gConsole && objectCount > 0)
                    gConsole->ShowProgress(imported.GetCount(), 2 * objectCount);
                pending.object->UpdateLocation(1, 1);
                pending.object->UpdateProperties();
            }
            else
                SkipLine(in);
        }
        (void)formatVersion;
        manager.NextFreeObjectID();
        if (succeeded && (kind == 0 || kind == 3) && world)
            world->RefreshBounds();
        ConsolePrint(COLOR_WHITE, "Closing container file %s", path);
    }
    else
        ConsolePrint(COLOR_RED, "Error: %s is not an object container file", path);
    in.Close();

    manager.RebuildNameIndex();
    if (gConsole)
    {
        // Undoes the PushStateString and BeginProgress calls made before the file was opened, also
        // when it could not be read.
        gConsole->PopStateString();
        gConsole->EndProgress();
    }
    if (succeeded && selectImported)
        for (CBaseObject* object = manager.Temporary_first; object; object = object->Temporary_next)
            object->Select(1);
    // Cleared only after the loop above, which walks this list to select the imported objects.
    manager.ClearTemporaryList();
    // False does not mean that nothing changed: objects created before a break are still in the
    // scene.
    return succeeded;
}
