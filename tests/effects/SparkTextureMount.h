// Where a drawing test's "Sfx/spark.tga" lives in each engine mode: in the editor a file in
// the GL device's own "textures" folder, in game mode a zip archive mounted as "textures"
// in its place. Mount sets gEngineMode; Unmount (or the destructor) puts it and the archive
// mount back.
#pragma once

#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "tests/files/ZipFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class SparkTextureMount
{
public:
    ~SparkTextureMount() { Unmount(); }

    // A fatal failure skips the test; the caller checks HasFatalFailure.
    void Mount(GlTestDevice& device, int32_t mode, const std::string& spark)
    {
        m_savedMode = gEngineMode;
        m_modeSet = true;
        gEngineMode = mode;
        if (mode == ENGINE_LOCAL_GAME)
        {
            // The game reads its pictures from the archives.
            const std::string archive = (device.Root() / "textures.zip").string();
            ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"Sfx/spark.tga", spark}}));
            ASSERT_TRUE(gFileSystem.MountArchive("textures", archive.c_str()));
            m_archive = true;
            return;
        }
        std::filesystem::create_directories(device.Root() / "textures" / "Sfx");
        WriteFileBytes(device.Root() / "textures" / "Sfx" / "spark.tga", spark);
    }
    void Unmount()
    {
        if (m_archive)
            gFileSystem.UnmountArchive("textures");
        m_archive = false;
        if (m_modeSet)
            gEngineMode = m_savedMode;
        m_modeSet = false;
    }

private:
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    bool m_modeSet = false;
    bool m_archive = false;
};
