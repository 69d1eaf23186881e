// CObjectManager (gObjectManager): owner of the live scene. It holds the root object and
// through it the object tree, the indexes by id and by case-blind name, the editor layers
// and selection filter, the compiled sectors, the terrain and its world grid, the thirteen
// intrusive object lists, and the services that live and die with a scene.
#pragma once

#include "core/DynArray.h"
#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectIdMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBaseObject;
class CRenderTextureTarget;
class CSceneCharacter;
class ISceneCharactersPart;
class CBoundingBox;
class CFlagObject;
class ISceneWorldPart;
class ISceneEffectsPart;
class CObjectManager;
class CObjectSetManager;
class COcclusionCuller;
class CPathObject;
class CSoundStub;
class CTestBoxObject;

// Told when an object dies (with it) and when the scene is cleared (with none).
class IObjectDeletionListener
{
public:
    virtual ~IObjectDeletionListener() = default;
    virtual void OnAllObjectsDeleted() = 0;
    virtual void OnObjectDeleted(CBaseObject* object) = 0;
};

// One of the eight records scripts fill with SetSynchData and effects read.
struct ObjectManagerSynchData
{
    CGameTime time;
    float value = 0.0f;
    uint8_t flag = 0;
};

class CObjectManager
{
public:
    // Stores itself in gObjectManager; the scene has no root until CreateRootObject.
    CObjectManager();
    // Clears the scene: stops every object, drops the effects, timer calls and sectors,
    // destroys the object tree, then the services; gObjectManager becomes null.
    virtual ~CObjectManager();
    CObjectManager(const CObjectManager&) = delete;
    CObjectManager& operator=(const CObjectManager&) = delete;

    // --- Root ---------------------------------------------------------------------------
    // Makes the scene root (a CScene with id 0) named after the built-in template "Null".
    void CreateRootObject();
    CBaseObject* GetScene() const { return rootObject; }
    // The scene the scene loader holds now.
    const char* GetSceneFileName() const;
    // Selects the whole tree (mode | SELMODE_DOWNTREE on the root).
    void SelectAll(int32_t mode);

    // --- Ids ----------------------------------------------------------------------------
    // The object filed first with the id; null for an id no indexed object has (-1 among
    // them).
    CBaseObject* FindObjectByID(int32_t id) const;
    // Files the object under its id after every entry with a smaller or equal id; nothing
    // for id -1.
    void AddToIdIndex(CBaseObject* object);
    // Drops every entry of this object under its id.
    void RemoveFromIdIndex(CBaseObject* object);
    // Sets gNextObjectID past the largest id of the scene and answers it.
    int32_t NextFreeObjectID();
    // Numbers every object after the root 1, 2, 3 ... depth first, keeping each
    // Optimized_source on the object it named, then builds the free-space map again.
    void RenumberObjectIDs();
    // Whether the address is the root or one of its descendants; false for null.
    bool IsObjectPointerValid(const void* address) const;
    // While on, IsObjectPointerValid answers from a snapshot of the scene's addresses
    // taken when it was turned on: for a savegame writer, during which the scene does not
    // change and every reference written would otherwise walk the scene again.
    void SnapshotObjectPointers(bool on);

    // --- Names --------------------------------------------------------------------------
    // Case-blind; null for a null name or when absent. A stale index is not rebuilt.
    CBaseObject* FindObjectByName(const char* name) const;
    // Renames the object when another holds its name (logged), then files it; nothing
    // for null or while the index is stale.
    void AddToNameIndex(CBaseObject* object);
    void RemoveFromNameIndex(CBaseObject* object);
    // Frees the index and marks it stale.
    void InvalidateNameIndex();
    // Refills a stale index from the tree; every later holder of a name is renamed.
    void RebuildNameIndex();
    bool IsNameIndexStale() const { return m_nameIndexStale != 0; }

