/*
 * Checks the stored bytes of the camera records, their chunks in a memory file, and how a control
 * path works through its queue. DistinctSettings supplies the record for both the offset test and
 * the chunk test, and U32At and F32At read the bytes without FromBytes, so matching mistakes in
 * writing and reading cannot hide each other. The chunk test writes with one ChunkSaver, closes
 * it, and reads the same memory with a second one in the order of writing. The path tests hand
 * rising times to Update, and a node's time starts at the first Update that reaches it, not when
 * it is added.
 */
#include "game/CameraSettings.h"
#include "game/ControlPath.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace camerasettingstest
{
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is cast before the shift because a byte promotes to int, and shifting a value
    // of 0x80 or more by 24 would reach the sign bit. The bytes 9D FF FF FF give 0xFFFFFF9D, the
    // stored form of -99.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
float F32At(const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t bits = U32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A record with a distinct value in every field, so a field at a wrong offset shows.
CCameraSettings DistinctSettings()
{
    CCameraSettings s;
    s.Reserved0 = 7;
    s.ID = -99;
    s.InterpolationType = 3;
    s.Collision = true;
    s.AllowXRotation = true;
    s.IsometricCameraDistance = 12.5f;
    s.CurrentFOV = 70.0f;
    s.NearClipPlane = 0.25f;
    s.TargetingSystem = 2;
    s.MaxFOV = 90.0f;
    s.XRotationTranslation = CVector3(1.0f, 2.0f, 3.0f);
    s.CameraSpringDistance = 4.5f;
    s.LookAtPoint = CVector3(-1.0f, -2.0f, -3.0f);
    s.LookAtPointW = 1.0f;
    s.AdditionalXAngle = 33.0f;
    // These two flags are neighbours at 256 and 257 and get opposite values, so swapping them
    // would show.
    s.DontUseSectorBox = false;
    s.BlockRotationLimit = true;
    s.Reserved258 = 9;
    return s;
}
} // namespace camerasettingstest

using namespace camerasettingstest;

// Every stored field sits at its fixed offset, little-endian, and the padding is zero.
TEST(CameraSettingsRecord, StoredBytesSitAtTheirOffsets)
{
    const CCameraSettings s = DistinctSettings();
    uint8_t raw[CCameraSettings::kStoredSize];
    // The fill makes a byte that ToBytes skips read as 0xAB, so the padding checks prove that
    // zeros were really written.
    std::memset(raw, 0xAB, sizeof(raw));
    s.ToBytes(raw);
    const std::vector<uint8_t> b(raw, raw + sizeof(raw));

    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(U32At(b, 4), static_cast<uint32_t>(-99));
    EXPECT_EQ(U32At(b, 8), 3u);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(b[13], 0);
    EXPECT_EQ(b[14], 1);
    EXPECT_FLOAT_EQ(F32At(b, 44), 12.5f);
    EXPECT_FLOAT_EQ(F32At(b, 60), 70.0f);
    EXPECT_FLOAT_EQ(F32At(b, 68), 0.25f);
    EXPECT_EQ(U32At(b, 128), 2u);
    EXPECT_FLOAT_EQ(F32At(b, 140), 90.0f);
    EXPECT_FLOAT_EQ(F32At(b, 144), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 152), 3.0f);
    EXPECT_FLOAT_EQ(F32At(b, 196), 4.5f);
    EXPECT_FLOAT_EQ(F32At(b, 200), -1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 208), -3.0f);
    EXPECT_FLOAT_EQ(F32At(b, 212), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 252), 33.0f);
    EXPECT_EQ(b[256], 0);
    EXPECT_EQ(b[257], 1);
    // These are the gaps that align the four-byte fields, such as bytes 1 to 3 between the single
    // byte at 0 and the ID at 4.
    for (size_t pad : {1u,  2u,   3u,   15u,  33u,  34u,  35u,  58u,  59u,  77u, 78u,
                       79u, 109u, 110u, 111u, 117u, 118u, 119u, 133u, 134u, 135u})
        EXPECT_EQ(b[pad], 0) << "padding byte " << pad;

    CCameraSettings back;
    // The bytes come from a record holding 9 here. That 5 survives the load shows the field is
    // neither written nor read: the stored record ends at offset 257.
    back.Reserved258 = 5;
    back.FromBytes(raw);
    uint8_t again[CCameraSettings::kStoredSize];
    back.ToBytes(again);
    EXPECT_EQ(0, std::memcmp(raw, again, sizeof(raw)));
    EXPECT_EQ(back.Reserved258, 5) << "the last byte is never stored";
}

