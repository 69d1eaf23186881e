// CBaseTemplate: defaults, residency counting, the grouping section of template files,
// moving, duplicating and grouping templates, and the fatal-error exception.
#include "scene/BaseTemplate.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"
#include "scene/SpecialEffectHost.h"
#include "scene/TemplateManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace basetemplate
{
// Held in fileName while a template has no file, so an unset name is this text and not an empty
// string. HasTemplateFileName compares against it.
constexpr char kNoFile[] = "(null)";
// Used when the system names no usable user.
constexpr char kFallbackAuthor[] = "Author";

// Returns a reference because SetConfiguredAuthor writes through it. The function-local static is
// built on first use, so code running during static initialisation can call this too.
std::string& ConfiguredAuthor()
{
    static std::string author;
    return author;
}

bool IsAlnum(char c)
{
    // isalnum is undefined for negative values other than EOF, which a signed char yields for
    // bytes above 127, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// A group file must lie beside its template: one plain name, nothing that leaves the folder.
bool IsPlainFileName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    // Neither name contains a separator, so the test below would let both through.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

// The group file of a template file: same folder and base name, extension "group".
std::string GroupFileOf(const char* templateFile)
{
    // For "a\b\tree.tmpdata" this gives "a\b\tree.group".
    return TemplateFolderOfFile(templateFile) + TemplateNameOfFile(templateFile) + ".group";
}

bool WriteWholeFile(const std::string& path, const char* data)
{
    COutputFile out;
    if (!out.Open(path.c_str(), true))
        return false;
    const bool written = out.Write(data, static_cast<uint32_t>(std::strlen(data)));
    // Close comes first in the condition so that it also runs when the write failed. Success needs
    // both.
    return out.Close() && written;
}

// The whole file with a terminating zero, or null when it cannot be read.
char* ReadWholeFile(const char* path)
{
    CInputFile in;
    if (!in.Open(path, true))
        return nullptr;
    const int32_t size = in.GetSize();
    if (size < 0)
        return nullptr;
    // The buffer is zeroed and one byte longer than the file, so the text is terminated whatever
    // the file holds. An empty file skips the read.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]());
    if (size > 0 && !in.Read(buffer.get(), static_cast<uint32_t>(size)))
        return nullptr;
    char* text = nullptr;
    // The text is copied through CTextProperty because the caller later frees it with FreeText. No
    // length is passed, so a zero byte inside the file ends the text there.
    CTextProperty::AssignText(text, buffer.get());
    return text;
}

void CopyText(char* destination, size_t size, const char* text)
{
    // snprintf cuts text that is too long and still terminates it. The source must not overlap the
    // destination.
    std::snprintf(destination, size, "%s", text ? text : "");
}
} // namespace basetemplate

// Shows the message, then throws, so it never returns to its caller. The exception carries its
// own, possibly shortened, copy of the text and does not depend on the caller's buffer.
void RaiseCriticalError(const char* message)
{
    CriticalErrorException exception{};
    basetemplate::CopyText(exception.text, sizeof(exception.text), message);
    platform::MessageBox("Exception", exception.text);
    throw exception;
}

// --- CTemplateHandle ---

std::mutex& CTemplateHandle::ChainMutex()
{
    // One mutex serves the chains of all templates, because a handle that changes target edits two
    // chains in a single step.
    static std::mutex chainMutex;
    return chainMutex;
}

void CTemplateHandle::Set(CBaseTemplate* target)
{
    std::lock_guard<std::mutex> lock(ChainMutex());
    SetUnlocked(target);
}

// Links the handle into the target's doubly linked chain, whose head is handleChain. The caller
// must hold ChainMutex. With handles A, B, C in a chain, clearing B sets A's next to C and C's
// previous to A.
void CTemplateHandle::SetUnlocked(CBaseTemplate* target)
{
    if (m_target == target)
        return;
    if (m_target)
    {
        // A handle without a predecessor is the head, so the template's own pointer has to move on
        // instead.
        if (m_prev)
            m_prev->m_next = m_next;
        else
            m_target->handleChain = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        m_prev = m_next = nullptr;
    }
    m_target = target;
    if (m_target)
    {
        // New handles go in at the front. m_prev stays null, which is what marks the head when the
        // handle is unlinked later.
        m_next = m_target->handleChain;
        if (m_next)
            m_next->m_prev = this;
        m_target->handleChain = this;
    }
}

// --- CBaseTemplate ---

CBaseTemplate::CBaseTemplate()
{
    basetemplate::CopyText(fileName, sizeof(fileName), basetemplate::kNoFile);
}

CBaseTemplate::CBaseTemplate(int32_t templateId, const char* internalName, const char* file)
{
    basetemplate::CopyText(fileName, sizeof(fileName), file ? file : basetemplate::kNoFile);
    const char* name = internalName ? internalName : "";
    // Checked before copying because CopyText would silently shorten the name, and templates are
    // looked up by name.
    if (std::strlen(name) > static_cast<size_t>(kTemplateNameSize - 1))
        RaiseCriticalError("BT 1");
    basetemplate::CopyText(Name, sizeof(Name), name);
    id = templateId;
    basetemplate::CopyText(Last_modified, sizeof(Last_modified), GetDefaultAuthor().c_str());
}

// Clearing the handles makes those still pointing here read null instead of a destroyed template.
CBaseTemplate::~CBaseTemplate()
{
    FreeOwned();
    ClearHandles();
}

void CBaseTemplate::FreeOwned()
{
    if (physicsRecord)
        physicsRecord->Release();
    delete physicsRecord;
    // Nulled because this runs more than once in a template's life: from SetDefaults and again
    // from the destructor.
    physicsRecord = nullptr;
    CTextProperty::FreeText(Object_class);
    CTextProperty::FreeText(groupFile);
    CTextProperty::FreeText(groupData);
    CTextProperty::FreeText(Special_effects);
    CTextProperty::FreeText(LUA_class);
    CTextProperty::FreeText(LUA_initializer);
    CTextProperty::FreeText(LUA_params_def);
    CTextProperty::FreeText(LUA_params_callback);
}

void CBaseTemplate::ClearHandles()
{
    std::lock_guard<std::mutex> lock(CTemplateHandle::ChainMutex());
    // Each pass unlinks the head, which moves handleChain to the next handle until none is left.
    // Set would lock the mutex a second time, so the unlocked form is used.
    while (handleChain)
        handleChain->SetUnlocked(nullptr);
}

void CBaseTemplate::SetConfiguredAuthor(const char* author)
{
    // Null or an empty text removes the configured author, and GetDefaultAuthor goes back to the
    // system user name.
    basetemplate::ConfiguredAuthor() = author ? author : "";
}

std::string CBaseTemplate::GetDefaultAuthor()
{
    // The user name is personal data; a configured author keeps it out of shared files.
    if (!basetemplate::ConfiguredAuthor().empty())
        return basetemplate::ConfiguredAuthor().substr(0, kTemplateLastModifiedSize - 1);
    std::string user = platform::GetCurrentUserName().substr(0, 29);
    // Only the first character is tested: "_svc" becomes the fallback, while "anna-b" is kept.
    if (user.empty() || !basetemplate::IsAlnum(user[0]))
        return basetemplate::kFallbackAuthor;
    return user;
}

const CPropertyList* CBaseTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseTemplate);
}