    // --- Layers -------------------------------------------------------------------------
    // Appends a layer with flags 0, 0, 1 and answers its index.
    int32_t AddLayer(const char* name);
    // Objects on the layer move to layer 0, those above it down by one.
    void RemoveLayer(int32_t index);
    int32_t GetLayerCount() const { return m_layers.GetCount(); }
    // Null for an empty name or an index outside the table.
    const char* GetLayerName(int32_t index) const;
    // Flags 0 and 1 are stored as given, flag 2 inverted. Outside the table nothing is
    // stored and 0 is answered.
    void SetLayerFlag(int32_t index, int32_t flag, bool value);
    uint8_t GetLayerFlag(int32_t index, int32_t flag) const;
    int32_t currentLayer = 0;

    // --- Selection filter ---------------------------------------------------------------
    void SetSelectionFilter(uint32_t typeMask, bool kindZeroBoxes, bool otherBoxes);
    // Whether the editor may not select the object under the filter; false for null.
    bool IsFilteredOut(const CBaseObject* object) const;

    // --- Queries ------------------------------------------------------------------------
    // The Paths member matching the class expression nearest to the object; the first of
    // equal distances wins.
    CPathObject* GetNearestPath(CBaseObject* object, const char* classExpression);
    // The first character on the PlayerCharacters list; null when there is none.
    CBaseObject* GetFirstPlayerCharacter() const;
    // The first room box of the point's grid cell containing it; each box is asked once.
    CTestBoxObject* FindRoomBoxAtPoint(const CVector3& point, bool flag);
    void SetSynchData(int32_t index, const CGameTime& time, float value, bool flag);
    void SetLuaReturnFlag(bool flag) { luaReturnFlag = flag ? 1 : 0; }
    void AllowRenderCameraPosition(bool value) { renderCameraPosition = value ? 1 : 0; }
    void CoreDumpPhysics() {}
    // The distance of the two objects' world positions; 0 (logged) when one is missing.
    float distance(CBaseObject* a, CBaseObject* b) const;

    // --- World grid and sectors ---------------------------------------------------------
    // Files the object in the grid cells its world box covers.
    void InsertObjectIntoGrid(CBaseObject* object, const CBoundingBox& box);
    // Files the object in the grid and, when sectors exist, in the sectors.
    void UpdateObjectPlacement(CBaseObject* object, const CBoundingBox& box);
    // Takes the object out of the grid cells and the sectors.
    void RemoveObjectFromGrid(CBaseObject* object);
    // Compiles one sector per SectorBoxes member; overlapping boxes leave none (logged).
    // The world part holds them; nothing without one.
    void BuildSectors(bool flag);

    // --- Deletion listeners -------------------------------------------------------------
    // Adds once; answers the index of a present one, the new count otherwise, 0 for null.
    // A listener unregisters itself before it dies.
    int32_t RegisterDeletionListener(IObjectDeletionListener* listener);
    void UnregisterDeletionListener(IObjectDeletionListener* listener);
    // Every listener hears of the object (null: of the whole scene).
    void NotifyDeletionListeners(CBaseObject* object);

    // --- Frame --------------------------------------------------------------------------
    // After a device reset every Update member, in list order, hears of the lost device.
    void NotifyDeviceLost();
    // Render-texture content listener: while the object lives, a redraw of the target's
    // content calls its script handler "OnRenderTextureUpdateContent" with the target's
    // id. A null object removes the listener.
    void SetRenderTextureLUAContentListener(CRenderTextureTarget* target, CBaseObject* object);

