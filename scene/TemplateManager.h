// CTemplateManager (gTemplateManager): the one registry of templates. A template's id is
// its slot among 10000; a slot holds a loaded template or the placeholder of a registered
// file that is read on first use. A table of display names, sorted without regard to
// case, serves lookups by file name.
#pragma once

#include "core/GameTime.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBaseTemplate;
class CItem;

class CTemplateSharedData;

class CTemplateManager
{
public:
    static constexpr int32_t kMaxTemplates = 10000;

    CTemplateManager();
    virtual ~CTemplateManager();
    CTemplateManager(const CTemplateManager&) = delete;
    CTemplateManager& operator=(const CTemplateManager&) = delete;

    // Start-up stage 1: outside game mode makes sure the folder "Terrain_tiles" exists
    // under the templates directory, then creates the built-in templates.
    void Init();
    void CreateBuiltInTemplates();

    // A free id: the last released one, else the high-water mark. Raises "Too many
    // templates defined." when all 10000 are taken.
    int32_t NewTemplateId();
    // Releasing the highest id lowers the high-water mark past every empty slot below it.
    void ReleaseTemplateId(int32_t id);

    // The factory: a template of the class of the type word in slot id (whatever the slot
    // held is destroyed), with its defaults and its key; null for an unknown type word.
    CBaseTemplate* CreateTemplateAt(int32_t id, uint32_t type, const char* name, const char* file);
    // CreateTemplateAt on a new id; the id is released again when nothing is made.
    CBaseTemplate* CreateTemplate(uint32_t type, const char* name, const char* file);
    // A template of the class of the type word with its defaults, registered nowhere.
    static std::unique_ptr<CBaseTemplate> CreateBareTemplate(uint32_t type);
    // Stores a built template in slot id (a new id for -1; an occupant is destroyed), sets
    // its id and enters its display name. Returns the id, -1 for null or a bad id.
    int32_t AddTemplate(std::unique_ptr<CBaseTemplate> item, int32_t id);

    // Registers a template file by its header as a placeholder; -1 when the header is not
    // a template header. With check, a file registered already is reported and its id
    // returned.
    int32_t RegisterTemplateFile(const char* path, bool check);
    // Registers every ".tmpdata" file in the folder tree; returns how many got a new id.
    // A folder reached again through a link is not walked twice.
    int32_t LoadTemplateFolder(const char* folder, bool check);

    // The loaded template of an id: a placeholder is loaded first. Null for an empty slot,
    // an id out of range or a template that cannot be made.
    CBaseTemplate* GetTemplate(int32_t id);
    // GetTemplate of the template with that display name.
    CBaseTemplate* LoadTemplate(const char* fileName);
    // The slot itself (template or placeholder), or null.
    CItem* GetSlot(int32_t id) const;

    // Binary search of the display names, without regard to case; -1 when none.
    int32_t FindTemplateByFileName(const char* name) const;
    // Exact internal name; -1 when none.
    int32_t FindTemplateByName(const char* name) const;
    // Exact file name; -1 when none.
    int32_t FindTemplateByFile(const char* fileName) const;
    bool TemplateHasName(int32_t id, const char* displayName) const;

    // Puts a placeholder back; false while objects use the template or it has no file.
    bool UnloadTemplate(int32_t id);
    // Deletes the template and its key and frees its id (a ready file-less one is kept).
    void RemoveTemplate(int32_t id);
    // Unloads every template no object uses, except the listed ones and temporary ones.
    void UnloadUnusedTemplates(const std::vector<CBaseTemplate*>& keep = {});
    // The shared data frees what no template uses any more (clips no slot holds).
    void ReleaseUnusedSharedData();
    void UnloadTemporaryTemplates();
    // Preloads the game settings' two effect lists, then the effect lists of every ready,
    // loaded template (with all unset, only of those not preloaded yet).
    void PreloadAllSpecialEffects(bool all);
    void ReloadAllResources();
    // Opens the progress block of finishing templates (when a game ends or fails to
    // begin); the unpaused game time.
    CGameTime StartTemplateProgressBlock();
    void ReportStatisticsToConsole(bool list);
    const char* GetEditorTemplatePath() const;
    // New internal name "<base>:<n>" and file "<folder>\<base>[_<n>].tmpdata", both
    // unused, and the key of the new file.
    void RenameTemplate(CBaseTemplate* item, const char* newBaseName, const char* folder);
    bool MoveTemplate(int32_t id, const char* newPath);
    // The savegame block "TPLS" through gChunkSaver: 0 writes the templates objects use;
    // reading keeps those loaded and unloads the others.
    void SerializeTemplateUse(int32_t direction);
    // The next ready, loaded template at or after position, which moves past it; null at
    // the end.
    CBaseTemplate* NextTemplate(int32_t& position) const;
    int32_t CountLoadedTemplates() const;

    // The script side's questions about an id.
    uint32_t GetTemplateType(int32_t id) const;
    bool IsTemplateReady(int32_t id) const;
    const char* GetTemplateFileName(int32_t id) const;
    // The internal name, from the "Name" line of the template file's header.
    std::string GetTemplateName(int32_t id) const;
    // The name the key table and the file folders know: the file's base name (the
    // internal name for a template without file).
    std::string GetTemplateDisplayName(int32_t id) const;

    // The folders of a template path after its leading "templates" folder.
    static std::vector<std::string> GetTemplateCategories(const char* path);
    static int32_t GetTemplateCategoryCount(const char* path);
    static std::string GetTemplateCategory(const char* path, int32_t index);

    int32_t GetHighWater() const { return m_highWater; }
    // Loading a template outside a scene load is reported when this is on.
    void SetRuntimeAccessLogging(bool on) { m_runtimeAccessLogging = on; }
    void SetSceneLoadInProgress(bool on) { m_sceneLoadInProgress = on; }

private:
    struct Key
    {
        std::string name;
        int32_t id;
    };

    void InsertKey(const std::string& key, int32_t id);
    void RemoveKeysOf(int32_t id);
    CBaseTemplate* ReadyTemplate(int32_t id) const;
    void UnloadAllButTemporary();
    void WalkTemplateFolder(const std::string& directory, bool check,
                            std::set<std::pair<uint64_t, uint64_t>>& walked);

    // The shared data (the clip registry) lives as long as the templates whose slots hold
    // its clips: made first, gone last.
    std::unique_ptr<CTemplateSharedData> m_sharedData;
    std::vector<int32_t> m_freeIds;
    std::vector<Key> m_keys;
    std::vector<std::unique_ptr<CItem>> m_slots;
    int32_t m_highWater = 0;
    // Files given a new id so far.
    int32_t m_registrations = 0;
    bool m_runtimeAccessLogging = false;
    bool m_sceneLoadInProgress = false;
};

// Null while no template manager exists.
extern CTemplateManager* gTemplateManager;
