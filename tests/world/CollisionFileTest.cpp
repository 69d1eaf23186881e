// The collision file forms: each value is stored low byte first whatever the host order, the
// reader gives back what the writer stored, and a read past the end fails once, keeps the
// first reason and its place, and leaves every later read refused and its target untouched.
#include "world/CollisionFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(CollisionFileTest, WriterStoresLittleEndianAndReaderGivesItBack)
{
    std::vector<uint8_t> bytes;
    CCollisionFileWriter writer(bytes);
    writer.WriteInt32(-2);
    writer.WriteUInt16(0xBEEF);
    writer.WriteUInt8(0x7F);
    writer.WriteFloat(1.0f);
    writer.WriteBox(CBoundingBox(CVector3(-1.0f, 0.0f, 0.5f), CVector3(2.0f, 4.0f, 8.0f)));
    Matrix matrix;
    // Each cell gets a different number, so swapped rows and columns would show up both in the
    // bytes and in the matrix read back.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            matrix.m[row][column] = float(row * 4 + column);
    writer.WriteMatrix(matrix);

    // The box is six floats and the matrix sixteen. The values before the box take 11 bytes, so
    // the matrix begins at 11 + 24 = 35 and its second float at 39.
    ASSERT_EQ(bytes.size(), 4u + 2u + 1u + 4u + 24u + 64u);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 11);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x7F, 0x00, 0x00, 0x80, 0x3F}));
    // The matrix goes row by row: m[0][1] = 1.0 is its second float.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 39, bytes.begin() + 43),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));

    CCollisionFileReader reader(bytes.data(), bytes.size());
    int32_t number = 0;
    uint16_t half = 0;
    uint8_t byte = 0;
    uint8_t peeked = 0;
    float value = 0.0f;
    CBoundingBox box;
    Matrix back;
    ASSERT_TRUE(reader.ReadInt32(number));
    ASSERT_TRUE(reader.ReadUInt16(half));
    ASSERT_TRUE(reader.PeekUInt8(peeked));
    EXPECT_EQ(reader.GetPosition(), 6u) << "a peek consumes nothing";
    ASSERT_TRUE(reader.ReadUInt8(byte));
    ASSERT_TRUE(reader.ReadFloat(value));
    ASSERT_TRUE(reader.ReadBox(box));
    ASSERT_TRUE(reader.ReadMatrix(back));
    EXPECT_EQ(number, -2);
    EXPECT_EQ(half, 0xBEEF);
    EXPECT_EQ(peeked, 0x7F);
    EXPECT_EQ(byte, 0x7F);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.z, 8.0f);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_EQ(back.m[row][column], matrix.m[row][column]);
    EXPECT_EQ(reader.Remaining(), 0u);
    // A peek at the end returns false without marking the reader as failed, so code can use it to
    // ask whether another record follows.
    EXPECT_FALSE(reader.PeekUInt8(peeked));
    EXPECT_FALSE(reader.Failed());
}

TEST(CollisionFileTest, FirstShortReadFailsAndEveryLaterReadIsRefused)
{
    // Seven bytes: four for the number and three left over, far fewer than the 64 a matrix needs.
    const uint8_t bytes[] = {0x07, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    CCollisionFileReader reader(bytes, sizeof(bytes));
    int32_t number = 0;
    ASSERT_TRUE(reader.ReadInt32(number));
    EXPECT_EQ(number, 7);

    Matrix matrix;
    matrix.m[0][0] = 5.0f;
    EXPECT_FALSE(reader.ReadMatrix(matrix));
    EXPECT_EQ(matrix.m[0][0], 5.0f) << "a matrix cut short is left as it was";
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.GetError(), "record runs past the end at byte 4");
    // After a failure the reader reports nothing left, although the position stays at 4 and three
    // bytes were not read. A loop that runs while bytes remain therefore ends.
    EXPECT_EQ(reader.Remaining(), 0u);

    // Bytes are left, but after the failure nothing more is read.
    uint16_t half = 0x1234;
    uint8_t byte = 0x56;
    // Two bytes would fit into the three that are left, so it is the earlier failure that refuses
    // this read and not the length.
    EXPECT_FALSE(reader.ReadUInt16(half));
    EXPECT_FALSE(reader.ReadUInt8(byte));
    EXPECT_FALSE(reader.PeekUInt8(byte));
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(byte, 0x56);
    EXPECT_EQ(reader.GetPosition(), 4u);
    // Fail returns false, so a reading function can return its result directly.
    EXPECT_FALSE(reader.Fail("another reason"));
    EXPECT_EQ(reader.GetError(), "record runs past the end at byte 4") << "the first reason is kept";
}

TEST(CollisionFileTest, CountsMustFitTheBytesLeft)
{
    struct Row
    {
        int32_t count;
        size_t recordSize;
        bool accepted;
    };
    // Two more numbers follow the count, so 8 bytes are left after it is read. Two records of 4
    // bytes fit exactly, three would need 12, and a negative count is refused. With a record size
    // of 0 the bytes left set no limit, so 1000 is accepted.
    const Row rows[] = {{2, 4, true}, {3, 4, false}, {-1, 4, false}, {1000, 0, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.count);
        std::vector<uint8_t> bytes;
        CCollisionFileWriter writer(bytes);
        writer.WriteInt32(row.count);
        writer.WriteInt32(0);
        writer.WriteInt32(0);
        CCollisionFileReader reader(bytes.data(), bytes.size());
        int32_t count = 0;
        EXPECT_EQ(reader.ReadCount(count, row.recordSize, "test"), row.accepted);
        // The place named in the message is the position after the count has been read, which is 4
        // and not 0.
        const std::string error =
            row.accepted ? "" : "bad test count " + std::to_string(row.count) + " at byte 4";
        EXPECT_EQ(reader.GetError(), error);
    }
}