void CBaseTemplate::UpdateProperties()
{
    CItem::UpdateProperties();
    ReloadResources(false);
}

void CBaseTemplate::OnPropertiesChanged(int32_t flag)
{
    // A template keeps no list of its objects, so the whole scene is walked and filtered by
    // template.
    CSceneIterator walk;
    while (CBaseObject* object = walk.Next())
    {
        if (object->GetTemplate() == this)
            object->OnTemplateChanged(flag != 0);
    }
}

// Resets the property values, counts and owned texts. Name, id, fileName and the handle chain are
// left as they are, so the template keeps its identity and handles stay attached.
void CBaseTemplate::SetDefaults()
{
    // Texts set before are freed rather than forgotten, so a second call cannot leak.
    FreeOwned();
    Type = 0;
    Version = 0;
    Format_version = 0;
    Last_modified[0] = '\0';
    Sound_range = 200.0f;
    Sound_small_range_in_perc = 10.0f;
    Speech_volume_multiplicator = 1.0f;
    Default_speech_audio_channel = -1;
    Wireframe_color[0] = Wireframe_color[1] = Wireframe_color[2] = 0.0f;
    Wireframe_color[3] = 1.0f;
    Object_usable = Object_targetable = Object_noticable = Manual_targeting_only = 0;
    Unique = 0;
    Never_blend_automatically = 0;
    Blending_time = 0.5f;
    Blending_value = 0.5f;
    Special_blend_mode = 0;
    Editor_only = 0;
    Pickup_distance = 0.0f;
    Max_selection_distance = 20.0f;
    TemporaryTemplate = 0;
    Group_membership_allowed = 0;
    Battle_group_membership_allowed = 0;
    // The counts are set directly, without UpdateResidency. They are equal while the released bit
    // below is clear, so the first AddRef loads nothing: loading there only follows an earlier
    // unload.
    refCount = 0;
    disabledRefCount = 0;
    // Only the named bits change. Other state bits survive the reset.
    stateFlags =
        static_cast<uint8_t>((stateFlags & ~(TEMPLATE_STATE_LOADED | TEMPLATE_STATE_RESOURCES_RELEASED |
                                             TEMPLATE_STATE_BIT3 | TEMPLATE_STATE_EFFECTS_PRELOADED)) |
                             TEMPLATE_STATE_FILE_UP_TO_DATE);
}

