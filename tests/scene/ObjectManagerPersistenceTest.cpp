// The object manager's savegame section on real files: its chunk layout, the saved
// objects re-created with their ids, their subtrees and the order of the lists, the
// records kept whole, and damaged sections (counts, template names, id string).
#include "SavegameLoadSteps.h"
#include "SceneFolderFixture.h"

#include "files/PropertyDescriptor.h"
#include "scene/ObjectSetManager.h"

#include <cstring>
#include <map>
#include <vector>

namespace objectmanagerpersistencetest
{

// The four bytes are copied as they lie in memory, so the result matches a file written on the
// same machine; -1 becomes four 0xFF bytes.
std::string Int(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A chunk is a four-letter tag, a four-byte size and the payload. The size leaves out the eight
// header bytes, so an id chunk says 4 and takes 12. Nesting is done by passing finished chunks as
// the payload.
std::string Chunk(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int(static_cast<int32_t>(payload.size())) + payload;
}

// The payload field is an offset into the whole byte string, so payload and payload + size can be
// handed back to ListChunks to list the chunks inside.
struct ChunkEntry
{
    std::string tag;
    int32_t size;
    size_t payload;
};

// The chunks side by side in bytes[begin, end).
std::vector<ChunkEntry> ListChunks(const std::string& bytes, size_t begin, size_t end)
{
    std::vector<ChunkEntry> chunks;
    // A header needs eight bytes, so a shorter tail ends the walk without being read.
    while (begin + 8 <= end)
    {
        int32_t size;
        std::memcpy(&size, bytes.data() + begin + 4, 4);
        chunks.push_back({bytes.substr(begin, 4), size, begin + 8});
        // A negative size is listed but ends the walk, because as an unsigned step it would be
        // enormous.
        if (size < 0)
            break;
        begin += 8 + static_cast<size_t>(size);
    }
    return chunks;
}

std::string Tags(const std::vector<ChunkEntry>& chunks)
{
    std::string tags;
    for (const ChunkEntry& chunk : chunks)
        tags += (tags.empty() ? "" : " ") + chunk.tag;
    return tags;
}

// A character template whose plain-mesh form is asked for by "msh:".
class CharacterTemplate : public CBaseTemplate
{
public:
    CharacterTemplate() : CBaseTemplate(52, "skier_int", nullptr) { Type = TYPE_BASE_CHARACTER; }
    CBaseObject* NewObject() override { return Make(); }
    // Both forms build the same object, so the counter is what tells a test that the mesh form was
    // asked for.
    CBaseObject* NewMeshObject() override
    {
        ++meshObjectsMade;
        return Make();
    }
    int32_t meshObjectsMade = 0;

private:
    CBaseObject* Make()
    {
        CBaseObject* object = new CBaseObject();
        // This template names its objects itself, unlike the one below, whose objects reach the
        // manager without a name.
        object->MakeDefaultName(this);
        return object;
    }
};

// A template that leaves naming to the object manager, as the object templates do.
class UnnamingTemplate : public CBaseTemplate
{
public:
    UnnamingTemplate() : CBaseTemplate(53, "gate_int", nullptr) {}
    CBaseObject* NewObject() override { return new CBaseObject(); }
};

// The link is passed as a pointer to member, so one function walks the update and script lists in
// both directions. It stops at 100 names, so links that form a ring end in a failed comparison and
// not in an endless loop.
std::vector<std::string> ListNames(CBaseObject* first, CBaseObject* CBaseObject::*next)
{
    std::vector<std::string> names;
    for (CBaseObject* object = first; object && names.size() < 100; object = object->*next)
        names.push_back(object->Name);
    return names;
}

} // namespace objectmanagerpersistencetest

// Save and Load send the manager's section through a real file with the global chunk saver, and
// the tests may change the bytes in between.
class ObjectManagerPersistenceTest : public SceneFolderFixture
{
protected:
    void TearDown() override
    {
        // The saver is global and a failed assertion can leave a file open, so it is closed and
        // its load state and id limit are reset before the scene goes.
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        SceneFolderFixture::TearDown();
    }

    std::string FilePath() const { return (m_root / "manager.chunks").string(); }