    // --- Frame update, scene render, begin and stop game (ObjectManagerFrame.cpp, BeginGame.cpp)
    // One step of the simulation: due timer calls, characters, "GameUpdateCallback" of the
    // LuaUpdate members, effects, a pathfinder slice and the dialogs.
    void GameUpdate(const CGameTime& now);
    // Runs the timer calls whose fire time is strictly earlier than now.
    void RunDueTimerCalls(const CGameTime& now);
    // Builds the frame's Visible list, animates and draws it; nothing while rendering is off.
    void RenderScene(int32_t kind, uint32_t flags);
    // Labels the objects collected by the last RenderScene.
    void DrawDebugLabels();
    // The effects part's draw: every combat effect, then every special effect.
    void RenderEffects();
    // Simulation side of a game start; kind 0 new game, 1 main savegame, 2 level from its
    // scene file, 3 level from its savegame. False, with nothing done, when the manager has
    // no scene root.
    bool sBeginGame(const CGameTime& time, int32_t kind);
    // Client side of a game start and one zero-time update.
    void cBeginGame(const CGameTime& time);
    // Simulation side of a game's end: the terrain's hit marks are cleared and every
    // object's GameStop runs.
    void sStopGame();
    // Client side: a playing cutscene ends and the terrain tiles release their render data.
    void cStopGame();
    // The per-frame sound-occlusion test: up to five 3D sound stubs, resuming at
    // soundOcclusionCursor, are tested against the camera. Returns the stubs tested.
    int32_t UpdateSoundOcclusion();
    // Places the carried-over objects at the destination; part of sBeginGame for kinds 2, 3.
    void TransferObjects(const char* destinationName, bool relative, const CVector3& offset);
    void ReplaceByTransferred(CBaseObject* transferred, CBaseObject* existing,
                              CDynArray<CBaseObject*>& replaced);
    void AutoSave();
    // Deletes every object saved in games and every running effect.
    void RemoveDynamicObjects();
    // Where the labels are written (screen x, y in pixels, text, scale); none draws nothing.
    using DebugLabelWriter = void (*)(float x, float y, const char* text, float scale);
    static void SetDebugLabelWriter(DebugLabelWriter writer);
    // Objects the last RenderScene picked for a label.
    static int32_t GetDebugLabelCount();

    // --- Object creation, duplication and deletion (ObjectCreation.cpp)
    // An object of the template whose file name matches (case-blind), linked under parent
    // (null: the root), given the copy source's values and sets, then started as a whole
    // scene is. Null (logged, and named in the report file) for a missing template, a
    // second object of a Unique template, or a template that makes none; null too when
    // the object's own start handlers deleted it. With inactive a
    // Unique template may be used again and the object itself stays off Update.
    CBaseObject* CreateObject(const char* templateName, CBaseObject* parent, const CVector3& position,
                              const char* classExpression = nullptr, CBaseObject* copyFrom = nullptr,
                              bool inactive = false, bool asMesh = false);
    // A fresh object of the source's template (the template's defaults, not the source's
    // values) under the root, started at position; null (logged) as for CreateObject.
    CBaseObject* DuplicateObject(CBaseObject* source, const CVector3& position, bool inactive = false,
                                 bool asMesh = false);
    // OnDelete of each direct child and of the object, then the subtree and the object are
    // destroyed. Null is ignored.
    void DeleteObject(CBaseObject* object);
    // The start sequence shared by CreateObject and DuplicateObject. An object that one of
    // its handlers deletes gets no further calls, and null is answered for it.
    CBaseObject* InitCreatedObject(CBaseObject* object, const CVector3& position, const char* classExpression,
                                   bool inactive);
    // Creation without the start sequence: the template makes the object, which is linked
    // under parent (null: the root), put at (0, 0, 0) under any other parent and placed in
    // the schematic view. Null when there is no template, the template makes none or a
    // second object of a Unique template is asked for (unless skipUniqueTest).
    CBaseObject* CreateObjectByIndex(int32_t templateIndex, CBaseObject* parent);
    CBaseObject* CreateObjectFromTemplate(class CBaseTemplate* objectTemplate, CBaseObject* parent,
                                          bool skipUniqueTest = false, bool asMesh = false);
    // Index -1 (an unknown name) answers null.
    CBaseObject* CreateObjectByName(const char* templateName, CBaseObject* parent,
                                    bool skipUniqueTest = false, bool asMesh = false);
    // The editor's forms: with select, the selection is cleared before and the new object
    // selected after, each when the editor settings ask for it; the object takes the
    // current layer and binds to its template.
    CBaseObject* CreateEditorObject(int32_t templateIndex, CBaseObject* parent, bool select);
    CBaseObject* CreateEditorObject(const char* templateName, CBaseObject* parent, bool select);
    // Links an existing object as a created one is linked and places it.
    void PlaceObject(CBaseObject* object, CBaseObject* parent);
    // Gives the object the schematic cursor's place, then moves the cursor on (rows of six
    // 60 apart, each row 30 below the one before).
    void PlaceInSchematicView(CBaseObject* object);
    // Whether any object of the scene is bound to the template.
    bool IsTemplateInUse(const class CBaseTemplate* objectTemplate) const;
    // Deletes every editor-only object with its descendants (before a game begins).
    void RemoveEditorObjects();
    // The schematic cursor (x, y) while no scene settings hold it.
    float schematicCursor[2] = {0.0f, 0.0f};

