// The texture list: registration by name and kind, options from the name, the dummy that
// answers for missing pictures (with one warning and a line in the missing-texture
// record), device textures on a recording device, the compressed copies, degradation,
// the trim of unbound pictures, reloading, the statistics page and the shutdown.
#include "render/TextureManager.h"

#include "files/FileSystem.h"
#include "files/OutputFile.h"
#include "game/Game.h"
#include "mesh/ObjectLightmapTexture.h"
#include "platform/MessageBox.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/Texture.h"
#include "scene/BaseObject.h"
#include "ui/FontManager.h"
#include "world/LightmapsPak.h"
#include "world/TerrainLightmapTexture.h"

#include "TestFiles.h"
#include "TextureFolderFixture.h"
#include "core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace texturemanagertest
{

namespace fs = std::filesystem;

// A bits-deep TGA whose pixels are all R, G, B, A as given (bottom row first).
std::string ManagerTga(int width, int height, int bits, uint32_t rgba)
{
    // An 18-byte header of zeros with the fields that matter filled in: type 2 is an uncompressed
    // true-colour picture, and both sizes are stored low byte first, so a width of 4096 becomes
    // 0x00, 0x10.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = char(bits);
    // Bits 16 to 23 are written first, then 8 to 15, then 0 to 7, and the top byte last when there
    // are 32 bits. So 0x80112233 gives the file bytes 11 22 33 80, and the device format test
    // expects the same order in memory.
    std::string pixel = {char(rgba >> 16), char(rgba >> 8), char(rgba)};
    if (bits == 32)
        pixel += char(rgba >> 24);
    for (int i = 0; i < width * height; ++i)
        bytes += pixel;
    return bytes;
}

// Counts occurrences rather than lines: a text found twice in one line counts twice. The search
// resumes one character after each hit.
size_t CountTextureLogLines(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The bytes of level 0 (face 0) of a device texture.
std::vector<uint8_t> ReadLevel0(TextureHandle* handle)
{
    // A null handle, a handle without a texture or a failed lock gives an empty vector, so a
    // caller should check the size before it reads a byte. The null test has to come first because
    // the later tests go through the handle.
    platform::RenderLockedRect rect;
    if (handle == nullptr || !handle->texture ||
        handle->texture->LockRect(0, &rect, platform::LOCK_READONLY) != platform::RenderResult::Ok)
        return {};
    // The format takes part in the row count because a block-compressed format keeps four pixel
    // rows in one row of blocks.
    const uint32_t rows =
        platform::GetTextureLevelRows(handle->texture->GetFormat(), handle->texture->GetLevelHeight(0));
    // Copies whole rows of pitch bytes, padding included, and does so before the unlock, since the
    // locked pointer is valid no longer than the lock.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(rect.bits),
                               static_cast<const uint8_t*>(rect.bits) + size_t(rect.pitch) * rows);
    handle->texture->UnlockRect(0);
    return bytes;
}

} // namespace texturemanagertest

using namespace texturemanagertest;

// Gives each test a texture folder with the five system pictures, its own settings and, on
// request, a recording device. Tests build their own managers as locals, so those are gone before
// TearDown closes the engine core.
class TextureManagerTest : public TextureFolderFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before files are written into a folder that may not exist.
        TextureFolderFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Compressed copies only where a test asks for them.
        m_settings.Use_texture_compression_extension_if_available = 0;
        // The override takes the address of the member, so a test can change a field later and the
        // next load, bind or trim works with the new value.
        SetTextureSettingsOverride(&m_settings);
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            Put(std::string("system/") + name, 4, 4);
    }
    void TearDown() override
    {
        // The engine core closes while the settings and the folder still exist. The override must
        // be cleared before the fixture dies, or it would point at a destroyed member.
        CloseEngineCore();
        SetTextureSettingsOverride(nullptr);
        TextureFolderFixture::TearDown();
    }
    // Writes or overwrites a picture below the textures folder. Reload tests rely on the
    // overwriting to change a file behind the manager's back. The top byte of the colour is
    // ignored unless bits is 32.
    void Put(const std::string& relative, int width, int height, int bits = 24, uint32_t rgba = 0xFF404040u)
    {
        WriteFileBytes(m_root / "textures" / relative, ManagerTga(width, height, bits, rgba));
    }
    platform::RecordingRenderDevice* StartDevice()
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        // The plain pointer is taken before the device moves into the engine core, which owns it
        // from then on. The check below is an EXPECT because a fatal assertion cannot be used in a
        // function that returns a value.
        platform::RecordingRenderDevice* recording = device.get();
        EXPECT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        return recording;
    }

    CTextureSettings m_settings;
};