    // The section inside "OBJM", as the savegame writes it; answers the file's bytes.
    std::string Save()
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.BeginChunk("OBJM");
        // The argument 0 writes the section and 1 reads it, inside the same "OBJM" chunk in both
        // directions.
        gObjectManager->SerializeObjectManager(0);
        gChunkSaver.EndChunk("OBJM");
        // The file is closed before it is read back, so the returned bytes are complete.
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return ReadFile(FilePath());
    }

    // Reads the section, then does what the savegame does after it: the stored ids become
    // pointers, and the objects the load made move under their parents. The lists stay as
    // read, so a test sees what the section held before any check.
    void Load()
    {
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(100000);
        gChunkSaver.BeginChunk("OBJM");
        gObjectManager->SerializeObjectManager(1);
        gChunkSaver.EndChunk("OBJM");
        gChunkSaver.Close();
        const std::vector<CBaseObject*> made = FinishObjectSectionLoad(SavegameListCheck::Skip);
        // The objects are appended, so a test that loads several times has to empty this list
        // between loads.
        created.insert(created.end(), made.begin(), made.end());
    }

    // An object that the game made and saves: on no list yet.
    CBaseObject* MakeDynamic(CBaseObject* parent, const char* name, float x)
    {
        // The mark is set on this object alone. Children added with Make are not marked and are
        // still saved, as part of its subtree.
        CBaseObject* object = Make(m_crate, parent, name, x);
        object->MarkSavedInGame();
        return object;
    }

    std::vector<CBaseObject*> created;
};

TEST_F(ObjectManagerPersistenceTest, ASceneWithoutSavedObjectsWritesCountZeroAndKeepsItsHeads)
{
    using namespace objectmanagerpersistencetest;
    CBaseObject* first = Make(m_crate, nullptr, "first", 1.0f);
    CBaseObject* last = Make(m_crate, nullptr, "last", 2.0f);
    gObjectManager->AddToUpdateList(first);
    gObjectManager->AddToUpdateList(last);
    gObjectManager->AddToLuaUpdateList(last);
    // The text has seven characters and is stored with its terminator, hence the eight bytes
    // expected below.
    std::snprintf(gObjectManager->IdString, sizeof(gObjectManager->IdString), "%s", "level-7");
    const std::string bytes = Save();

    const std::vector<ChunkEntry> top = ListChunks(bytes, 0, bytes.size());
    ASSERT_EQ(Tags(top), "OBJM");
    const std::vector<ChunkEntry> section =
        ListChunks(bytes, top[0].payload, top[0].payload + static_cast<size_t>(top[0].size));
    EXPECT_EQ(Tags(section), "IdSt ^Up4 ^Up5 ^LU4 ^LU5 ^Ch4 ^Ch5 Objs ShDt dbl1 OSMe dlgC")
        << "the dialogs' section (none running) comes last";
    // The list heads are stored as ids: the update list has two different ends, the script list
    // has one member that is both ends, and the empty character list is -1 twice. No object is
    // marked as saved, so the count is 0.
    const std::string heads = Chunk("IdSt", std::string("level-7", 8)) + Chunk("^Up4", Int(first->GetID())) +
                              Chunk("^Up5", Int(last->GetID())) + Chunk("^LU4", Int(last->GetID())) +
                              Chunk("^LU5", Int(last->GetID())) + Chunk("^Ch4", Int(-1)) +
                              Chunk("^Ch5", Int(-1)) + Chunk("Objs", Int(0));
    EXPECT_EQ(bytes.substr(top[0].payload, heads.size()), heads);
    // Counting from zero, entry 8 is "ShDt" and entry 9 is "dbl1", so at least ten entries must
    // exist before they are indexed.
    ASSERT_GE(section.size(), 10u);
    const std::vector<ChunkEntry> synch =
        ListChunks(bytes, section[8].payload, section[8].payload + static_cast<size_t>(section[8].size));
    ASSERT_EQ(synch.size(), 8u);
    for (const ChunkEntry& record : synch)
    {
        EXPECT_EQ(record.tag, "sdta");
        EXPECT_EQ(record.size, 16);
    }
    EXPECT_EQ(section[9].size, 32);

    // The heads and the id string are wiped in memory, so the values checked after the load must
    // come from the file.
    gObjectManager->Update_first = nullptr;
    gObjectManager->Update_last = nullptr;
    gObjectManager->LuaUpdate_first = nullptr;
    gObjectManager->IdString[0] = 0;
    Load();
    EXPECT_EQ(gObjectManager->Update_first, first);
    EXPECT_EQ(gObjectManager->Update_last, last);
    EXPECT_EQ(gObjectManager->LuaUpdate_first, last);
    EXPECT_STREQ(gObjectManager->IdString, "level-7");
    EXPECT_TRUE(created.empty());
    // The two objects were not in the section, and the load leaves them in the scene as they were.
    EXPECT_EQ(CountObjects(), 2);
}