    // --- Persistence --------------------------------------------------------------------
    // Object manager persistence (ObjectManagerPersistence.cpp): the manager's section of
    // a savegame through gChunkSaver ("IdSt", the list heads, "Objs" with the objects
    // saved in game, "ShDt", "dbl1", the object sets): 0 writes, any other value reads.
    // Reading re-creates the saved objects with their stored ids and registers every
    // object for the reference fix-ups.
    virtual void SerializeObjectManager(int32_t direction);
    // After a savegame's references became pointers: the update, script-update and
    // character lists, whose heads and links came from the file, must run through objects of
    // the scene (the tree and `loaded`) that belong to them (characters for the character
    // list, which the characters part checks), each once, from first to last with agreeing
    // back links. A list that does not is logged and built again from the membership bytes
    // of those objects, in tree order.
    void CheckListsAfterLoad(const std::vector<CBaseObject*>& loaded);
    // Any 32-byte block as the whole chunk "dbl1", in gChunkSaver's direction.
    static void SerializeBlock32(uint8_t (&block)[32]);

    // --- Level tools (ObjectManagerLevelTools.cpp)
    // Loads the scene's "lightmaps_texture.pak" from its lightmap folder and gives the
    // lightmapped objects and terrain tiles their textures from it; lightmapPak keeps the
    // bytes the load answered.
    void LoadLightmaps();
    // Each plain mesh (for a kept scene: each mesh loaded into it) and, unless the scene was
    // kept, each terrain tile makes its lightmap texture from the loaded pack; tiles rebuild.
    void CreateLightmapTextures(const class CLightmapsPak& pack);
    int32_t GetAIMapLayerIndexSlow(const CBaseObject* object) const;
    void EnableAIMapLayer(int32_t layer, bool enable);
    uint8_t IsAIMapLayerEnabled(int32_t index) const;
    // Records each class word of the kept templates and of the objects with the owner's
    // label ("T:name" or "O:name").
    using NameUsageSink = void (*)(void* context, const char* word, const char* label);
    void CollectNameUsage(NameUsageSink sink, void* context);
    // object joins every object set of source, or of every member of source's hierarchy.
    void CopyObjectSets(CBaseObject* object, CBaseObject* source, bool wholeHierarchy);

    // --- Lists: seven operations per list ------------------------------------------------
    // AddTo: appends unless already a member. RemoveFrom: unlinks a member, leaving its own
    // links as they were. Clear: removes from the front until empty. FindIn: the member
    // nearest the front with the id. MoveAfter / MoveToFront: re-link a member (refused,
    // logged, unless both are distinct members). The lists of world kinds (TestBoxes,
    // SectorBoxes, OccupiedTestBoxes, Flags, Paths) have theirs in world/WorldObjectLists.h.
    CBaseObject* AddToUpdateList(CBaseObject* member);
    void RemoveFromUpdateList(CBaseObject* member);
    void ClearUpdateList();
    CBaseObject* FindInUpdateList(int32_t id) const;
    uint8_t IsOnUpdateList(const CBaseObject* member) const;
    CBaseObject* MoveUpdateListMemberAfter(CBaseObject* member, CBaseObject* other);
    CBaseObject* MoveUpdateListMemberToFront(CBaseObject* member);

