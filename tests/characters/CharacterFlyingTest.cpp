// A character's flying block (who flies, the animation parameters' floor, its chunks round
// trip through a chunk file, damaged chunks) and the hand-over of the desired velocity to
// the physics body: the impulse, stop, fall and carrier bookkeeping a landing reads.
#include "ScriptedCharacterFixture.h"

#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace characterflyingtest
{
// A physics body whose contact query and velocity the test sets, and which notes what it
// is told, in order.
class FlyingBody : public CPhysicsDoll
{
public:
    // The two queries answer from the fields below, so a test decides what the character learns
    // about its body without a physics world running.
    bool IsTouchingGround() const override { return touching; }
    CVector3 GetVelocity() const override { return velocity; }
    // The overrides that take orders append to one string, each entry ending in a space. Comparing
    // that string checks the calls, their arguments and their order at once, for example
    // "dynamic(1) velocity(3,0,4) ".
    void ApplyImpulse(const CVector3& impulse) override { told += "impulse(" + Text(impulse) + ") "; }
    void Enable(int32_t on) override { told += "dynamic(" + std::to_string(on) + ") "; }
    void SetVelocity(float x, float y, float z) override
    {
        told += "velocity(" + Text(CVector3(x, y, z)) + ") ";
    }
    void SetPosition(float x, float y, float z) override
    {
        told += "position(" + Text(CVector3(x, y, z)) + ") ";
    }

    // %g drops trailing zeros and rounds to six significant digits, so 3.0 prints as 3 and a
    // computed 1.6 as 1.6, which keeps the expected strings short and free of rounding noise.
    static std::string Text(const CVector3& v)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "%g,%g,%g", double(v.x), double(v.y), double(v.z));
        return text;
    }

    bool touching = false;
    CVector3 velocity{0.0f, 0.0f, 0.0f};
    std::string told;
};

// The chunks of a file in order, tag and payload.
struct FlyingChunk
{
    std::string tag;
    std::vector<uint8_t> payload;
};

// Walks the bytes as a 4-byte tag, a 4-byte size and the payload. A flag chunk takes 8 + 1 bytes,
// so the next tag starts at 9. The walk stops at a chunk that runs past the end and returns those
// before it; fewer than 8 bytes left over are ignored.
std::vector<FlyingChunk> FlyingChunksOf(const std::vector<uint8_t>& bytes)
{
    std::vector<FlyingChunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        FlyingChunk chunk;
        chunk.tag.assign(reinterpret_cast<const char*>(&bytes[at]), 4);
        int32_t size = 0;
        // Copied rather than read through a pointer, since chunks are not aligned: after a 9-byte
        // flag chunk the next size lies at offset 13.
        std::memcpy(&size, &bytes[at + 4], 4);
        at += 8;
        // The sign is tested before the cast. With at = 8 and size = -1 the unsigned sum would
        // wrap to 7 and pass the range test.
        if (size < 0 || at + size_t(size) > bytes.size())
            break;
        chunk.payload.assign(bytes.begin() + long(at), bytes.begin() + long(at + size_t(size)));
        at += size_t(size);
        chunks.push_back(chunk);
    }
    return chunks;
}
} // namespace characterflyingtest

using characterflyingtest::FlyingBody;
using characterflyingtest::FlyingChunk;
using characterflyingtest::FlyingChunksOf;

class CharacterFlyingTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        m_template = AddCharacterTemplate(310, "flyer_int", true);
        // The fall cases count on a character 20 units high, so its centre lies 10 above its
        // position.
        m_template->Y_tiles = 4.0f;
        m_character = MakeCharacter(m_template);
        m_character->Rename("flyer");
    }

    // The flying chunks written by the character into a chunk file of the temporary folder,
    // read back as bytes.
    std::vector<uint8_t> WriteFlying(CBaseCharacterObject* character)
    {
        const std::string path = (m_root / "flying.chunks").string();
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr));
        // The same call writes or reads, depending on the mode gChunkSaver was opened in;
        // ReadFlying uses it for the other direction.
        character->SerializeFlyingParams();
        // The file has to be closed before it is read back, or bytes still buffered would be
        // missing.
        EXPECT_TRUE(gChunkSaver.Close());
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    // Puts the given bytes through a real file, so a test can hand in damaged chunks as easily as
    // written ones. It returns void because ASSERT_TRUE needs that; a failed open ends just this
    // helper, and the calling test goes on.
    void ReadFlying(CBaseCharacterObject* character, const std::vector<uint8_t>& bytes)
    {
        // The scope closes the stream, and so flushes it, before the chunk saver opens the same
        // path.
        const std::string path = (m_root / "flying-in.chunks").string();
        {
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
        character->SerializeFlyingParams();
        EXPECT_TRUE(gChunkSaver.Close());
    }

    // Replaces the character's body with a recording one. The previous body is deleted, so a
    // pointer from an earlier call is dead after the next; deleting null is harmless when the
    // character has none.
    FlyingBody* GiveBody(CBaseCharacterObject* character)
    {
        auto* body = new FlyingBody();
        delete character->physicsDoll;
        character->physicsDoll = body;
        return body;
    }

    // Sets the position with no rotation: the translation sits in the fourth row of the matrix.
    void PlaceAt(CBaseCharacterObject* character, const CVector3& position)
    {
        character->renderMatrix = Matrix::IDENTITY;
        character->renderMatrix.m[3][0] = position.x;
        character->renderMatrix.m[3][1] = position.y;
        character->renderMatrix.m[3][2] = position.z;
    }

    // Both pointers are borrowed: the template manager holds the template and the scene root owns
    // the character.
    CBaseCharacterTemplate* m_template = nullptr;
    CBaseCharacterObject* m_character = nullptr;
};

// The least value is 0.01 and each parameter is raised on its own: 0.009 with 20 becomes 0.01 with
// 20. NaN must end at 0.01 too, although it compares false with every number, so a plain "less
// than 0.01" test would let it through.
TEST_F(CharacterFlyingTest, AnimationParametersAreRaisedToTheLeastValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float first, second;
        float storedFirst, storedSecond;
    };
    const Case cases[] = {
        {0.0f, -5.0f, 0.01f, 0.01f},
        {0.01f, 0.5f, 0.01f, 0.5f},
        {0.009f, 20.0f, 0.01f, 20.0f},
        {nan, -nan, 0.01f, 0.01f},
    };
    for (const Case& c : cases)
    {
        // Dropping the block first makes each round start without one, so the call below has to
        // create it.
        m_character->DisableFlying();
        m_character->SetFlyingAnimParams(c.first, c.second);
        ASSERT_NE(m_character->FlyingParams, nullptr) << "the block is made on first need";
        EXPECT_EQ(m_character->FlyingParams->AnimFirst, c.storedFirst) << c.first;
        EXPECT_EQ(m_character->FlyingParams->AnimSecond, c.storedSecond) << c.second;
        EXPECT_FALSE(m_character->IsFlying()) << "animation parameters alone do not fly";
    }
}

// Either first parameter is enough, and the limit lies a little above zero: 1e-6 does not fly,
// 2e-6 does. A negative horizontal value does not stop a positive vertical one.
TEST_F(CharacterFlyingTest, ACharacterFliesWhileAFirstFlightParameterIsAboveZero)
{
    struct Case
    {
        float horizontal;
        float vertical;
        bool flies;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false}, {1e-6f, 0.0f, false}, {0.0f, 1e-6f, false}, {2e-6f, 0.0f, true},
        {0.0f, 2e-6f, true}, {-3.0f, 0.0f, false}, {-3.0f, 4.0f, true},
    };
    EXPECT_FALSE(m_character->IsFlying()) << "no block";
    for (const Case& c : cases)
    {
        // The other three parameters are 7 in each case, so a check that looked at them would
        // report flight in the all-zero case as well.
        m_character->SetHoriFlyingParams(c.horizontal, 7.0f, 7.0f, 7.0f);
        m_character->SetVertFlyingParams(c.vertical, 7.0f, 7.0f, 7.0f);
        EXPECT_EQ(m_character->IsFlying(), c.flies) << c.horizontal << " " << c.vertical;
        EXPECT_EQ(m_character->FlyingParams->Horizontal[1], 7.0f) << "only the first parameters decide";
    }
    m_character->DisableFlying();
    EXPECT_FALSE(m_character->IsFlying());
    EXPECT_EQ(m_character->FlyingParams, nullptr);
}

