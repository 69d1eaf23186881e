// CTemplateManager: template ids, the factory by type word, registration and lazy loading
// of template files, unloading, the display-name table and the savegame block "TPLS".
#include "scene/TemplateManager.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "files/ChunkSaver.h"
#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "platform/LocalFiles.h"
#include "platform/MessageBox.h"
#include "scene/BaseTemplate.h"
#include "scene/GroupTemplate.h"
#include "scene/KindFactories.h"
#include "scene/SpecialEffectHost.h"
#include "scene/TemplateFile.h"
#include "scene/TemplatePlug.h"
#include "scene/TemplateSharedData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Keeps templates in a row of slots indexed by id, where a slot is empty, holds a plug with just
// the header of a template file, or holds a real template. Walking a folder reads headers and
// leaves plugs; GetTemplate turns a plug into a real template on demand, and UnloadTemplate turns
// it back into a plug under the same id. A sorted key list beside the slots maps display names to
// ids, so code that changes a slot's name must replace its key too. Ids come from a free list or
// from the high-water mark, which bounds the scans over the slots. A savegame stores the templates
// in use, and reading it back decides what stays loaded.
CTemplateManager* gTemplateManager = nullptr;

namespace templatemanager
{

// ASCII comparison without regard to case, like the names on disk are matched.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Capitals move to small letters by adding 32 ('A' 65 becomes 'a' 97); other bytes compare
        // as unsigned values, so letters outside ASCII keep their case.
        const int x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : static_cast<unsigned char>(*a);
        const int y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : static_cast<unsigned char>(*b);
        // A shorter string ends the loop through x != y, because its zero byte differs from the
        // other's letter; x == 0 ends it for equal strings with the result 0.
        if (x != y || x == 0)
            return x - y;
    }
}

// The header of a slot, whichever of the two kinds it holds.
struct SlotHeader
{
    uint32_t type = 0;
    int32_t version = 0;
    std::string name;
    std::string file;
};

// Copies the strings out of the slot, so the header stays valid after the slot's object is
// replaced. GetTemplate relies on this when it swaps a plug for a real template.
SlotHeader HeaderOf(const CItem& slot)
{
    SlotHeader header;
    if (const auto* plug = dynamic_cast<const CTemplatePlug*>(&slot))
        header = {plug->Type, plug->Version, plug->Name, plug->fileName};
    else if (const auto* item = dynamic_cast<const CBaseTemplate*>(&slot))
        header = {item->Type, item->Version, item->Name, item->fileName};
    return header;
}

// CreateTemplate stores the text "(null)" as the file of a template made without one; such a
// template shows its internal name, the others a name derived from their path.
std::string DisplayNameOf(const SlotHeader& header)
{
    return header.file == "(null)" ? header.name : TemplateNameOfFile(header.file.c_str());
}

// The type word as the factory reads it: the editor bit 0x2 dropped and the two mesh
// variants read as the plain mesh.
uint32_t FactoryType(uint32_t type)
{
    // For example 0x900008 becomes 0x8, and the built-in path type 0x4002 becomes 0x4000 once the
    // bit is dropped below.
    if (type == 0x800008u || type == 0x900008u)
        type = 0x8u;
    return type & ~0x2u;
}

// A template of the class of the type word; with an id, constructed as registered. The
// scene's own classes are made here, those of the folders above by their registered makers.
std::unique_ptr<CBaseTemplate> MakeByType(uint32_t type, bool bare, int32_t id, const char* name,
                                          const char* file)
{
    type = FactoryType(type);
    switch (type)
    {
    // The "Null" built-in has type 2, which is 0 without the editor bit, so it is made as a group
    // template here.
    case 0x0:
        return MakeTemplateOfClass<CGroupTemplate>(bare, id, name, file);
    default:
        return MakeRegisteredTemplate(type, bare, id, name, file);
    }
}

bool HasTemplateExtension(const char* name)
{
    static constexpr char kExtension[] = ".tmpdata";
    constexpr size_t kLength = sizeof(kExtension) - 1;
    const size_t length = std::strlen(name);
    // The length must exceed the 8 characters of the extension, so a file named just ".tmpdata" is
    // refused. "Flag.TMPDATA" has 12 characters, is compared from offset 4 and passes.
    return length > kLength && CompareNoCase(name + length - kLength, kExtension) == 0;
}