// List heads from a savegame that make no sound list: the character list's head naming a
// plain object (reading its links as a character's would read past the object), and an
// update list whose last member is not where its links end. The check after the load builds
// those lists again from the members' bytes, in tree order, and keeps a sound list as it was.
TEST_F(ObjectManagerPersistenceTest, DamagedListHeadsAreBuiltAgainAfterTheLoad)
{
    using namespace objectmanagerpersistencetest;
    CBaseObject* first = Make(m_crate, nullptr, "first", 1.0f);
    CBaseObject* second = Make(m_crate, nullptr, "second", 2.0f);
    CBaseObject* third = Make(m_crate, nullptr, "third", 3.0f);
    // The members join in an order other than tree order, so a list that was built again can be
    // told from one that was kept.
    for (CBaseObject* member : {third, first, second})
        gObjectManager->AddToUpdateList(member);
    for (CBaseObject* member : {second, first})
        gObjectManager->AddToLuaUpdateList(member);
    std::string bytes = Save();
    for (const char* tag : {"^Ch4", "^Ch5", "^Up5"})
    {
        // The size 4 is part of the search, so the tag is found as a chunk header and not as stray
        // bytes.
        const size_t at = bytes.find(std::string(tag, 4) + Int(4));
        ASSERT_NE(at, std::string::npos) << tag;
        // The id starts after the eight header bytes. The update list's end now names the first
        // object, while its links end at the second.
        bytes.replace(at + 8, 4, Int(first->GetID()));
    }
    WriteFile(FilePath(), bytes);

    Load();
    gObjectManager->CheckListsAfterLoad(created);
    // No object here is a character, so the list built again is empty.
    EXPECT_EQ(gObjectManager->Characters_first, nullptr);
    EXPECT_EQ(gObjectManager->Characters_last, nullptr);
    // The order is now that of the tree and no longer third, first, second as added; the walk from
    // the other end must give the exact reverse.
    EXPECT_EQ(ListNames(gObjectManager->Update_first, &CBaseObject::Update_next),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(ListNames(gObjectManager->Update_last, &CBaseObject::Update_prev),
              (std::vector<std::string>{"third", "second", "first"}));
    // This list was sound, so it keeps second before first, which tree order would have turned
    // round.
    EXPECT_EQ(ListNames(gObjectManager->LuaUpdate_first, &CBaseObject::LuaUpdate_next),
              (std::vector<std::string>{"second", "first"}));
    const std::string log = Log();
    EXPECT_EQ(Count(log, "the character list it holds is damaged"), 1u);
    EXPECT_EQ(Count(log, "the update list it holds is damaged"), 1u);
    EXPECT_EQ(Count(log, "the script update list"), 0u);
}

TEST_F(ObjectManagerPersistenceTest, SavedObjectsComeBackWithTheirIdsSubtreesAndListOrder)
{
    using namespace objectmanagerpersistencetest;
    // This object is not marked as saved, so it stays in the scene through the load and takes its
    // saved child back.
    CBaseObject* still = Make(m_crate, nullptr, "still", 0.0f);
    CBaseObject* d1 = MakeDynamic(nullptr, "d1", 1.0f);
    CBaseObject* c1 = Make(m_crate, d1, "c1", 2.0f);
    Make(m_crate, c1, "g1", 3.0f);
    Make(m_crate, d1, "c2", 4.0f);
    CBaseObject* d2 = MakeDynamic(nullptr, "d2", 5.0f);
    CBaseObject* d3 = MakeDynamic(still, "d3", 6.0f);
    for (CBaseObject* member : {d2, d1, d3})
        gObjectManager->AddToUpdateList(member);
    for (CBaseObject* member : {d3, d1})
        gObjectManager->AddToLuaUpdateList(member);
    // The ids are noted by name before the save, because the objects behind the old pointers are
    // replaced by the load.
    std::map<std::string, int32_t> ids;
    for (const char* name : {"d1", "c1", "g1", "c2", "d2", "d3"})
        ids[name] = Find(name)->GetID();
    const std::string bytes = Save();

    // Parent first, each subtree whole, in the order of the walk.
    size_t previous = 0;
    // The first child of the root is the unsaved one, so its child d3 is met first; then comes d1
    // with c1, g1 and c2, and d2 last.
    for (const char* name : {"d3", "d1", "c1", "g1", "c2", "d2"})
    {
        // The four zero bytes belong to the padding of the name field, so the search finds a
        // stored name and not the same letters elsewhere.
        const size_t at = bytes.find(std::string(name) + std::string(4, '\0'));
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, previous) << name;
        previous = at;
    }

    // New objects would get other ids than the saved ones.
    gNextObjectID = 900;
    Load();
    ASSERT_EQ(created.size(), 6u);
    for (const auto& [name, id] : ids)
    {
        CBaseObject* object = Find(name.c_str());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->GetID(), id) << name;
        EXPECT_EQ(gObjectManager->FindObjectByID(id), object) << name;
    }
    EXPECT_EQ(Find("c1")->belongsTo, Find("d1"));
    EXPECT_EQ(Find("g1")->belongsTo, Find("c1"));
    EXPECT_EQ(Find("d3")->belongsTo, still);
    EXPECT_EQ(Find("d1")->objfirst, Find("c1"));
    EXPECT_EQ(Find("d1")->objlast, Find("c2"));
    EXPECT_EQ(Find("d2")->Position.x, 5.0f);
    // The six loaded objects and the one that stayed make seven, so no old copy remains beside its
    // new one.
    EXPECT_EQ(CountObjects(), 7);
    // The links run through objects that were made again, and the order is the one in which they
    // joined, d2, d1, d3, and not tree order.
    EXPECT_EQ(ListNames(gObjectManager->Update_first, &CBaseObject::Update_next),
              (std::vector<std::string>{"d2", "d1", "d3"}));
    EXPECT_EQ(ListNames(gObjectManager->Update_last, &CBaseObject::Update_prev),
              (std::vector<std::string>{"d3", "d1", "d2"}));
    EXPECT_EQ(ListNames(gObjectManager->LuaUpdate_first, &CBaseObject::LuaUpdate_next),
              (std::vector<std::string>{"d3", "d1"}));
}