TEST(CameraSettingsRecord, ModificationBlockStoresHeaderAndSlots)
{
    CCameraModificationBlock block;
    block.Header0 = 1;
    block.Header4 = 0x01020304;
    // The header takes 12 bytes and a slot 16, so slot 2 starts at 12 + 2 * 16 = 44 and its four
    // fields lie at 44, 48, 52 and 56.
    block.Slots[2] = CCameraSettingsMod{5, 1.5f, 2.5f, 6};
    uint8_t raw[CCameraModificationBlock::kStoredSize];
    block.ToBytes(raw);
    const std::vector<uint8_t> b(raw, raw + sizeof(raw));
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(U32At(b, 4), 0x01020304u);
    EXPECT_EQ(b[9], 0);
    // Slot 0 was not touched, so this is a default: its second field starts out as 0.25, not zero.
    EXPECT_FLOAT_EQ(F32At(b, 12 + 4), 0.25f);
    EXPECT_EQ(U32At(b, 44), 5u);
    EXPECT_FLOAT_EQ(F32At(b, 48), 1.5f);
    EXPECT_FLOAT_EQ(F32At(b, 52), 2.5f);
    EXPECT_EQ(U32At(b, 56), 6u);

    CCameraModificationBlock back;
    back.FromBytes(raw);
    EXPECT_EQ(back.Header4, 0x01020304);
    EXPECT_FLOAT_EQ(back.Slots[2].DeactivateTime, 2.5f);
    EXPECT_EQ(back.Slots[2].Reserved12, 6);
}

// The "camS" and "$blk" chunks round-trip through a chunk file; the path's nodes stay out.
TEST(CameraSettingsRecord, ChunksRoundTripAndWrongSizesChangeNothing)
{
    std::vector<uint8_t> memory;
    CControlPath path;
    path.SetValue(CVector3(4.0f, 5.0f, 6.0f));
    path.Extra = 77;
    // The queued move makes the path busy when it is saved. The loaded path must come back idle,
    // with the value and Extra but without this node.
    path.AddMove(1.0f, CVector3(9.0f, 9.0f, 9.0f));
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, memory));
        SaveCameraSettings(saver, DistinctSettings());
        path.Save(saver);
        // Wrong sizes under the same tags, in a block of their own.
        saver.BeginChunk("BAD_");
        uint8_t shortPayload[10] = {};
        saver.Process(ChunkSaver::OP_WHOLE, "camS", 10, shortPayload);
        saver.Process(ChunkSaver::OP_WHOLE, "$blk", 10, shortPayload);
        saver.EndChunk("BAD_");
        ASSERT_TRUE(saver.Close());
    }
    // Each chunk has an 8-byte header: 266 bytes for the settings, 24 for the path, 8 for the
    // enclosing block and 36 for the two short chunks make 334.
    ASSERT_EQ(memory.size(), 8u + 258u + 8u + 16u + 8u + 2u * (8u + 10u));
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
        CCameraSettings settings;
        EXPECT_EQ(LoadCameraSettings(saver, settings), StoredChunkResult::Read);
        uint8_t expected[CCameraSettings::kStoredSize];
        uint8_t got[CCameraSettings::kStoredSize];
        DistinctSettings().ToBytes(expected);
        settings.ToBytes(got);
        EXPECT_EQ(0, std::memcmp(expected, got, sizeof(got)));

        CControlPath loaded;
        EXPECT_EQ(loaded.Load(saver), StoredChunkResult::Read);
        EXPECT_EQ(loaded.Extra, 77);
        EXPECT_FLOAT_EQ(loaded.GetValue().y, 5.0f);
        EXPECT_FALSE(loaded.IsBusy());

        saver.BeginChunk("BAD_");
        // The record is filled beforehand, so a load that copied part of the short payload before
        // rejecting it would change the ID.
        CCameraSettings untouched = DistinctSettings();
        EXPECT_EQ(LoadCameraSettings(saver, untouched), StoredChunkResult::Damaged);
        EXPECT_EQ(untouched.ID, -99);
        EXPECT_EQ(loaded.Load(saver), StoredChunkResult::Damaged);
        EXPECT_FLOAT_EQ(loaded.GetValue().z, 6.0f);
        saver.EndChunk("BAD_");

        // Inside a block the file lacks, the chunks are missing and the values stay.
        saver.BeginChunk("NONE");
        CCameraSettings absent;
        absent.ID = 4;
        EXPECT_EQ(LoadCameraSettings(saver, absent), StoredChunkResult::Missing);
        EXPECT_EQ(absent.ID, 4);
        EXPECT_EQ(loaded.Load(saver), StoredChunkResult::Missing);
        saver.EndChunk("NONE");
        saver.Close();
    }
}