void CBaseTemplate::SetLoaded(bool loaded)
{
    if (loaded)
        stateFlags |= TEMPLATE_STATE_LOADED;
    else
        stateFlags &= static_cast<uint8_t>(~TEMPLATE_STATE_LOADED);
}

// Null just drops the group data. The text must not point into the current group data, which is
// freed before the copy is made.
void CBaseTemplate::SetGroupData(const char* text)
{
    CTextProperty::FreeText(groupData);
    if (text)
        CTextProperty::AssignText(groupData, text);
}

bool CBaseTemplate::HasTemplateFileName() const
{
    return std::strcmp(fileName, basetemplate::kNoFile) != 0;
}

void CBaseTemplate::ResetObjectsRenderData()
{
    CSceneIterator walk;
    while (CBaseObject* object = walk.Next())
    {
        if (object->GetTemplate() == this)
            object->ResetRenderData(false);
    }
}

// A full reload releases and acquires again, while the light form only refreshes. Objects are
// reset last, once the template's resources are in their new state.
void CBaseTemplate::ReloadResources(bool full, int32_t)
{
    if (full)
    {
        ReleaseResources();
        AcquireResources();
    }
    else
    {
        RefreshResources();
    }
    ResetObjectsRenderData();
}

void CBaseTemplate::AddRef()
{
    ++refCount;
    UpdateResidency();
}

void CBaseTemplate::Release()
{
    // Residency is not looked at here, so counts that become equal take effect only at the next
    // UpdateResidency.
    --refCount;
}

void CBaseTemplate::AddDisabledRef()
{
    ++disabledRefCount;
    UpdateResidency();
}

// Passing false postpones the residency check. With both counts at 1, ReleaseDisabledRef(false)
// followed by Release ends at 0 and 0 without a load; with true, the step through 1 and 0 would
// load the resources just before the last reference goes.
void CBaseTemplate::ReleaseDisabledRef(bool update)
{
    --disabledRefCount;
    if (update)
        UpdateResidency();
}