    CBaseObject* AddToLuaUpdateList(CBaseObject* member);
    void RemoveFromLuaUpdateList(CBaseObject* member);
    void ClearLuaUpdateList();
    CBaseObject* FindInLuaUpdateList(int32_t id) const;
    uint8_t IsOnLuaUpdateList(const CBaseObject* member) const;
    CBaseObject* MoveLuaUpdateListMemberAfter(CBaseObject* member, CBaseObject* other);
    CBaseObject* MoveLuaUpdateListMemberToFront(CBaseObject* member);

    CBaseObject* AddToVisibleList(CBaseObject* member);
    void RemoveFromVisibleList(CBaseObject* member);
    void ClearVisibleList();
    CBaseObject* FindInVisibleList(int32_t id) const;
    uint8_t IsOnVisibleList(const CBaseObject* member) const;
    CBaseObject* MoveVisibleListMemberAfter(CBaseObject* member, CBaseObject* other);
    CBaseObject* MoveVisibleListMemberToFront(CBaseObject* member);


    CBaseObject* AddToTemporaryList(CBaseObject* member);
    void RemoveFromTemporaryList(CBaseObject* member);
    void ClearTemporaryList();
    CBaseObject* FindInTemporaryList(int32_t id) const;
    uint8_t IsOnTemporaryList(const CBaseObject* member) const;
    CBaseObject* MoveTemporaryListMemberAfter(CBaseObject* member, CBaseObject* other);
    CBaseObject* MoveTemporaryListMemberToFront(CBaseObject* member);

    CBaseObject* AddToFadedList(CBaseObject* member);
    void RemoveFromFadedList(CBaseObject* member);
    void ClearFadedList();
    CBaseObject* FindInFadedList(int32_t id) const;
    uint8_t IsOnFadedList(const CBaseObject* member) const;
    CBaseObject* MoveFadedListMemberAfter(CBaseObject* member, CBaseObject* other);
    CBaseObject* MoveFadedListMemberToFront(CBaseObject* member);

    CSoundStub* AddToSoundStubsList(CSoundStub* member);
    void RemoveFromSoundStubsList(CSoundStub* member);
    void ClearSoundStubsList();
    CSoundStub* FindInSoundStubsList(int32_t id) const;
    uint8_t IsOnSoundStubsList(const CSoundStub* member) const;
    CSoundStub* MoveSoundStubsListMemberAfter(CSoundStub* member, CSoundStub* other);
    CSoundStub* MoveSoundStubsListMemberToFront(CSoundStub* member);
    // The sound engine's form of the SoundStubs operations: removal always restarts the
    // occlusion round.
    void AddSoundStub(CSoundStub* stub) { AddToSoundStubsList(stub); }
    void RemoveSoundStub(CSoundStub* stub);

    // Leaves Visible, Update, LuaUpdate, Temporary and Faded (what a dying object does).
    void RemoveFromAllLists(CBaseObject* object);

    // --- Data ---------------------------------------------------------------------------
    // The scene's root; every scene object descends from it.
    CBaseObject* rootObject = nullptr;
    // 1 while sBeginGame runs.
    int32_t beginGame = 0;
    int32_t lightmapPak = 0;
    // The scene's terrain map and world grid, free-space map and pathfinder, made by the
    // installed maker; it lives and dies with the manager. Null without a maker: the scene
    // then runs as on an empty terrain. Upper folders reach the concrete parts through
    // world/SceneWorld.h.
    std::unique_ptr<ISceneWorldPart> worldPart;
    // The scene's running combat and special effects, made by the installed maker; it lives
    // and dies with the manager. Null without a maker: the scene then runs with no effects.
    // Upper folders reach the concrete part through effects/SceneEffects.h.
    std::unique_ptr<ISceneEffectsPart> effectsPart;
    // When 0 the scene render draws nothing.
    uint8_t renderingEnabled = 1;
    // Text saved with the manager ("IdSt").
    char IdString[28] = {};
    // Refreshed at every scene render.
    int32_t randomValues[4] = {};
    uint8_t luaReturnFlag = 0;
    std::unique_ptr<CObjectSetManager> objectSetManager;
    std::unique_ptr<COcclusionCuller> occlusionCuller;
    // The scene's characters: their frame update, level switch and savegame check, made by
    // the installed maker; it lives and dies with the manager. Null without a maker: the
    // scene then runs as one without characters. The Characters and PlayerCharacters lists'
    // operations are mesh/SceneCharacters.h's.
    std::unique_ptr<ISceneCharactersPart> charactersPart;
    ObjectManagerSynchData synchData[8];
    // Saved and restored whole as "dbl1"; the manager reads none of it.
    struct SavedBlock
    {
        int32_t words[2] = {};
        CGameTime time;
        int32_t zeros[3] = {};
        int32_t last = -1;
    } dbl1;

