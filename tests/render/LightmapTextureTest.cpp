// CLightmapTexture: a computed lightmap written as a run-length TGA under the name its
// owner gives, with the caller's colours clamped in place; the check on lightmap file
// names; the compression a lightmap image takes from the scene.
#include "render/LightmapTexture.h"
#include "TestFiles.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lightmaptexturetest
{
// A lightmap whose image is "lightmaps\\<name>"; no name refuses.
class NamedLightmap : public CLightmapTexture
{
public:
    explicit NamedLightmap(std::string name) : m_name(std::move(name)) {}
    bool GetFileName(std::string& path) const override
    {
        path = m_name.empty() ? std::string() : "lightmaps\\" + m_name;
        return !m_name.empty();
    }
    int32_t GetWidth() const override { return 2; }
    int32_t GetHeight() const override { return 1; }
    void GetWorldBoundingBox(CBoundingBox&) const override {}

private:
    std::string m_name;
};
} // namespace lightmaptexturetest

using namespace lightmaptexturetest;

class LightmapTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        ASSERT_TRUE(gFileSystem.MountDirectory("lightmaps", m_folder.Path().c_str()));
    }
    void TearDown() override { gFileSystem.UnmountDirectory("lightmaps"); }

    std::string ReadBytes(const char* name) const
    {
        std::ifstream in(m_folder.Path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder m_folder{"lightmap-texture"};
};

TEST_F(LightmapTextureTest, SaveImageClampsTheCallersColoursAndWritesARunLengthTga)
{
    NamedLightmap lightmap("Rock.tga");
    Vector colours[2] = {Vector(1.5f, -0.2f, 0.5f, 1.0f), Vector(0.25f, 1.0f, 0.0f, 2.0f)};
    ASSERT_TRUE(lightmap.SaveImage(colours, 2, 1));

    // The caller's array holds the clamped values.
    EXPECT_EQ(colours[0].x, 1.0f);
    EXPECT_EQ(colours[0].y, 0.0f);
    EXPECT_EQ(colours[0].z, 0.5f);
    EXPECT_EQ(colours[1].w, 1.0f);

    const std::string bytes = ReadBytes("Rock.tga");
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(uint8_t(bytes[2]), 10) << "run-length true colour";
    EXPECT_EQ(uint8_t(bytes[16]), 24);

    CTextureImage image;
    ASSERT_TRUE(image.LoadTGA("lightmaps\\Rock.tga", false));
    ASSERT_EQ(image.GetWidth(), 2);
    ASSERT_EQ(image.GetHeight(), 1);
    // Each component times 255, cut toward zero: 1.5 -> 255, -0.2 -> 0, 0.5 -> 127.
    const uint32_t first = image.GetPixel(0, 0);
    EXPECT_EQ(first & 0xFF, 255u);
    EXPECT_EQ((first >> 8) & 0xFF, 0u);
    EXPECT_EQ((first >> 16) & 0xFF, 127u);
    const uint32_t second = image.GetPixel(1, 0);
    EXPECT_EQ(second & 0xFF, 63u);
    EXPECT_EQ((second >> 8) & 0xFF, 255u);
    EXPECT_EQ((second >> 16) & 0xFF, 0u);
}

TEST_F(LightmapTextureTest, SaveImageWritesNotANumberAsZero)
{
    // A computation that divided by zero must not leave NaN in the caller's array or put
    // an undefined byte into the image: NaN becomes 0, infinities clamp.
    NamedLightmap lightmap("Nan.tga");
    Vector colours[2] = {Vector(NAN, 0.5f, -NAN, 1.0f), Vector(INFINITY, -INFINITY, 0.25f, NAN)};
    ASSERT_TRUE(lightmap.SaveImage(colours, 2, 1));
    EXPECT_EQ(colours[0].x, 0.0f);
    EXPECT_EQ(colours[0].z, 0.0f);
    EXPECT_EQ(colours[1].x, 1.0f);
    EXPECT_EQ(colours[1].y, 0.0f);
    EXPECT_EQ(colours[1].w, 0.0f);
    CTextureImage image;
    ASSERT_TRUE(image.LoadTGA("lightmaps\\Nan.tga", false));
    EXPECT_EQ(image.GetPixel(0, 0) & 0xFFFFFF, 127u << 8);
    EXPECT_EQ(image.GetPixel(1, 0) & 0xFFFFFF, 0xFFu | (63u << 16));
}

TEST_F(LightmapTextureTest, SaveImageWithoutANameOrPixelsWritesNothing)
{
    Vector colour(0.5f, 0.5f, 0.5f, 1.0f);
    NamedLightmap unnamed("");
    EXPECT_FALSE(unnamed.SaveImage(&colour, 1, 1));
    NamedLightmap named("Empty.tga");
    EXPECT_FALSE(named.SaveImage(nullptr, 1, 1));
    EXPECT_FALSE(named.SaveImage(&colour, 0, 1));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
}

TEST(LightmapTextureNames, OnlyPlainNamesMayBecomeLightmapFiles)
{
    const struct Case
    {
        const char* name;
        bool plain;
    } cases[] = {{"Rock", true},   {"rock_02.old", true}, {"Rock__2", true}, {"", false},
                 {nullptr, false}, {"..", false},         {"a..b", false},   {"a/b", false},
                 {"a\\b", false},  {"/root", false},      {"\\root", false}, {"c:x", false},
                 {"..\\up", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainLightmapName(c.name), c.plain) << (c.name ? c.name : "(null)");
}

TEST(LightmapTextureLevels, LightmapImagesTakeTheScenesCompression)
{
    CTextureSettings settings;
    settings.Lightmap_compression = 1;
    SetTextureSettingsOverride(&settings);
    for (int32_t kind : {TEXTURE_KIND_LIGHTMAP_TERRAIN, TEXTURE_KIND_LIGHTMAP_OBJECT, TEXTURE_KIND_OBJECT})
    {
        CTextureImage image;
        image.SetCompressionMode(TEXTURE_COMPRESS_AUTO);
        SetLightmapImageLevel(image, kind);
        EXPECT_EQ(image.GetCompressionMode(), kind == TEXTURE_KIND_OBJECT ? TEXTURE_COMPRESS_AUTO : 1)
            << kind;
    }
    SetTextureSettingsOverride(nullptr);
}