// "Last_modified" holds letters and digits only; anything else marks a damaged stamp.
bool IsCleanStamp(const char* stamp)
{
    // Stops at the terminator or at the end of the array, so a stamp filling the whole array is
    // not read past its end. An empty stamp passes.
    for (int32_t i = 0; i < kTemplateLastModifiedSize && stamp[i]; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(stamp[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Declared apart from its body to carry the format attribute; the final 0 has the compiler check
// the format string alone, since the arguments do not arrive as a variable list.
void Log(int32_t colour, const char* format, const char* a, const char* b = nullptr)
    __attribute__((format(printf, 2, 0)));
void Log(int32_t colour, const char* format, const char* a, const char* b)
{
    if (!gConsole)
        return;
    if (b)
        ConsolePrint(colour, format, a, b);
    else
        ConsolePrint(colour, format, a);
}

} // namespace templatemanager

// The slots are created empty and at full size up front, so an id checked against kMaxTemplates
// can index them without growing the row.
CTemplateManager::CTemplateManager() : m_sharedData(MakeTemplateSharedData()), m_slots(kMaxTemplates) {}

CTemplateManager::~CTemplateManager() = default;

void CTemplateManager::Init()
{
    if (gEngineMode != ENGINE_LOCAL_GAME)
    {
        // The mount "templates" is the templates directory outside game mode.
        if (!gFileSystem.FileExists("Terrain_tiles", nullptr, "templates"))
            gFileSystem.MakeDirectory("Terrain_tiles", nullptr, "templates");
    }
    // The mark must be zero before the built-ins are made, since their ids are counted up from it.
    m_highWater = 0;
    CreateBuiltInTemplates();
}

// With the free list empty, the 18 entries get ids 0 to 17 in table order, so "Null" is 0 and
// "Camera" is 7. An entry whose class has no maker gives its id back and the next entry takes it,
// so the makers have to be registered before Init for these numbers to hold.
void CTemplateManager::CreateBuiltInTemplates()
{
    struct BuiltIn
    {
        const char* name;
        uint32_t type;
    };
    static constexpr BuiltIn kBuiltIns[] = {
        {"Null", 2},
        {"PointLight", 129},
        {"SpotLight", 257},
        {"DirectionalLight", 16777217},
        {"TestBox", 512},
        {"TestSphere", 1536},
        {"Flag", 2050},
        {"Camera", 32770},
        {"Path", 16386},
        {"SceneParametersBox", 536871424},
        {"WallPath", 16386},
        {"Billboard", 131072},
        {"BillboardContainer", 65536},
        {"LensFlare", 1073872896},
        {"SectorBox", 512},
        {"BattleBox", 512},
        {"LightmapDust", 134217728},
        {"LightmapSphereDust", 268435456},
    };
    for (const BuiltIn& builtIn : kBuiltIns)
    {
        CBaseTemplate* made = CreateTemplate(builtIn.type, builtIn.name, nullptr);
        // The set-up is looked up by the same reduced type word that chose the maker, while the
        // template was created with the full word from the table.
        if (made)
            SetUpRegisteredBuiltInTemplate(templatemanager::FactoryType(builtIn.type), *made, builtIn.name);
    }
}

// Hands out the most recently freed id first and raises the high-water mark when none is free. The
// slot of the returned id is expected to be empty; an occupied one is reported in two message
// boxes, because the caller is about to overwrite it.
int32_t CTemplateManager::NewTemplateId()
{
    int32_t id = -1;
    if (!m_freeIds.empty())
    {
        id = m_freeIds.back();
        m_freeIds.pop_back();
    }
    else
    {
        if (m_highWater >= kMaxTemplates)
            RaiseCriticalError("Too many templates defined.");
        id = m_highWater++;
    }
    if (m_slots[static_cast<size_t>(id)])
    {
        const templatemanager::SlotHeader header =
            templatemanager::HeaderOf(*m_slots[static_cast<size_t>(id)]);
        char text[128];
        std::snprintf(text, sizeof(text), "Name: %s\n", header.name.c_str());
        platform::MessageBox("This is realy no good, man", "Template destruction detected");
        platform::MessageBox("This is realy no good, man", text);
    }
    return id;
}

// The caller empties the slot first, or the id would be handed out again while still occupied. Ids
// at or above the mark are ignored.
void CTemplateManager::ReleaseTemplateId(int32_t id)
{
    if (id < 0 || id >= m_highWater)
        return;
    // Releasing the top id lowers the mark past the empty slots beneath it. With ids 0 to 5 in use
    // except a freed 4, releasing 5 takes the mark from 6 to 5 and then to 4.
    if (id == m_highWater - 1)
    {
        m_highWater = id;
        while (m_highWater > 0 && !m_slots[static_cast<size_t>(m_highWater - 1)])
            --m_highWater;
        // Freed ids at or above the new mark leave the list, since NewTemplateId will reach them
        // again by counting up; kept in both places, one id could be given out twice.
        const int32_t mark = m_highWater;
        m_freeIds.erase(
            std::remove_if(m_freeIds.begin(), m_freeIds.end(), [mark](int32_t free) { return free >= mark; }),
            m_freeIds.end());
        return;
    }
    m_freeIds.push_back(id);
}

// Makes a template in a given slot and destroys what the slot held, so name and file must not
// point into the old occupant. An unknown type returns null with the slot untouched.
CBaseTemplate* CTemplateManager::CreateTemplateAt(int32_t id, uint32_t type, const char* name,
                                                  const char* file)
{
    if (id < 0 || id >= kMaxTemplates)
        return nullptr;
    std::unique_ptr<CBaseTemplate> made = templatemanager::MakeByType(type, false, id, name, file);
    if (!made)
        return nullptr;
    CBaseTemplate* item = made.get();
    m_slots[static_cast<size_t>(id)] = std::move(made);
    if (id >= m_highWater)
        m_highWater = id + 1;
    // Defaults go in before a file is read, so variables the file does not mention keep a defined
    // value.
    item->SetDefaults();
    // InsertKey adds no second entry for a name that is already in the list.
    InsertKey(item->GetTemplateName(), id);
    return item;
}

// A failed creation leaves the slot empty, so the id can go straight back.
CBaseTemplate* CTemplateManager::CreateTemplate(uint32_t type, const char* name, const char* file)
{
    const int32_t id = NewTemplateId();
    CBaseTemplate* made = CreateTemplateAt(id, type, name, file ? file : "(null)");
    if (!made)
        ReleaseTemplateId(id);
    return made;
}

// The result has no slot and no key and belongs to the caller; AddTemplate is the way to give it
// an id.
std::unique_ptr<CBaseTemplate> CTemplateManager::CreateBareTemplate(uint32_t type)
{
    std::unique_ptr<CBaseTemplate> made = templatemanager::MakeByType(type, true, 0, nullptr, nullptr);
    if (made)
        made->SetDefaults();
    return made;
}

// Takes ownership of the item. A negative id asks for a new one, while a given id replaces
// whatever that slot holds; -1 means a null item or an id out of range, and the item is then
// destroyed.
int32_t CTemplateManager::AddTemplate(std::unique_ptr<CBaseTemplate> item, int32_t id)
{
    if (!item || id >= kMaxTemplates)
        return -1;
    if (id < 0)
        id = NewTemplateId();
    // The previous occupant may have had another name, and its key would otherwise lead to the new
    // template.
    RemoveKeysOf(id);
    item->id = id;
    // The key is taken before the move, after which item is null.
    const std::string key = item->GetTemplateName();
    m_slots[static_cast<size_t>(id)] = std::move(item);
    if (id >= m_highWater)
        m_highWater = id + 1;
    InsertKey(key, id);
    return id;
}

// Reads just the header and leaves a plug, so registering is cheap and the variables wait for
// GetTemplate. Returns -1 for an unreadable header; with check set, a path that is already
// registered gives its existing id and is not counted as a registration.
int32_t CTemplateManager::RegisterTemplateFile(const char* path, bool check)
{
    TemplateFileHeader header;
    if (!ReadTemplateFileHeader(path, header))
        return -1;
    if (check)
    {
        // The path is compared as exact text, so the same file written with other letter case or
        // separators counts as a different one.
        const int32_t known = FindTemplateByFile(path);
        if (known >= 0)
        {
            ConsolePrint(COLOR_RED, "Warning! Template %s already loaded", path);
            return known;
        }
    }
    const int32_t id = NewTemplateId();
    auto plug = std::make_unique<CTemplatePlug>(header.type, header.version, header.name.c_str(), path);
    const std::string key = TemplateNameOfFile(path);
    m_slots[static_cast<size_t>(id)] = std::move(plug);
    InsertKey(key, id);
    ++m_registrations;
    return id;
}

// Returns how many files this call added, as the growth of the running registration counter; files
// skipped as already known do not count.
int32_t CTemplateManager::LoadTemplateFolder(const char* folder, bool check)
{
    if (folder == nullptr)
        return 0;
    // The set of visited folders lives for one call, so a later call can walk the same folders
    // again.
    std::set<std::pair<uint64_t, uint64_t>> walked;
    const int32_t before = m_registrations;
    WalkTemplateFolder(folder, check, walked);
    return m_registrations - before;
}

// Recurses depth first and shares the visited set between the levels. The conditions run in order:
// without a local path or an identity the insert is not reached and the walk goes on, and an
// insert that finds the folder already in the set ends it.
void CTemplateManager::WalkTemplateFolder(const std::string& directory, bool check,
                                          std::set<std::pair<uint64_t, uint64_t>>& walked)
{
    // Folders are known by identity, so a link back up the tree is not walked again. Only a
    // mounted folder can hold a link; an archive's folders are walked by name alone.
    CIString local;
    platform::LocalFileIdentity identity;
    if (gFileSystem.GetLocalPath(gFileSystem.ResolvePath(directory.c_str(), nullptr, nullptr), local) &&
        platform::GetLocalFileIdentity(local.c_str(), identity, true) &&
        !walked.insert({identity.device, identity.inode}).second)
        return;
    CFileFinder finder;
    if (!finder.FindFirst(directory.c_str()))
        return;
    while (const char* name = finder.FindNext())
    {
        // These entries name the folder itself and its parent and would send the walk round in
        // circles.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string path = directory + "\\" + name;
        // A sub-folder is walked as soon as it is met.
        if (finder.IsDirectory())
            WalkTemplateFolder(path, check, walked);
        else if (templatemanager::HasTemplateExtension(name))
            RegisterTemplateFile(path.c_str(), check);
    }
}

// Returns the template of an id, reading its file first when the slot holds a plug or a template
// that is not loaded yet. Reading may replace the plug, so a pointer from GetSlot should not be
// kept across this call. Null for an empty or out-of-range id and for a type the factory cannot
// make.
CBaseTemplate* CTemplateManager::GetTemplate(int32_t id)
{
    if (id < 0 || id >= m_highWater || !m_slots[static_cast<size_t>(id)])
        return nullptr;
    CItem* slot = m_slots[static_cast<size_t>(id)].get();
    auto* ready = dynamic_cast<CBaseTemplate*>(slot);
    if (ready && ready->IsLoaded())
        return ready;

    // A copy is needed: CreateTemplateAt below receives these strings and destroys the plug they
    // came from.
    const templatemanager::SlotHeader header = templatemanager::HeaderOf(*slot);
    const std::string display = templatemanager::DisplayNameOf(header);
    // A load outside the loading of a scene happens in the middle of play, so it gets its own
    // yellow line when that logging is on.
    if (m_runtimeAccessLogging && !m_sceneLoadInProgress)
        templatemanager::Log(COLOR_YELLOW, "Runtime template loading: %s (internal name: %s)",
                             display.c_str(), header.name.c_str());
    templatemanager::Log(COLOR_WHITE, "Loading template %s (internal name: %s)", display.c_str(),
                         header.name.c_str());

    CBaseTemplate* item = ready;
    if (!item)
    {
        item = CreateTemplateAt(id, header.type, header.name.c_str(), header.file.c_str());
        if (!item)
        {
            ConsolePrint(COLOR_RED, "Cannot load template file.");
            return nullptr;
        }
    }
    // A real template whose file could not be read before is read again in place: objects
    // may hold it, so it is never replaced under them.
    item->ReadTemplateSections();
    // Clip loads a file asked for belong to that file alone.
    if (m_sharedData)
        m_sharedData->EndTemplateRead();
    // Resources and effects come after the sections, so the values read from the file are in place
    // by then.
    item->AcquireResources();
    item->PreloadSpecialEffects();
    if (!templatemanager::IsCleanStamp(item->Last_modified))
        templatemanager::Log(
            COLOR_YELLOW,
            "Template [%s] ma jeden z parametrow do dupy. Prosze zapisac ten template jeszcze raz.",
            display.c_str());
    // The slot is asked again rather than trusting item. The loaded flag is not tested, so a
    // template whose file could not be read may still be returned, and the next call tries the
    // file again.
    return dynamic_cast<CBaseTemplate*>(m_slots[static_cast<size_t>(id)].get());
}

// An unknown name gives -1, which GetTemplate answers with null.
CBaseTemplate* CTemplateManager::LoadTemplate(const char* fileName)
{
    return GetTemplate(FindTemplateByFileName(fileName));
}

// Checks against the full row, not the high-water mark. Gives a plug or a real template without
// loading anything.
CItem* CTemplateManager::GetSlot(int32_t id) const
{
    if (id < 0 || id >= kMaxTemplates)
        return nullptr;
    return m_slots[static_cast<size_t>(id)].get();
}

// Ready means a real template sits in the slot, not that its file has been read; callers that need
// the contents also test IsLoaded. A plug gives null.
CBaseTemplate* CTemplateManager::ReadyTemplate(int32_t id) const
{
    CItem* slot = GetSlot(id);
    return slot ? dynamic_cast<CBaseTemplate*>(slot) : nullptr;
}

// Binary search over the display names in the key list, not over paths. It works only while the
// list is sorted by the same CompareNoCase order that InsertKey uses.
int32_t CTemplateManager::FindTemplateByFileName(const char* name) const
{
    if (!name)
        return -1;
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), name,
                                     [](const Key& key, const char* text)
                                     { return templatemanager::CompareNoCase(key.name.c_str(), text) < 0; });
    if (at == m_keys.end() || templatemanager::CompareNoCase(at->name.c_str(), name) != 0)
        return -1;
    return at->id;
}

// Searches the internal names, with case counting, and returns the lowest matching id. Plugs are
// searched too, so nothing has to be loaded.
int32_t CTemplateManager::FindTemplateByName(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        const CItem* slot = m_slots[static_cast<size_t>(id)].get();
        if (slot && templatemanager::HeaderOf(*slot).name == name)
            return id;
    }
    return -1;
}