    // The list heads, in the lists' order.
    CBaseObject* Update_first = nullptr;
    CBaseObject* Update_last = nullptr;
    CBaseObject* LuaUpdate_first = nullptr;
    CBaseObject* LuaUpdate_last = nullptr;
    CBaseObject* Visible_first = nullptr;
    CBaseObject* Visible_last = nullptr;
    CSceneCharacter* PlayerCharacters_first = nullptr;
    CSceneCharacter* PlayerCharacters_last = nullptr;
    CSceneCharacter* Characters_first = nullptr;
    CSceneCharacter* Characters_last = nullptr;
    CTestBoxObject* TestBoxes_first = nullptr;
    CTestBoxObject* TestBoxes_last = nullptr;
    CTestBoxObject* SectorBoxes_first = nullptr;
    CTestBoxObject* SectorBoxes_last = nullptr;
    CTestBoxObject* OccupiedTestBoxes_first = nullptr;
    CTestBoxObject* OccupiedTestBoxes_last = nullptr;
    CFlagObject* Flags_first = nullptr;
    CFlagObject* Flags_last = nullptr;
    CPathObject* Paths_first = nullptr;
    CPathObject* Paths_last = nullptr;
    CBaseObject* Temporary_first = nullptr;
    CBaseObject* Temporary_last = nullptr;
    CBaseObject* Faded_first = nullptr;
    CBaseObject* Faded_last = nullptr;
    CSoundStub* SoundStubs_first = nullptr;
    CSoundStub* SoundStubs_last = nullptr;
    // Where the next round of sound-occlusion tests starts; null: the first stub.
    CSoundStub* soundOcclusionCursor = nullptr;
    uint8_t renderCameraPosition = 0;
    // Object hits (BaseObjectEffects.cpp): set when an object takes a hit or a wave.
    uint8_t hitThisFrame = 0;

private:
    // The first 16 folded bytes of the name the object was filed under, packed so that
    // comparing keys orders names case-blind; longer names compare on in the object.
    struct NameEntry
    {
        uint64_t key[2];
        CBaseObject* object;
    };
    struct Layer
    {
        std::string name;
        uint8_t flags[3];
    };
    struct PointerSnapshot;

    // Answers the index of the first entry holding the name (case-blind), or -1.
    int32_t FindNameEntry(const char* name) const;
    // The renaming and filing step of AddToNameIndex, for an object without entries.
    void FileUniqueName(CBaseObject* object);
    bool IsLayerIndex(int32_t index) const { return index >= 0 && index < m_layers.GetCount(); }

    CDynArray<Layer*> m_layers{3};
    uint32_t m_filterTypeMask = 0;
    uint8_t m_filterKindZeroBoxes = 0;
    uint8_t m_filterOtherBoxes = 0;
    CObjectIdMap m_idIndex;
    CDynArray<NameEntry> m_nameIndex;
    uint8_t m_nameIndexStale = 0;
    CDynArray<IObjectDeletionListener*> m_listeners;
    std::unique_ptr<PointerSnapshot> m_pointerSnapshot;
    // The root CreateRootObject made; a root set from outside belongs to its maker.
    std::unique_ptr<CBaseObject> m_ownedRoot;
};

// Null while no scene manager exists.
extern CObjectManager* gObjectManager;
