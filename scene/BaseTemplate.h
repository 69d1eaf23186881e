// CBaseTemplate: the shared, file-backed description scene objects are made from: its
// identity (type word, internal name, version, file, id), the variables every template
// has, the text of a grouping template and the reference counts that keep its heavy
// resources in memory. CriticalErrorException ends the program on fatal template misuse.
#pragma once

#include "files/Item.h"

#include <cstdint>
#include <mutex>
#include <string>

class CBaseObject;
class CBaseTemplate;
class CInputFile;
class CMeshGeometry;
class COutputFile;

// Fatal misuse of templates. Raising it shows the text in a box captioned "Exception"
// first; nothing catches it, so the program ends.
struct CriticalErrorException
{
    char text[256];
};

// Copies the message (cut to 255 characters), shows the box and throws.
[[noreturn]] void RaiseCriticalError(const char* message);

// A holder's pointer to a template that the template clears when it is destroyed, so no
// holder is left pointing at a freed template.
class CTemplateHandle
{
public:
    CTemplateHandle() = default;
    explicit CTemplateHandle(CBaseTemplate* target) { Set(target); }
    ~CTemplateHandle() { Set(nullptr); }
    CTemplateHandle(const CTemplateHandle&) = delete;
    CTemplateHandle& operator=(const CTemplateHandle&) = delete;

    void Set(CBaseTemplate* target);
    CBaseTemplate* Get() const { return m_target; }
    // Guards every handle's target and chain: another thread (the sound thread) reads a
    // target under it, and a template clears its handles under it before it is freed.
    static std::mutex& ChainMutex();

private:
    friend class CBaseTemplate;

    void SetUnlocked(CBaseTemplate* target);

    CBaseTemplate* m_target = nullptr;
    CTemplateHandle* m_prev = nullptr;
    CTemplateHandle* m_next = nullptr;
};

// The template's physics description: the inert physics answers an identity matrix and
// one word 0; releasing it has nothing to give back.
struct CTemplatePhysicsRecord
{
    float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    uint32_t word = 0;

    void Release() {}
};

// Bits of CBaseTemplate::stateFlags.
constexpr uint8_t TEMPLATE_STATE_LOADED = 0x01;
constexpr uint8_t TEMPLATE_STATE_RESOURCES_RELEASED = 0x02;
constexpr uint8_t TEMPLATE_STATE_FILE_UP_TO_DATE = 0x04;
constexpr uint8_t TEMPLATE_STATE_BIT3 = 0x08;
constexpr uint8_t TEMPLATE_STATE_EFFECTS_PRELOADED = 0x10;

// Room of an internal name: 60 characters and the terminator.
constexpr int32_t kTemplateNameSize = 61;
constexpr int32_t kTemplateFileNameSize = 260;
constexpr int32_t kTemplateLastModifiedSize = 40;
// The type bit of lens flares; scripts have no name for it.
constexpr uint32_t kLensFlareTypeBit = 0x40000000;

class CBaseTemplate : public CItem
{
public:
    // No id, no name, the file "(null)".
    CBaseTemplate();
    // A null file name means none ("(null)"). A name over 60 characters raises "BT 1".
    CBaseTemplate(int32_t id, const char* name, const char* fileName);
    ~CBaseTemplate() override;