int32_t CTemplateManager::FindTemplateByFile(const char* fileName) const
{
    if (!fileName)
        return -1;
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        const CItem* slot = m_slots[static_cast<size_t>(id)].get();
        if (slot && templatemanager::HeaderOf(*slot).file == fileName)
            return id;
    }
    return -1;
}

// A negative id matches any name. An empty slot or a null name matches nothing.
bool CTemplateManager::TemplateHasName(int32_t id, const char* displayName) const
{
    if (id < 0)
        return true;
    const CItem* slot = GetSlot(id);
    if (!slot || !displayName)
        return false;
    return templatemanager::CompareNoCase(
               templatemanager::DisplayNameOf(templatemanager::HeaderOf(*slot)).c_str(), displayName) == 0;
}

// True means no real template with a file is left in the slot, which includes a slot that was
// already a plug or empty. A template that is referenced or has no file to read again stays, and
// the result is false.
bool CTemplateManager::UnloadTemplate(int32_t id)
{
    CBaseTemplate* item = ReadyTemplate(id);
    if (!item)
        return true;
    if (item->refCount > 0 || !item->HasFile())
        return false;
    ConsolePrint(COLOR_WHITE, "Unloading template %s", item->Name);
    // The plug is built from the template's fields before the assignment destroys the template.
    // Id, name and file stay the same, so the key list needs no change, but pointers to the
    // template are dead from here on.
    m_slots[static_cast<size_t>(id)] =
        std::make_unique<CTemplatePlug>(item->Type, item->Version, item->Name, item->fileName);
    return true;
}