TEST_F(TextureManagerTest, NamesRegisterOncePerKindAndChooseTheirOptions)
{
    CTextureManager textures;
    // Mixed case on purpose: the lookups below spell the same name in three other ways and must
    // all reach this entry, whose stored name is in lower case.
    const int32_t id = textures.RegisterTexture("Hills\\Snow.TGA", TEXTURE_KIND_OBJECT);
    EXPECT_EQ(textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_OBJECT), id);
    EXPECT_EQ(textures.FindTextureOfKind("HILLS\\snow.tga", TEXTURE_KIND_OBJECT), id);
    EXPECT_EQ(textures.FindTexture("hills\\SNOW.tga"), id);
    // The kind is part of the key, and it also picks the folder, so the same name under two kinds
    // leads to two files.
    const int32_t other = textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_UI);
    EXPECT_NE(other, id) << "another kind, another entry";
    EXPECT_STREQ(textures.GetTexture(id)->GetName(), "hills\\snow.tga");
    EXPECT_EQ(textures.GetTextureFileName(id), "textures\\hills\\snow.tga");
    EXPECT_EQ(textures.GetTextureFileName(other), "textures\\ui\\hills\\snow.tga");
    EXPECT_EQ(textures.FindTexture("missing.tga"), -1);

    // Entries without a name are never shared.
    const int32_t first = textures.RegisterTexture(nullptr, TEXTURE_KIND_OBJECT);
    // An empty name is treated like a null one: each registration makes a new entry, where a real
    // name would have found the first one again.
    const int32_t second = textures.RegisterTexture("", TEXTURE_KIND_OBJECT);
    EXPECT_NE(first, second);
    EXPECT_STREQ(textures.GetTexture(first)->GetName(), "<system>");

    // The whole option byte is compared, so a bit that is set without being expected fails a row
    // just as a missing one does.
    struct Case
    {
        const char* name;
        int32_t kind;
        uint8_t options;
    };
    // Ordinary names start from 0x3c. An axis suffix beats the general one: a_clampy_clamp gets
    // the Y clamp and no X clamp. The cube map name adds 0x83, the clamped UI kind adds 0x03
    // without help from the name, and the last row clears three bits, 0x3c becoming 0x20.
    const Case cases[] = {
        {"plain.tga", TEXTURE_KIND_OBJECT, 0x3c},
        {"a_clampy_clamp.tga", TEXTURE_KIND_OBJECT, 0x3c | TEXTURE_OPTION_CLAMP_Y},
        {"a_clampx.tga", TEXTURE_KIND_OBJECT, 0x3c | TEXTURE_OPTION_CLAMP_X},
        {"b_clamp.tga", TEXTURE_KIND_OBJECT, 0x3c | TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y},
        {"sky_cubemap.tga", TEXTURE_KIND_OBJECT, 0x3c | 0x80 | 0x03},
        {"button.tga", TEXTURE_KIND_UI_CLAMPED, 0x3c | 0x03},
        {"logo_NoCompression_nomipmaps_nofilter.tga", TEXTURE_KIND_UI_LARGE, 0x20},
    };
    for (const Case& c : cases)
    {
        const int32_t entry = textures.RegisterTexture(c.name, c.kind);
        EXPECT_EQ(textures.GetTexture(entry)->GetOptions(), c.options) << c.name;
    }
    struct Folder
    {
        int32_t kind;
        bool withRoot;
        const char* folder;
    };
    // Without the root the leading "textures\\" is left out, as in the system row. Absolute paths
    // and locals have no such root even when it is asked for.
    const Folder folders[] = {
        {TEXTURE_KIND_UI_LARGE, true, "textures\\ui_large\\"},
        {TEXTURE_KIND_SYSTEM, false, "system\\"},
        {TEXTURE_KIND_CHARACTER, true, "textures\\Characters\\"},
        {TEXTURE_KIND_ABSPATH, true, ""},
        {TEXTURE_KIND_LOCAL, true, "locals\\"},
        {TEXTURE_KIND_LIGHTMAP, true, "textures\\"},
    };
    for (const Folder& f : folders)
        EXPECT_EQ(CTextureManager::GetTextureFolder(f.kind, f.withRoot), f.folder) << f.kind;
}

TEST_F(TextureManagerTest, LongNamesAndDisabledTexturesAnswerTheDummy)
{
    ConsoleLogCapture log;
    CTextureManager textures;
    // The system textures go first so that index 0 is the dummy. Otherwise the first name
    // registered below would get 0, and an answer of 0 would no longer mean a refusal.
    textures.RegisterSystemTextures();
    // Tests both sides of the limit: a name of exactly kMaxNameLength characters is stored uncut,
    // and one character more is refused with 0 and a log line.
    const std::string fits(CTextureManager::kMaxNameLength, 'a');
    const std::string tooLong = fits + "b";
    const int32_t longest = textures.RegisterTexture(fits.c_str(), TEXTURE_KIND_OBJECT);
    EXPECT_GT(longest, 0);
    EXPECT_EQ(std::string(textures.GetTexture(longest)->GetName()), fits);
    const int32_t count = textures.GetTextureCount();
    EXPECT_EQ(textures.RegisterTexture(tooLong.c_str(), TEXTURE_KIND_OBJECT), 0);
    EXPECT_EQ(textures.GetTextureCount(), count) << "nothing is registered";
    EXPECT_NE(log.ReadLog().find("is longer than 261 characters"), std::string::npos);

    // With textures disabled even a name that is already in the list answers 0, and a new name
    // leaves the list as it was.
    m_settings.Disable_textures = 1;
    EXPECT_EQ(textures.FindTexture(fits.c_str()), 0);
    EXPECT_EQ(textures.RegisterTexture("anything.tga", TEXTURE_KIND_OBJECT), 0);
    EXPECT_EQ(textures.GetTextureCount(), count);
}

TEST_F(TextureManagerTest, AMissingPictureWarnsOnceAndTheDummyAnswers)
{
    ConsoleLogCapture log;
    COutputFile record;
    ASSERT_TRUE(record.Open("textures\\missing.txt", false));
    // The global points at a local file object, so it is set back to null further down before the
    // record is closed.
    gMissingTexturesFile = &record;
    CTextureManager textures;
    textures.RegisterSystemTextures();
    ASSERT_EQ(textures.GetTextureCount(), CTextureManager::kSystemTextureCount);
    // Registering the system textures already loads the dummy, so it can stand in before anything
    // is bound.
    EXPECT_EQ(textures.GetTexture(0)->GetState(), TEXTURE_STATE_LOADED);

    const int32_t id = textures.RegisterTexture("gone.tga", TEXTURE_KIND_OBJECT);
    // The dummy holds references of its own by now, so the count is compared with this starting
    // value. Each of the two failed loads adds one to it.
    const int32_t dummyRefs = textures.GetTexture(0)->GetLoadRefs();
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), 0);
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), 0);
    EXPECT_TRUE(textures.GetTexture(id)->CannotLoad());
    EXPECT_EQ(textures.GetTexture(id)->GetLoadRefs(), 0) << "the dummy holds the references";
    EXPECT_EQ(textures.GetTexture(0)->GetLoadRefs(), dummyRefs + 2);
    // An index outside the list gives -1, unlike a picture that cannot be read, which gives 0 and
    // a reference on the dummy.
    EXPECT_EQ(textures.LoadTextureIndex(99, TEXTURE_LOAD_NORMAL), -1);

    const int32_t quiet = textures.RegisterTexture("silent.tga", TEXTURE_KIND_OBJECT);
    // A quiet load still falls back to the dummy, but it leaves no trace in the log or in the
    // missing-texture record.
    EXPECT_EQ(textures.LoadTextureIndex(quiet, TEXTURE_LOAD_QUIET), 0);
    gMissingTexturesFile = nullptr;
    record.Close();

    const std::string text = log.ReadLog();
    EXPECT_EQ(CountTextureLogLines(text, "DANGER: Cannot load texture gone.tga from "), 1u) << text;
    EXPECT_EQ(CountTextureLogLines(text, "silent.tga"), 0u);
    // The comparison is exact: two failed loads of gone.tga leave one line, silent.tga leaves
    // none, and the line ends in a carriage return and a line feed.
    EXPECT_EQ(ReadFileBytes(m_root / "textures" / "missing.txt"), "textures\\gone.tga\r\n");

    // Binding the unreadable entry binds the dummy.
    StartDevice();
    // The device starts after the loads, so this bind is what creates the dummy's device texture.
    // The bind is counted on the dummy, and the entry's own count stays at 0.
    TextureHandle* handle = textures.GetTexture(id)->Bind(false);
    EXPECT_EQ(handle, textures.GetDeviceTexture(0));
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(textures.GetTexture(id)->GetBindRefs(), 0);
}

