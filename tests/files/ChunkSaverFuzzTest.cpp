// ChunkSaver against damaged files: one serializer writes a sample with every payload
// kind and 64 levels of nesting; then every truncation and thousands of byte flips of
// that file are loaded. Loads must end, keep every buffer inside its bounds and leave
// the values either as read or as they were.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace chunksaverfuzz
{

constexpr int kDepth = 64;
// Eight characters with no terminator, so it is compared with memcmp and not as a string.
constexpr char kGuard[8] = {'G', 'U', 'A', 'R', 'D', '!', '!', '!'};

// Each fixed buffer is followed by a guard, so a load that writes past the buffer changes the
// guard and LoadAndCheck sees it. The members must keep this order for that to work.
struct Sample
{
    int32_t levels[kDepth] = {};
    char name[12] = {};
    char nameGuard[8] = {};
    char16_t wide[6] = {};
    char wideGuard[8] = {};
    float floats[4] = {};
    float floatGuard = 0;
    char* heap = nullptr;
    char16_t* wideHeap = nullptr;
    CTypedValue typed;
    int32_t pooled = 0;
    int32_t raw[3] = {};
    ChunkObjectValuePair pair{nullptr, 0};

    Sample()
    {
        std::memcpy(nameGuard, kGuard, sizeof(kGuard));
        std::memcpy(wideGuard, kGuard, sizeof(kGuard));
        floatGuard = -7.0f;
    }
    // The two heap texts are released in different ways: heap comes from CTextProperty, wideHeap
    // from new[]. A load that replaces them has to keep to the same pairing.
    ~Sample()
    {
        CTextProperty::FreeText(heap);
        delete[] wideHeap;
    }
    // Copying would leave two samples owning the same heap texts and free them twice.
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    // Meant for a fresh sample, since wideHeap is overwritten without releasing an earlier text.
    void Fill()
    {
        for (int i = 0; i < kDepth; ++i)
            levels[i] = 1000 + i;
        // Eleven characters and the terminator fill the 12 bytes exactly, so one byte too many
        // would reach the guard.
        std::strcpy(name, "jumper-name");
        std::u16string text = u"wide!";
        // Five units and the terminator make 6 * 2 = 12 bytes, again the whole buffer.
        std::memcpy(wide, text.c_str(), (text.size() + 1) * 2);
        for (int i = 0; i < 4; ++i)
            floats[i] = 0.5f * static_cast<float>(i + 1);
        CTextProperty::AssignText(heap, "a heap text of some length");
        wideHeap = new char16_t[4]{u'a', u'b', u'c', 0};
        typed.SetNumber(1234);
        pooled = 1;
        raw[0] = 1;
        raw[1] = 2;
        raw[2] = 3;
        pair.value = 55;
    }
};

// One routine for both directions, as every persistent class has.
void Serialize(ChunkSaver& saver, Sample& sample)
{
    // The saver's mode decides whether these calls write the sample or fill it. Writing and
    // loading therefore share one set of tags and one order, and a new field needs a line here, a
    // value in Fill and a check in the round trip.
    saver.BeginChunk("SMPL");
    saver.SerializeString("NAME", sample.name);
    saver.SerializeWideStringBuffer("WIDE", sample.wide);
    // The count of 4 is also the room there is on load, whatever size the file claims.
    ChunkFloatArray floats{sample.floats, 4};
    saver.SerializeFloatArray("FLTS", floats);
    saver.SerializeHeapString("HEAP", &sample.heap);
    saver.SerializeWideString("WHEP", &sample.wideHeap);
    saver.SerializeTypedValue("TYPD", sample.typed);
    saver.SerializePooledName("POOL", sample.pooled);
    saver.SerializeObjectValuePair("PAIR", sample.pair);
    saver.BeginChunk("RAWS");
    // The three integers lie directly in RAWS with no header of their own, 12 bytes in all.
    saver.Process(ChunkSaver::OP_RAW, nullptr, sizeof(sample.raw), sample.raw);
    saver.EndChunk("RAWS");
    // Each DEEP opens inside the one before it, and the second loop closes them from the inside
    // out. Level i carries 1000 + i, so a value read at the wrong level shows up.
    for (int i = 0; i < kDepth; ++i)
        saver.BeginChunkWithValue("DEEP", sample.levels[i]);
    for (int i = 0; i < kDepth; ++i)
        saver.EndChunk("DEEP");
    saver.EndChunk("SMPL");
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace chunksaverfuzz

class ChunkSaverFuzzTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("chunkfuzz").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
        m_path = m_dir + "/sample.chunks";
        chunksaverfuzz::Sample sample;
        sample.Fill();
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, m_path.c_str(), nullptr, nullptr));
        chunksaverfuzz::Serialize(saver, sample);
        // Close must succeed before the file is read back, or m_good could lack its last bytes or
        // patched sizes.
        ASSERT_TRUE(saver.Close());
        m_good = chunksaverfuzz::ReadFile(m_path);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Loads the bytes into a fresh sample and checks that nothing went out of bounds.
    void LoadAndCheck(const std::string& bytes)
    {
        // A fresh file each time: truncating one in place makes the file system flush it.
        const std::string path = m_dir + "/variant-" + std::to_string(++m_variant);
        std::ofstream(path, std::ios::binary) << bytes;
        chunksaverfuzz::Sample sample;
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
        chunksaverfuzz::Serialize(saver, sample);
        // Begin and End calls balance even when chunks are missing, so the depth must be back at
        // the root for damaged files too.
        EXPECT_EQ(saver.GetDepth(), -1);
        saver.Close();
        // Removed at once, so thousands of variants do not pile up in the folder.
        fs::remove(path);

        ASSERT_EQ(std::memcmp(sample.nameGuard, chunksaverfuzz::kGuard, 8), 0);
        ASSERT_EQ(std::memcmp(sample.wideGuard, chunksaverfuzz::kGuard, 8), 0);
        ASSERT_EQ(sample.floatGuard, -7.0f);
        // strnlen gives 12 when no terminator lies within the buffer, which fails this check.
        ASSERT_LT(strnlen(sample.name, sizeof(sample.name)), sizeof(sample.name));
        ASSERT_LT(std::u16string(sample.wide).size(), 6u);
        if (sample.heap)
        {
            // The text comes from a payload, so it cannot be longer than the whole file; a longer
            // one would mean a missing terminator or a size that was believed.
            ASSERT_LE(std::strlen(sample.heap), bytes.size());
        }
        if (sample.wideHeap)
        {
            ASSERT_LE(std::u16string(sample.wideHeap).size(), bytes.size() / 2);
        }
        // Two of the calls in Serialize can hold an object reference, TYPD and PAIR, so at most
        // two fix-ups may be queued.
        ASSERT_LE(saver.GetFixups().GetCount(), 2);
    }

    std::string m_dir;
    std::string m_path;
    std::string m_good;
    int m_variant = 0;
};

