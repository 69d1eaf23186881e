// Collision queries and the pair filters, driven by synthetic contacts: what a query makes of
// objects, bodies and parts, which pairs collide, who hears of a contact, and the proxy list.
#include "CollisionTestFixture.h"

#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "scene/LOSData.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"
#include "world/CollisionQuery.h"
#include "world/FreeSpaceMap.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"

#include <string>
#include <vector>

namespace
{

// Contacts whose normals have these y values (x fills the rest of a unit vector).
struct Normals
{
    // Owns the memory that contacts.records points into, so it must not grow or be copied
    // elsewhere after construction, and the Normals object has to outlive any call that reads its
    // contacts.
    std::vector<CCollisionContact> records;
    CCollisionContacts contacts;

    // Each y must lie in [-1, 1], or the square root has no real value. For y = 0.2 the x is
    // sqrt(0.96), about 0.98. An empty list gives a contact set with a count of 0, for cases where
    // the normals do not matter.
    explicit Normals(const std::vector<float>& ys)
    {
        for (float y : ys)
            records.push_back(CCollisionContact{CVector3(std::sqrt(1.0f - y * y), y, 0.0f), CVector3()});
        // Taken only after the loop, because push_back may move the vector's buffer and leave an
        // earlier pointer dangling.
        contacts.count = static_cast<int32_t>(records.size());
        contacts.records = records.data();
    }
};

// Checks the state of a fresh query, which a contact that means nothing must also leave behind.
// The flags, the ignore list and the touched parts are not looked at, so callers may have filled
// those and still expect the rest to be untouched.
void ExpectUntouched(const CCollisionQuery& query)
{
    EXPECT_TRUE(query.free);
    EXPECT_TRUE(query.noCharacter);
    EXPECT_FALSE(query.touchedFence);
    EXPECT_FALSE(query.wall);
    EXPECT_EQ(query.wallNormal.x, 0.0f);
    EXPECT_EQ(query.wallNormal.y, 0.0f);
    EXPECT_EQ(query.wallNormal.z, 0.0f);
}

// Keeps the two ways a sensor is told of something in separate lists, so a test can tell a
// reported contact from a character taken in. The overrides do nothing beyond recording.
class RecordingSensor : public CCollisionSensor
{
public:
    using CCollisionSensor::CCollisionSensor;
    void OnSensorContact(CCollisionProxy* other) override { contacts.push_back(other); }
    void TakeIn(CBaseObject* entering) override { taken.push_back(entering); }

    std::vector<CCollisionProxy*> contacts;
    std::vector<CBaseObject*> taken;
};

// Both hooks return false, so a pair that reached one does not collide. A true result for a pair
// with this character therefore shows that the hook was passed over.
class RecordingCharacter : public CBaseCharacterObject
{
public:
    bool OnObjectContact(const CCollisionProxy& other, CCollisionContacts& contacts) override
    {
        // The swapped flag is turned into text at the moment of the call, because the caller goes
        // on using the same contacts object and its flag may change later.
        heard.push_back(std::string("object") + (contacts.swapped ? " swapped" : ""));
        lastObject = other.GetObject();
        return false;
    }
    bool OnStaticContact(const CCollisionProxy& other, CCollisionContacts&) override
    {
        heard.push_back("body");
        lastBody = other.GetBody();
        return false;
    }

    std::vector<std::string> heard;
    CBaseObject* lastObject = nullptr;
    CCollisionBody* lastBody = nullptr;
};

} // namespace

// Puts the test's own settings object behind gEngineGlobals.GlobalFeel, so a test can change a
// setting through the member and the filters see it at once.
class CollisionQueryTest : public CollisionTestFixture
{
protected:
    void SetUp() override
    {
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &globals;
    }
    void TearDown() override
    {
        // The global must stop pointing at the member before the fixture is destroyed, otherwise
        // later tests would read settings that no longer exist.
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        CollisionTestFixture::TearDown();
    }

    CGlobalFeel globals;

private:
    CGlobalFeel* m_savedGlobals = nullptr;
};