TEST_F(TextureManagerTest, AMissingDummyFailsWithoutBreakingAnything)
{
    // SetUp has written the dummy, so it is taken away again before the manager looks for it.
    fs::remove(m_root / "textures" / "system" / "dummy.tga");
    ConsoleLogCapture log;
    StartDevice();
    CTextureManager textures;
    textures.RegisterSystemTextures();
    textures.BindSystemTextures();
    EXPECT_TRUE(textures.GetTexture(0)->CannotLoad());
    EXPECT_EQ(textures.GetDeviceTexture(0), nullptr);
    const int32_t id = textures.RegisterTexture("also_gone.tga", TEXTURE_KIND_OBJECT);
    // The answer is still index 0 although the dummy itself has no picture. Bind then has nothing
    // to hand out and returns null, which callers must be ready for.
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), 0);
    EXPECT_EQ(textures.GetTexture(id)->Bind(true), nullptr);
    textures.Shutdown();
    EXPECT_NE(log.ReadLog().find("DANGER: Cannot load texture dummy.tga"), std::string::npos);
}

TEST_F(TextureManagerTest, ReferencesBindingAndTheTrimOfUnboundPictures)
{
    platform::RecordingRenderDevice* device = StartDevice();
    // 8 x 4 pixels of 4 bytes make 128 bytes, the figure that the image and device counters are
    // checked against below.
    Put("ui_large/logo.tga", 8, 4, 32, 0x80102030u);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    const int32_t id = textures.RegisterTexture("logo.tga", TEXTURE_KIND_UI_LARGE);
    ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    // This one entry is followed through its states: loaded, bound, unbound and waiting on the
    // list, and finally registered again with nothing held.
    CTexture& logo = *textures.GetTexture(id);
    ASSERT_NE(logo.GetImage(), nullptr);
    EXPECT_EQ(logo.GetImage()->GetWidth(), 8);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_LOADED);

    device->ClearCalls();
    TextureHandle* handle = logo.Bind(false);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->texture, nullptr);
    EXPECT_EQ(handle->texture->GetFormat(), platform::RenderFormat::A8R8G8B8);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_BOUND);
    EXPECT_EQ(logo.GetDeviceBytes(), 8 * 4 * 4);
    EXPECT_EQ(textures.GetDeviceBytes(), 8 * 4 * 4);
    EXPECT_EQ(textures.GetImageBytes(), 8 * 4 * 4);
    EXPECT_TRUE(logo.GetImage()->HasData()) << "the picture is kept when asked";
    EXPECT_EQ(logo.Bind(false), handle) << "a second bind shares the device texture";
    // Two binds need two unbinds. UnloadToDisk then gives back the load reference, and the entry
    // waits with its picture and device texture still there.
    logo.Unbind();
    logo.Unbind();
    logo.UnloadToDisk();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_UNBOUND);
    ASSERT_EQ(textures.GetPendingUnbind().size(), 1u);

    // Within the budget the picture stays; binding again takes it off the list.
    textures.TrimUnboundTextures();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_UNBOUND);
    // The same handle comes back, so the device texture was kept while the entry waited. It takes
    // one Unbind to put the entry on the list again.
    EXPECT_EQ(logo.Bind(false), handle);
    EXPECT_TRUE(textures.GetPendingUnbind().empty());
    logo.Unbind();

    // A budget of zero leaves no room for waiting pictures, so the trim drops both the picture and
    // the device texture and returns the entry to its registered state.
    m_settings.Textures_memory_buffer_in_MB = 0;
    textures.TrimUnboundTextures();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_REGISTERED);
    EXPECT_EQ(logo.GetImage(), nullptr);
    EXPECT_EQ(logo.GetDeviceTexture(), nullptr);
    EXPECT_EQ(textures.GetImageBytes(), 0);
    EXPECT_EQ(textures.GetDeviceBytes(), 0);
    EXPECT_TRUE(textures.GetPendingUnbind().empty());

    // A released picture is read again when needed.
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_LOADED);
}

