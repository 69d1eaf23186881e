// Packing and unpacking compressed stream files on a private temporary folder: byte-exact
// round trips across block sizes, and failures that must leave the old target alone.
#include <gtest/gtest.h>

#include "files/CzFile.h"
#include "files/StreamFiles.h"
#include "tests/core/ScratchFolderTest.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Runs data through CompressToStreamFile and DecompressStreamFile and compares what comes out with
// what went in. The tests work by path in the folder of ScratchFolderTest: they write a source,
// pack it and unpack it again, or unpack damaged copies over an existing target. The two functions
// report in opposite ways: packing returns 0 on success and 1 on failure, unpacking returns 1 on
// success and 0 on failure. CountTemporaries then shows whether a replacement left anything
// behind.
class StreamFilesTest : public ScratchFolderTest
{
protected:
    StreamFilesTest() : ScratchFolderTest("streamfiles") {}

    // Names left in the folder that the temporary files of a replacement would have.
    int CountTemporaries() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(m_dir))
            count += entry.path().filename().string().find(".tmp-") != std::string::npos;
        return count;
    }
};

TEST_F(StreamFilesTest, CompressThenDecompressRoundTripsByteForByte)
{
    // Empty and one-byte input, then one below, exactly at and one above 20000, and 150000, which
    // is seven and a half times 20000 and so ends in a partial run.
    const size_t sizes[] = {0, 1, 19999, 20000, 20001, 150000};
    for (const size_t size : sizes)
    {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        Write(Path("plain.bin"), bytes);
        ASSERT_EQ(CompressToStreamFile(Path("plain.bin").c_str(), Path("packed.cz").c_str()), 0);
        ASSERT_EQ(DecompressStreamFile(Path("packed.cz").c_str(), Path("unpacked.bin").c_str()), 1);
        EXPECT_EQ(Read(Path("unpacked.bin")), bytes);

        czFile stream = czopen(Path("packed.cz").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(czstoredsize(stream), size);
        czclose(stream);
    }
    EXPECT_EQ(CountTemporaries(), 0);
}

TEST_F(StreamFilesTest, FailedPackingAndUnpackingKeepTheOldTarget)
{
    const std::string bytes = RandomBytes(60000, 7);
    Write(Path("plain.bin"), bytes);
    ASSERT_EQ(CompressToStreamFile(Path("plain.bin").c_str(), Path("packed.cz").c_str()), 0);
    const std::string packed = Read(Path("packed.cz"));

    // The failing calls below that name this file as their target must leave its ten bytes as they
    // are.
    Write(Path("old.bin"), "old target");
    struct Case
    {
        const char* name;
        std::string stream;
    };
    std::string flipped = packed;
    // XOR with a non-zero mask changes the byte whatever its value, so the copy surely differs
    // from the good stream.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    std::string badCrc = packed;
    badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 0x01);
    std::string bigger = packed;
    bigger[0] = static_cast<char>(bigger[0] + 1);
    const Case cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2)},
        {"flipped byte", flipped},
        {"bad CRC", badCrc},
        {"size word one too large", bigger},
        {"only the size words", packed.substr(0, 8)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(Path("damaged.cz"), c.stream);
        EXPECT_EQ(DecompressStreamFile(Path("damaged.cz").c_str(), Path("old.bin").c_str()), 0);
        EXPECT_EQ(Read(Path("old.bin")), "old target");
    }
    EXPECT_EQ(DecompressStreamFile(Path("missing.cz").c_str(), Path("old.bin").c_str()), 0);
    EXPECT_EQ(Read(Path("old.bin")), "old target");

    EXPECT_EQ(CompressToStreamFile(Path("missing.bin").c_str(), Path("old.bin").c_str()), 1);
    EXPECT_EQ(Read(Path("old.bin")), "old target");
    // The source is good here and the folder of the target does not exist, so the failure comes
    // from the writing side.
    EXPECT_EQ(CompressToStreamFile(Path("plain.bin").c_str(), Path("no-folder/x.cz").c_str()), 1);
    // A folder cannot be read as a source.
    fs::create_directory(Path("folder"));
    EXPECT_EQ(CompressToStreamFile(Path("folder").c_str(), Path("old.bin").c_str()), 1);
    EXPECT_EQ(Read(Path("old.bin")), "old target");
    EXPECT_EQ(CountTemporaries(), 0);
}
