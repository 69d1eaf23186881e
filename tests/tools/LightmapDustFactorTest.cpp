// The colour factors of lightmap dust: the quad's self-projection and transmission, the
// sphere's factor, their textures (24 and 32 bits, compressed pictures decoded, damaged
// ones refused), the projection box and the two culling tests.
#include "../render/TextureFolderFixture.h"
#include "../scene/SceneFolderFixture.h"

#include "core/BoundingBox.h"
#include "files/PropertyDescriptor.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace lightmapdustfactortest
{
// An uncompressed TGA of one row of pixels 0xAARRGGBB, left to right.
std::string RowTga(const std::vector<uint32_t>& argb, int bits)
{
    // The 18 header bytes start at zero and only the needed ones are set: type 2 (uncompressed
    // true colour), width, height 1 and bits per pixel. Only the low byte of the width is written,
    // so a row can hold at most 255 pixels.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(argb.size());
    bytes[14] = 1;
    bytes[16] = char(bits);
    for (uint32_t pixel : argb)
    {
        // TGA stores blue first, so the low byte of the pixel goes out first. For example
        // 0x80ff8000 at 32 bits becomes 00 80 ff 80; at 24 bits the alpha byte is dropped.
        bytes += {char(pixel), char(pixel >> 8), char(pixel >> 16)};
        if (bits == 32)
            bytes += char(pixel >> 24);
    }
    return bytes;
}

// Compares each component within the tolerance. A NaN component makes its comparison false, so a
// NaN result counts as a mismatch.
bool Near(const CVector3& a, const CVector3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

std::string Show(const CVector3& v)
{
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}
} // namespace lightmapdustfactortest

using namespace lightmapdustfactortest;

// Gives each test its own texture folder and texture manager. Put writes a picture, then Quad or
// Sphere makes a dust object that names it, and the test calls the factor methods directly without
// drawing anything. The picture has to be on disk before the object is made, because the helpers
// resolve the name at once.
class LightmapDustFactorTest : public TextureFolderFixture
{
protected:
    void SetUp() override
    {
        TextureFolderFixture::SetUp();
        if (HasFatalFailure())
            return;
        // With compression off, the pictures are expected to stay as plain pixels; the one test
        // that needs compressed data makes it itself.
        m_settings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_settings);
        // The system pictures must exist before RegisterSystemTextures is called below. Their
        // contents do not matter to the tests, so each is the same two grey pixels.
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            Put(std::string("system/") + name, {0xff808080u, 0xff808080u}, 24);
        // The global is swapped for a fresh manager and the old pointer kept, so texture indices
        // do not carry over from test to test.
        m_saved = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
    }
    void TearDown() override
    {
        // The dust objects go first, while the manager whose texture entries they refer to is
        // still installed. Only then is the manager shut down, the old global restored and the
        // manager freed.
        m_quads.clear();
        m_spheres.clear();
        m_textures->Shutdown();
        gTextureManager = m_saved;
        m_textures.reset();
        // The override points at a member of this fixture, so it must be cleared before the
        // fixture is destroyed.
        SetTextureSettingsOverride(nullptr);
        TextureFolderFixture::TearDown();
    }
    void Put(const std::string& relative, const std::vector<uint32_t>& argb, int bits)
    {
        WriteFileBytes(m_root / "textures" / relative, RowTga(argb, bits));
    }

    // A quad at the origin, facing +z, with the texture (none for null).
    CLightmapDustObject& Quad(const char* texture)
    {
        // The fixture owns the quad through a unique_ptr, so the returned reference stays valid
        // when the vector grows: only the pointers move. A test can therefore hold two quads at
        // once.
        m_quads.push_back(std::make_unique<CLightmapDustObject>());
        CLightmapDustObject& quad = *m_quads.back();
        quad.SetPosition(0.0f, 0.0f, 0.0f);
        if (texture != nullptr)
            CTextProperty::AssignText(quad.Texture_file, texture);
        // This turns the file name into a texture index, so the name must be assigned before it.
        // Fields set by a test afterwards, such as falloffs or intensity, are expected to be read
        // when the factor is computed.
        quad.UpdateProperties();
        return quad;
    }
    // Same pattern as Quad: placed at the origin, owned by the fixture, and its texture resolved
    // before it is returned.
    CLightmapSphereDustObject& Sphere(const char* texture)
    {
        m_spheres.push_back(std::make_unique<CLightmapSphereDustObject>());
        CLightmapSphereDustObject& sphere = *m_spheres.back();
        sphere.SetPosition(0.0f, 0.0f, 0.0f);
        if (texture != nullptr)
            CTextProperty::AssignText(sphere.Texture_file, texture);
        sphere.UpdateProperties();
        return sphere;
    }

    CTextureSettings m_settings;
    CTextureManager* m_saved = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    std::vector<std::unique_ptr<CLightmapDustObject>> m_quads;
    std::vector<std::unique_ptr<CLightmapSphereDustObject>> m_spheres;
    ConsoleLogCapture m_console{scenefolderfixture::EditorConsole()};
};