// Frees the id as well, unlike UnloadTemplate, and does not look at the reference count, so
// callers must not keep a pointer to the template. Real templates without a file stay.
void CTemplateManager::RemoveTemplate(int32_t id)
{
    if (id < 0 || id >= m_highWater || !m_slots[static_cast<size_t>(id)])
        return;
    CItem* slot = m_slots[static_cast<size_t>(id)].get();
    const CBaseTemplate* ready = dynamic_cast<const CBaseTemplate*>(slot);
    if (ready && !ready->HasFile())
        return;
    ConsolePrint(COLOR_WHITE, "Removing template %s", templatemanager::HeaderOf(*slot).name.c_str());
    // The order matters: the name is logged while the slot still exists, and the slot is emptied
    // before the id is released, because the release looks for empty slots at the top.
    RemoveKeysOf(id);
    m_slots[static_cast<size_t>(id)].reset();
    ReleaseTemplateId(id);
}

void CTemplateManager::UnloadAllButTemporary()
{
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        const CBaseTemplate* ready = ReadyTemplate(id);
        if (ready && ready->IsTemporary())
            continue;
        UnloadTemplate(id);
    }
}

// Leaves the slots alone, so data still used by loaded templates is expected to be released after
// those are unloaded.
void CTemplateManager::ReleaseUnusedSharedData()
{
    if (m_sharedData)
        m_sharedData->ReleaseUnused();
}