TEST_F(ObjectManagerPersistenceTest, RecreatedObjectsKeepTheirSavedNamesWithoutClashReports)
{
    using namespace objectmanagerpersistencetest;
    // The template manager takes ownership and answers an index, through which the pointer is
    // fetched.
    const int32_t at = m_templates->AddTemplate(std::make_unique<UnnamingTemplate>(), 53);
    CBaseTemplate* gate = m_templates->GetTemplate(at);
    const std::vector<std::string> names = {"Gate-A", "Gate-B", "Gate-C"};
    for (const std::string& name : names)
    {
        CBaseObject* object = gObjectManager->CreateObjectFromTemplate(gate, nullptr);
        ASSERT_NE(object, nullptr);
        object->Rename(name.c_str());
        object->MarkSavedInGame();
    }
    Save();
    // The length of the log marks where the load's own messages begin, so earlier reports do not
    // count.
    const size_t before = Log().size();

    Load();
    ASSERT_EQ(created.size(), 3u);
    for (const std::string& name : names)
    {
        CBaseObject* object = Find(name.c_str());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->GetTemplate(), gate) << name;
    }
    EXPECT_EQ(Log().substr(before).find("already exists"), std::string::npos) << Log().substr(before);
    // The index serves objects made afterwards as before.
    CBaseObject* later = gObjectManager->CreateObjectFromTemplate(gate, nullptr);
    ASSERT_NE(later, nullptr);
    // The name is taken by a loaded object, so the newcomer must end up with a different one and
    // be found under it. That shows the loaded names are in the index.
    later->Rename("Gate-A");
    EXPECT_STRNE(later->Name, "Gate-A");
    EXPECT_EQ(Find(later->Name), later);
}