// The factor is 1 - strength + strength * texel for an opaque texture, where the strength falls
// from 1 at the near falloff to 0 at the far one. A factor of 1 leaves the light alone and 0
// removes it.
TEST_F(LightmapDustFactorTest, SelfProjectionFadesBetweenTheFalloffs)
{
    Put("white.tga", {0xffffffffu}, 24);
    Put("black.tga", {0xff000000u}, 24);
    // At depth 50 between 10 and 100 the strength is (100 - 50) / 90 = 0.556, so a black texel
    // leaves 0.444 of the light.
    const float half = 1.0f - 50.0f / 90.0f;
    struct Case
    {
        const char* name;
        const char* texture;
        float start, end;
        CVector3 point;
        CVector3 want;
    };
    // Swapped falloffs must give the same result as ordered ones, which means the smaller is taken
    // as near. Equal falloffs leave a range of 0 to divide by, so they act as a step: 49 is full
    // strength and 50 is already none. Without a usable texture the result is black even at depth
    // 50, with no fade.
    const Case cases[] = {
        {"white at 50", "white.tga", 10, 100, {0, 0, 50}, {1, 1, 1}},
        {"black at 50", "black.tga", 10, 100, {0, 0, 50}, {half, half, half}},
        {"falloffs the other way round", "black.tga", 100, 10, {0, 0, 50}, {half, half, half}},
        {"closer than near: full strength", "black.tga", 10, 100, {0.5f, -0.5f, 5}, {0, 0, 0}},
        {"beyond far", "black.tga", 10, 100, {0, 0, 100.5f}, {1, 1, 1}},
        {"behind the quad", "black.tga", 10, 100, {0, 0, -1}, {1, 1, 1}},
        {"outside the rectangle", "black.tga", 10, 100, {1.5f, 0, 5}, {1, 1, 1}},
        {"no texture blacks out", nullptr, 10, 100, {0, 0, 50}, {0, 0, 0}},
        {"a name that cannot be read", "missing.tga", 10, 100, {0, 0, 50}, {0, 0, 0}},
        {"equal falloffs: full before", "black.tga", 50, 50, {0, 0, 49}, {0, 0, 0}},
        {"equal falloffs: nothing at the falloff", "black.tga", 50, 50, {0, 0, 50}, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        CLightmapDustObject& quad = Quad(c.texture);
        quad.Self_projection_enabled = 1;
        quad.Self_projection_start_falloff = c.start;
        quad.Self_projection_end_falloff = c.end;
        // No case expects -7, so a method that returned without writing its output would fail the
        // comparison.
        CVector3 out(-7, -7, -7);
        quad.GetSelfProjectionFactor(out, c.point, CVector3(0, 0, 1));
        EXPECT_TRUE(Near(out, c.want)) << c.name << ": " << Show(out);
    }
}

TEST_F(LightmapDustFactorTest, SelfProjectionTintsByColourAlphaAndScale)
{
    // A scaled quad: the point at x = 3 lies inside a quad 4 wide.
    Put("grey.tga", {0x80ff8000u}, 32);
    CLightmapDustObject& quad = Quad("grey.tga");
    // The scale is a half width: x = 3 becomes 3 / 4 = 0.75 in the quad's own space and lies
    // inside, while x = 4.5 becomes 1.125 and lies outside.
    quad.SetScale(4.0f, 1.0f, 1.0f);
    quad.Color = Vector(1.0f, 0.5f, 1.0f, 0.5f);
    CVector3 out;
    // Depth 5 is nearer than the default near falloff of 10, so the fade plays no part.
    // Self_projection_enabled is still 0 here, which shows that this method does not test the flag
    // itself.
    quad.GetSelfProjectionFactor(out, CVector3(3.0f, 0.0f, 5.0f), CVector3(0, 0, 1));
    // Texture alpha times colour alpha gives a = 0.251. Red is 1 - a + a = 1, green is 0.749 +
    // 0.251 * 0.5 * 0.502 = 0.812, and blue, with a texel of 0, is 0.749.
    const float a = 128.0f / 255.0f * 0.5f;
    EXPECT_TRUE(Near(out, CVector3(1.0f, 1.0f - a + a * 0.5f * 128.0f / 255.0f, 1.0f - a))) << Show(out);
    quad.GetSelfProjectionFactor(out, CVector3(4.5f, 0.0f, 5.0f), CVector3(0, 0, 1));
    EXPECT_TRUE(Near(out, CVector3(1, 1, 1))) << Show(out);
}

// The first position is the lit point and the second the light. The quad filters only when the
// segment between them meets its plane inside the rectangle; otherwise the factor stays 1.
TEST_F(LightmapDustFactorTest, TransmissionFiltersPathsThatCrossTheRectangle)
{
    Put("black.tga", {0xff000000u}, 24);
    Put("half.tga", {0x80000000u}, 32);
    struct Case
    {
        const char* name;
        const char* texture;
        int32_t twoSided;
        float intensity;
        CVector3 a, b;
        CVector3 want;
    };
    // The texture's alpha byte 0x80 is 128 / 255 = 0.502, so a black texel lets 0.498 through.
    const float h = 1.0f - 128.0f / 255.0f;
    // The quad faces +z. One-sided, it filters only when the light is on the front side and the
    // point behind it. A light lying exactly on the plane still counts as crossed. Intensity
    // multiplies the alpha and the product is clamped: 0.502 * 4 gives 1, not 2. Without a
    // texture, intensity is ignored and the light is blocked even at 0.1.
    const Case cases[] = {
        {"two-sided from the front", "black.tga", 1, 1, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}},
        {"one-sided from the front", "black.tga", 0, 1, {0, 0, 1}, {0, 0, -1}, {1, 1, 1}},
        {"one-sided from behind", "black.tga", 0, 1, {0, 0, -1}, {0, 0, 1}, {0, 0, 0}},
        {"missing the rectangle", "black.tga", 1, 1, {3, 0, 1}, {3, 0, -1}, {1, 1, 1}},
        {"parallel to the plane", "black.tga", 1, 1, {0, 0, 0}, {0.5f, 0, 0}, {1, 1, 1}},
        {"parallel above the plane", "black.tga", 1, 1, {0, 0, 2}, {0.5f, 0, 2}, {1, 1, 1}},
        {"the plane beyond the light", "black.tga", 1, 1, {0, 0, -5}, {0, 0, -2}, {1, 1, 1}},
        {"the plane behind the point", "black.tga", 1, 1, {0, 0, 2}, {0, 0, 5}, {1, 1, 1}},
        {"the light on the plane", "black.tga", 1, 1, {0, 0, -5}, {0, 0, 0}, {0, 0, 0}},
        {"alpha halves", "half.tga", 1, 1, {0, 0, 1}, {0, 0, -1}, {h, h, h}},
        {"intensity clamps the alpha", "half.tga", 1, 4, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}},
        {"untextured blacks out", nullptr, 1, 0.1f, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CLightmapDustObject& quad = Quad(c.texture);
        quad.Two_sided = c.twoSided;
        quad.Intensity = c.intensity;
        CVector3 out(-7, -7, -7);
        quad.GetTransmissionFactor(out, c.a, c.b);
        EXPECT_TRUE(Near(out, c.want)) << c.name << ": " << Show(out);
        // The parallel cases are the risky ones: the segment has no extent along the normal, so an
        // unguarded intersection would divide by zero.
        EXPECT_FALSE(std::isnan(out.x)) << c.name;
    }
}