void CTemplateManager::UnloadUnusedTemplates(const std::vector<CBaseTemplate*>& keep)
{
    // An extra reference makes UnloadTemplate refuse the listed templates. A template listed twice
    // gains two references and loses two below, so the counts end as they began.
    for (CBaseTemplate* item : keep)
        if (item)
            item->AddRef();
    UnloadAllButTemporary();
    for (CBaseTemplate* item : keep)
        if (item)
            item->Release();
}

void CTemplateManager::UnloadTemporaryTemplates()
{
    ConsolePrint(COLOR_GREEN, "Unloading temporary templates");
    // RemoveTemplate may lower the mark during the loop; the condition reads it afresh, and slots
    // do not shift, so no template is passed over.
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        const CBaseTemplate* ready = ReadyTemplate(id);
        if (ready && ready->IsTemporary())
            RemoveTemplate(id);
    }
}

// Without the flag, templates already marked as preloaded are skipped; with it they are preloaded
// again. Plugs are not loaded for this.
void CTemplateManager::PreloadAllSpecialEffects(bool all)
{
    if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
    {
        specialeffects::PreloadEffectResources(globals->Combat_effects);
        specialeffects::PreloadEffectResources(globals->Special_effects);
    }
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        CBaseTemplate* ready = ReadyTemplate(id);
        if (ready && ready->IsLoaded() && (all || !(ready->stateFlags & TEMPLATE_STATE_EFFECTS_PRELOADED)))
            ready->PreloadSpecialEffects();
    }
}