void CBaseTemplate::PreloadSpecialEffects()
{
    specialeffects::PreloadEffectResources(Special_effects);
    stateFlags |= TEMPLATE_STATE_EFFECTS_PRELOADED;
}

// Resources are dropped when every reference is a disabled one and loaded again as soon as one is
// not. With 3 references and 3 disabled they are unloaded; at 3 and 2 they come back. The released
// bit makes repeated calls do nothing until the state changes.
void CBaseTemplate::UpdateResidency()
{
    const bool released = (stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED) != 0;
    if (refCount == disabledRefCount)
    {
        if (!released)
        {
            stateFlags |= TEMPLATE_STATE_RESOURCES_RELEASED;
            UnloadResources();
        }
    }
    else if (released)
    {
        stateFlags &= static_cast<uint8_t>(~TEMPLATE_STATE_RESOURCES_RELEASED);
        LoadResources();
    }
}

void CBaseTemplate::UnloadResources()
{
    ConsolePrint(COLOR_YELLOW, "Unloading template resources: %s\n", Name);
    ReleaseResources();
}

void CBaseTemplate::LoadResources()
{
    ConsolePrint(COLOR_YELLOW, "Loading template resources: %s\n", Name);
    AcquireResources();
}

// With a file, the name comes from the file and can differ from the internal Name.
std::string CBaseTemplate::GetTemplateName() const
{
    if (!HasTemplateFileName())
        return Name;
    return TemplateNameOfFile(fileName);
}

// Created on first request and owned by the template. The pointer is valid until FreeOwned runs,
// which SetDefaults also triggers.
CTemplatePhysicsRecord* CBaseTemplate::GetPhysicsRecord()
{
    if (!physicsRecord)
        physicsRecord = new CTemplatePhysicsRecord();
    return physicsRecord;
}

// Reads word by word up to the end marker and skips words it does not know. fileName must already
// be set, since the group file is looked up in its folder.
void CBaseTemplate::ReadGroupingSection(CInputFile& in)
{
    char word[kTemplateFileNameSize] = {};
    while (in.Scanf("%s", word) == 1)
    {
        if (strcasecmp(word, "end-grouping-template") == 0)
            break;
        if (std::strcmp(word, "group-template-file") != 0)
            continue;
        if (in.Scanf("%s", word) != 1)
            break;
        // Freed before the name is checked, so a refused entry leaves the template without group
        // data, and a later entry replaces an earlier one.
        CTextProperty::FreeText(groupData);
        CTextProperty::FreeText(groupFile);
        if (!basetemplate::IsPlainFileName(word))
        {
            // Only a file beside the template may be read, never one a name leads elsewhere.
            ConsolePrint(COLOR_RED, "Template %s: group file %s is not a plain file name; ignored.\n", Name,
                         word);
            continue;
        }
        const std::string path = TemplateFolderOfFile(fileName) + word;
        CTextProperty::AssignText(groupFile, path.c_str());
        // Null when the file cannot be read. groupFile is still set then, but the write methods go
        // by groupData and will write nothing.
        groupData = basetemplate::ReadWholeFile(path.c_str());
    }
}

void CBaseTemplate::WriteGroupingSection(COutputFile& out)
{
    if (!groupData)
        return;
    const std::string path = basetemplate::GroupFileOf(fileName);
    out.Printf("begin-grouping-template\n");
    // Only the bare name is written, because ReadGroupingSection refuses paths and adds the
    // template's folder itself.
    out.Printf("%s %s\n", "group-template-file", TemplateNameOfFile(fileName).append(".group").c_str());
    out.Printf("end-grouping-template\n");
    CTextProperty::FreeText(groupFile);
    CTextProperty::AssignText(groupFile, path.c_str());
    basetemplate::WriteWholeFile(path, groupData);
}