TEST_F(TextureManagerTest, DeviceTexturesTakeTheFormatAndOptionsOfTheirPicture)
{
    StartDevice();
    // The four names cover 32 and 24 bits with and without the 16-bit setting. The suffixes must
    // show up in the handle flags: _clampx as U, _clampy as V.
    Put("a32_clampx.tga", 4, 2, 32, 0x80112233u);
    Put("b24_nomipmaps.tga", 4, 2, 24, 0xFF112233u);
    Put("c32_force16.tga", 2, 1, 32, 0x80FF0010u);
    Put("d24_force16_clampy.tga", 2, 1, 24, 0xFF0810F8u);
    struct Case
    {
        const char* name;
        bool force16;
        platform::RenderFormat format;
        uint8_t handleFlags;
        std::vector<uint8_t> firstBytes;
    };
    // The 16-bit rows follow from the file bytes. 0x80FF0010 is stored as FF 00 10 80: blue 255
    // becomes 31, green 0, red 16 becomes 2, and the alpha bit is set. That is 0x881F, or 1F 88
    // with the low byte first.
    const Case cases[] = {
        // Device A8R8G8B8 is blue, green, red, alpha in memory.
        {"a32_clampx.tga",
         false,
         platform::RenderFormat::A8R8G8B8,
         TEXTURE_HANDLE_CLAMP_U,
         {0x11, 0x22, 0x33, 0x80}},
        {"b24_nomipmaps.tga", false, platform::RenderFormat::R8G8B8, 0, {0x11, 0x22, 0x33}},
        // 1 00010 00000 11111 (alpha from the top bit) and 1 11111 00010 00001.
        {"c32_force16.tga", true, platform::RenderFormat::A1R5G5B5, 0, {0x1F, 0x88}},
        {"d24_force16_clampy.tga",
         true,
         platform::RenderFormat::X1R5G5B5,
         TEXTURE_HANDLE_CLAMP_V,
         {0x41, 0xFC}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the load, with a fresh manager for each case, so that nothing converted under
        // the previous setting is reused.
        m_settings.Force_16bpp_textures = c.force16 ? 1 : 0;
        CTextureManager textures;
        const int32_t id = textures.RegisterTexture(c.name, TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
        // Binding with true drops the pixels once they are on the device. The image object stays
        // and can still be asked, which is why HasData is tested rather than a null image.
        TextureHandle* handle = textures.GetTexture(id)->Bind(true);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(handle->texture, nullptr);
        EXPECT_EQ(handle->texture->GetFormat(), c.format);
        EXPECT_EQ(handle->flags, c.handleFlags);
        EXPECT_FALSE(textures.GetTexture(id)->GetImage()->HasData()) << "the picture is dropped when asked";
        const std::vector<uint8_t> level = ReadLevel0(handle);
        ASSERT_GE(level.size(), c.firstBytes.size());
        // Compares the first pixel alone, since the level holds more. The size check before it
        // keeps the iterators inside the vector.
        EXPECT_EQ(std::vector<uint8_t>(level.begin(), level.begin() + long(c.firstBytes.size())),
                  c.firstBytes);
        textures.Shutdown();
    }
}

TEST_F(TextureManagerTest, CompressedCopiesAreMadeOnceAndReadAfterwards)
{
    m_settings.Use_texture_compression_extension_if_available = 1;
    // The source folder and file have capitals while the copy is expected in lower case, so the
    // copy's path follows the registered name and not the spelling on disk.
    Put("Hills/Snow.tga", 16, 16, 24, 0xFF3060C0u);
    Put("Hills/flat_NoCompression.tga", 16, 16);
    const fs::path copy = m_root / "compressed" / "hills" / "snow.texture";
    StartDevice();
    {
        ConsoleLogCapture log;
        CTextureManager textures;
        const int32_t id = textures.RegisterTexture("Hills\\Snow.tga", TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
        const CTextureImage* image = textures.GetTexture(id)->GetImage();
        EXPECT_EQ(image->GetDxtKind(), TEXTURE_DXT1) << "an opaque picture compresses as DXT1";
        // Level 0 alone takes 128 bytes, sixteen 4 x 4 blocks of 8 bytes each. The expected size
        // covers the whole chain of levels.
        EXPECT_EQ(image->GetDataSize(), int32_t(CTextureImage::GetDxtChainBytes(16, 16, TEXTURE_DXT1)));
        ASSERT_TRUE(fs::exists(copy));
        const std::string bytes = ReadFileBytes(copy);
        EXPECT_EQ(bytes.substr(0, 8), "S3TCDXT1");
        // The copy is a 33-byte header, starting with the 8-character mark checked above, followed
        // by the compressed data and nothing more.
        EXPECT_EQ(bytes.size(), 33u + size_t(image->GetDataSize()));
        TextureHandle* handle = textures.GetTexture(id)->Bind(true);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->texture->GetFormat(), platform::RenderFormat::DXT1);
        // This is the one entry bound so far, so the manager's total equals its data size. The
        // image still reports that size after the bind has dropped the pixels.
        EXPECT_EQ(textures.GetDeviceBytes(), image->GetDataSize());

        const int32_t flat = textures.RegisterTexture("hills\\flat_NoCompression.tga", TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(flat, TEXTURE_LOAD_NORMAL), flat);
        EXPECT_EQ(textures.GetTexture(flat)->GetImage()->GetDxtKind(), TEXTURE_DXT_NONE);
        // The count stays at one after the second load, so the _NoCompression picture was never
        // sent to the compressor.
        EXPECT_EQ(CountTextureLogLines(log.ReadLog(), "Compressing texture: "), 1u);
    }
    {
        // The second run reads the copy; in the editor an older copy is made again.
        ConsoleLogCapture log;
        // A new manager knows nothing of the first one. What it shares with it is the copy on
        // disk, so finding DXT1 data without a compressing line means the copy was read.
        CTextureManager textures;
        const int32_t id = textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
        EXPECT_EQ(textures.GetTexture(id)->GetImage()->GetDxtKind(), TEXTURE_DXT1);
        EXPECT_EQ(CountTextureLogLines(log.ReadLog(), "Compressing texture: "), 0u);
    }
    const auto sourceTime = fs::last_write_time(m_root / "textures" / "Hills" / "Snow.tga");
    // Makes the copy two days older than its source, far more than the resolution of any file
    // time.
    fs::last_write_time(copy, sourceTime - std::chrono::hours(48));
    // The order matters: the game run must leave the stale copy alone so that the editor run still
    // finds it stale. The other way round, the copy would already be new when the game looked at
    // it.
    for (int32_t mode : {ENGINE_LOCAL_GAME, ENGINE_LOCAL_EDITOR})
    {
        ConsoleLogCapture::Options options;
        options.engineMode = mode;
        ConsoleLogCapture log(options);
        CTextureManager textures;
        const int32_t id = textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_OBJECT);
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
        EXPECT_EQ(CountTextureLogLines(log.ReadLog(), "Compressing texture: "),
                  mode == ENGINE_LOCAL_GAME ? 0u : 1u)
            << "the game does not look at file times";
    }
}

TEST_F(TextureManagerTest, SizeChecksOnlyWarn)
{
    ConsoleLogCapture log;
    // One picture breaks the 2048 limit in width alone, the other has a width of 3, which is not a
    // power of two. Both loads must return their own index and not the dummy's 0.
    Put("wide.tga", 4096, 4);
    Put("odd.tga", 3, 4);
    CTextureManager textures;
    const int32_t wide = textures.RegisterTexture("wide.tga", TEXTURE_KIND_OBJECT);
    const int32_t odd = textures.RegisterTexture("odd.tga", TEXTURE_KIND_OBJECT);
    EXPECT_EQ(textures.LoadTextureIndex(wide, TEXTURE_LOAD_NORMAL), wide);
    EXPECT_EQ(textures.LoadTextureIndex(odd, TEXTURE_LOAD_NORMAL), odd);
    EXPECT_EQ(textures.GetTexture(wide)->GetImage()->GetWidth(), 4096) << "used as read";
    EXPECT_EQ(textures.GetTexture(odd)->GetImage()->GetWidth(), 3);
    const std::string text = log.ReadLog();
    EXPECT_NE(text.find("ERROR! Texture is too big: textures\\wide.tga (4096,4), max size is 2048x2048"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR! Incorrect texture size: textures\\odd.tga (3,4)"), std::string::npos);
}

TEST_F(TextureManagerTest, PicturesAreDegradedAsTheSettingsAskForTheirKind)
{
    Put("big.tga", 512, 256);
    Put("square.tga", 512, 512);
    Put("ui/panel.tga", 64, 64);
    Put("light.tga", 64, 32);
    struct Case
    {
        const char* name;
        int32_t kind;
        int objectScale;
        int uiScale;
        int lightmapScale;
        int degradation;
        int width;
        int height;
    };
    // Each kind answers to its own scale. An object scale of 2 turns 512 x 256 into 256 x 128,
    // while a UI scale of 4 leaves the same object alone and takes the 64 x 64 panel to 16 x 16.
    // The lightmap row is halved by its own scale, and neither the 4s nor the degradation of 9
    // affects it.
    const Case cases[] = {
        {"big.tga", TEXTURE_KIND_OBJECT, 2, 1, 1, 0, 256, 128},
        {"big.tga", TEXTURE_KIND_OBJECT, 1, 4, 1, 0, 512, 256},
        {"square.tga", TEXTURE_KIND_OBJECT, 1, 1, 1, 3, 256, 256},
        {"big.tga", TEXTURE_KIND_OBJECT, 1, 1, 1, 0, 512, 256},
        {"panel.tga", TEXTURE_KIND_UI, 1, 4, 1, 0, 16, 16},
        {"light.tga", TEXTURE_KIND_LIGHTMAP, 4, 4, 2, 9, 32, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " scales " << c.objectScale << "/" << c.uiScale << "/"
                                        << c.lightmapScale << " degradation " << c.degradation);
        // All four settings are written in each round because the fixture's settings live on from
        // one case to the next.
        m_settings.Object_texture_degradation_scale = c.objectScale;
        m_settings.UI_texture_degradation_scale = c.uiScale;
        m_settings.Lightmap_degradation_scale = c.lightmapScale;
        m_settings.Texture_degradation = c.degradation;
        m_settings.Report_texture_degradation = 1;
        ConsoleLogCapture log;
        CTextureManager textures;
        const int32_t id = textures.RegisterTexture(c.name, c.kind);
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
        const CTextureImage* image = textures.GetTexture(id)->GetImage();
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        // The image remembers the width it was read with, so a difference means it was reduced.
        // With reporting on, the log line must appear in just those cases.
        const bool degraded = image->GetWidth() != image->GetSourceWidth();
        EXPECT_EQ(log.ReadLog().find(" degraded ") != std::string::npos, degraded);
    }
}

TEST_F(TextureManagerTest, ACubeMapNameMakesAClampedCubeTexture)
{
    // 768 x 1024 is a grid of three by four squares of 256, so the picture holds faces of 256 x
    // 256, and that edge is what GetWidth reports.
    Put("sky_cubemap.tga", 768, 1024);
    StartDevice();
    CTextureManager textures;
    const int32_t id = textures.RegisterTexture("sky_cubemap.tga", TEXTURE_KIND_OBJECT);
    ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    const CTextureImage* image = textures.GetTexture(id)->GetImage();
    EXPECT_TRUE(image->IsCubeMap());
    EXPECT_EQ(image->GetWidth(), 256);
    TextureHandle* handle = textures.GetTexture(id)->Bind(true);
    ASSERT_NE(handle, nullptr);
    // Both axes are clamped although the name has no clamp suffix; the _cubemap suffix is enough.
    EXPECT_EQ(handle->flags & TEXTURE_HANDLE_CUBE, TEXTURE_HANDLE_CUBE);
    EXPECT_EQ(handle->flags & (TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V),
              TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V);
}

TEST_F(TextureManagerTest, ReloadingReadsChangedPicturesAndKeepsReferences)
{
    StartDevice();
    Put("bound.tga", 4, 4, 24, 0xFF000010u);
    Put("waiting.tga", 4, 4);
    Put("loaded.tga", 4, 4);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    const int32_t bound = textures.RegisterTexture("bound.tga", TEXTURE_KIND_OBJECT);
    const int32_t waiting = textures.RegisterTexture("waiting.tga", TEXTURE_KIND_OBJECT);
    const int32_t loaded = textures.RegisterTexture("loaded.tga", TEXTURE_KIND_OBJECT);
    // An entry without a name has no file to read again, so the reload has to pass over it and
    // leave it registered.
    const int32_t unnamed = textures.RegisterTexture(nullptr, TEXTURE_KIND_OBJECT);
    for (int32_t id : {bound, waiting, loaded})
        ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    TextureHandle* handle = textures.GetTexture(bound)->Bind(true);
    // This entry is bound and then let go, which leaves it waiting with a device texture. Together
    // with the bound and the loaded one, the reload meets three different states.
    textures.GetTexture(waiting)->Bind(true);
    textures.UnbindTextureIndex(waiting);
    ASSERT_EQ(textures.GetTexture(waiting)->GetState(), TEXTURE_STATE_UNBOUND);

    // The files change after they were loaded, so the new sizes can come from nothing but the
    // reload. The colour changes too: its third file byte goes from 0x10 to 0x20 and is read back
    // below.
    Put("bound.tga", 8, 8, 24, 0xFF000020u);
    Put("loaded.tga", 2, 2);
    ConsoleLogCapture log;
    textures.ReloadAllTextures(false);
    CTexture& boundEntry = *textures.GetTexture(bound);
    EXPECT_EQ(boundEntry.GetState(), TEXTURE_STATE_BOUND);
    // The reload puts the entry back with the same counts, so holders can still give back exactly
    // what they took.
    EXPECT_EQ(boundEntry.GetBindRefs(), 1);
    EXPECT_EQ(boundEntry.GetLoadRefs(), 1);
    EXPECT_EQ(boundEntry.GetDeviceTexture(), handle) << "the handle stays; its texture is new";
    EXPECT_EQ(handle->texture->GetLevelWidth(0), 8u);
    EXPECT_EQ(ReadLevel0(handle)[2], 0x20);
    // 8 x 8 pixels of 3 bytes are 192. The 48 bytes of the former 4 x 4 picture must no longer be
    // counted.
    EXPECT_EQ(boundEntry.GetDeviceBytes(), 8 * 8 * 3);
    EXPECT_EQ(textures.GetTexture(waiting)->GetState(), TEXTURE_STATE_REGISTERED)
        << "a waiting entry is released";
    EXPECT_EQ(textures.GetTexture(loaded)->GetImage()->GetWidth(), 2);
    EXPECT_EQ(textures.GetTexture(loaded)->GetState(), TEXTURE_STATE_LOADED);
    EXPECT_EQ(textures.GetTexture(unnamed)->GetState(), TEXTURE_STATE_REGISTERED);

    // A render target's entry is never reloaded.
    textures.GetTexture(bound)->SetNeverReloaded(true);
    Put("bound.tga", 16, 16);
    // The file is now 16 x 16, so a width that is still 8 shows it was not read.
    textures.ReloadTexture(bound, true);
    EXPECT_EQ(handle->texture->GetLevelWidth(0), 8u);
}

TEST_F(TextureManagerTest, ReplacingThePictureOfABoundEntry)
{
    StartDevice();
    Put("target.tga", 4, 4);
    CTextureManager textures;
    const int32_t id = textures.RegisterTexture("target.tga", TEXTURE_KIND_OBJECT);
    textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    CTextureImage replacement;
    ASSERT_TRUE(replacement.Create(16, 8, 32, true));
    // The return value is the index whether or not the picture was taken, so it cannot be used to
    // tell the two apart.
    EXPECT_EQ(textures.GetTexture(id)->ReplaceImage(replacement), id);
    EXPECT_EQ(textures.GetTexture(id)->GetImage()->GetWidth(), 4) << "only a bound entry takes a picture";
    TextureHandle* handle = textures.GetTexture(id)->Bind(true);
    EXPECT_EQ(textures.GetTexture(id)->ReplaceImage(replacement), id);
    // A successful replacement takes the pixels out of the caller's image and leaves it empty, so
    // a replacement can be used once.
    EXPECT_FALSE(replacement.HasData());
    EXPECT_EQ(handle->texture->GetLevelWidth(0), 16u);
    EXPECT_EQ(textures.GetDeviceBytes(), 16 * 8 * 4);
    // The image bytes are counted by the picture's size, 16 x 8 x 4 = 512, even though its pixels
    // have already been dropped.
    EXPECT_EQ(textures.GetImageBytes(), 16 * 8 * 4);
    EXPECT_FALSE(textures.GetTexture(id)->GetImage()->HasData());
}

TEST_F(TextureManagerTest, LoadTextureLeavesTheDeviceTextureCached)
{
    StartDevice();
    Put("cached.tga", 4, 4);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    // Loads and binds in one step, then gives both references back. The entry ends up on the
    // waiting list with its device texture ready for the next bind, until a trim needs the room.
    textures.LoadTexture("Cached.tga");
    const int32_t id = textures.FindTextureOfKind("cached.tga", TEXTURE_KIND_OBJECT);
    // Above 0 rules out both the dummy and the -1 of a name that was not found.
    ASSERT_GT(id, 0);
    const CTexture& entry = *textures.GetTexture(id);
    EXPECT_EQ(entry.GetState(), TEXTURE_STATE_UNBOUND);
    EXPECT_NE(entry.GetDeviceTexture(), nullptr);
    EXPECT_EQ(entry.GetBindRefs(), 0);
    EXPECT_EQ(entry.GetLoadRefs(), 0);
    EXPECT_EQ(textures.GetPendingUnbind(), std::vector<int32_t>{id});

    const int32_t dummyLoads = textures.GetTexture(0)->GetLoadRefs();
    textures.LoadTexture("not_there.tga");
    EXPECT_EQ(textures.GetTexture(0)->GetLoadRefs(), dummyLoads) << "the dummy's reference is given back";
}

TEST_F(TextureManagerTest, SystemTexturesBindAndTheShutdownReleasesEverything)
{
    StartDevice();
    // Replaces the 4 x 4 font picture from SetUp. The system textures take the first five indices,
    // and the fonts are at index 4.
    Put("system/fonts.tga", 16, 16);
    Put("effect.tga", 4, 4);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    textures.BindSystemTextures();
    EXPECT_EQ(textures.GetTexture(0)->GetState(), TEXTURE_STATE_BOUND);
    EXPECT_EQ(textures.GetTexture(4)->GetBindRefs(), 2) << "the font texture is bound twice";
    EXPECT_EQ(textures.GetFontTexture(), textures.GetDeviceTexture(4));
    EXPECT_NE(textures.GetFontTexture(), nullptr);
    const int32_t effect = textures.RegisterTexture("effect.tga", TEXTURE_KIND_OBJECT);
    // No load or bind comes before this call, so it takes those references itself. The manager
    // keeps them and gives them back in Shutdown.
    textures.HoldTextureForRun(effect);
    EXPECT_EQ(textures.GetTexture(effect)->GetState(), TEXTURE_STATE_BOUND);
    EXPECT_GT(textures.GetDeviceBytes(), 0);

    // The capture starts just before the shutdown, so the two texts looked for below can come from
    // nowhere else.
    ConsoleLogCapture log;
    textures.Shutdown();
    EXPECT_EQ(textures.GetTextureCount(), 0);
    EXPECT_EQ(textures.GetDeviceBytes(), 0);
    EXPECT_EQ(textures.GetImageBytes(), 0);
    EXPECT_EQ(textures.GetFontTexture(), nullptr);
    const std::string text = log.ReadLog();
    EXPECT_EQ(text.find("Warning: releasing texture"), std::string::npos) << "every reference was given back";
    EXPECT_EQ(text.find("binded data"), std::string::npos);
}

TEST_F(TextureManagerTest, StatisticsListWhatIsLoaded)
{
    Put("shown.tga", 4, 2);
    ConsoleLogCapture log;
    CTextureManager textures;
    textures.RegisterSystemTextures();
    const int32_t id = textures.RegisterTexture("shown.tga", TEXTURE_KIND_OBJECT);
    textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    textures.ReportStatistics(1);
    const std::string text = log.ReadLog();
    // Five system pictures and one object make 6, and the sixth entry has index 5. Together they
    // take 5 x 48 + 24 = 264 bytes, which rounds to 0.000MB. The system pictures are counted with
    // the UI ones.
    for (const char* line :
         {"Texture Manager Statistics", "TM textures loaded: 6 (0.000MB)", "TM Object: 1 (", "TM UI: 5 (",
          "TM Textures list length: 6", "TM Released textures list length: 0", "TM Details",
          "0005 object shown.tga 4x2x24 none 24", "0000 system dummy.tga 4x4x24",
          "AGP vertex and index data: "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(TextureManagerTest, FontsReportTheirTextureMemory)
{
    StartDevice();
    // Large enough to show in three decimals: 64 x 32 x 3 = 6144 bytes are about 0.006MB, while
    // the usual 4 x 4 picture would print as 0.000 and could not be told from no texture at all.
    Put("system/fonts.tga", 64, 32);
    CFontManager fonts;
    fonts.AddFont("system", "system.ttf", 12.0f);
    fonts.AddFont("big", "big.ttf", 30.0f);
    CFontManager* savedFonts = gFontManager;
    gFontManager = &fonts;
    CTextureManager textures;
    textures.RegisterSystemTextures();
    // Each call uses its own capture, so a second report is not searched together with the first.
    // It returns the text from "Fonts: " up to the closing bracket, or an empty string when there
    // is no such line.
    auto fontLine = [&]()
    {
        ConsoleLogCapture log;
        textures.ReportStatistics(0);
        const std::string text = log.ReadLog();
        const size_t at = text.find("Fonts: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find(')', at) + 1 - at);
    };
    EXPECT_EQ(fontLine(), "Fonts: 2 (0.000MB)") << "no font texture on the device yet";
    textures.BindSystemTextures();
    const int32_t bytes = textures.GetTexture(CTextureManager::kFontTextureIndex)->GetDeviceBytes();
    // A lower bound, because smaller levels may be counted on top of level 0.
    ASSERT_GE(bytes, 64 * 32 * 3);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Fonts: 2 (%.3fMB)", double(bytes) / (1024.0 * 1024.0));
    EXPECT_EQ(fontLine(), expected);
    textures.Shutdown();
    // The global must not keep pointing at the local font manager after the test returns.
    gFontManager = savedFonts;
}

TEST_F(TextureManagerTest, NamesFirstRegisteredDuringPlayAreReported)
{
    CTextureManager textures;
    textures.RegisterSystemTextures();
    textures.RegisterTexture("early.tga", TEXTURE_KIND_OBJECT);
    // The game state is global and shared with other tests in the process, so these three fields
    // are put back at the end.
    const bool savedRunning = gGame.Run.GameRunning;
    const bool savedStart = gGame.Run.StartRequested;
    const int32_t savedState = gGame.Run.State;
    struct Case
    {
        const char* name;
        bool running;
        int32_t state;
        bool reported;
    };
    // The first row meets all the conditions; each later row breaks one of them: a name that is
    // already known, a game that is still loading, a game that is not running. Fresh names in the
    // other rows keep the first condition true.
    const Case cases[] = {
        {"late.tga", true, GAME_STATE_RUNNING, true},
        {"early.tga", true, GAME_STATE_RUNNING, false}, // known already
        {"loading.tga", true, GAME_STATE_LOADING, false},
        {"stopped.tga", false, GAME_STATE_RUNNING, false},
    };
    for (const Case& c : cases)
    {
        gGame.Run.GameRunning = c.running;
        gGame.Run.StartRequested = false;
        gGame.Run.State = c.state;
        ConsoleLogCapture log;
        textures.RegisterTexture(c.name, TEXTURE_KIND_OBJECT);
        const bool reported =
            log.ReadLog().find(std::string("Runtime texture registration: ") + c.name) != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.name;
    }
    gGame.Run.GameRunning = savedRunning;
    gGame.Run.StartRequested = savedStart;
    gGame.Run.State = savedState;
}

namespace texturemanagertest
{

// Questions asked during an import, and the answers given in turn (No when none is left).
std::vector<std::string> gImportTitles;
// Taken from the front, one for each question. A test that sets none gets No throughout.
std::vector<int> gImportAnswers;

// The responder is a plain function pointer and cannot carry state, so the titles and answers live
// in globals that the test clears first.
int AnswerImportQuestion(const char* title, const char*, int)
{
    gImportTitles.push_back(title);
    // Falling back to No means an unexpected question cannot block the run. Its title is recorded
    // already, so the test still sees it.
    if (gImportAnswers.empty())
        return platform::MESSAGEBOX_ANSWER_NO;
    const int answer = gImportAnswers.front();
    gImportAnswers.erase(gImportAnswers.begin());
    return answer;
}

} // namespace texturemanagertest

TEST_F(TextureManagerTest, ImportCopiesSourcePicturesIntoTheirKindFolder)
{
    ConsoleLogCapture log;
    gImportTitles.clear();
    gImportAnswers.clear();
    const platform::MessageBoxResponder saved = platform::SetMessageBoxResponder(&AnswerImportQuestion);
    // The file written is Rock.tga, but the path handed to the import ends in .bmp, a file that
    // does not exist.
    WriteFileBytes(m_root / "source" / "Rock.tga", ManagerTga(2, 2, 24, 0xFF0000FFu));
    const std::string source = (m_root / "source" / "Rock.bmp").string();
    CTextureManager textures;

    textures.BeginTextureImport();
    const int32_t rock = textures.ImportTexture(source.c_str(), TEXTURE_KIND_UI);
    ASSERT_GE(rock, 0);
    EXPECT_TRUE(fs::exists(m_root / "textures" / "ui" / "Rock.tga"))
        << "the .tga beside the source is copied";
    EXPECT_STREQ(textures.GetTexture(rock)->GetName(), "rock.tga");
    EXPECT_EQ(textures.ImportTexture(source.c_str(), TEXTURE_KIND_UI), rock) << "once a batch";
    EXPECT_TRUE(gImportTitles.empty());

    // A new batch finds the copy and may keep it.
    textures.BeginTextureImport();
    gImportAnswers = {platform::MESSAGEBOX_ANSWER_YES};
    // The Yes is used up here: the existing copy is kept and the index stays the same. Questions
    // from here on fall back to No.
    EXPECT_EQ(textures.ImportTexture(source.c_str(), TEXTURE_KIND_UI), rock);
    EXPECT_EQ(gImportTitles, std::vector<std::string>{"Teksturka juz zaimportowana:)"});

    // A source that cannot be copied: the name is registered anyway; No to further warnings.
    gImportTitles.clear();
    const std::string missing = (m_root / "source" / "Gone.tga").string();
    const int32_t gone = textures.ImportTexture(missing.c_str(), TEXTURE_KIND_OBJECT);
    EXPECT_STREQ(textures.GetTexture(gone)->GetName(), "gone.tga");
    // Two questions come up, the failure and then the warning. The No given to the warning is what
    // silences the next failed import in this batch.
    EXPECT_EQ(gImportTitles, (std::vector<std::string>{"Import texture failed:", "Warning"}));
    gImportTitles.clear();
    textures.ImportTexture((m_root / "source" / "Other.tga").string().c_str(), TEXTURE_KIND_OBJECT);
    EXPECT_TRUE(gImportTitles.empty()) << "warnings were turned off";

    // A material without a texture gets the dummy.
    textures.BeginTextureImport();
    // A new batch turns the warnings on again, so the dummy name raises one although they were
    // refused a moment ago. Case and extension do not matter in recognising it.
    EXPECT_EQ(textures.ImportTexture("anywhere\\DUMMY.bmp", TEXTURE_KIND_SYSTEM), 0);
    EXPECT_EQ(gImportTitles, std::vector<std::string>{"Warning"});
    platform::SetMessageBoxResponder(saved);
}

namespace texturemanagertest
{
// A bare scene object, needed just to carry the ID by which a lightmap page is looked up.
class LitObject : public CBaseObject
{
};
} // namespace texturemanagertest

TEST_F(TextureManagerTest, LightmapTexturesComeFromTheirPackPage)
{
    StartDevice();
    CTextureManager textures;
    textures.RegisterSystemTextures();
    textures.BindSystemTextures();
    // A lightmap is not handed a manager when it is built, yet it starts out with the dummy, so
    // the global has to point at this manager before the first one is made.
    CTextureManager* saved = gTextureManager;
    gTextureManager = &textures;
    TextureHandle* dummy = textures.GetDeviceTexture(0);
    ASSERT_NE(dummy, nullptr);
    // Taken after the system textures are bound, so that what is above this value belongs to
    // lightmaps.
    const int32_t baseBytes = textures.GetDeviceBytes();

    // A 4 x 2 page of object 7 (page 1), a 4 x 4 DXT1 tile (3, 5) and a page too large.
    CLightmapsPak pack;
    std::vector<uint8_t> pixels(4 * 2 * 4, 0x80);
    LightmapsPakEntry page;
    page.objectId = 7;
    page.pageIndex = 1;
    page.width = 4;
    page.height = 2;
    page.dataSize = int32_t(pixels.size());
    pack.AddEntry(page, pixels.data());
    // One DXT1 block is 8 bytes and covers 4 x 4 pixels, so this is a whole tile.
    const std::vector<uint8_t> block(8, 0x55);
    LightmapsPakEntry tile;
    tile.tileX = 3;
    tile.tileZ = 5;
    tile.width = 4;
    tile.height = 4;
    tile.dataSize = 8;
    tile.compressionKind = 1;
    pack.AddEntry(tile, block.data());
    // A copy of the first page with a width of 4096. Its data is still 32 bytes, so the page has
    // to be refused because of its width.
    LightmapsPakEntry huge = page;
    huge.pageIndex = 2;
    huge.width = 4096;
    pack.AddEntry(huge, pixels.data());

    texturemanagertest::LitObject object;
    object.SetID(7);
    {
        CObjectLightmapTexture lightmap(&object, 1);
        EXPECT_EQ(lightmap.deviceTexture, dummy) << "the dummy until made";
        CreateLightmapTexture(textures, lightmap, pack, false, false);
        ASSERT_TRUE(lightmap.ownsTexture);
        EXPECT_NE(lightmap.deviceTexture, dummy);
        ASSERT_TRUE(lightmap.deviceTexture->texture);
        EXPECT_EQ(lightmap.deviceTexture->texture->GetLevelWidth(0), 4u);
        EXPECT_EQ(lightmap.deviceTexture->texture->GetFormat(), platform::RenderFormat::A8R8G8B8);
        EXPECT_EQ(lightmap.deviceTexture->flags & (TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V),
                  TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V);
        EXPECT_EQ(textures.GetDeviceBytes(), baseBytes + lightmap.textureBytes);
        EXPECT_GT(lightmap.textureBytes, 0);

        // Made again it replaces its texture without counting it twice.
        const int32_t once = textures.GetDeviceBytes();
        // The same lightmap is made a second time without a release in between. The old texture's
        // bytes have to be taken off before the new ones are added, or the total would grow.
        CreateLightmapTexture(textures, lightmap, pack, false, false);
        EXPECT_EQ(textures.GetDeviceBytes(), once);

        textures.ReleaseLightmapTexture(lightmap);
        EXPECT_EQ(lightmap.deviceTexture, dummy);
        EXPECT_FALSE(lightmap.ownsTexture);
        EXPECT_EQ(textures.GetDeviceBytes(), baseBytes);
    }

    struct Case
    {
        const char* name;
        int32_t page;
        bool terrain;
        bool byKeys;
        bool compressed;
        bool made;
    };
    // The same terrain tile is found by its keys, 3 and 5, and not found when keys are off. The
    // last two rows fail for the page itself: number 9 was never added, and page 2 is too wide.
    const Case cases[] = {
        {"terrain tile by keys, DXT1", 0, true, true, true, true},
        {"terrain tile without keys", 0, true, false, true, false},
        {"page not in the pack", 9, false, false, false, false},
        {"page over 2048 wide", 2, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        // Owned by the loop body, so each lightmap is destroyed at the end of its round and
        // returns its bytes without an explicit release. The total checked after the loop depends
        // on that.
        std::unique_ptr<CLightmapTexture> lightmap;
        if (c.terrain)
            lightmap = std::make_unique<CTerrainLightmapTexture>(3, 5);
        else
            lightmap = std::make_unique<CObjectLightmapTexture>(&object, c.page);
        CreateLightmapTexture(textures, *lightmap, pack, c.compressed, c.byKeys);
        EXPECT_EQ(lightmap->ownsTexture, c.made) << c.name;
        // A lightmap that could not be made keeps the dummy, so there is a texture to draw with
        // either way, and ownsTexture tells the two apart.
        EXPECT_EQ(lightmap->deviceTexture == dummy, !c.made) << c.name;
        if (c.made)
        {
            EXPECT_EQ(lightmap->deviceTexture->texture->GetFormat(), platform::RenderFormat::DXT1) << c.name;
        }
    }
    EXPECT_EQ(textures.GetDeviceBytes(), baseBytes) << "each lightmap gave its bytes back when it went";
    // The lightmaps are gone by now, so nothing here needs the global any more, and it must not
    // outlive the local manager.
    gTextureManager = saved;
    textures.Shutdown();
}