// The four providers write what they were asked as text and return a shared answer. One string
// comparison then checks the arguments, their order and that each call reached its provider once.
TEST_F(CollisionQueryTest, InstalledProvidersAnswerTheVolumeQueriesAndRemovingThemRestoresTheEmptyWorld)
{
    CBaseObject* self = Object(Template());
    CCollisionQuery query;
    query.AddIgnoredObject(self);
    CFreeSpaceMap map;
    LOSData line;
    line.Type = 1;

    std::vector<std::string> asked;
    // Captured by reference in all four providers, so changing it switches their answers without
    // installing them again.
    bool answer = true;
    gPhysicsWorld.SetCapsuleProvider(
        [&](const CVector3& at, float radius, float height, int32_t mask, int32_t flags, CCollisionQuery& q)
        {
            // Coordinates and sizes are cut to whole numbers to keep the text exact. The " self"
            // ending shows that the caller's query arrived with its ignore list intact.
            asked.push_back("capsule " + std::to_string(int(at.x)) + " " + std::to_string(int(radius)) + " " +
                            std::to_string(int(height)) + " " + std::to_string(mask) + " " +
                            std::to_string(flags) + (q.IsIgnored(self) ? " self" : ""));
            // Written as the opposite of the answer, so the caller can see that the provider
            // worked on its own query and not on a copy.
            q.free = !answer;
            return answer;
        });
    gPhysicsWorld.SetFreeWayProvider(
        [&](const CVector3& from, const CVector3& to, float radius, float height, const CCollisionQuery& q)
        {
            // Logs the flags stored in the query, whereas the capsule provider logs the flags
            // passed as an argument.
            asked.push_back("way " + std::to_string(int(from.y)) + "-" + std::to_string(int(to.y)) + " " +
                            std::to_string(int(radius)) + " " + std::to_string(int(height)) + " " +
                            std::to_string(q.flags));
            return answer;
        });
    gPhysicsWorld.SetPointBlockedProvider(
        [&](const CVector3& point, CBaseObject* ignored, int32_t mask)
        {
            asked.push_back("point " + std::to_string(int(point.z)) + " " + std::to_string(mask) +
                            (ignored == self ? " self" : ""));
            return answer;
        });
    gPhysicsWorld.SetLineBlockedProvider(
        [&](const LOSData& l)
        {
            asked.push_back("line " + std::to_string(l.Type));
            return answer;
        });

    // Both answers are tried, so a world that returned a fixed value would fail in one of the two
    // passes.
    for (bool given : {true, false})
    {
        answer = given;
        // Differs from the 2 passed to TestCapsule below. The free way entry still reads 202,
        // which shows that the capsule test leaves the query's own flags alone.
        query.flags = 202;
        EXPECT_EQ(gPhysicsWorld.TestCapsule(CVector3(1.0f, 2.0f, 3.0f), 5.0f, 18.0f, 74, 2, query), given);
        EXPECT_EQ(query.free, !given) << "the provider fills the query";
        EXPECT_EQ(gPhysicsWorld.TestFreeWay(CVector3(0.0f, 5.0f, 0.0f), CVector3(0.0f, 20.0f, 0.0f), 3.0f,
                                            18.0f, query),
                  given);
        // The map holds no bodies here; its point and line questions are answered by the providers
        // installed in gPhysicsWorld.
        EXPECT_EQ(map.IsPointBlocked(CVector3(0.0f, 0.0f, 7.0f), self, 74), given);
        EXPECT_EQ(map.TestLOSResult(line, CVector3(), CVector3(0.0f, 0.0f, 9.0f)), given);
    }
    // Four entries for each of the two passes, and the same four both times, since the answer has
    // no influence on what is asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"capsule 1 5 18 74 2 self", "way 5-20 3 18 202",
                                               "point 7 74 self", "line 1", "capsule 1 5 18 74 2 self",
                                               "way 5-20 3 18 202", "point 7 74 self", "line 1"}));

    // The providers hold references to this test's locals while gPhysicsWorld is global, so they
    // have to be removed before the test ends or a later query would run on dead variables.
    gPhysicsWorld.SetCapsuleProvider({});
    gPhysicsWorld.SetFreeWayProvider({});
    gPhysicsWorld.SetPointBlockedProvider({});
    gPhysicsWorld.SetLineBlockedProvider({});
    // A provider still installed would now return true, so the false results below can only come
    // from the world without providers.
    answer = true;
    query.Reset();
    EXPECT_FALSE(gPhysicsWorld.TestCapsule(CVector3(1.0f, 2.0f, 3.0f), 5.0f, 18.0f, -1, 0, query));
    EXPECT_FALSE(gPhysicsWorld.TestFreeWay(CVector3(), CVector3(0.0f, 1.0f, 0.0f), 3.0f, 18.0f, query));
    EXPECT_FALSE(map.IsPointBlocked(CVector3(), self, 74));
    EXPECT_FALSE(map.TestLOSResult(line, CVector3(), CVector3(0.0f, 0.0f, 9.0f)));
    EXPECT_EQ(asked.size(), 8u) << "no provider is left to ask";
}