void CTemplateManager::ReloadAllResources()
{
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        CBaseTemplate* ready = ReadyTemplate(id);
        if (ready && ready->IsLoaded())
            ready->ReloadResources(true);
    }
}

// The block has one element for each id below the mark, empty slots included. The returned time
// marks the block's start.
CGameTime CTemplateManager::StartTemplateProgressBlock()
{
    gLoadingProgress.StartBlock(LoadingBlock::FINISH_TEMPLATES, m_highWater);
    return gGlobalTimer.GetUnpausedTime();
}

void CTemplateManager::ReportStatisticsToConsole(bool list)
{
    if (!gConsole)
        return;
    int32_t real = 0;
    int32_t loaded = 0;
    int32_t temporary = 0;
    int32_t referenced = 0;
    if (list)
        ConsolePrint(COLOR_WHITE, "Real templates list:");
    for (int32_t id = 0; id < m_highWater; ++id)
    {
        const CBaseTemplate* ready = ReadyTemplate(id);
        if (!ready)
            continue;
        ++real;
        const bool isLoaded = ready->IsLoaded();
        // Temporary and referenced templates are counted among the loaded ones only, so neither
        // total can exceed the loaded total.
        const bool isTemporary = isLoaded && ready->IsTemporary();
        loaded += isLoaded ? 1 : 0;
        temporary += isTemporary ? 1 : 0;
        referenced += (isLoaded && ready->refCount > 0) ? 1 : 0;
        if (list)
            ConsolePrint((ready->Type & 0x20u) ? COLOR_GREEN : COLOR_WHITE, "Template %s, refCount %d %s",
                         ready->Name, ready->refCount, isTemporary ? "(temp)" : "");
    }
    if (list)
        ConsolePrint(COLOR_WHITE, "--------------------------------");
    ConsolePrint(COLOR_WHITE, "All registered templates: %d", m_highWater);
    ConsolePrint(COLOR_WHITE, "Real templates: %d", real);
    ConsolePrint(COLOR_WHITE, "Loaded templates: %d", loaded);
    ConsolePrint(COLOR_WHITE, "Temporary templates: %d", temporary);
    ConsolePrint(COLOR_WHITE, "Referenced templates: %d", referenced);
}

const char* CTemplateManager::GetEditorTemplatePath() const
{
    return gEngineGlobals.MainFeel ? gEngineGlobals.MainFeel->GetTemplatesDirectory() : "";
}