TEST_F(CharacterFlyingTest, TheBlockRoundTripsByteForByte)
{
    // The values differ from one another, so a swapped or shifted field shows up in the offsets
    // checked below.
    m_character->SetHoriFlyingParams(1.5f, -2.0f, 3.25f, 4.0f);
    m_character->SetVertFlyingParams(5.0f, 6.5f, -7.0f, 8.0f);
    m_character->SetFlyingAnimParams(0.25f, 12.0f);
    m_character->FlyingParams->Reserved = 0x01020304;
    const std::vector<uint8_t> bytes = WriteFlying(m_character);

    const std::vector<FlyingChunk> chunks = FlyingChunksOf(bytes);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].tag, "$flD");
    EXPECT_EQ(chunks[0].payload, std::vector<uint8_t>{1});
    EXPECT_EQ(chunks[1].tag, "flb1");
    // 4 bytes reserved, 4 floats horizontal, 4 vertical and 2 for the animation: 4 + 16 + 16 + 8 =
    // 44.
    ASSERT_EQ(chunks[1].payload.size(), 44u);
    // Little-endian fields at 0 (reserved), 4 (horizontal), 20 (vertical), 36 and 40.
    const uint8_t reserved[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(chunks[1].payload.data(), reserved, 4), 0);
    float value = 0.0f;
    // Offset 8 is Horizontal[1], one float past 4; offset 28 below is Vertical[2], two floats past
    // 20; offset 40 is AnimSecond.
    std::memcpy(&value, &chunks[1].payload[8], 4);
    EXPECT_EQ(value, -2.0f);
    std::memcpy(&value, &chunks[1].payload[28], 4);
    EXPECT_EQ(value, -7.0f);
    std::memcpy(&value, &chunks[1].payload[40], 4);
    EXPECT_EQ(value, 12.0f);

    CBaseCharacterObject* copy = MakeCharacter(m_template);
    ReadFlying(copy, bytes);
    ASSERT_NE(copy->FlyingParams, nullptr);
    EXPECT_TRUE(copy->IsFlying());
    EXPECT_EQ(copy->FlyingParams->Vertical[2], -7.0f);
    // Comparing the whole output also covers the fields not looked at one by one, Reserved among
    // them.
    EXPECT_EQ(WriteFlying(copy), bytes) << "read and written again, byte for byte";
}

