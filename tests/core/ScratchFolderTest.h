// A test with a private scratch folder under the temporary folder, removed when the test
// ends, and small helpers to write, read and invent file bytes in it.
#pragma once

#include "TestFiles.h"
#include "platform/LocalFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// A derived test passes its folder prefix to the constructor; the folder itself appears only in
// SetUp.
class ScratchFolderTest : public ::testing::Test
{
protected:
    explicit ScratchFolderTest(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        const std::string folder = MakeTempFolder(m_prefix).string();
        // Checked before m_dir is set, so after a failure m_dir stays empty.
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }

    void TearDown() override
    {
        // With an error code, remove_all reports a failed deletion here instead of throwing out of
        // the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        platform::ForgetLocalFileCache();
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    static std::string Read(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static std::string RandomBytes(size_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        // About one byte in seven can take any value and the rest are a, b or c, so the data holds
        // many repeats. The same seed gives the same bytes.
        for (char& c : bytes)
            c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
        return bytes;
    }

    std::string m_dir;

private:
    std::string m_prefix;
};