TEST_F(CollisionQueryTest, TheShippedWorldLeavesEveryQueryFree)
{
    CCollisionQuery query;
    ExpectUntouched(query);
    // The query carries its own proxy, through which the pair handlers find their way back to it.
    // It starts outside any cell (-1) and uncollected.
    EXPECT_EQ(query.proxy.GetKind(), PROXY_QUERY);
    EXPECT_EQ(query.proxy.GetQuery(), &query);
    EXPECT_EQ(query.proxy.cell, -1);
    EXPECT_FALSE(query.proxy.IsCollected());

    CBaseObject* self = Object(Template());
    query.AddIgnoredObject(self);
    EXPECT_FALSE(gPhysicsWorld.TestCapsule(CVector3(1.0f, 2.0f, 3.0f), 5.0f, 18.0f, -1, 0, query));
    CFreeSpaceMap map;
    EXPECT_FALSE(map.IsPointBlocked(CVector3(0.0f, 0.0f, 0.0f), self));
    // The ignored object was added before the tests ran, and neither that nor the tests themselves
    // may count as a contact.
    ExpectUntouched(query);

    // The same object twice is listed twice; clearing keeps the options.
    query.AddIgnoredObject(self);
    EXPECT_EQ(query.ignoreList.GetCount(), 2);
    EXPECT_TRUE(query.IsIgnored(self));
    query.flags = QUERY_ANY_WALL;
    query.ClearIgnoreList();
    // One clear removes both entries of the object.
    EXPECT_FALSE(query.IsIgnored(self));
    EXPECT_EQ(query.flags, QUERY_ANY_WALL);
    // Set by hand so that Reset has something to restore. Unlike ClearIgnoreList, Reset also drops
    // the flags.
    query.free = false;
    query.Reset();
    ExpectUntouched(query);
    EXPECT_EQ(query.flags, 0);
}

