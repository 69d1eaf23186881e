// Little-endian packing: the stored bytes of each width whatever the host order, the cursor
// and appending forms agreeing with the fixed-place ones, and the checked reader refusing
// reads past its end without moving.
#include "core/ByteOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One buffer serves all widths, so each group overwrites the front of it and has to finish its
// checks before the next Put. Twelve bytes are enough for the largest value stored in it, the
// three floats of a CVector3.
TEST(ByteOrderTest, FixedPlaceFormsStoreLowByteFirst)
{
    uint8_t bytes[12] = {};
    PutLe16(bytes, 0xBEEF);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), (std::vector<uint8_t>{0xEF, 0xBE}));
    EXPECT_EQ(GetLe16(bytes), 0xBEEF);
    // 0xBEEF has its top bit set, so the signed reading is 48879 - 65536 = -16657.
    EXPECT_EQ(GetLeI16(bytes), static_cast<int16_t>(0xBEEF)) << "the signed form sign-extends";

    PutLeI32(bytes, -2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(GetLeI32(bytes), -2);
    EXPECT_EQ(GetLe32(bytes), 0xFFFFFFFEu);

    // 1.0f has the bit pattern 0x3F800000, which puts the two zero bytes first and 0x3F last.
    PutLeFloat(bytes, 1.0f);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(GetLeFloat(bytes), 1.0f);

    PutLe64(bytes, 0x0102030405060708ull);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(GetLe64(bytes), 0x0102030405060708ull);

    PutLeVector3(bytes, CVector3(1.0f, -2.5f, 3.25f));
    const CVector3 v = GetLeVector3(bytes);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 3.25f);

    uint8_t four[16] = {};
    PutLeVector4(four, Vector(1.0f, -2.5f, 3.25f, 0.5f));
    // The four floats lie in x, y, z, w order; -2.5f, for example, is 0xC0200000 and gives 00 00
    // 20 C0.
    EXPECT_EQ(std::vector<uint8_t>(four, four + 16),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x50, 0x40,
                                    0x00, 0x00, 0x00, 0x3F}));
    const Vector w = GetLeVector4(four);
    EXPECT_EQ(w.x, 1.0f);
    EXPECT_EQ(w.y, -2.5f);
    EXPECT_EQ(w.z, 3.25f);
    EXPECT_EQ(w.w, 0.5f);
}

TEST(ByteOrderTest, CursorAndAppendingFormsMatchTheFixedPlaceBytes)
{
    const float floats[2] = {0.5f, -8.0f};
    uint8_t written[12] = {};
    uint8_t* out = written;
    // The write forms advance the cursor they are given: 4 bytes here and 2 * 4 for the floats
    // make the 12 checked below.
    WriteLe32(out, 0xA1B2C3D4u);
    WriteLeFloats(out, floats, 2);
    EXPECT_EQ(out, written + 12);

    std::vector<uint8_t> appended;
    AppendLe32(appended, 0xA1B2C3D4u);
    AppendLeFloat(appended, 0.5f);
    // The argument's type sets the width: a float appends four bytes, the int16_t further down
    // two.
    AppendLeValue(appended, -8.0f);
    EXPECT_EQ(appended, std::vector<uint8_t>(written, written + 12));

    std::string text;
    AppendLe16(text, 0x4142);
    AppendLeValue(text, int16_t{-1});
    EXPECT_EQ(text, std::string("\x42\x41\xFF\xFF", 4));
    EXPECT_EQ(GetLeValue<int16_t>(reinterpret_cast<const uint8_t*>(text.data()) + 2), -1);

    const uint8_t* in = written;
    EXPECT_EQ(ReadLe32(in), 0xA1B2C3D4u);
    float back[2] = {};
    ReadLeFloats(in, back, 2);
    EXPECT_EQ(back[0], 0.5f);
    EXPECT_EQ(back[1], -8.0f);
    EXPECT_EQ(in, written + 12);
    // Eight bytes from offset 4 span both floats, so this compares a wide read across the same
    // bytes in the array and in the vector.
    EXPECT_EQ(GetLeValue<double>(written + 4), GetLeValue<double>(appended.data() + 4));
}

TEST(ByteOrderTest, CheckedReaderFailsWithoutMovingWhenBytesRunOut)
{
    // Laid out as a uint16 (0x1234), an int32 (7), a float (0x3FC00000, which is 1.5f) and two
    // spare bytes that are too few for the refused reads.
    const uint8_t bytes[] = {0x34, 0x12, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0xAA, 0xBB};
    CByteReader reader(bytes, sizeof(bytes));
    uint16_t half = 0;
    int32_t number = 0;
    float value = 0.0f;
    uint8_t byte = 0;
    ASSERT_TRUE(reader.UInt16(half));
    EXPECT_EQ(half, 0x1234);
    ASSERT_TRUE(reader.Int32(number));
    EXPECT_EQ(number, 7);
    ASSERT_TRUE(reader.Float(value));
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(reader.Left(), 2u);

    EXPECT_FALSE(reader.Int32(number));
    EXPECT_FALSE(reader.Float(value));
    CByteReader one(bytes, 1);
    EXPECT_FALSE(one.UInt16(half));
    EXPECT_EQ(one.Left(), 1u);
    uint8_t pair[3];
    EXPECT_FALSE(reader.Bytes(pair, 3));
    EXPECT_FALSE(reader.Skip(3));
    EXPECT_EQ(reader.Left(), 2u) << "a refused read moves nothing";
    // Getting 0xAA, the first spare byte, proves that the cursor stayed in place through the
    // refusals.
    ASSERT_TRUE(reader.Byte(byte));
    EXPECT_EQ(byte, 0xAA);
    ASSERT_TRUE(reader.Skip(1));
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(reader.Cursor(), reader.End());
}