TEST_F(ChunkSaverFuzzTest, TheIntactFileRoundTrips)
{
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << m_good;
    chunksaverfuzz::Sample sample;
    ChunkSaver saver;
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, m_path.c_str(), nullptr, nullptr));
    chunksaverfuzz::Serialize(saver, sample);
    saver.Close();
    // A second filled sample gives the expected values, so Fill stays their one source.
    chunksaverfuzz::Sample expected;
    expected.Fill();
    EXPECT_EQ(std::memcmp(sample.levels, expected.levels, sizeof(expected.levels)), 0);
    EXPECT_STREQ(sample.name, "jumper-name");
    EXPECT_EQ(std::u16string(sample.wide), u"wide!");
    EXPECT_EQ(sample.floats[3], 2.0f);
    EXPECT_STREQ(sample.heap, expected.heap);
    EXPECT_EQ(std::u16string(sample.wideHeap), u"abc");
    EXPECT_EQ(sample.typed.kind, CTypedValue::KIND_NUMBER);
    EXPECT_EQ(sample.typed.number, 1234);
    EXPECT_EQ(sample.pooled, 1);
    EXPECT_EQ(sample.raw[2], 3);
    EXPECT_EQ(sample.pair.value, 55);
}

TEST_F(ChunkSaverFuzzTest, EveryTruncationLoads)
{
    // Starts at the empty file and stops one byte short of the whole, which the round-trip test
    // covers.
    for (size_t length = 0; length < m_good.size(); ++length)
    {
        SCOPED_TRACE(length);
        LoadAndCheck(m_good.substr(0, length));
        // An ASSERT inside LoadAndCheck returns from that function only; without this check the
        // loop would go on after a failure.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ChunkSaverFuzzTest, RandomByteFlipsLoad)
{
    // The fixed seed and the plain remainders give the same damage on each run, so a failing round
    // can be repeated by its number.
    std::mt19937 random(20240611);
    for (int round = 0; round < 10000; ++round)
    {
        std::string bytes = m_good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
        {
            // The offset may fall on a tag, a size or a payload. When fewer than four bytes remain
            // there, the flip changes a single bit instead.
            const size_t at = random() % bytes.size();
            // Half of the flips hit whole size fields with hostile values.
            if (random() % 2 == 0 && at + 4 <= bytes.size())
            {
                // A size of -8 cancels the 8-byte header, so a scan that trusted it would stay on
                // the same chunk for ever; 0x7FFFFFFF overflows 32 bits once the header is added;
                // 7 is no whole number of wide characters or floats.
                static const int32_t hostile[] = {-1, -8, 0, 0x7FFFFFFF, 0x40000000, 7, 65536};
                const int32_t value = hostile[random() % 7];
                // memcpy because the offset need not be aligned for an int32_t.
                std::memcpy(&bytes[at], &value, 4);
            }
            else
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        }
        SCOPED_TRACE(round);
        LoadAndCheck(bytes);
        if (HasFatalFailure())
            return;
    }
}