// Each row changes one template, reports one contact with it to a fresh query and checks what the
// query has noted.
TEST_F(CollisionQueryTest, ObjectContactsFollowTheTemplate)
{
    struct Case
    {
        const char* name;
        std::function<void(CMeshTemplate&)> set;
        // Goes into the query's flags; the 0x values in the row names are these options.
        int32_t options;
        uint8_t mode;
        // A vector: the cases are copied into the table, which an initializer list's array
        // would not outlive.
        std::vector<float> normalYs;
        bool free;
        bool wall;
        // Only a nearly level normal is stored: 0.1 and -0.15 qualify, 0.2, -0.2 and 0.9 do not.
        // Of {0.1, 0.9, -0.15} the last that qualifies stays, so -0.15 is expected. With
        // QUERY_ANY_WALL a normal of 0.9 makes a wall too, but the stored normal remains 0.
        float wallNormalY;
        // A touched fence is noted even when QUERY_IGNORE_FENCES keeps it from blocking, so this
        // can be true together with free.
        bool fence;
    };
    // Most special cases come with a counterpart that differs in one option, mode or normal, which
    // pins the result to that one difference. The last row has a perfectly level normal and still
    // gives no wall, because the template does not ask for one.
    const std::vector<Case> cases = {
        {"immovable blocks", {}, 0, 0, {0.9f}, false, false, 0.0f, false},
        {"movable passes",
         [](CMeshTemplate& t) { t.Collision_Type = 1; },
         0,
         0,
         {},
         true,
         false,
         0.0f,
         false},
        {"los only passes",
         [](CMeshTemplate& t) { t.Collision_with_LOS_only = 1; },
         0,
         0,
         {},
         true,
         false,
         0.0f,
         false},
        {"ladder blocks", [](CMeshTemplate& t) { t.Is_Ladder = 1; }, 0, 0, {}, false, false, 0.0f, false},
        {"ladder with 0x40",
         [](CMeshTemplate& t) { t.Is_Ladder = 1; },
         QUERY_LADDERS_DO_NOT_BLOCK,
         0,
         {},
         true,
         false,
         0.0f,
         false},
        {"fence blocks", [](CMeshTemplate& t) { t.Is_Fence = 1; }, 0, 0, {}, false, false, 0.0f, true},
        {"fence with 0x100",
         [](CMeshTemplate& t) { t.Is_Fence = 1; },
         QUERY_IGNORE_FENCES,
         0,
         {},
         true,
         false,
         0.0f,
         true},
        {"walkable 4 in mode 1",
         [](CMeshTemplate& t) { t.Walkable = 4; },
         0,
         1,
         {},
         true,
         false,
         0.0f,
         false},
        {"walkable 4 in mode 0",
         [](CMeshTemplate& t) { t.Walkable = 4; },
         0,
         0,
         {},
         false,
         false,
         0.0f,
         false},
        {"wall at y 0.2 and -0.2",
         [](CMeshTemplate& t) { t.Is_Wall = 1; },
         0,
         0,
         {0.2f, -0.2f},
         false,
         false,
         0.0f,
         false},
        {"wall: last level normal",
         [](CMeshTemplate& t) { t.Is_Wall = 1; },
         0,
         0,
         {0.1f, 0.9f, -0.15f},
         false,
         true,
         -0.15f,
         false},
        {"wall with 0x800",
         [](CMeshTemplate& t) { t.Is_Wall = 1; },
         QUERY_ANY_WALL,
         0,
         {0.9f},
         false,
         true,
         0.0f,
         false},
        {"not a wall template", {}, 0, 0, {0.0f}, false, false, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new query for each row, since what a contact has noted stays set until a reset.
        CCollisionQuery query;
        query.flags = c.options;
        query.mode = c.mode;
        CCollisionProxy* proxy = ProxyOf(Object(Template(c.set)));
        Normals normals(c.normalYs);
        // The result is true even in the rows where the object passes. Whether it blocks is read
        // from the query's free flag, not from the return value.
        EXPECT_TRUE(query.OnContact(proxy, normals.contacts));
        EXPECT_EQ(query.free, c.free);
        EXPECT_EQ(query.wall, c.wall);
        EXPECT_FLOAT_EQ(query.wallNormal.y, c.wallNormalY);
        EXPECT_EQ(query.touchedFence, c.fence);
        EXPECT_TRUE(query.noCharacter);
    }
}

TEST_F(CollisionQueryTest, IgnoredObjectsAndCharacters)
{
    CCollisionQuery query;
    CBaseObject* ignored = Object(Template());
    query.AddIgnoredObject(ignored);
    Normals none({});
    // Without the ignore entry this plain object would block, as the first row of the template
    // cases shows.
    query.OnContact(ProxyOf(ignored), none.contacts);
    ExpectUntouched(query);

    // The same query can be used again because the ignored contact left no trace. A character
    // clears both flags, whereas a blocking model clears only free.
    query.OnContact(ProxyOf(MakeCharacter(Template())), none.contacts);
    EXPECT_FALSE(query.noCharacter);
    EXPECT_FALSE(query.free);
}

TEST_F(CollisionQueryTest, BodyContactsFollowTheBodyFlags)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t flags;
        int32_t options;
        uint8_t mode;
        bool free;
        bool wall;
    };
    // BODY_WALKABLE_4 lets a query through only in mode 1 or together with BODY_LOS_ONLY; by
    // itself it blocks like a plain body.
    const Case cases[] = {
        {"plain body blocks", BODY_BOX, 0, 0, 0, false, false},
        {"terrain tile blocks", BODY_TERRAIN_TILE, 0, 0, 0, false, false},
        {"terrain tile with 0x80", BODY_TERRAIN_TILE, 0, QUERY_IGNORE_TERRAIN_TILES, 0, true, false},
        {"0x1000 alone blocks", BODY_BOX, BODY_WALKABLE_4, 0, 0, false, false},
        {"0x1000 in mode 1", BODY_BOX, BODY_WALKABLE_4, 0, 1, true, false},
        {"0x1000 with 0x800", BODY_BOX, BODY_WALKABLE_4 | BODY_LOS_ONLY, 0, 0, true, false},
        {"wall by its normal", BODY_BOX, BODY_WALL, 0, 0, false, true},
        {"wall with 0x800", BODY_MESH, BODY_WALL, QUERY_ANY_WALL, 0, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCollisionBody> body = CCollisionBody::Create(c.kind);
        body->flags = c.flags;
        CCollisionQuery query;
        query.flags = c.options;
        query.mode = c.mode;
        // The same level normal is used in all rows, so a row without BODY_WALL shows that the
        // normal alone does not make a wall.
        Normals level({0.05f});
        EXPECT_TRUE(query.OnContact(&body->proxy, level.contacts));
        EXPECT_EQ(query.free, c.free);
        EXPECT_EQ(query.wall, c.wall);
        EXPECT_TRUE(query.noCharacter);
    }
}