TEST_F(ObjectManagerPersistenceTest, ThePlainMeshOfACharacterTemplateIsMadeAsAMesh)
{
    using namespace objectmanagerpersistencetest;
    const int32_t at = m_templates->AddTemplate(std::make_unique<CharacterTemplate>(), 52);
    auto* character = static_cast<CharacterTemplate*>(m_templates->GetTemplate(at));
    // The object is made directly through NewObject, which leaves the mesh counter at 0, so the 1
    // after the load comes from the load.
    CBaseObject* mesh = character->NewObject();
    gObjectManager->rootObject->AddChild(mesh);
    mesh->Rename("statue");
    mesh->MarkSavedInGame();
    const std::string bytes = Save();
    // The name has nine letters and a terminator, ten bytes in all, and is followed by a one-byte
    // mesh mark set to 1.
    EXPECT_NE(bytes.find(Chunk("tpl:", std::string("skier_int", 10)) + Chunk("msh:", std::string(1, '\1'))),
              std::string::npos);
    Load();
    EXPECT_EQ(character->meshObjectsMade, 1);
    ASSERT_NE(Find("statue"), nullptr);
    EXPECT_EQ(Find("statue")->GetTemplate(), character);
}

TEST_F(ObjectManagerPersistenceTest, TheRecordsAndSetsAreKeptWhole)
{
    // The sets fill by force below, but the load adds the members without force, so their template
    // has to allow battle groups or the set would come back empty.
    m_crate->Battle_group_membership_allowed = 1;
    CBaseObject* member = MakeDynamic(nullptr, "member", 0.0f);
    // One member is saved and made again, the other stays in the scene; both must be in the set
    // after the load.
    CBaseObject* fixed = Make(m_crate, nullptr, "fixed", 0.0f);
    gObjectManager->objectSetManager = std::make_unique<CObjectSetManager>();
    CObjectSetManager& sets = *gObjectManager->objectSetManager;
    CObjectSet* gatesSet = sets.CreateSet("gates");
    ASSERT_TRUE(sets.SetSetType(gatesSet, CObjectSetType::Create(CObjectSetType::kBattle)));
    static_cast<CBattleSetType*>(gatesSet->GetType())->status = 5;
    ASSERT_TRUE(sets.AddObjectToSet(gatesSet, member, true));
    ASSERT_TRUE(sets.AddObjectToSet(gatesSet, fixed, true));
    sets.CreateSet("empty");
    for (int32_t i = 0; i < 8; ++i)
    {
        CGameTime time;
        time.SetTicks(1000 * (i + 1));
        // The records get different times and values and alternating flags, so swapped or repeated
        // records show up.
        gObjectManager->SetSynchData(i, time, 0.5f * static_cast<float>(i), i % 2 == 1);
    }
    gObjectManager->dbl1.words[0] = 11;
    gObjectManager->dbl1.words[1] = -22;
    // The tick count needs more than 32 bits, so losing either half on the way would change it.
    gObjectManager->dbl1.time.SetTicks(0x1122334455667788LL);
    gObjectManager->dbl1.zeros[2] = 33;
    gObjectManager->dbl1.last = 44;
    Save();

    // Sets, records and the block are replaced with fresh ones after the save, so what is checked
    // below was read from the file.
    gObjectManager->objectSetManager = std::make_unique<CObjectSetManager>();
    for (ObjectManagerSynchData& record : gObjectManager->synchData)
        record = ObjectManagerSynchData();
    gObjectManager->dbl1 = CObjectManager::SavedBlock();
    Load();

    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(gObjectManager->synchData[i].time.GetTicks(), 1000 * (i + 1)) << i;
        EXPECT_EQ(gObjectManager->synchData[i].value, 0.5f * static_cast<float>(i)) << i;
        EXPECT_EQ(gObjectManager->synchData[i].flag, i % 2) << i;
    }
    EXPECT_EQ(gObjectManager->dbl1.words[0], 11);
    EXPECT_EQ(gObjectManager->dbl1.words[1], -22);
    EXPECT_EQ(gObjectManager->dbl1.time.GetTicks(), 0x1122334455667788LL);
    EXPECT_EQ(gObjectManager->dbl1.zeros[2], 33);
    EXPECT_EQ(gObjectManager->dbl1.last, 44);
    // The members rejoin unforced: the Battle type asks their templates.
    const CObjectSet* gates = gObjectManager->objectSetManager->FindSet("gates");
    ASSERT_NE(gates, nullptr);
    ASSERT_EQ(gates->GetType()->GetTypeId(), CObjectSetType::kBattle);
    EXPECT_EQ(static_cast<const CBattleSetType*>(gates->GetType())->status, 5);
    ASSERT_EQ(gates->GetMemberCount(), 2);
    // Membership is checked from the object's side too, because the object keeps its own list of
    // the sets it is in.
    EXPECT_TRUE(Find("member")->objectSets && Find("member")->objectSets->GetSet(0) == gates);
    EXPECT_TRUE(fixed->objectSets && fixed->objectSets->GetSet(0) == gates);
    // An empty set is written and read back as one.
    EXPECT_NE(gObjectManager->objectSetManager->FindSet("empty"), nullptr);
}