TEST_F(LightmapDustFactorTest, TexelsWrapOrClampAsTheQuadSays)
{
    // Columns red, green, blue; with tile 1 and start -0.5, u = 0 computes -1.5.
    Put("rgb.tga", {0xffff0000u, 0xff00ff00u, 0xff0000ffu}, 24);
    const CVector3 red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);
    struct Case
    {
        int32_t clamp;
        float u;
        CVector3 want;
    };
    // The column is (u - 0.5) * 3 cut towards zero, and then wrapped or clamped. For u = 0, -1.5
    // becomes -1, which wraps to column 2, blue; rounding down would give -2 and green. For u =
    // 0.4, -0.3 becomes 0, red. When clamping, negative columns become 0, and u = 0.9 gives 1.2,
    // column 1, green.
    const Case cases[] = {
        {0, 0.0f, blue}, {0, 0.1f, blue}, {0, 0.4f, red},   {0, 0.6f, red},   {0, 1.0f, green},
        {1, 0.0f, red},  {1, 0.4f, red},  {1, 0.9f, green}, {1, 1.0f, green},
    };
    for (const Case& c : cases)
    {
        CLightmapDustObject& quad = Quad("rgb.tga");
        quad.Clamp_texture = c.clamp;
        quad.Texture_start_x = -0.5f;
        // Maps u from 0..1 to the quad's local x from -1..1, so a segment straight through the
        // plane at x samples exactly that u. The texture is opaque, so the factor equals the
        // texel.
        const float x = 2.0f * c.u - 1.0f;
        CVector3 out;
        quad.GetTransmissionFactor(out, CVector3(x, 0.0f, 1.0f), CVector3(x, 0.0f, -1.0f));
        EXPECT_TRUE(Near(out, c.want)) << "clamp " << c.clamp << " u " << c.u << ": " << Show(out);
    }
}

