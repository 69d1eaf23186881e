// Texture manager pictures on the OpenGL device: a compressed texture, decoded by the
// driver, shows the colours of the same picture uploaded uncompressed within DXT
// tolerance, and both keep the picture's row order.
#include "files/FileSystem.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include "TestFiles.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace textureuploadgltest
{

// The edge must fit the single low byte that GradientTga writes for width and height. It also
// keeps both gradients in a byte: the last coordinate gives 63 * 4 = 252, so no colour wraps.
constexpr int kUploadEdge = 64;

// A 24-bit TGA, bottom row first: red across, green up, blue constant.
std::string GradientTga()
{
    // The zeroed header bytes carry meaning too: no image id, no colour map, high size bytes of 0
    // and a descriptor that puts the origin at the bottom left.
    std::string bytes(18, '\0');
    // Type 2 is uncompressed true colour, so the pixels follow the header as they are.
    bytes[2] = 2;
    bytes[12] = char(kUploadEdge);
    bytes[14] = char(kUploadEdge);
    bytes[16] = 24;
    for (int y = 0; y < kUploadEdge; ++y)
    {
        for (int x = 0; x < kUploadEdge; ++x)
        {
            // TGA stores each pixel as blue, green, red. The pixel at x = 1, y = 2 is written as
            // 96, 8, 4.
            bytes += char(96);
            bytes += char(y * 4);
            bytes += char(x * 4);
        }
    }
    return bytes;
}

// The texture's level 0 as red, green, blue, alpha, decoded by the driver.
std::vector<uint8_t> ReadBackUploadedLevel(const TextureHandle* handle)
{
    std::vector<uint8_t> rgba(size_t(kUploadEdge) * kUploadEdge * 4);
    // Rows are packed without padding whatever pack state was set before; the texel offsets used
    // in the test depend on that.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The texture is read by name, without binding it, and asking for RGBA bytes makes the driver
    // expand DXT blocks. A current context is needed.
    glGetTextureImage(handle->texture->GetNativeHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size()),
                      rgba.data());
    return rgba;
}

} // namespace textureuploadgltest

using namespace textureuploadgltest;

TEST(TextureUploadGl, DxtTexturesDecodeCloseToTheUncompressedPath)
{
    platform::RenderContext context;
    ASSERT_TRUE(context.CreateHeadless(64, 64));
    ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(context)), 0);
    const std::string folder = MakeTempFolder("upload").string();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path root = folder;
    // Both files hold the same bytes and differ only in name, so any difference read back comes
    // from the path each one took.
    WriteFileBytes(root / "textures" / "gradient.tga", GradientTga());
    WriteFileBytes(root / "textures" / "gradient_NoCompression.tga", GradientTga());
    std::filesystem::create_directories(root / "compressed");
    ASSERT_TRUE(gFileSystem.MountDirectory("textures", (root / "textures").string().c_str()));
    ASSERT_TRUE(gFileSystem.MountDirectory("compressed textures", (root / "compressed").string().c_str()));
    CTextureSettings settings;
    SetTextureSettingsOverride(&settings);
    {
        // The inner scope ends the manager's life before CloseEngineCore runs.
        CTextureManager textures;
        const int32_t compressed = textures.RegisterTexture("gradient.tga", TEXTURE_KIND_OBJECT);
        const int32_t plain = textures.RegisterTexture("gradient_NoCompression.tga", TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(compressed, TEXTURE_LOAD_NORMAL), compressed);
        ASSERT_EQ(textures.LoadTextureIndex(plain, TEXTURE_LOAD_NORMAL), plain);
        const TextureHandle* dxt = textures.GetTexture(compressed)->Bind(true);
        const TextureHandle* pixels = textures.GetTexture(plain)->Bind(true);
        ASSERT_TRUE(dxt && dxt->texture && pixels && pixels->texture);
        // Without these two format checks, two uncompressed uploads would compare as equal and the
        // test would prove nothing about DXT.
        EXPECT_EQ(dxt->texture->GetFormat(), platform::RenderFormat::DXT1);
        EXPECT_NE(pixels->texture->GetFormat(), platform::RenderFormat::DXT1);

        const std::vector<uint8_t> decoded = ReadBackUploadedLevel(dxt);
        const std::vector<uint8_t> reference = ReadBackUploadedLevel(pixels);
        // OpenGL keeps an error until it is read, so one check covers both readbacks.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The first texel is the picture's bottom-left pixel (red 0, green 0, blue 96).
        EXPECT_EQ(reference[0], 0);
        EXPECT_EQ(reference[2], 96);
        // Offset (4096 - 1) * 4 + 1 = 16381 is the green of the last texel, 252 in the top row. A
        // vertically flipped upload would show 0 here.
        EXPECT_EQ(reference[(size_t(kUploadEdge) * kUploadEdge - 1) * 4 + 1], (kUploadEdge - 1) * 4);
        double total = 0.0;
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
        {
            const int difference = std::abs(int(decoded[i]) - int(reference[i]));
            total += difference;
            worst = std::max(worst, difference);
        }
        // DXT1 keeps two 5:6:5 colours and a small palette per 4x4 block, so exact equality is out
        // of reach. The mean catches a general shift, the worst value a single bad block or
        // swapped rows.
        EXPECT_LT(total / double(decoded.size()), 4.0);
        EXPECT_LE(worst, 24);
        // Device textures go before their device.
        textures.Shutdown();
    }
    SetTextureSettingsOverride(nullptr);
    CloseEngineCore();
    gFileSystem.UnmountDirectory("textures");
    gFileSystem.UnmountDirectory("compressed textures");
    // With an error code argument, a failed clean-up is reported there instead of thrown.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
