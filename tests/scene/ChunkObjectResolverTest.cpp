// The scene's chunk-file resolver: object references, handles, typed values and pairs
// written by the ids of the scene's objects and read back as fix-ups that the loaded
// objects resolve.
#include <gtest/gtest.h>

#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/files/ChunkSaverFixture.h"

#include <map>
#include <memory>
#include <string>

namespace chunkobjectresolvertest
{

// Appends a child at the tail of the parent's list, through the same fields the scene tree uses.
// The child must be new to the tree: its own next is left as it is, so a child still linked
// elsewhere would drag its old siblings into this list.
void AddChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    // An empty parent has no tail, so the child becomes the first entry too. The tail moves only
    // after this branch, because the branch still needs the old one.
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}

// What the savegame does at its end: each queued id becomes the loaded object with that
// id, or none.
void ResolveFixups(ChunkSaver& saver)
{
    // Only objects the load has announced can be found here. If two of them carried the same id,
    // the later one in the list would win.
    std::map<int32_t, CBaseObject*> byId;
    for (const ChunkLoadedObject& loaded : saver.GetLoadedObjects())
        byId[loaded.object->GetID()] = loaded.object;
    for (const ChunkFixup& fixup : saver.GetFixups())
    {
        const auto found = byId.find(fixup.id);
        // The id -1 means no object and is tested first. An id that no loaded object carries ends
        // the same way, as null, so a stale reference never keeps an old pointer.
        CBaseObject* object = (fixup.id == -1 || found == byId.end()) ? nullptr : found->second;
        switch (fixup.kind)
        {
        // Plain references, the entries of an id array and the object half of a pair can share
        // this case: for each of them the destination is the address of an object pointer.
        case FIXUP_OBJECT_POINTER:
        case FIXUP_OBJECT_VALUE_PAIR:
            *static_cast<CBaseObject**>(fixup.destination) = object;
            break;
        case FIXUP_OBJECT_HANDLE:
        {
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            // A handle sits in the link list of the object it points to. It leaves that list
            // before it joins the new one; the first test checks this with a handle that starts on
            // m_root and must leave its linkTail null.
            handle->Detach();
            handle->Attach(object);
            break;
        }
        case FIXUP_TYPED_VALUE:
        {
            auto* value = static_cast<CTypedValue*>(fixup.destination);
            // The value takes its kind from the object it is given: a camera ends as KIND_CAMERA.
            // With no object it must become unset, or it would keep a kind without a target.
            if (object)
                value->SetObject(object, 0);
            else
                value->SetUnset();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace chunkobjectresolvertest

// Puts a small scene tree behind the object resolver. The root (id 0) holds the camera (3) and
// m_other (7), and m_other holds m_limit (100), so that saving has to find an object below the
// first level as well.
class ChunkSaverSceneTest : public ChunkSaverTest
{
protected:
    void SetUp() override
    {
        ChunkSaverTest::SetUp();
        // The resolver is static in ChunkSaver and outlives the test, so the present one is kept
        // before the install replaces it and TearDown puts it back.
        m_savedResolver = ChunkSaver::GetObjectResolver();
        InstallChunkObjectResolver();
        m_savedManager = gObjectManager;
        gObjectManager = &m_manager;
        m_manager.rootObject = &m_root;
        m_root.id = 0;
        m_camera.id = 3;
        m_camera.typeBits = TYPE_CAMERA;
        m_other.id = 7;
        m_limit.id = 100;
        chunkobjectresolvertest::AddChild(m_root, m_camera);
        chunkobjectresolvertest::AddChild(m_root, m_other);
        chunkobjectresolvertest::AddChild(m_other, m_limit);
    }

    void TearDown() override
    {
        // The objects are the fixture's and die before the manager: it must not walk them.
        m_manager.rootObject = nullptr;
        gObjectManager = m_savedManager;
        ChunkSaver::SetObjectResolver(m_savedResolver);
        ChunkSaverTest::TearDown();
    }

    CObjectManager m_manager;
    CObjectManager* m_savedManager = nullptr;
    const IChunkObjectResolver* m_savedResolver = nullptr;
    CBaseObject m_root;
    CBaseObject m_camera;
    CBaseObject m_other;
    CBaseObject m_limit;
};

TEST_F(ChunkSaverSceneTest, TheFourFixupKindsRoundTrip)
{
    CBaseObject notInScene;
    // The id 5 lies below the limit of 100, so it is the absence from the tree alone that turns
    // this reference into -1.
    notInScene.id = 5;
    Save(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            CBaseObject* ref = &m_camera;
            CBaseObject* invalid = &notInScene;
            CObjectHandle handle;
            handle.Attach(&m_other);
            CTypedValue typed;
            typed.SetObject(&m_camera, 2);
            CTypedValue number;
            number.SetNumber(-12);
            CTypedValue unset;
            ChunkObjectValuePair pair{&m_other, 42};
            int32_t ids[3] = {3, 7, -1};
            saver.SerializeObjectRef("REF ", &ref);
            saver.SerializeObjectRef("INVL", &invalid);
            saver.SerializeObjectHandle("HNDL", handle);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeTypedValue("NUMB", number);
            saver.SerializeTypedValue("UNST", unset);
            saver.SerializeObjectValuePair("PAIR", pair);
            // Writes the three ids as raw bytes, 12 in all. The load reads the same chunk as an id
            // array and must work out the 3 entries from that size.
            saver.Process(ChunkSaver::OP_WHOLE, "IDS ", sizeof(ids), ids);
        });
    using chunksavertest::Chunk;
    using chunksavertest::Int;
    const std::string bytes = Read();
    EXPECT_NE(bytes.find(Chunk("INVL", Int(-1))), std::string::npos) << "an object outside the scene is none";
    // The camera is written as kind word 5 followed by its id 3.
    EXPECT_NE(bytes.find(Chunk("TYPE", Int(5) + Int(3))), std::string::npos);
    EXPECT_NE(bytes.find(Chunk("UNST", Int(8))), std::string::npos);

    // The objects as a load re-creates them, with their stored ids.
    CBaseObject camera;
    camera.id = 3;
    camera.typeBits = TYPE_CAMERA;
    CBaseObject other;
    other.id = 7;
    Load(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            // This list is what ResolveFixups searches by id. The objects are new ones, so a
            // result equal to &camera proves a lookup by id and not a pointer carried over from
            // the save.
            saver.AddLoadedObject(&camera, true);
            saver.AddLoadedObject(&other, false);
            CBaseObject* ref = nullptr;
            // The targets start with a wrong value on purpose: m_root here and in the handle, a
            // number in the unset value. Each must be overwritten, not merely left alone.
            CBaseObject* invalid = &m_root;
            CObjectHandle handle;
            handle.Attach(&m_root);
            CTypedValue typed;
            CTypedValue number;
            CTypedValue unset;
            unset.SetNumber(1);
            ChunkObjectValuePair pair{nullptr, 0};
            CDynArray<CBaseObject*> ids;
            saver.SerializeObjectRef("REF ", &ref);
            saver.SerializeObjectRef("INVL", &invalid);
            saver.SerializeObjectHandle("HNDL", handle);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeTypedValue("NUMB", number);
            saver.SerializeTypedValue("UNST", unset);
            saver.SerializeObjectValuePair("PAIR", pair);
            saver.Process(ChunkSaver::OP_WHOLE, "IDS ", 0, nullptr, &ids, ChunkSaver::KIND_ID_ARRAY);

            // Numbers and unset values are complete once read. Only values that name an object
            // wait for a fix-up.
            EXPECT_EQ(number.kind, CTypedValue::KIND_NUMBER);
            EXPECT_EQ(number.number, -12);
            EXPECT_EQ(unset.kind, CTypedValue::KIND_UNSET);
            EXPECT_EQ(pair.value, 42) << "the value is stored at once";
            // REF, INVL, HNDL, TYPE and PAIR queue one each and the id array three, which makes 8.
            // A reference stored as -1 still queues one; NUMB and UNST queue none.
            EXPECT_EQ(saver.GetFixups().GetCount(), 8);
            // Grown one at a time to count + max(count / 2, 2) + 1: 3, 6, then 10.
            EXPECT_EQ(saver.GetFixups().GetCapacity(), 10);

            // The fix-ups hold addresses of the locals above and of the elements of ids, so they
            // must be resolved before this lambda returns and before ids grows again.
            chunkobjectresolvertest::ResolveFixups(saver);
            EXPECT_EQ(ref, &camera);
            EXPECT_EQ(invalid, nullptr);
            EXPECT_EQ(handle.GetTarget(), &other);
            EXPECT_EQ(other.linkTail, &handle);
            EXPECT_EQ(m_root.linkTail, nullptr) << "the handle left its old object";
            EXPECT_EQ(typed.kind, CTypedValue::KIND_CAMERA);
            EXPECT_EQ(typed.object, &camera);
            EXPECT_EQ(pair.object, &other);
            ASSERT_EQ(ids.GetCount(), 3);
            EXPECT_EQ(ids[0], &camera);
            EXPECT_EQ(ids[1], &other);
            EXPECT_EQ(ids[2], nullptr);
            // The object `other` outlives this lambda and the handle does not, so the handle
            // leaves the link list of `other` first.
            handle.Detach();
        });
}

TEST_F(ChunkSaverSceneTest, AnIdEqualToTheLimitReadsAsNone)
{
    Save(
        [&](ChunkSaver& saver)
        {
            // A limit of 1000 lets id 100 be stored as it is. The later load uses a limit of 100,
            // so the rejection there is made by the reader.
            saver.SetIdLimit(1000);
            CBaseObject* below = &m_other;
            CBaseObject* atLimit = &m_limit;
            saver.SerializeObjectRef("BELO", &below);
            saver.SerializeObjectRef("ATLI", &atLimit);
            CTypedValue typed;
            typed.SetObject(&m_limit, 0);
            saver.SerializeTypedValue("TYPE", typed);
            ChunkObjectValuePair pair{&m_limit, 9};
            saver.SerializeObjectValuePair("PAIR", pair);
            // Written with a limit the object reaches: kind word 8, pair id -1.
            saver.SetIdLimit(100);
            saver.SerializeTypedValue("TYP2", typed);
            saver.SerializeObjectValuePair("PAI2", pair);
        });
    using chunksavertest::Chunk;
    using chunksavertest::Int;
    // The typed value drops to the unset kind 8, but its id word still holds 100. The pair
    // differs: its id becomes -1 and its value 9 stays.
    EXPECT_NE(Read().find(Chunk("TYP2", Int(8) + Int(100))), std::string::npos);
    EXPECT_NE(Read().find(Chunk("PAI2", Int(-1) + Int(9))), std::string::npos);

    Load(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            CBaseObject* below = nullptr;
            CBaseObject* atLimit = &m_root;
            CTypedValue typed;
            typed.SetNumber(4);
            ChunkObjectValuePair pair{nullptr, 0};
            saver.SerializeObjectRef("BELO", &below);
            saver.SerializeObjectRef("ATLI", &atLimit);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeObjectValuePair("PAIR", pair);
            // BELO, ATLI and PAIR queue a fix-up each. TYPE queues none, since its id 100 is not
            // below the limit and the value is unset during the read.
            ASSERT_EQ(saver.GetFixups().GetCount(), 3);
            EXPECT_EQ(saver.GetFixups()[0].id, 7);
            EXPECT_EQ(saver.GetFixups()[1].id, -1);
            EXPECT_EQ(saver.GetFixups()[2].id, -1);
            EXPECT_EQ(typed.kind, CTypedValue::KIND_UNSET) << "an id at the limit unsets at once";
        });
}

TEST_F(ChunkSaverTest, TemplateReferences)
{
    // This test runs on the plain fixture, which does not install the scene resolver, so it keeps
    // and restores the static pointer itself.
    const IChunkObjectResolver* installed = ChunkSaver::GetObjectResolver();
    InstallChunkObjectResolver();
    CTemplateManager manager;
    CTemplateManager* saved = gTemplateManager;
    gTemplateManager = &manager;
    const int32_t id =
        manager.AddTemplate(std::make_unique<CBaseTemplate>(8, "ski_01", "templates\\skis\\Ski.tmpdata"), -1);
    manager.AddTemplate(std::make_unique<CBaseTemplate>(8, "gone", "templates\\skis\\Gone.tmpdata"), -1);
    CBaseTemplate* ski = manager.GetTemplate(id);
    CBaseTemplate* gone = manager.GetTemplate(1);
    Save(
        [&](ChunkSaver& saver)
        {
            CBaseTemplate* none = nullptr;
            saver.SerializeTemplateRef("TPL1", &ski)
                .SerializeTemplateRef("TPL0", &none)
                .SerializeTemplateRef("TPL2", &gone);
        });
    // A null reference is written as an empty string: the payload is the terminating zero byte
    // alone.
    EXPECT_NE(Read().find(chunksavertest::Chunk("TPL0", std::string(1, '\0'))), std::string::npos);

    CTemplateManager later;
    // The same template under another id (4 instead of the one given out above) and with other
    // letter case in its path. Finding it shows that the path is the key and that case does not
    // count.
    later.AddTemplate(std::make_unique<CBaseTemplate>(8, "ski_01", "Templates\\SKIS\\ski.tmpdata"), 4);
    gTemplateManager = &later;
    ConsoleLogCapture capture;
    Load(
        [&](ChunkSaver& saver)
        {
            CBaseTemplate* first = nullptr;
            CBaseTemplate* none = ski;
            CBaseTemplate* missing = ski;
            CBaseTemplate* absent = ski;
            saver.SerializeTemplateRef("TPL1", &first).SerializeTemplateRef("TPL0", &none);
            // TPL2 was saved, but its template is not in this manager: the reference becomes null
            // and the path is logged. TPLX was never saved, so its reference is not touched.
            saver.SerializeTemplateRef("TPL2", &missing).SerializeTemplateRef("TPLX", &absent);
            EXPECT_EQ(first, later.GetTemplate(4));
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(missing, nullptr);
            EXPECT_EQ(absent, ski) << "a missing chunk leaves the reference";
        });
    // Both managers are locals, so the global pointer goes back before they are destroyed.
    gTemplateManager = saved;
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Error - ChunkSaver cannot find template: templates\\skis\\Gone.tmpdata"),
              std::string::npos)
        << log;
    ChunkSaver::SetObjectResolver(installed);
}