// The strength is 1 up to the start falloff and drops evenly to 0 at the end. A surface whose
// normal points away from the centre is left untouched.
TEST_F(LightmapDustFactorTest, SpheresFadeFromStartToEndOnSurfacesFacingTheCentre)
{
    Put("black.tga", {0xff000000u}, 24);
    // The sphere's point on +x samples the middle column; column 0 keeps the picture 32-bit.
    Put("clear.tga", {0xff000000u, 0x00000000u}, 32);
    // The lit points lie on +x from the centre at the origin, so a normal of -x faces the centre.
    const CVector3 towards(-1, 0, 0);
    struct Case
    {
        const char* name;
        const char* texture;
        float start, end, intensity;
        float distance;
        CVector3 normal;
        float want;
    };
    // Half way is (3 - 1) / (5 - 1) = 0.5. Intensity is treated in two ways: without a texture it
    // scales the strength unclamped, so 1 - 2 = -1, while with a texture it goes into the alpha,
    // which stops at 1, so intensity 3 still gives 0. Equal falloffs act as a step, with the
    // falloff itself already outside.
    const Case cases[] = {
        {"inside the start", nullptr, 1, 5, 1, 0.5f, towards, 0.0f},
        {"half way", nullptr, 1, 5, 1, 3.0f, towards, 0.5f},
        {"beyond the end", nullptr, 1, 5, 1, 6.0f, towards, 1.0f},
        {"facing away", nullptr, 1, 5, 1, 0.5f, CVector3(1, 0, 0), 1.0f},
        {"intensity above 1 is not clamped", nullptr, 1, 5, 2, 0.5f, towards, -1.0f},
        {"equal falloffs inside", nullptr, 3, 3, 1, 2.5f, towards, 0.0f},
        {"equal falloffs at the falloff", nullptr, 3, 3, 1, 3.0f, towards, 1.0f},
        {"black texel", "black.tga", 1, 5, 1, 0.5f, towards, 0.0f},
        {"black texel half way", "black.tga", 1, 5, 1, 3.0f, towards, 0.5f},
        {"clear alpha", "clear.tga", 1, 5, 1, 0.5f, towards, 1.0f},
        {"textured intensity is clamped", "black.tga", 1, 5, 3, 0.5f, towards, 0.0f},
    };
    for (const Case& c : cases)
    {
        CLightmapSphereDustObject& sphere = Sphere(c.texture);
        sphere.Start_falloff = c.start;
        sphere.End_falloff = c.end;
        sphere.Intensity = c.intensity;
        CVector3 out(-7, -7, -7);
        sphere.GetSphereDustFactor(out, CVector3(c.distance, 0, 0), c.normal);
        EXPECT_TRUE(Near(out, CVector3(c.want, c.want, c.want))) << c.name << ": " << Show(out);
    }
}

