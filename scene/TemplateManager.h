// CTemplateManager (gTemplateManager): the registry of templates by id, with a table
// of display names sorted without regard to case for lookups by file name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBaseTemplate;

class CTemplateManager
{
public:
    CTemplateManager();
    virtual ~CTemplateManager();
    CTemplateManager(const CTemplateManager&) = delete;
    CTemplateManager& operator=(const CTemplateManager&) = delete;

    // Stores a built template in slot id (a new id for -1; an occupant is destroyed),
    // sets its id and enters its display name. Returns the id, -1 for null.
    int32_t AddTemplate(std::unique_ptr<CBaseTemplate> item, int32_t id);
    // Id of the template with that display name (without regard to case), or -1.
    int32_t FindTemplateByFileName(const char* name) const;
    // The template of an id, or null for an empty slot or an id out of range.
    CBaseTemplate* GetTemplate(int32_t id) const;

    // Outside game mode makes sure the folder "Terrain_tiles" exists under the templates
    // directory.
    void Init();
    // Registers every ".tmpdata" file under the folder (a logical path, searched with its
    // sub-folders) that is not registered yet, by its file name; the template is read
    // when first used. Returns the number of new entries.
    int32_t LoadTemplateDataFolder(const char* folder, int32_t mode);

    // The savegame block "TPLS" through gChunkSaver: 0 writes a reference to every
    // registered template; reading finds each one again by its file name (a template that
    // is gone is reported by the chunk file).
    void SerializeTemplateUse(int32_t direction);
    // Logs "Unloading temporary templates"; this build keeps no temporary templates.
    void UnloadTemporaryTemplates();

private:
    struct Key
    {
        std::string name;
        int32_t id;
    };

    void InsertKey(const CBaseTemplate& item);
    void RemoveKey(int32_t id);

    std::vector<std::unique_ptr<CBaseTemplate>> m_slots;
    std::vector<Key> m_keys;
};

// Null while no template manager exists.
extern CTemplateManager* gTemplateManager;
