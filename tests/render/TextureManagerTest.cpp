// The texture list: registration by name and kind, options from the name, the dummy that
// answers for missing pictures (with one warning), load and bind references, the
// pending-unbind list and its trim, and the shutdown.
#include "render/TextureManager.h"

#include "core/EngineGlobals.h"
#include "files/EngineFeel.h"
#include "files/FileSystem.h"
#include "render/Texture.h"

#include "core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace texturemanagertest
{

namespace fs = std::filesystem;

std::string ManagerSolidTga(int width, int height)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width);
    bytes[14] = char(height);
    bytes[16] = 24;
    bytes += std::string(size_t(width * height * 3), '\x40');
    return bytes;
}

size_t CountTextureLogLines(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace texturemanagertest

using namespace texturemanagertest;

class TextureManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "textures-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        Put("system/dummy.tga", 4, 4);
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    void Put(const std::string& relative, int width, int height)
    {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << ManagerSolidTga(width, height);
    }

    fs::path m_root;
};

TEST_F(TextureManagerTest, NamesRegisterOncePerKindAndChooseTheirOptions)
{
    CTextureManager textures;
    const int32_t id = textures.RegisterTexture("Hills\\Snow.TGA", TEXTURE_KIND_OBJECT);
    EXPECT_EQ(textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_OBJECT), id);
    EXPECT_NE(textures.RegisterTexture("hills\\snow.tga", TEXTURE_KIND_UI), id)
        << "another kind, another entry";
    EXPECT_STREQ(textures.GetTexture(id)->GetName(), "hills\\snow.tga");
    EXPECT_EQ(textures.GetTextureFileName(id), "textures\\hills\\snow.tga");
    EXPECT_EQ(textures.RegisterTexture("", TEXTURE_KIND_OBJECT), -1);

    struct Case
    {
        const char* name;
        int32_t kind;
        uint8_t options;
    };
    const Case cases[] = {
        {"plain.tga", TEXTURE_KIND_OBJECT, 0x3c},
        {"a_clampy_clamp.tga", TEXTURE_KIND_OBJECT, 0x3c | TEXTURE_OPTION_CLAMP_Y},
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
    EXPECT_EQ(CTextureManager::GetTextureFolder(TEXTURE_KIND_UI_LARGE, true), "textures\\ui_large\\");
    EXPECT_EQ(CTextureManager::GetTextureFolder(TEXTURE_KIND_SYSTEM, false), "system\\");
}

TEST_F(TextureManagerTest, AMissingPictureWarnsOnceAndTheDummyAnswers)
{
    ConsoleLogCapture log;
    CTextureManager textures;
    textures.RegisterSystemTextures();
    ASSERT_EQ(textures.GetTextureCount(), CTextureManager::kSystemTextureCount);
    EXPECT_EQ(textures.GetTexture(0)->GetState(), TEXTURE_STATE_LOADED);

    const int32_t id = textures.RegisterTexture("gone.tga", TEXTURE_KIND_OBJECT);
    const int32_t dummyRefs = textures.GetTexture(0)->GetLoadRefs();
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), 0);
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), 0);
    EXPECT_TRUE(textures.GetTexture(id)->CannotLoad());
    EXPECT_EQ(textures.GetTexture(0)->GetLoadRefs(), dummyRefs + 2) << "each answer holds a dummy reference";
    EXPECT_EQ(textures.LoadTextureIndex(99, TEXTURE_LOAD_NORMAL), -1);

    const std::string text = log.ReadLog();
    EXPECT_EQ(CountTextureLogLines(text, "DANGER: Cannot load texture gone.tga from "), 1u) << text;
}

TEST_F(TextureManagerTest, ReferencesBindingAndTheTrimOfUnboundPictures)
{
    CEngineFeel engine;
    gEngineGlobals.EngineFeel = &engine;
    Put("ui_large/logo.tga", 8, 4);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    const int32_t id = textures.RegisterTexture("logo.tga", TEXTURE_KIND_UI_LARGE);
    ASSERT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    CTexture& logo = *textures.GetTexture(id);
    ASSERT_NE(logo.GetImage(), nullptr);
    EXPECT_EQ(logo.GetImage()->GetWidth(), 8);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_LOADED);

    EXPECT_EQ(logo.Bind(false), id);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_BOUND);
    EXPECT_EQ(logo.GetDeviceBytes(), 8 * 4 * 3);
    EXPECT_EQ(textures.GetImageBytes(), 8 * 4 * 3);
    logo.Unbind();
    logo.UnloadToDisk();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_UNBOUND);
    ASSERT_EQ(textures.GetPendingUnbind().size(), 1u);

    // Within the budget the picture stays; binding again takes it off the list.
    textures.TrimUnboundTextures();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_UNBOUND);
    logo.Bind(false);
    EXPECT_TRUE(textures.GetPendingUnbind().empty());
    logo.Unbind();

    engine.Textures_memory_buffer_in_MB = 0;
    textures.TrimUnboundTextures();
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_REGISTERED);
    EXPECT_EQ(logo.GetImage(), nullptr);
    EXPECT_EQ(textures.GetImageBytes(), 0);
    EXPECT_EQ(textures.GetDeviceBytes(), 0);
    EXPECT_TRUE(textures.GetPendingUnbind().empty());

    // A released picture is read again when needed.
    EXPECT_EQ(textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
    EXPECT_EQ(logo.GetState(), TEXTURE_STATE_LOADED);
    gEngineGlobals.EngineFeel = nullptr;
}

TEST_F(TextureManagerTest, SystemTexturesBindAndTheShutdownReleasesEverything)
{
    Put("system/fonts.tga", 16, 16);
    CTextureManager textures;
    textures.RegisterSystemTextures();
    textures.BindSystemTextures();
    EXPECT_EQ(textures.GetTexture(0)->GetState(), TEXTURE_STATE_BOUND);
    EXPECT_EQ(textures.GetTexture(4)->GetBindRefs(), 2) << "the font texture is bound twice";
    EXPECT_EQ(textures.GetFontTexture(), 4);
    EXPECT_GT(textures.GetDeviceBytes(), 0);
    textures.Shutdown();
    EXPECT_EQ(textures.GetTextureCount(), 0);
    EXPECT_EQ(textures.GetDeviceBytes(), 0);
    EXPECT_EQ(textures.GetFontTexture(), -1);
}