TEST_F(ObjectManagerPersistenceTest, DamagedSectionsLoadWhatIsSoundAndLogTheRest)
{
    using namespace objectmanagerpersistencetest;
    // Builds one saved object by hand. Its block is an integer 0, the name padded with zeros to 60
    // bytes and 60 more zeros, 124 bytes in all; a longer name would make the padding count wrap
    // round.
    const auto element = [](const std::string& templateName, int32_t id, const char* name)
    {
        std::string block1 = Int(0) + std::string(name) + std::string(60 - std::strlen(name), '\0');
        block1 += std::string(60, '\0');
        return Chunk("elem", Chunk("tpl:", templateName + std::string(1, '\0')) +
                                 Chunk("msh:", std::string(1, '\0')) + Chunk("$id$", Int(id)) +
                                 Chunk("blk1", block1));
    };
    const std::string heads = Chunk("^Up4", Int(-1)) + Chunk("^Up5", Int(-1));
    struct Case
    {
        const char* name;
        std::string idString;
        uint32_t count;
        std::string elements;
        std::vector<std::string> loaded;
        const char* logged;
    };
    // The cases break one thing each and name the objects that must still load. A bad element is
    // passed over and the one after it is read; a bad count ends with the elements that are there.
    const Case cases[] = {
        {"count beyond the chunk",
         "ok",
         0xFFFFFFFFu,
         element("crate_int", 40, "only"),
         {"only"},
         "where its chunk has room"},
        {"count beyond the elements",
         "ok",
         3u,
         element("crate_int", 40, "one") + std::string(16, '\0'),
         {"one"},
         "where it stores 1"},
        {"over-long template name",
         "ok",
         2u,
         element(std::string(2000, 't'), 41, "long") + element("crate_int", 42, "after"),
         {"after"},
         "longer than its field"},
        {"unknown template",
         "ok",
         2u,
         element("gone_int", 43, "lost") + element("crate_int", 44, "kept"),
         {"kept"},
         "template gone_int makes no object"},
        {"id string too long", std::string(40, 'i'), 1u, element("crate_int", 45, "fine"), {"fine"}, nullptr},
    };
    for (const Case& c : cases)
    {
        // The loop ends because DeleteObject takes the child off the root, which changes the head
        // read on the next turn.
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        // The cast keeps the bits, so the count 0xFFFFFFFF is written as four 0xFF bytes.
        const std::string objs = Chunk("Objs", Int(static_cast<int32_t>(c.count)) + c.elements);
        WriteFile(FilePath(), Chunk("OBJM", Chunk("IdSt", c.idString + std::string(1, '\0')) + heads + objs));
        // Load appends to this list, so it is emptied to hold the objects of this case alone.
        created.clear();
        Load();
        std::vector<std::string> names;
        for (CBaseObject* object : created)
            names.push_back(object->Name);
        EXPECT_EQ(names, c.loaded) << c.name;
        EXPECT_EQ(CountObjects(), static_cast<int32_t>(c.loaded.size())) << c.name;
        // The id string keeps at most 27 characters: forty letters are cut to 27, while "ok" stays
        // at 2.
        EXPECT_EQ(std::strlen(gObjectManager->IdString), std::min<size_t>(c.idString.size(), 27)) << c.name;
        // The case with the long id string expects no particular message, so its text is null and
        // the log is not searched.
        if (c.logged)
        {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name;
        }
    }
}