// Gives the template a free internal name and a free path, then renews its key. Only the fields in
// memory change here; no file is moved or written. The item must already be in a slot, since its
// id is used for the key.
void CTemplateManager::RenameTemplate(CBaseTemplate* item, const char* newBaseName, const char* folder)
{
    if (!item || !newBaseName)
        return;
    std::string base = newBaseName;
    std::replace(base.begin(), base.end(), ' ', '_');
    if (!folder)
        folder = GetEditorTemplatePath();

    std::string name;
    for (int32_t n = 1;; ++n)
    {
        // The search also meets the item's own present name, so renaming "Tank:1" to "Tank" gives
        // "Tank:2". A base of 70 letters with ":1" is cut to 58 letters, which makes 60 in all.
        const std::string suffix = std::string(":").append(std::to_string(n));
        // The whole name fits the 60 characters, so no two numbers can cut to one name.
        name =
            base.substr(0, static_cast<size_t>(kTemplateNameSize - 1) - std::min(suffix.size(), size_t(60))) +
            suffix;
        if (FindTemplateByName(name.c_str()) < 0)
            break;
    }
    std::string file;
    for (int32_t n = 0;; ++n)
    {
        // The first try has no number: "Tank.tmpdata", then "Tank_1.tmpdata", "Tank_2.tmpdata" and
        // so on.
        file = std::string(folder) + "\\" + base +
               (n == 0 ? std::string() : std::string("_").append(std::to_string(n))) + ".tmpdata";
        if (FindTemplateByFile(file.c_str()) < 0)
            break;
    }
    // Equal length is already too long, because the terminator needs a byte. The test comes before
    // the fields are written, so a refused rename leaves the item as it was.
    if (file.size() >= static_cast<size_t>(kTemplateFileNameSize))
    {
        ConsolePrint(COLOR_RED, "Cannot rename template %s: the path %s is too long.", item->Name,
                     file.c_str());
        return;
    }
    std::snprintf(item->Name, sizeof(item->Name), "%s", name.c_str());
    std::snprintf(item->fileName, sizeof(item->fileName), "%s", file.c_str());
    RemoveKeysOf(item->id);
    InsertKey(item->GetTemplateName(), item->id);
}

// Works on real templates only; a plug gives false. The key is renewed after the file move
// succeeds, so a failed move leaves the old name findable.
bool CTemplateManager::MoveTemplate(int32_t id, const char* newPath)
{
    CBaseTemplate* item = ReadyTemplate(id);
    if (!item || !item->MoveTemplateFile(newPath))
        return false;
    RemoveKeysOf(id);
    InsertKey(item->GetTemplateName(), id);
    return true;
}

// Direction 0 writes the loaded, referenced, non-temporary templates; other values read them back
// and unload what the save did not use.
void CTemplateManager::SerializeTemplateUse(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    if (direction == 0)
    {
        std::vector<CBaseTemplate*> used;
        for (int32_t id = 0; id < m_highWater; ++id)
        {
            CBaseTemplate* ready = ReadyTemplate(id);
            if (ready && ready->IsLoaded() && !ready->IsTemporary() && ready->refCount > 0)
                used.push_back(ready);
        }
        // The count is written ahead of the references, so the list has to be complete before the
        // chunk begins.
        int32_t count = static_cast<int32_t>(used.size());
        file.BeginChunkWithValue("TPLS", count);
        gLoadingProgress.StartBlock(LoadingBlock::TEMPLATES, count);
        for (CBaseTemplate* item : used)
        {
            file.SerializeTemplateRef("tpl=", &item);
            gLoadingProgress.NextBlockElement();
        }
        file.EndChunk("TPLS");
        return;
    }

    int32_t count = 0;
    file.BeginChunkWithValue("TPLS", count);
    // A save without this block says nothing about use, so nothing is unloaded.
    if (file.IsChunkMissing())
    {
        file.EndChunk("TPLS");
        return;
    }
    // Each reference takes at least a 9-byte chunk: a larger count is damage.
    const int32_t fits = file.GetLastFoundSize() / 9;
    // A block of 45 bytes allows at most 5 references, whatever count it claims; a negative count
    // is read as none.
    count = count < 0 ? 0 : std::min(count, fits);
    std::vector<CBaseTemplate*> used;
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseTemplate* item = nullptr;
        file.SerializeTemplateRef("tpl=", &item);
        // References that lead to no template are dropped.
        if (item)
            used.push_back(item);
    }
    file.EndChunk("TPLS");
    // Runs after the chunk is closed. Templates outside the list still survive when something else
    // references them.
    UnloadUnusedTemplates(used);
}