// Writes the group data beside the given template file and makes groupFile follow it, so the last
// call decides where groupFile points. WriteAs relies on this.
void CBaseTemplate::SaveGroupingData(const char* path)
{
    if (!groupData || !path)
        return;
    const std::string groupPath = basetemplate::GroupFileOf(path);
    CTextProperty::FreeText(groupFile);
    CTextProperty::AssignText(groupFile, groupPath.c_str());
    basetemplate::WriteWholeFile(groupPath, groupData);
}

bool CBaseTemplate::TemplateFileExists() const
{
    // Answers true without looking at the disk when there is no file name or in a local game, so
    // true does not prove that a file is there.
    if (!HasTemplateFileName() || gEngineMode == ENGINE_LOCAL_GAME)
        return true;
    return gFileSystem.FileExists(fileName, nullptr, nullptr);
}

bool CBaseTemplate::MoveTemplateFile(const char* newPath)
{
    // A path that already belongs to a registered template is refused, so its file is not
    // overwritten.
    if (!newPath || (gTemplateManager && gTemplateManager->FindTemplateByFile(newPath) >= 0))
        return false;
    if (!gFileSystem.CopyFile(fileName, nullptr, nullptr, newPath, nullptr, nullptr, false, false))
        return false;
    if (!gFileSystem.KillFile(fileName, nullptr, nullptr, false))
    {
        // The old file could not be removed, so the new copy goes instead and the template keeps a
        // single file. fileName is changed only after both steps succeed.
        gFileSystem.KillFile(newPath, nullptr, nullptr, false);
        return false;
    }
    basetemplate::CopyText(fileName, sizeof(fileName), newPath);
    return true;
}

// Writes this template under another identity. WriteTemplateSections takes no arguments, so Name
// and fileName are swapped for the call and put back afterwards. Neither argument may point into
// those two members, as they are overwritten here.
void CBaseTemplate::WriteAs(const char* newName, const char* newFile, bool rewriteOwnGroupFile)
{
    const std::string oldName = Name;
    const std::string oldFile = fileName;
    SaveGroupingData(newFile);
    basetemplate::CopyText(fileName, sizeof(fileName), newFile);
    basetemplate::CopyText(Name, sizeof(Name), newName);
    WriteTemplateSections();
    // The first save moved groupFile to the new template's group file. Saving again under the old
    // path points it back and rewrites this template's own group file.
    if (rewriteOwnGroupFile)
        SaveGroupingData(oldFile.c_str());
    basetemplate::CopyText(fileName, sizeof(fileName), oldFile.c_str());
    basetemplate::CopyText(Name, sizeof(Name), oldName.c_str());
}

// Makes the copy by way of a file: finds a free name, writes this template under it, then
// registers that file. Internal name and file name are searched separately, because they need not
// match.
CBaseTemplate* CBaseTemplate::DuplicateTemplate()
{
    if (!gTemplateManager)
        return nullptr;
    std::string newName = CItem::IncrementName(Name);
    while (gTemplateManager->FindTemplateByName(newName.c_str()) >= 0)
        newName = CItem::IncrementName(newName.c_str());
    // A longer name would be cut by CopyText in WriteAs and might then equal a name already taken.
    if (newName.size() > static_cast<size_t>(kTemplateNameSize - 1))
    {
        ConsolePrint(COLOR_RED, "Cannot duplicate template %s: no free name of 60 characters.\n", Name);
        return nullptr;
    }
    std::string newBase = CItem::IncrementName(GetTemplateName().c_str());
    while (gTemplateManager->FindTemplateByFileName(newBase.c_str()) >= 0)
        newBase = CItem::IncrementName(newBase.c_str());
    const std::string newFile = TemplateFolderOfFile(fileName) + newBase + ".tmpdata";
    WriteAs(newName.c_str(), newFile.c_str(), true);
    const int32_t newId = gTemplateManager->RegisterTemplateFile(newFile.c_str(), false);
    return gTemplateManager->GetTemplate(newId);
}

