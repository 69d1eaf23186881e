// A scratch folder mounted as "textures" and "compressed textures" for the texture tests,
// unmounted and removed again when the test ends.
#pragma once

#include "TestFiles.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class TextureFolderFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("textures").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        std::filesystem::create_directories(m_root / "textures");
        std::filesystem::create_directories(m_root / "compressed");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        ASSERT_TRUE(
            gFileSystem.MountDirectory("compressed textures", (m_root / "compressed").string().c_str()));
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory("textures");
        gFileSystem.UnmountDirectory("compressed textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path m_root;
};