// Touching a part is written down but does not block. The number identifies the scene object, and
// the first value reported for that number is the one kept.
TEST_F(CollisionQueryTest, PartsAreNotedOnceBySceneObjectNumber)
{
    CCollisionQuery query;
    CBaseObject* first = Object(Template(), 41);
    CBaseObject* second = Object(Template(), 42);
    // The third entry belongs to object 41 again. It must neither add a third note nor replace the
    // value 7 with 3.
    CCollisionObjectPart parts[] = {{first, 7}, {second, 9}, {first, 3}};
    Normals none({});
    for (CCollisionObjectPart& part : parts)
    {
        CCollisionProxy proxy(PROXY_OBJECT_PART, &part);
        query.OnContact(&proxy, none.contacts);
    }
    ASSERT_EQ(query.touchedParts.GetCount(), 2);
    EXPECT_EQ(query.touchedParts[0].number, 41);
    EXPECT_EQ(query.touchedParts[0].value, 7);
    EXPECT_EQ(query.touchedParts[1].number, 42);
    ExpectUntouched(query);

    // Sensors and other queries mean nothing to a query.
    RecordingSensor sensor;
    // Both contacts are made on the query that already holds the two parts, so anything they
    // changed in the checked state would show in the final check.
    CCollisionProxy sensorProxy(PROXY_SENSOR, &sensor);
    CCollisionQuery other;
    query.OnContact(&sensorProxy, none.contacts);
    query.OnContact(&other.proxy, none.contacts);
    ExpectUntouched(query);
}

