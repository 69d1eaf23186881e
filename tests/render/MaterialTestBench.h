// What the package, definition and mesh-material tests stand on: a recording render device,
// a texture manager over a temp folder holding the system textures and one 4 x 4 picture
// "brick.tga", a mount "material text" for text files, and the console log.
#pragma once

#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/TextureManager.h"

#include "TestFiles.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

class MaterialTestBench : public testing::Test
{
protected:
    static constexpr const char* kTextMount = "material text";

    // A 24-bit TGA of one colour.
    static std::string BenchTga(int width, int height, uint32_t rgb)
    {
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = char(width);
        bytes[14] = char(height);
        bytes[16] = 24;
        for (int i = 0; i < width * height; ++i)
            bytes += std::string{char(rgb), char(rgb >> 8), char(rgb >> 16)};
        return bytes;
    }

    void SetUp() override
    {
        const std::string folder = MakeTempFolder("materials").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        std::filesystem::create_directories(m_root / "textures");
        std::filesystem::create_directories(m_root / "text");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory(kTextMount, (m_root / "text").string().c_str()));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "textures" / "system" / name, BenchTga(4, 4, 0xFF00FFu));
        WriteFileBytes(m_root / "textures" / "brick.tga", BenchTga(4, 4, 0x2080C0u));
        WriteFileBytes(m_root / "textures" / "stone.tga", BenchTga(4, 4, 0x808080u));
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_textures = std::make_unique<CTextureManager>();
        m_savedTextures = gTextureManager;
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
    }

    void TearDown() override
    {
        gTextureManager = m_savedTextures;
        m_textures->Shutdown();
        m_textures.reset();
        CloseEngineCore();
        gFileSystem.UnmountDirectory("textures");
        gFileSystem.UnmountDirectory(kTextMount);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string TextPath(const char* name) const { return (m_root / "text" / name).string(); }

    ConsoleLogCapture m_log;
    std::filesystem::path m_root;
    std::unique_ptr<CTextureManager> m_textures;
    CTextureManager* m_savedTextures = nullptr;
};