TEST_F(LightmapDustFactorTest, CompressedTexturesAreDecodedAndDamagedOnesRefusedOnce)
{
    Put("soot.tga", {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u}, 24);
    CLightmapDustObject& quad = Quad("soot.tga");
    // The image swap below works on a real entry, so the picture must have been registered first.
    // Indices below 1 are refused here.
    ASSERT_GE(quad.GetTextureIndex(), 1);
    CTexture* entry = m_textures->GetTexture(quad.GetTextureIndex());
    ASSERT_NE(entry, nullptr);

    // A white DXT picture in the entry in place of the black one, as a compressed copy
    // would be held: a white filter lets the light through.
    CTextureImage white;
    // A 4 by 4 picture is exactly one DXT block, the smallest that needs no padding.
    ASSERT_TRUE(white.Create(4, 4, 24, false));
    std::fill(white.GetData(), white.GetData() + white.GetDataSize(), uint8_t(255));
    ASSERT_TRUE(white.Compress());
    ASSERT_NE(white.GetDxtKind(), TEXTURE_DXT_NONE);
    ASSERT_NE(entry->GetImage(), nullptr);
    // Only the image inside the entry changes. The quad keeps its index and so meets the new
    // picture on its next call.
    entry->GetImage()->TakeOver(white);
    ASSERT_NE(entry->GetImage()->GetDxtKind(), TEXTURE_DXT_NONE);
    CVector3 out(-7, -7, -7);
    quad.GetTransmissionFactor(out, CVector3(0, 0, 1), CVector3(0, 0, -1));
    // DXT is lossy, so the tolerance is wider than elsewhere. Black soot would give 0, far outside
    // it.
    EXPECT_TRUE(Near(out, CVector3(1, 1, 1), 0.02f)) << Show(out);

    // DXT data too short for its size: refused with one line; the dust acts untextured.
    CTextureImage damaged;
    // DXT1 takes 8 bytes for each 4 by 4 block, so 64 by 64 needs 16 * 16 * 8 = 2048 bytes. The 8
    // given here cover a single block.
    ASSERT_TRUE(damaged.CreateCompressed(64, 64, TEXTURE_DXT1, 8));
    entry->GetImage()->TakeOver(damaged);
    CLightmapSphereDustObject& sphere = Sphere("soot.tga");
    // The same file name must lead to the same entry, or the sphere would read its own intact copy
    // of soot.tga and the damaged picture would not be tested on it.
    ASSERT_EQ(sphere.GetTextureIndex(), quad.GetTextureIndex());
    for (int32_t i = 0; i < 3; ++i)
    {
        // The quad has already sampled the white picture. A black result therefore also shows that
        // it does not go on using pixels read before the swap.
        quad.GetTransmissionFactor(out, CVector3(0, 0, 1), CVector3(0, 0, -1));
        EXPECT_TRUE(Near(out, CVector3(0, 0, 0))) << Show(out);
        sphere.GetSphereDustFactor(out, CVector3(3.0f, 0, 0), CVector3(-1, 0, 0));
        EXPECT_TRUE(Near(out, CVector3(0.5f, 0.5f, 0.5f))) << "untextured: 1 - t; " << Show(out);
    }
    // The captured output is brought up to date before the log is read and counted.
    m_console.Sync();
    const std::string log = m_console.ReadLogBody();
    const std::string line = "cannot be read as 24- or 32-bit pixels";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    // Each of the two objects meets the damaged picture three times. A line for every call would
    // give 6, and a single line for the shared entry would give 1.
    EXPECT_EQ(count, 2u) << "once for each dust object: " << log;
}

TEST(LightmapDustPixelsTest, PicturesCopyAsTwentyFourOrThirtyTwoBits)
{
    CTextureImage grey;
    const uint8_t levels[2] = {10, 200};
    ASSERT_TRUE(grey.CreateFromData(levels, 2, 1, 8));
    CTextureImage copy;
    ASSERT_TRUE(grey.CopyAsPixels(copy));
    ASSERT_EQ(copy.GetBitsPerPixel(), 24);
    // Pixel 1 starts at byte 3 of the 24-bit row. Checking its first and last bytes shows that the
    // grey level is spread over the whole pixel.
    EXPECT_EQ(copy.GetData()[3], 200);
    EXPECT_EQ(copy.GetData()[5], 200);

    CTextureImage red;
    ASSERT_TRUE(red.Create(8, 4, 32, true));
    // 8 * 4 = 32 pixels of 4 bytes each. Setting bytes 0 and 3 makes the picture red and opaque.
    for (int32_t i = 0; i < 32; ++i)
    {
        red.GetData()[i * 4] = 255;
        red.GetData()[i * 4 + 3] = 255;
    }
    ASSERT_TRUE(red.Compress());
    // The destination still holds the grey copy, so this also checks that an earlier picture is
    // replaced in size and depth.
    ASSERT_TRUE(red.CopyAsPixels(copy));
    ASSERT_EQ(copy.GetBitsPerPixel(), 32);
    ASSERT_EQ(copy.GetWidth(), 8);
    EXPECT_GE(copy.GetData()[0], 250) << "red stays in byte 0";
    EXPECT_LE(copy.GetData()[2], 5);

    CTextureImage empty;
    // A failed copy must also empty its destination, which held the red picture until now; a
    // caller cannot be left with stale pixels.
    EXPECT_FALSE(empty.CopyAsPixels(copy));
    EXPECT_FALSE(copy.HasData());
}