// Asks the filter directly and through the dispatcher, with the object as the first of the pair,
// and expects the same verdict from both.
TEST_F(CollisionQueryTest, BodyPairFilter)
{
    struct Case
    {
        const char* name;
        int32_t bodyFlags;
        bool disableStatic;
        uint32_t dollFlags;
        bool collides;
    };
    const Case cases[] = {
        {"plain", 0, false, 0, true},
        {"0x4000 lets no object touch", BODY_NO_OBJECTS, false, 0, false},
        {"template refuses static geometry", 0, true, 0, false},
        {"0x8000 refuses a doll with 0x10", BODY_SPECIAL_SHAPE, false, 0x10, false},
        {"0x8000 takes a doll without 0x10", BODY_SPECIAL_SHAPE, false, 0x20, true},
        {"0x200 untouchable", BODY_UNTOUCHABLE, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBoxCollisionBody body;
        body.flags = c.bodyFlags;
        CBaseObject* object = Object(
            Template([&](CMeshTemplate& t) { t.Disable_collision_with_static_geometry = c.disableStatic; }));
        // Rows with 0 get no doll here, so they also cover an object for which there are no doll
        // flags to read.
        if (c.dollFlags != 0)
        {
            object->physicsDoll = new CPhysicsDoll();
            object->physicsDoll->flags = c.dollFlags;
        }
        CCollisionContacts contacts;
        EXPECT_EQ(CollideBodyPair(ProxyOf(object), &body.proxy, contacts), c.collides);
        EXPECT_EQ(DispatchCollisionPairByFirst(ProxyOf(object), &body.proxy, contacts), c.collides);
        // IsCollidableWith covers only the special shape rule. For BODY_NO_OBJECTS it still
        // returns true although the pair is refused, so it cannot stand in for the whole filter.
        EXPECT_EQ(body.IsCollidableWith(object),
                  (c.bodyFlags & BODY_SPECIAL_SHAPE) == 0 || c.dollFlags != 0x10);
    }
}

TEST_F(CollisionQueryTest, ObjectPairFilter)
{
    struct Case
    {
        const char* name;
        // A function rather than an object, so that the objects are made inside the loop, after
        // the row's setting is in place.
        std::function<CBaseObject*()> a;
        std::function<CBaseObject*()> b;
        int32_t globalDollContact;
        bool collides;
    };
    const auto plain = [this] { return Object(Template()); };
    const auto movable = [this] { return Object(Template([](CMeshTemplate& t) { t.Collision_Type = 1; })); };
    // A ragdoll meets another character only if the global setting and both templates allow it;
    // one row for each refusal shows this. The last row refuses in the setting and in both
    // templates and still collides, because no ragdoll is in use.
    const std::vector<Case> cases = {
        {"two models", plain, plain, 1, true},
        {"los only", plain,
         [this] { return Object(Template([](CMeshTemplate& t) { t.Collision_with_LOS_only = 1; })); }, 1,
         false},
        {"npc only",
         [this] { return Object(Template([](CMeshTemplate& t) { t.Collision_with_NPC_only = 1; })); }, plain,
         1, false},
        {"no static vs immovable",
         [this]
         {
             return Object(Template(
                 [](CMeshTemplate& t)
                 {
                     // This object is itself movable, so the refusal comes from the other one
                     // being immovable. The next row swaps that round: the partner is movable and
                     // the pair collides.
                     t.Disable_collision_with_static_geometry = 1;
                     t.Collision_Type = 1;
                 }));
         },
         plain, 1, false},
        {"no static vs movable",
         [this]
         { return Object(Template([](CMeshTemplate& t) { t.Disable_collision_with_static_geometry = 1; })); },
         movable, 1, true},
        {"dolls 0x20 and 0x10", [this] { return MakeCharacter(CharacterTemplate(true), false, 0x20); },
         [this] { return MakeCharacter(CharacterTemplate(true), false, 0x10); }, 1, false},
        {"ragdolls both allowing", [this] { return MakeCharacter(CharacterTemplate(true), true); },
         [this] { return MakeCharacter(CharacterTemplate(true)); }, 1, true},
        {"ragdoll, one template refuses", [this] { return MakeCharacter(CharacterTemplate(true), true); },
         [this] { return MakeCharacter(CharacterTemplate(false)); }, 1, false},
        {"ragdoll, the setting refuses", [this] { return MakeCharacter(CharacterTemplate(true), true); },
         [this] { return MakeCharacter(CharacterTemplate(true)); }, 0, false},
        {"no ragdoll, template refuses", [this] { return MakeCharacter(CharacterTemplate(false)); },
         [this] { return MakeCharacter(CharacterTemplate(false)); }, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reaches the filter through gEngineGlobals.GlobalFeel, which SetUp pointed at this
        // object.
        globals.Doll_Collides_With_Character = c.globalDollContact;
        CCollisionContacts contacts;
        CBaseObject* a = c.a();
        CBaseObject* b = c.b();
        EXPECT_EQ(CollideObjectPair(ProxyOf(a), ProxyOf(b), contacts), c.collides);
        // The order of the pair must not matter, even where only one side carries the refusing
        // flag.
        EXPECT_EQ(CollideObjectPair(ProxyOf(b), ProxyOf(a), contacts), c.collides);
    }
    // An object always meets itself, even as los-only.
    CBaseObject* self = Object(Template([](CMeshTemplate& t) { t.Collision_with_LOS_only = 1; }));
    CCollisionContacts contacts;
    // Two different objects are refused as soon as one is los-only, so the check for the same
    // object has to win over that rule.
    EXPECT_TRUE(CollideObjectPair(ProxyOf(self), ProxyOf(self), contacts));
}

TEST_F(CollisionQueryTest, DispatchersRouteEachPairToItsHandler)
{
    CCollisionContacts contacts;
    CBaseObject* model = Object(Template());
    CBoxCollisionBody body;
    CBoxCollisionBody otherBody;

    // A body meets only queries and sensors; the query hears of it and the pair collides.
    CCollisionQuery query;
    EXPECT_TRUE(DispatchCollisionPairByFirst(&body.proxy, &query.proxy, contacts));
    EXPECT_FALSE(query.free);
    EXPECT_FALSE(DispatchCollisionPairByFirst(&body.proxy, &otherBody.proxy, contacts));
    // Order matters to the dispatcher: with the object first and the body second the same kind of
    // pair goes to the body filter and can collide.
    EXPECT_FALSE(DispatchCollisionPairByFirst(&body.proxy, ProxyOf(model), contacts));

    // Sensors never collide; types 0 and 1 hear of everything but bodies with 0x400.
    RecordingSensor sensor(0, nullptr);
    CCollisionProxy sensorProxy(PROXY_SENSOR, &sensor);
    // Set only now, after this body has served as a plain one above.
    otherBody.flags = BODY_SENSORS_IGNORE;
    EXPECT_FALSE(DispatchCollisionPairByFirst(&body.proxy, &sensorProxy, contacts));
    EXPECT_FALSE(DispatchCollisionPairByFirst(&otherBody.proxy, &sensorProxy, contacts));
    EXPECT_FALSE(DispatchCollisionPairByFirst(ProxyOf(model), &sensorProxy, contacts));
    EXPECT_FALSE(DispatchCollisionPairByFirst(&sensorProxy, &query.proxy, contacts));
    // Four pairs were sent but three contacts arrive, as the body with BODY_SENSORS_IGNORE is left
    // out. The last came with the sensor as the first of the pair, so sensors are served on either
    // side.
    ASSERT_EQ(sensor.contacts.size(), 3u);
    EXPECT_EQ(sensor.contacts[0], &body.proxy);
    EXPECT_EQ(sensor.contacts[1]->GetObject(), model);

    // A test box's sensor takes in characters (only the player's when it asks) and not models.
    CBaseObject* box = Object(nullptr);
    // Added to the existing type bits so that whatever the object already is stays in place.
    box->typeBits |= TYPE_TEST_BOX;
    RecordingSensor boxSensor(2, box);
    CCollisionProxy boxProxy(PROXY_SENSOR, &boxSensor);
    RecordingCharacter* walker = MakeCharacter<RecordingCharacter>(Template());
    EXPECT_FALSE(CollideSensorPair(&boxProxy, ProxyOf(walker), contacts));
    EXPECT_FALSE(CollideSensorPair(&boxProxy, ProxyOf(model), contacts));
    boxSensor.playerOnly = true;
    // The walker is not the player's character, so it is no longer taken in and the count below
    // stays at 1. This call also has the sensor second and goes through the dispatcher.
    EXPECT_FALSE(DispatchCollisionPairByFirst(ProxyOf(walker), &boxProxy, contacts));
    ASSERT_EQ(boxSensor.taken.size(), 1u);
    EXPECT_EQ(boxSensor.taken[0], walker);
    // This sensor of type 2 gets its characters through TakeIn and is not told of plain contacts.
    EXPECT_TRUE(boxSensor.contacts.empty());

    // A character hears its own contacts unless it is in ragdoll use.
    EXPECT_FALSE(DispatchCollisionPairByFirst(ProxyOf(walker), &body.proxy, contacts));
    EXPECT_EQ(walker->lastBody, &body);
    // The character is second here. It still hears of the contact from its own side, with the
    // other object handed to it and the contacts marked as swapped.
    EXPECT_FALSE(DispatchCollisionPairByFirst(ProxyOf(model), ProxyOf(walker), contacts));
    EXPECT_EQ(walker->lastObject, model);
    EXPECT_TRUE(contacts.swapped);
    ASSERT_EQ(walker->heard.size(), 2u);
    EXPECT_EQ(walker->heard[1], "object swapped");
    walker->physicsDoll = new CPhysicsDoll();
    walker->physicsDoll->ragdollInUse = 1;
    // The same pair as before now collides, because the hook is skipped in ragdoll use and the
    // filter decides. The unchanged count below confirms that nothing was heard.
    EXPECT_TRUE(DispatchCollisionPairByFirst(ProxyOf(walker), &body.proxy, contacts));
    EXPECT_EQ(walker->heard.size(), 2u);

    // The plain filters.
    EXPECT_FALSE(CollideNever(&body.proxy, &query.proxy, contacts));
    EXPECT_TRUE(CollideAlways(&body.proxy, &query.proxy, contacts));
    // A new query is needed, since the first one was already blocked by the body at the top of the
    // test.
    CCollisionQuery second;
    EXPECT_TRUE(CollideQueryPair(&second.proxy, &body.proxy, contacts));
    EXPECT_FALSE(second.free);
    EXPECT_FALSE(CollideQueryOrSensor(&body.proxy, &otherBody.proxy, contacts));
    EXPECT_TRUE(WakeTouchedMeshes(ProxyOf(walker), ProxyOf(model), contacts));
}

TEST_F(CollisionQueryTest, AProxyListListsABodyMetInTwoCellsOnce)
{
    CFreeSpaceMap map;
    auto body = std::make_unique<CTerrainTileCollisionBody>();
    const float tile = gTerrainTileSize;
    // In x the box runs from 0.5 to 1.5 tiles and so crosses the border between cells 0 and 1; in
    // z it stays between 0.5 and 0.6 and keeps to row 0. Cell (2, 0) must therefore remain empty.
    body->SetBox(
        CBoundingBox(CVector3(tile * 0.5f, 0.0f, tile * 0.5f), CVector3(tile * 1.5f, 5.0f, tile * 0.6f)));
    // The map takes over the body and the local pointer is empty afterwards, so the rest of the
    // test works with the returned pointer.
    CCollisionBody* registered = map.AddBody(std::move(body));
    // Its sample points alternate between the two cells, which list it several times.
    EXPECT_GT(map.GetCell(0, 0).GetCount(), 1);
    EXPECT_GT(map.GetCell(1, 0).GetCount(), 1);
    EXPECT_EQ(map.GetCell(2, 0).GetCount(), 0);

    const CBoundingBox around(CVector3(0.0f, 0.0f, 0.0f), CVector3(tile * 3.0f, 10.0f, tile * 3.0f));
    CProxyList list;
    map.CollectProxies(around, list);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list[0], &registered->proxy);
    EXPECT_TRUE(registered->proxy.IsCollected());
    // The proxy is still marked as collected, so a second pass over the same area adds nothing.
    map.CollectProxies(around, list);
    EXPECT_EQ(list.GetCount(), 1);
    // Clearing also takes the marks off the listed proxies. Without that the body would be missing
    // from the next collection.
    list.Clear();
    EXPECT_FALSE(registered->proxy.IsCollected());
    map.CollectProxies(around, list);
    EXPECT_EQ(list.GetCount(), 1);
    // Removes the mark but not the entry, so the following Add succeeds and the list holds the
    // proxy twice. It is the mark, not a search of the list, that keeps duplicates out.
    CProxyList::Unmark(&registered->proxy);
    EXPECT_TRUE(list.Add(&registered->proxy));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(CollisionQueryTest, TheCapsuleTestHandsItsExtraValueToTheProviderWithTheQuery)
{
    std::vector<float> extras;
    gPhysicsWorld.SetCapsuleProvider(
        [&](const CVector3&, float, float, int32_t, int32_t, CCollisionQuery& q)
        {
            // Read inside the provider, because only there can one see what value the query
            // carries during the call.
            extras.push_back(q.capsuleExtra);
            return false;
        });
    CCollisionQuery query;
    // The additional float before the mask selects the form with the extra value. The query is
    // then used again without a reset, so a value left over from this call would show up in the
    // next.
    EXPECT_FALSE(gPhysicsWorld.TestCapsule(CVector3(1.0f, 2.0f, 3.0f), 5.0f, 18.0f, 0.22f, 26, 0, query));
    // The form without the value asks with 0, whatever the query carried before.
    EXPECT_FALSE(gPhysicsWorld.TestCapsule(CVector3(1.0f, 2.0f, 3.0f), 5.0f, 18.0f, 26, 0, query));
    EXPECT_EQ(extras, (std::vector<float>{0.22f, 0.0f}));
    // The provider refers to the local list of this test and must not stay installed beyond it.
    gPhysicsWorld.SetCapsuleProvider({});
}