// Steps through the loaded templates. The caller starts with position 0 and passes the same
// variable back; it is left one past the template returned, so the next call goes on from there.
// Null ends the walk, and a negative position ends it at once.
CBaseTemplate* CTemplateManager::NextTemplate(int32_t& position) const
{
    for (; position >= 0 && position < m_highWater; ++position)
    {
        CBaseTemplate* ready = ReadyTemplate(position);
        if (ready && ready->IsLoaded())
        {
            ++position;
            return ready;
        }
    }
    return nullptr;
}

int32_t CTemplateManager::CountLoadedTemplates() const
{
    int32_t count = 0;
    int32_t position = 0;
    while (NextTemplate(position))
        ++count;
    return count;
}

// An empty slot gives 0, which is also the type word of a plain group template, so 0 alone does
// not prove the slot empty.
uint32_t CTemplateManager::GetTemplateType(int32_t id) const
{
    const CItem* slot = GetSlot(id);
    return slot ? templatemanager::HeaderOf(*slot).type : 0;
}

bool CTemplateManager::IsTemplateReady(int32_t id) const
{
    return ReadyTemplate(id) != nullptr;
}

// The pointer belongs to the object in the slot and dies when loading or unloading replaces that
// object. An empty slot passes both casts as null and gives null.
const char* CTemplateManager::GetTemplateFileName(int32_t id) const
{
    const CItem* slot = GetSlot(id);
    if (const auto* plug = dynamic_cast<const CTemplatePlug*>(slot))
        return plug->fileName;
    if (const auto* item = dynamic_cast<const CBaseTemplate*>(slot))
        return item->fileName;
    return nullptr;
}

std::string CTemplateManager::GetTemplateName(int32_t id) const
{
    const CItem* slot = GetSlot(id);
    return slot ? templatemanager::HeaderOf(*slot).name : std::string();
}

std::string CTemplateManager::GetTemplateDisplayName(int32_t id) const
{
    const CItem* slot = GetSlot(id);
    return slot ? templatemanager::DisplayNameOf(templatemanager::HeaderOf(*slot)) : std::string();
}

// "templates/Units/Tanks/T1.tmpdata" gives "Units" and "Tanks"; both kinds of slash separate. The
// file name is never added to parts, because no slash follows it. Without a folder named
// "templates" the result is empty.
std::vector<std::string> CTemplateManager::GetTemplateCategories(const char* path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = path ? path : ""; *c; ++c)
    {
        if (*c == '\\' || *c == '/')
        {
            parts.push_back(part);
            part.clear();
        }
        else
        {
            part += *c;
        }
    }
    // The last part is the file itself; categories are the folders after "templates".
    std::vector<std::string> categories;
    bool afterTemplates = false;
    for (const std::string& folder : parts)
    {
        // Tested before the name, so a second folder called "templates" further down counts as a
        // category.
        if (afterTemplates)
            categories.push_back(folder);
        else if (templatemanager::CompareNoCase(folder.c_str(), "templates") == 0)
            afterTemplates = true;
    }
    return categories;
}

int32_t CTemplateManager::GetTemplateCategoryCount(const char* path)
{
    return static_cast<int32_t>(GetTemplateCategories(path).size());
}

// An index out of range gives an empty string. The path is split anew on each call.
std::string CTemplateManager::GetTemplateCategory(const char* path, int32_t index)
{
    const std::vector<std::string> categories = GetTemplateCategories(path);
    return index >= 0 && static_cast<size_t>(index) < categories.size()
               ? categories[static_cast<size_t>(index)]
               : std::string();
}

// Inserts at the lower bound, which keeps the list sorted for the binary search. The first
// template to claim a name keeps it: a second id with an equal name gets a warning and no key, so
// a lookup by that name finds the first.
void CTemplateManager::InsertKey(const std::string& key, int32_t id)
{
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key.c_str(),
                                     [](const Key& entry, const char* text) {
                                         return templatemanager::CompareNoCase(entry.name.c_str(), text) < 0;
                                     });
    if (at != m_keys.end() && templatemanager::CompareNoCase(at->name.c_str(), key.c_str()) == 0)
    {
        if (at->id != id)
            ConsolePrint(COLOR_YELLOW, "Warning: Multiple instances of template %s", at->name.c_str());
        return;
    }
    m_keys.insert(at, Key{key, id});
}

// The list is sorted by name, not by id, so the whole of it is scanned. remove_if keeps the
// remaining keys in their order, and the list stays sorted.
void CTemplateManager::RemoveKeysOf(int32_t id)
{
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(), [id](const Key& key) { return key.id == id; }),
                 m_keys.end());
}
