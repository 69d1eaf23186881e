// The fixture of chunk-file tests on real files in a private folder, and the chunk bytes
// they compare against.
#pragma once

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "files/ChunkSaver.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace chunksavertest
{

// Copies the value in the machine's own byte order, so on a little-endian machine 7 becomes 07 00
// 00 00.
inline std::string Int(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Takes exactly four bytes from the tag, NULs included, so the pointer must have four readable
// bytes. The size leaves out the 8-byte header, and the result can serve as payload of an outer
// Chunk.
inline std::string Chunk(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int(static_cast<int32_t>(payload.size())) + payload;
}

// Writes the size as given without comparing it to the payload, which is how tests build damaged
// headers.
inline std::string ChunkWithSize(const char* tag, int32_t size, const std::string& payload)
{
    return std::string(tag, 4) + Int(size) + payload;
}

} // namespace chunksavertest

class ChunkSaverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // m_dir is set only after the check, so a failed folder leaves it empty.
        const std::string folder = MakeTempFolder("chunksaver").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }

    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name = "test.chunks") const { return m_dir + "/" + name; }

    std::string Read(const std::string& name = "test.chunks") const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    void WriteRaw(const std::string& bytes, const std::string& name = "test.chunks") const
    {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a Load opens it.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    void Save(const std::function<void(ChunkSaver&)>& body, const std::string& name = "test.chunks")
    {
        ChunkSaver saver;
        // A failed ASSERT leaves Save alone: the body is skipped, but the calling test goes on.
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path(name).c_str(), nullptr, nullptr));
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_WRITE);
        body(saver);
        EXPECT_TRUE(saver.Close());
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_CLOSED);
    }

    void Load(const std::function<void(ChunkSaver&)>& body, const std::string& name = "test.chunks")
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, Path(name).c_str(), nullptr, nullptr));
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_READ);
        body(saver);
        saver.Close();
    }

    std::string m_dir;
};