    const char* GetClassName() const override { return "CBaseTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    // The descriptor refresh, then ReloadResources(false).
    void UpdateProperties() override;
    int32_t GetItemKind() const override { return 1; }

    // Forwarded to OnTemplateChanged of every scene object bound to this template.
    void OnPropertiesChanged(int32_t flag) override;

    // False only for the placeholder of an unloaded template file.
    virtual bool IsReady() const { return true; }
    // The defaults of every common variable; clears the loaded, released and preloaded
    // state bits and marks the file up to date. Never frees: texts are forgotten, so
    // call it only on a template whose texts are not set yet (right after construction).
    virtual void SetDefaults();
    virtual bool IsTemporary() const { return TemporaryTemplate != 0; }
    virtual const char* GetObjectClassName() const { return "CBaseObject"; }
    // Template classes read and write their file here.
    virtual void ReadTemplateSections() {}
    virtual void WriteTemplateSections() {}
    virtual void RecordUsedFiles() {}
    // Mesh templates import a model file (source, destination folder, keep materials); -1 here.
    virtual int32_t ImportModel(const char*, const char*, bool) { return -1; }
    // Moves the template file; false (nothing changed) when another template uses the new
    // path or the copy or delete fails.
    virtual bool MoveTemplateFile(const char* newPath);
    // A copy under a new unique internal name and file beside this one, registered and
    // loaded; null when it cannot be registered.
    virtual CBaseTemplate* DuplicateTemplate();
    // Writes the group data beside the path (same base name, extension "group").
    virtual void SaveGroupingData(const char* path);
    // False for built-in and runtime templates (file "(null)"); a class that may always be
    // unloaded answers true.
    virtual bool HasFile() const { return HasTemplateFileName(); }
    virtual bool IsPlaceable() const { return false; }
    // Whether the template makes battle boxes, the members the battle object sets count.
    virtual bool IsBattleBox() const { return false; }
    virtual CBaseObject* NewObject() { return nullptr; }
    virtual CBaseObject* NewMeshObject() { return nullptr; }
    virtual void AcquireResources() {}
    virtual void ReleaseResources() {}
    // ResetRenderData(false) on every object bound to this template.
    virtual void ResetObjectsRenderData();
    // full: release, acquire and reset the objects; else refresh and reset the objects.
    virtual void ReloadResources(bool full, int32_t unused = 0);
    virtual void RefreshResources() {}
    virtual CMeshGeometry* GetMeshData() { return nullptr; }
    // Objects bind with AddRef and unbind with Release; a disabled object also holds a
    // disabled reference. Release leaves the resources alone until the next update.
    virtual void AddRef();
    virtual void Release();
    virtual void AddDisabledRef();
    virtual void ReleaseDisabledRef(bool update);
    // Preloads what the effect list "Special_effects" names (templates, textures, waves) and
    // marks the template's effects as preloaded. Templates with more lists preload them too.
    virtual void PreloadSpecialEffects();
    virtual void MarkSounds() {}
    // Releases the resources when no enabled object needs them, takes them back when one
    // does.
    virtual void UpdateResidency();
    virtual void UnloadResources();
    virtual void LoadResources();

    // The base name of the file without folder and extension, or the internal name when
    // there is no file.
    std::string GetTemplateName() const;
    uint32_t GetType() const { return Type; }
    const char* GetName() const { return Name; }
    const char* GetFileName() const { return fileName; }
    int32_t GetId() const { return id; }
    // Made on first request.
    CTemplatePhysicsRecord* GetPhysicsRecord();
    // After the variables of a template file: reads up to "end-grouping-template". The
    // group file must be a plain file name beside the template; any other name is logged
    // and no group data is kept.
    void ReadGroupingSection(CInputFile& in);
    // Only when group data exists: the section naming the group file beside the template,
    // and the group data written into that file.
    void WriteGroupingSection(COutputFile& out);
    // True without a file or in game mode; otherwise whether the file system finds it.
    bool TemplateFileExists() const;
    // A new template named newName in folder (the templates directory for null) whose
    // group data holds the children of group; null when the name or file is taken or
    // this template has no file.
    CBaseTemplate* SaveAsGroupingTemplate(CBaseObject* group, const char* newName, const char* folder);

    // Whether the file name is not "(null)".
    bool HasTemplateFileName() const;
    bool IsLoaded() const { return (stateFlags & TEMPLATE_STATE_LOADED) != 0; }
    void SetLoaded(bool loaded);
    const char* GetGroupData() const { return groupData; }
    const char* GetGroupFile() const { return groupFile; }
    // Replaces the group text (null clears it).
    void SetGroupData(const char* text);

    // Who last wrote a template: the user name of the system unless an author name is
    // configured (null or empty restores the user name).
    static void SetConfiguredAuthor(const char* author);
    static std::string GetDefaultAuthor();

    // Header variables, at the same places as in CTemplatePlug.
    uint32_t Type = 0;
    char Name[kTemplateNameSize] = {};
    int32_t Version = 0;
    char fileName[kTemplateFileNameSize] = {};

    int32_t Format_version = 0;
    char Last_modified[kTemplateLastModifiedSize] = {};
    float Sound_range = 200.0f;
    float Sound_small_range_in_perc = 10.0f;
    float Speech_volume_multiplicator = 1.0f;
    int32_t Default_speech_audio_channel = -1;
    float Wireframe_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    char* LUA_initializer = nullptr;
    char* LUA_class = nullptr;
    int32_t Object_usable = 0;
    int32_t Object_targetable = 0;
    int32_t Object_noticable = 0;
    int32_t Manual_targeting_only = 0;
    char* Object_class = nullptr;
    int32_t Unique = 0;
    char* Special_effects = nullptr;
    int32_t Never_blend_automatically = 0;
    float Blending_time = 0.5f;
    float Blending_value = 0.5f;
    int32_t Special_blend_mode = 0;
    int32_t Editor_only = 0;
    float Pickup_distance = 0.0f;
    float Max_selection_distance = 20.0f;
    int32_t TemporaryTemplate = 0;
    char* LUA_params_def = nullptr;
    char* LUA_params_callback = nullptr;
    int32_t Group_membership_allowed = 0;
    int32_t Battle_group_membership_allowed = 0;

    CTemplateHandle* handleChain = nullptr;
    CTemplatePhysicsRecord* physicsRecord = nullptr;
    int32_t refCount = 0;
    int32_t disabledRefCount = 0;
    uint8_t stateFlags = TEMPLATE_STATE_FILE_UP_TO_DATE;
    char* groupData = nullptr;
    char* groupFile = nullptr;
    int32_t id = 0;

    // ---- How the player camera fades an object of this template that comes between it
    // and the player: over CameraFadeTime seconds to CameraFadeValue (0..1).
    float CameraFadeTime = 0.0f;
    float CameraFadeValue = 0.0f;
    // ---- end of the camera fade values.

protected:
    // Clears every handle aimed at this template; a class whose members another thread
    // reads through a handle calls it first thing in its destructor.
    void ClearHandles();

private:
    friend class CTemplateHandle;

    void FreeOwned();
    // Writes this template under another internal name and file, with its group data
    // beside the new file, then puts its own name and file back (and, when asked, writes
    // the group data beside its own file again).
    void WriteAs(const char* newName, const char* newFile, bool rewriteOwnGroupFile);
};

// The display name of a template file path: its base name without folder and extension.
std::string TemplateNameOfFile(const char* path);
// The drive and folder of a path, with its trailing separator ("" when it has none).
std::string TemplateFolderOfFile(const char* path);