TEST_F(LightmapDustFactorTest, TheProjectionBoxAndTheCullingTests)
{
    CLightmapDustObject& quad = Quad(nullptr);
    EXPECT_EQ(quad.GetProjectionVolume(), nullptr);
    quad.UpdateProjectionVolume(false);
    EXPECT_EQ(quad.GetProjectionVolume(), nullptr) << "without create no box is made";
    quad.Self_projection_enabled = 1;
    // With the flag set, a property update makes the box without an explicit create call.
    quad.UpdateProperties();
    const DustProjectionVolume* volume = quad.GetProjectionVolume();
    ASSERT_NE(volume, nullptr);
    // The axis runs from the quad along its normal to the far falloff, which is 100 by default.
    EXPECT_TRUE(Near(volume->end, CVector3(0, 0, 100), 0.0f));
    // The side planes are stored in the order +x, +y, -x, -y and their normals point outwards.
    // They are normalized first, so only the direction is checked and not the stored length.
    const CVector3 sides[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int32_t k = 0; k < 4; ++k)
    {
        const CVector3 n = volume->planes[DustProjectionVolume::kFirstSidePlane + k].normal.normalized();
        EXPECT_TRUE(Near(n, sides[k])) << "side " << k + 1 << ": " << Show(n);
    }
    // The back plane also points outwards, away from the side the quad projects to.
    EXPECT_LT(volume->planes[DustProjectionVolume::kBackPlane].normal.z, 0.0f);

    struct Case
    {
        const char* name;
        CBoundingBox box;
        bool may;
    };
    // The volume spans -1..1 in x and y and 0..100 in z. A box is rejected when it lies wholly
    // outside one plane, and mere contact counts as outside: a box ending at z = 0 is refused. The
    // one from x = 0.5 to 3 reaches inside and is kept.
    const Case cases[] = {
        {"inside", {{-0.5f, -0.5f, 10}, {0.5f, 0.5f, 20}}, true},
        {"straddling the side", {{0.5f, -0.5f, 10}, {3, 0.5f, 20}}, true},
        {"behind", {{-1, -1, -10}, {1, 1, -5}}, false},
        {"touching the back plane", {{-1, -1, -5}, {1, 1, 0}}, false},
        {"beyond the end", {{-1, -1, 101}, {1, 1, 110}}, false},
        {"beside", {{1.5f, -1, 10}, {3, 1, 20}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quad.MayProjectOnBox(c.box), c.may) << c.name;

    // Another quad as the lit object: its flat local box placed in the world.
    CLightmapDustObject& object = Quad(nullptr);
    const struct
    {
        CVector3 at;
        // The object's box is 2 wide, so at x = 1.5 it covers 0.5..2.5 and overlaps the volume,
        // while at x = 5 it covers 4..6 and does not.
        bool may;
    } placed[] = {{{0, 0, 50}, true}, {{0, 0, 200}, false}, {{5, 0, 50}, false}, {{1.5f, 0, 50}, true}};
    for (const auto& p : placed)
    {
        object.SetPosition(p.at.x, p.at.y, p.at.z);
        EXPECT_EQ(quad.MayProjectOnObject(&object), p.may) << Show(p.at);
    }
    EXPECT_FALSE(quad.MayProjectOnObject(nullptr));

    // Switching self-projection off frees the box; moving refreshes one that exists.
    quad.Self_projection_enabled = 0;
    quad.UpdateProperties();
    EXPECT_EQ(quad.GetProjectionVolume(), nullptr);
    // The box is null just above and present again after the move below, although projection is
    // still off: the culling test makes the volume it needs. The move then shifts its origin to z
    // = 30.
    EXPECT_TRUE(quad.MayProjectOnBox({{-0.5f, -0.5f, 10}, {0.5f, 0.5f, 20}}));
    quad.SetPosition(0.0f, 0.0f, 30.0f);
    ASSERT_NE(quad.GetProjectionVolume(), nullptr);
    EXPECT_TRUE(Near(quad.GetProjectionVolume()->origin, CVector3(0, 0, 30), 0.0f));
}