// Turns the children of a group into group text, writes a new template that carries it, and
// registers the new file. This template lends its properties and gets its own group data back at
// the end.
CBaseTemplate* CBaseTemplate::SaveAsGroupingTemplate(CBaseObject* group, const char* newName,
                                                     const char* folder)
{
    if (!HasFile() || !group || !newName || !gTemplateManager)
        return nullptr;
    // An anonymous temporary file: nothing else can open it or put a link in its place.
    FILE* scratch = std::tmpfile();
    if (!scratch)
        return nullptr;
    // Only direct children are written. A child without a template gets an empty name.
    for (CBaseObject* child = group->objfirst; child; child = child->next)
    {
        const CBaseTemplate* childTemplate = child->GetTemplate();
        std::fprintf(scratch, "\n");
        std::fprintf(scratch, "  %s %s\n", "based-on-template", childTemplate ? childTemplate->Name : "");
        std::fprintf(scratch, "  %s\n", "variables");
        if (const CPropertyList* list = child->GetPropertyList())
            list->WriteVariablesToStream(child, scratch);
        std::fprintf(scratch, "  %s\n", "end-variables");
    }
    std::string text;
    // A stream needs repositioning between writing and reading, and the text has to be read from
    // its start.
    std::rewind(scratch);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), scratch)) > 0)
        text.append(chunk, got);
    std::fclose(scratch);

    // Both name checks come before any member is touched, so returning here leaves nothing to
    // restore.
    if (gTemplateManager->FindTemplateByName(newName) >= 0)
        return nullptr;
    if (!folder)
        folder = gEngineGlobals.MainFeel ? gEngineGlobals.MainFeel->GetTemplatesDirectory() : "";
    // Folder "data" and name "camp" give "data\camp.tmpdata", and WriteAs puts the group text in
    // "data\camp.group".
    const std::string newFile = std::string(folder) + "\\" + newName + ".tmpdata";
    if (gTemplateManager->FindTemplateByFile(newFile.c_str()) >= 0)
        return nullptr;
    // The old text is set aside by pointer, not copied. Clearing the member first keeps AssignText
    // from reaching it.
    char* ownGroupData = groupData;
    groupData = nullptr;
    CTextProperty::AssignText(groupData, text.c_str());
    char* ownGroupFile = nullptr;
    // groupFile needs a real copy, because SaveGroupingData frees the member while WriteAs runs.
    if (groupFile)
        CTextProperty::AssignText(ownGroupFile, groupFile);
    // The new group text belongs to the new file only; this template's group file keeps its own.
    WriteAs(newName, newFile.c_str(), false);
    // These are the new template's texts. They must go before the saved pointers return, or they
    // would leak.
    CTextProperty::FreeText(groupData);
    CTextProperty::FreeText(groupFile);
    groupData = ownGroupData;
    groupFile = ownGroupFile;
    const int32_t newId = gTemplateManager->RegisterTemplateFile(newFile.c_str(), false);
    return gTemplateManager->GetTemplate(newId);
}

std::string TemplateNameOfFile(const char* path)
{
    if (!path)
        return std::string();
    const char* base = path;
    for (const char* c = path; *c; ++c)
    {
        if (*c == '\\' || *c == '/' || *c == ':')
            base = c + 1;
    }
    // The search starts after the last separator, so dots in folder names do not count, and only
    // the last extension is dropped: "a.b\tree.v2.tmpdata" gives "tree.v2".
    const char* dot = std::strrchr(base, '.');
    return dot ? std::string(base, static_cast<size_t>(dot - base)) : std::string(base);
}

// The closing separator is kept so that a file name can be appended directly: "a\b\tree.tmpdata"
// gives "a\b\". A path without a separator gives an empty text.
std::string TemplateFolderOfFile(const char* path)
{
    if (!path)
        return std::string();
    const char* end = path;
    for (const char* c = path; *c; ++c)
    {
        if (*c == '\\' || *c == '/' || *c == ':')
            end = c + 1;
    }
    return std::string(path, static_cast<size_t>(end - path));
}