// The saved flag tells whether the block exists, not whether the character flies. Both chunks are
// therefore written for a block whose flight parameters are all zero, and loading them makes a
// block again.
TEST_F(CharacterFlyingTest, AnAllZeroBlockDoesNotFlyYetIsSavedAndRestored)
{
    m_character->SetHoriFlyingParams(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(m_character->IsFlying());
    const std::vector<uint8_t> bytes = WriteFlying(m_character);
    ASSERT_EQ(FlyingChunksOf(bytes).size(), 2u);

    CBaseCharacterObject* copy = MakeCharacter(m_template);
    ReadFlying(copy, bytes);
    ASSERT_NE(copy->FlyingParams, nullptr) << "restored although it does not fly";
    EXPECT_FALSE(copy->IsFlying());
    // Nothing set the animation parameters, so this is the 10 a new block starts with, carried
    // through the file.
    EXPECT_EQ(copy->FlyingParams->AnimFirst, 10.0f);
    EXPECT_EQ(WriteFlying(copy), bytes);
}

TEST_F(CharacterFlyingTest, WithoutABlockOnlyAZeroFlagIsSavedAndLoadingItDropsTheBlock)
{
    // Flying is switched on and off again, so the test covers a block that was dropped, not just
    // one that was never made.
    m_character->SetHoriFlyingParams(3.0f, 0.0f, 0.0f, 0.0f);
    m_character->DisableFlying();
    EXPECT_FALSE(m_character->IsFlying());
    const std::vector<uint8_t> bytes = WriteFlying(m_character);
    const std::vector<FlyingChunk> chunks = FlyingChunksOf(bytes);
    ASSERT_EQ(chunks.size(), 1u) << "no flb1";
    EXPECT_EQ(chunks[0].tag, "$flD");
    EXPECT_EQ(chunks[0].payload, std::vector<uint8_t>{0});

    CBaseCharacterObject* flying = MakeCharacter(m_template);
    // The target flies before the load, so a null block afterwards shows that the zero flag
    // removed it.
    flying->SetVertFlyingParams(2.0f, 0.0f, 0.0f, 0.0f);
    ReadFlying(flying, bytes);
    EXPECT_EQ(flying->FlyingParams, nullptr) << "the savegame's state wins";
    EXPECT_FALSE(flying->IsFlying());
}

TEST_F(CharacterFlyingTest, ABlockChunkOfTheWrongSizeIsSkippedWithALogLine)
{
    m_character->SetHoriFlyingParams(3.0f, 0.0f, 0.0f, 0.0f);
    std::vector<uint8_t> bytes = WriteFlying(m_character);
    // Cut the block to 40 bytes and fix its length: a foreign block.
    ASSERT_EQ(bytes.size(), 9u + 8u + 44u);
    // Takes AnimSecond, the last 4 bytes, off the end: 61 bytes become 57.
    bytes.resize(bytes.size() - 4);
    const int32_t shorter = 40;
    // The flag chunk fills bytes 0 to 8 and the tag flb1 bytes 9 to 12, so the size field starts
    // at 13. It has to match the shortened payload, or the chunk would be cut off rather than of
    // the wrong size.
    std::memcpy(&bytes[9 + 4], &shorter, 4);
    // The result is dropped on purpose: the later call should return what loading the damaged
    // block logged.
    NewLog();

    CBaseCharacterObject* copy = MakeCharacter(m_template);
    ReadFlying(copy, bytes);
    ASSERT_NE(copy->FlyingParams, nullptr) << "the flag made the block";
    // The saved horizontal value was 3, which would fly; not flying shows that no part of the 40
    // bytes was taken over.
    EXPECT_FALSE(copy->IsFlying()) << "the damaged block kept the made values";
    EXPECT_EQ(copy->FlyingParams->AnimSecond, 10.0f);
    const std::string log = NewLog();
    EXPECT_NE(log.find("flb1 holds 40 bytes, 44 expected"), std::string::npos) << log;

    // A flag chunk of the wrong size leaves the character as it was.
    std::vector<uint8_t> wideFlag = {'$', 'f', 'l', 'D', 2, 0, 0, 0, 1, 0};
    // The payload's first byte is 1, so reading it despite the size of 2 would have made a block.
    CBaseCharacterObject* plain = MakeCharacter(m_template);
    ReadFlying(plain, wideFlag);
    EXPECT_EQ(plain->FlyingParams, nullptr);
    EXPECT_NE(NewLog().find("$flD holds 2 bytes, 1 expected"), std::string::npos);
}

// With kOnGround clear, the wanted velocity is not handed to the body. The one order given is the
// upward impulse, and it needs a body that is not in ragdoll use and touches nothing.
TEST_F(CharacterFlyingTest, ABodyOffTheGroundIsPushedUpUnlessItTouchesSomething)
{
    struct Case
    {
        bool body;
        bool ragdoll;
        bool touching;
        const char* told;
    };
    const Case cases[] = {
        {false, false, false, ""},
        {true, true, false, ""},
        {true, false, false, "impulse(0,10,0) "},
        {true, false, true, ""},
    };
    for (const Case& c : cases)
    {
        FlyingBody* body = GiveBody(m_character);
        body->touching = c.touching;
        body->ragdollInUse = c.ragdoll ? 1 : 0;
        m_character->MotionFlags = 0;
        m_character->DesiredMovement = CVector3(9.0f, 9.0f, 9.0f);
        if (!c.body)
        {
            // The body just made is deleted again, so the local pointer dangles in this case and
            // must not be read; the check of told below is skipped for that reason. Setting null
            // keeps the next GiveBody from deleting it twice.
            delete m_character->physicsDoll;
            m_character->physicsDoll = nullptr;
        }
        m_character->ApplyDesiredMove(CVector3(1.0f, 0.0f, 0.0f));
        if (c.body)
        {
            EXPECT_EQ(body->told, c.told) << c.touching;
        }
        EXPECT_EQ(m_character->MotionFlags, 0) << "nothing else changes";
        // DesiredMovement keeps its 9 although the call asked for 1, so an airborne character does
        // not take over the new velocity.
        EXPECT_EQ(m_character->DesiredMovement.x, 9.0f);
    }
}

// Covers ApplyDesiredMove with kOnGround set. A character at rest that touches nothing gives no
// orders, and one already stopped and touching is placed and zeroed. In the other cases the body
// is enabled, gets the combined velocity and kFalling is set.
TEST_F(CharacterFlyingTest, OnTheGroundTheVelocityIsHandedOverWithItsBookkeeping)
{
    const uint8_t ground = CBaseCharacterObject::kOnGround;
    const uint8_t stopped = CBaseCharacterObject::kStopped;
    const uint8_t falling = CBaseCharacterObject::kFalling;
    struct Case
    {
        const char* name;
        uint8_t flags;
        bool touching;
        CVector3 velocity;
        // Added to the wanted velocity, its upward part included: zero plus (0.5, 1, 0) is handed
        // over as (0.5, 1, 0).
        CVector3 carrier;
        // The body's difference from its previous target is added in x and z: with (2, 7, -1)
        // against (1, 5, 1), the wanted (3, 0, 4) becomes (3 + 1, 0, 4 - 2) = (4, 0, 2). The
        // difference of 2 in y is left out.
        CVector3 bodyVelocity;
        // With a normal pointing down, the velocity gains a part along y: (0, 0, 2) against (0,
        // -0.6, 0.8) gives 2 * 0.8 = 1.6.
        CVector3 groundNormal;
        const char* told;
        // Touching clears kOnGround. kStopped is cleared by movement and set when a touching
        // character stands still, so the zero velocity goes through the full hand-over once and
        // the next call takes the stopped case.
        uint8_t flagsAfter;
        CVector3 target;
    };
    const CVector3 zero(0.0f, 0.0f, 0.0f);
    const CVector3 up(0.0f, 1.0f, 0.0f);
    // The previous target is (1, 5, 1) in every case.
    const Case cases[] = {
        {"still, touching nothing", ground, false, zero, zero, zero, up, "", ground,
         CVector3(1.0f, 5.0f, 1.0f)},
        {"moving", ground, false, CVector3(3.0f, 0.0f, 4.0f), zero, CVector3(1.0f, 0.0f, 1.0f), up,
         "dynamic(1) velocity(3,0,4) ", ground | falling, CVector3(3.0f, 0.0f, 4.0f)},
        {"moving against the body's lag", ground | stopped, false, CVector3(3.0f, 0.0f, 4.0f), zero,
         CVector3(2.0f, 7.0f, -1.0f), up, "dynamic(1) velocity(4,0,2) ", ground | falling,
         CVector3(4.0f, 0.0f, 2.0f)},
        {"carried", ground, false, zero, CVector3(0.5f, 1.0f, 0.0f), CVector3(1.0f, 0.0f, 1.0f), up,
         "dynamic(1) velocity(0.5,1,0) ", ground | falling, CVector3(0.5f, 1.0f, 0.0f)},
        {"down a slope facing down", ground, false, CVector3(0.0f, 0.0f, 2.0f), zero,
         CVector3(1.0f, 0.0f, 1.0f), CVector3(0.0f, -0.6f, 0.8f), "dynamic(1) velocity(0,1.6,2) ",
         ground | falling, CVector3(0.0f, 1.6f, 2.0f)},
        {"stopped and touching", ground | stopped, true, zero, zero, zero, up,
         "position(7,30,-2) velocity(0,0,0) ", stopped, zero},
        {"standing still but not yet stopped", ground, true, zero, zero, CVector3(1.0f, 0.0f, 1.0f), up,
         "dynamic(1) velocity(0,0,0) ", stopped | falling, zero},
        {"touching while moving", ground, true, CVector3(1.0f, 0.0f, 0.0f), zero, CVector3(1.0f, 0.0f, 1.0f),
         up, "dynamic(1) velocity(1,0,0) ", falling, CVector3(1.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        // A new body in each round starts with an empty record, so orders from the case before
        // cannot leak into the comparison.
        FlyingBody* body = GiveBody(m_character);
        body->touching = c.touching;
        body->velocity = c.bodyVelocity;
        PlaceAt(m_character, CVector3(7.0f, 20.0f, -2.0f));
        m_character->MotionFlags = c.flags;
        m_character->CarrierVelocity = c.carrier;
        m_character->GroundNormal = c.groundNormal;
        m_character->BodyTargetVelocity = CVector3(1.0f, 5.0f, 1.0f);
        m_character->FallStart = CVector3(7.0f, 30.0f, -2.0f);
        m_character->ApplyDesiredMove(c.velocity);
        EXPECT_EQ(body->told, c.told) << c.name;
        EXPECT_EQ(m_character->MotionFlags, c.flagsAfter) << c.name;
        EXPECT_NEAR(m_character->BodyTargetVelocity.x, c.target.x, 1e-5f) << c.name;
        EXPECT_NEAR(m_character->BodyTargetVelocity.y, c.target.y, 1e-5f) << c.name;
        EXPECT_NEAR(m_character->BodyTargetVelocity.z, c.target.z, 1e-5f) << c.name;
        const float carrierX = c.touching ? 0.0f : c.carrier.x;
        EXPECT_EQ(m_character->CarrierVelocity.x, carrierX) << c.name << ": touching forgets the carrier";
        if ((c.flagsAfter & falling) != 0)
        {
            // The fall is measured from here: the body's centre, half of 20 units up.
            EXPECT_EQ(m_character->FallStart.y, 30.0f) << c.name;
            // This keeps the velocity as asked, not as handed over: in the lag case z is 4 here
            // while the body gets 2.
            EXPECT_EQ(m_character->DesiredMovement.z, c.velocity.z) << c.name;
        }
    }
}

TEST_F(CharacterFlyingTest, EveryMoveOnTheGroundMarksAFallMeasuredByTheLanding)
{
    // The script function stands in for the character's landing handler and collects each reported
    // drop with two decimals, so the string at the end shows which landings were reported and in
    // what order.
    Run("calls = '' "
        "function CBaseCharacterObject:OnHitGround(drop) calls = calls .. string.format('%.2f;', drop) end");
    GiveBody(m_character);
    for (const float drop : {12.0f, 9.0f, 30.5f})
    {
        PlaceAt(m_character, CVector3(0.0f, 100.0f, 0.0f));
        // Assigning the flags also clears the kFalling left by the round before, so the assertion
        // below tests this round's move.
        m_character->MotionFlags = CBaseCharacterObject::kOnGround;
        m_character->ApplyDesiredMove(CVector3(0.0f, 0.0f, 1.0f));
        ASSERT_NE(m_character->MotionFlags & CBaseCharacterObject::kFalling, 0);
        // The character is moved down directly, with no simulation. Start and end lie the same
        // half height above its position, so that height cancels: from 100 to 88 is a drop of 12.
        PlaceAt(m_character, CVector3(0.0f, 100.0f - drop, 0.0f));
        m_character->OnLanded();
    }
    // The 9 sits between two reported drops, so the test also shows that a landing without a
    // report does not upset the next one.
    EXPECT_EQ(Calls(), "12.00;30.50;") << "a drop of 9 units is no hit";
}