namespace camerasettingstest
{
CGameTime PathTime(double s)
{
    return CGameTime::FromTicks(static_cast<int64_t>(s * gCounterFrequency));
}
} // namespace camerasettingstest

// Two one-second moves: the first target after one second, then on to the second from it.
TEST(ControlPath, MovesRunOneAfterAnother)
{
    CControlPath path;
    EXPECT_EQ(path.AddMove(1.0f, CVector3(10.0f, 0.0f, 0.0f)), 1);
    EXPECT_EQ(path.AddMove(1.0f, CVector3(10.0f, 20.0f, 0.0f)), 2);
    CVector3 v;
    // The first Update starts the move at 5.0, whatever the absolute time is. At 5.5 half of the
    // second has passed and x is half of 10.
    path.Update(PathTime(5.0), v);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    path.Update(PathTime(5.5), v);
    EXPECT_NEAR(v.x, 5.0f, 1e-4f);
    path.Update(PathTime(6.0), v);
    EXPECT_NEAR(v.x, 10.0f, 1e-4f);
    EXPECT_EQ(path.GetNodeCount(), 2) << "a node ends only past its duration";
    path.Update(PathTime(6.01), v);
    EXPECT_FLOAT_EQ(v.x, 10.0f);
    EXPECT_EQ(path.GetNodeCount(), 1);
    // The second node starts where the first ended.
    path.Update(PathTime(7.0), v);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    path.Update(PathTime(7.5), v);
    EXPECT_NEAR(v.y, 10.0f, 1e-4f);
    // The second node began with the Update at 7.0, not at 6.01 when the first one ended. Two
    // seconds later it is past its duration, so it leaves the exact target and an empty queue.
    path.Update(PathTime(9.0), v);
    EXPECT_FLOAT_EQ(v.y, 20.0f);
    EXPECT_FALSE(path.IsBusy());
    // An empty path keeps the last value, and Clear does not reset it.
    path.Update(PathTime(20.0), v);
    EXPECT_FLOAT_EQ(v.y, 20.0f);
    path.AddMove(1.0f, CVector3(0.0f, 0.0f, 0.0f));
    // The move is dropped before an Update has started it, so the value stays at the (10, 20)
    // reached earlier.
    path.Clear();
    path.Update(PathTime(30.0), v);
    EXPECT_FLOAT_EQ(v.x, 10.0f);
    EXPECT_FLOAT_EQ(v.y, 20.0f);
}

// A node of zero duration holds its target for good; a follow node tracks the source.
TEST(ControlPath, ZeroDurationNodeHoldsTheQueue)
{
    // These are static because the source below is a lambda without captures and can reach no
    // ordinary locals.
    static CVector3 player(1.0f, 2.0f, 3.0f);
    static bool havePlayer = true;
    CControlPath path;
    path.SetFollowPointSource(
        [](CVector3& p)
        {
            p = player;
            return havePlayer;
        });
    // With a duration of zero the node does not expire, so the move queued behind it does not
    // begin and the count stays at 2, even after 1000 seconds.
    path.AddFollow(0.0f);
    path.AddMove(1.0f, CVector3(50.0f, 0.0f, 0.0f));
    CVector3 v;
    for (double t : {1.0, 100.0, 1000.0})
    {
        path.Update(PathTime(t), v);
        EXPECT_FLOAT_EQ(v.z, player.z);
        EXPECT_EQ(path.GetNodeCount(), 2);
        player.z += 1.0f;
    }
    // The source still fills in the point but now answers false. The path then gives zero instead
    // of that point or the last value, and the node stays queued.
    havePlayer = false;
    path.Update(PathTime(2000.0), v);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_EQ(path.GetNodeCount(), 2);
    path.Clear();
    EXPECT_FALSE(path.IsBusy());
}
