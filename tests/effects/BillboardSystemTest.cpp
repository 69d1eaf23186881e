// CBillboardSystem: the stored form (and damaged chunks), the colour animation and its
// cycles, the atlas window, the node colours, the bounds and the ray transmission through
// real texture pixels.
#include "effects/BillboardSystem.h"

#include "TestFiles.h"
#include "core/ByteOrder.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/BillboardSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/ViewCamera.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace billboard_system_test
{
CGameTime Seconds(double s)
{
    return CGameTime::FromTicks(CGameTime::TicksFromSeconds(s));
}

// The payload of the first chunk with the tag at the root level of a chunk image.
std::vector<uint8_t> ChunkPayload(const std::vector<uint8_t>& bytes, const char* tag)
{
    // A chunk is a four-byte tag, a little-endian 32-bit size and the payload, so a chunk of 10
    // bytes at 0 puts the next one at 18. A negative size counts as zero, which still moves the
    // walk on by 8 bytes. A missing tag and an empty payload both return an empty vector.
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        const int32_t size = GetLeI32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, tag, 4) == 0)
            return std::vector<uint8_t>(bytes.begin() + long(at + 8),
                                        bytes.begin() + long(at + 8 + size_t(size)));
        at += 8 + size_t(std::max(size, 0));
    }
    return {};
}

// A system with every block value away from its default.
void Shape(CBillboardSystem& s)
{
    // The round trip compares bytes, so a field left at its default could be lost unnoticed; a
    // field added to the stored block should get a value here as well. Face_camera 3 and syncSlot
    // 5 are also checked at fixed offsets in the written block.
    CTextProperty::AssignText(s.Texture_file, "flare.tga");
    CTextProperty::AssignText(s.Reflection_texture_file, "water.tga");
    s.s_billboardsystem_blk1_begin = 77;
    s.Face_camera = 3;
    s.Color = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    s.Size = 12.5f;
    s.Blend_function = 4;
    s.Node_1_angle = 30.0f;
    s.Flare_animation_mode = 1;
    s.Flare_animation_cycle_time = 2.0f;
    s.Texture_U_repeat = 4;
    s.Texture_V_repeat = 2;
    s.Distance_blend_end = 40.0f;
    // This tick count does not fit in 32 bits, so a clock cut to half its width would not come
    // back equal.
    s.cycleStartTime = CGameTime::FromTicks(1234567890123LL);
    s.currentColor = Vector(0.5f, 0.6f, 0.7f, 0.8f);
    s.syncSlot = 5;
    s.node2Ratio = Vector(2.0f, 3.0f, 4.0f, 0.0f);
}

// The two forms take different routes: Serialize() works on the global gChunkSaver, which must
// therefore be the one opened, while SerializeWith() is handed a local saver. Mode 0 opens the
// memory for writing, and the bytes are returned after Close().
std::vector<uint8_t> Written(CBillboardSystem& s, bool withFile)
{
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    ChunkSaver& target = withFile ? gChunkSaver : file;
    EXPECT_TRUE(target.OpenMemory(0, bytes));
    if (withFile)
        s.Serialize();
    else
        s.SerializeWith(file);
    EXPECT_TRUE(target.Close());
    return bytes;
}

// The flag has to match the one the bytes were written with. A failed ASSERT leaves this helper
// alone, and the calling test continues with its system unread.
void Read(CBillboardSystem& s, std::vector<uint8_t>& bytes, bool withFile)
{
    ChunkSaver file;
    ChunkSaver& source = withFile ? gChunkSaver : file;
    ASSERT_TRUE(source.OpenMemory(1, bytes));
    if (withFile)
        s.Serialize();
    else
        s.SerializeWith(file);
    source.Close();
}

class FixedEye : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return position; }
    CVector3 position{0.0f, 0.0f, 0.0f};
};

// A view camera for the length of a test.
class EyeScope
{
public:
    // The old view matrix is copied by value, because installing the new view replaces what
    // GetViewMatrix() returns. The global camera then points at the eye member, so the scope
    // object must stay alive as long as anything asks for the view.
    explicit EyeScope(const CVector3& at) : m_saved(gViewCamera), m_savedView(GetViewMatrix())
    {
        eye.position = at;
        SetViewCamera(&eye, &Matrix::IDENTITY);
    }
    // Restoring in the destructor also covers a test that leaves early, and scopes opened one
    // inside another unwind in reverse order.
    ~EyeScope() { SetViewCamera(m_saved, &m_savedView); }
    FixedEye eye;

private:
    CViewCamera* m_saved;
    Matrix m_savedView;
};

TEST(BillboardSystemTest, BothStoredFormsRoundTripByteForByte)
{
    for (const bool withFile : {true, false})
    {
        CBillboardSystem source;
        Shape(source);
        // Reading through a given file prepares the system again, restarting its clocks:
        // a prepared system reads back as it was.
        if (!withFile)
            source.LoadResources();
        std::vector<uint8_t> first = Written(source, withFile);
        ASSERT_EQ(ChunkPayload(first, "bs_1").size(), size_t(CBillboardSystem::kBlockSize));
        EXPECT_EQ(GetLeI32(ChunkPayload(first, "bs_1").data() + 4), 3) << "Face_camera at offset 4";
        EXPECT_EQ(GetLeI32(ChunkPayload(first, "bs_1").data() + 328), 5) << "sync slot at offset 328";
        const std::vector<uint8_t> name = ChunkPayload(first, "tx_f");
        // The explicit length 10 takes in the nine characters of the name and its terminating
        // zero, which is stored too.
        EXPECT_EQ(std::string(name.begin(), name.end()), std::string("flare.tga", 10));
        EXPECT_EQ(ChunkPayload(first, "AdvS").empty(), !withFile)
            << "only the main-file form wraps the shader";

        CBillboardSystem copy;
        Read(copy, first, withFile);
        EXPECT_STREQ(copy.Reflection_texture_file, "water.tga");
        EXPECT_FLOAT_EQ(copy.Size, 12.5f);
        // The clock is compared for the main-file form alone, since reading through a given saver
        // restarts it.
        if (withFile)
        {
            EXPECT_EQ(copy.cycleStartTime.GetTicks(), 1234567890123LL);
        }
        // Writing the copy again and comparing whole images covers the fields that have no check
        // of their own above.
        const std::vector<uint8_t> second = Written(copy, withFile);
        EXPECT_EQ(first, second) << "with file " << withFile;
    }
}

TEST(BillboardSystemTest, DamagedBlocksKeepTheStateAndBadEnumsActAsDefaults)
{
    // A block four bytes short.
    std::vector<uint8_t> damaged;
    const char tag[4] = {'b', 's', '_', '1'};
    damaged.insert(damaged.end(), tag, tag + 4);
    AppendLe32(damaged, uint32_t(CBillboardSystem::kBlockSize - 4));
    // The filler is non-zero, so if the short block were copied in despite its size, Size would no
    // longer be 3.
    damaged.insert(damaged.end(), size_t(CBillboardSystem::kBlockSize - 4), uint8_t(0xEE));
    CBillboardSystem kept;
    kept.Size = 3.0f;
    Read(kept, damaged, true);
    EXPECT_FLOAT_EQ(kept.Size, 3.0f) << "a block of another size is skipped";

    // Out-of-range enumerations stored in a block act as their defaults where they are used.
    CBillboardSystem odd;
    odd.Face_camera = 99;
    odd.Blend_function = -7;
    odd.Forced_sort_mode = 1000;
    std::vector<uint8_t> oddBytes = Written(odd, true);
    CBillboardSystem loaded;
    Read(loaded, oddBytes, true);
    EXPECT_EQ(loaded.Face_camera, 99) << "the stored value itself is kept";
    const CBoundingBox box = loaded.GetLocalBoundingBox();
    // With the default size the quad reaches 10 each way, and turning freely it sweeps a radius of
    // sqrt(10 x 10 + 10 x 10), about 14.14. An unrotated quad would have no depth in z at all.
    const float r = std::sqrt(2.0f) * 10.0f;
    EXPECT_NEAR(box.max.z, r, 1e-4f) << "face camera 99 bounds as Rotate XYZ";
    // The flag is switched on so that the blend function alone decides the answer.
    loaded.Cast_lightmap_shadow = 1;
    EXPECT_FALSE(loaded.CastsLightmapShadow()) << "blend -7 acts as R_ADD_WITH_ALPHA";
}

TEST(BillboardSystemTest, AnimationModesComeToRestAsTheirKindSays)
{
    // UpdateAnimation returns true when the system is at rest. It is asked at the start of the
    // cycle and again 1.5 s later, half a second past a one-second cycle. Mode 0 rests from the
    // start, modes 4 and 5 play once and then rest, and the other modes listed keep running, the
    // unknown 42 included.
    struct Case
    {
        int32_t mode;
        float cycle;
        bool restAtOnce;
        bool restAfterCycle;
    };
    const Case cases[] = {
        {0, 1.0f, true, true},
        {1, 1.0f, false, false},
        {2, 1.0f, false, false},
        {3, 1.0f, false, false},
        {4, 1.0f, false, true},
        {5, 1.0f, false, true},
        {6, 1.0f, false, false},
        {9, 1.0f, false, false},
        {42, 1.0f, false, false},
        // A cycle of no length is no animation: at rest, with the base colour.
        {1, 0.0f, true, true},
        {4, 1e-7f, true, true},
    };
    for (const Case& c : cases)
    {
        CBillboardSystem s;
        s.Flare_animation_mode = c.mode;
        s.Flare_animation_cycle_time = c.cycle;
        s.Color = Vector(1.0f, 0.0f, 0.0f, 1.0f);
        s.Flare_secondary_color = Vector(0.0f, 0.0f, 1.0f, 0.0f);
        s.RestartAnimation(Seconds(10.0));
        EXPECT_EQ(s.UpdateAnimation(Seconds(10.0)), c.restAtOnce) << c.mode << " " << c.cycle;
        EXPECT_EQ(s.UpdateAnimation(Seconds(11.5)), c.restAfterCycle) << c.mode << " " << c.cycle;
        // The base colour is red and the second one blue, so x = 1 shows that a resting system
        // displays the base colour unmixed.
        if (c.restAtOnce)
        {
            EXPECT_FLOAT_EQ(s.currentColor.x, 1.0f) << c.mode;
        }
    }

    // System 1 fades from the second colour to the base; System 2 the other way.
    CBillboardSystem fade;
    // A quarter of a second into the cycle, with the cycle time left at its default, the fade from
    // 0 to 1 has reached 0.25, in alpha as well as in colour.
    fade.Flare_animation_mode = 4;
    fade.Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    fade.Flare_secondary_color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    fade.RestartAnimation(Seconds(0.0));
    fade.UpdateAnimation(Seconds(0.25));
    EXPECT_NEAR(fade.currentColor.x, 0.25f, 1e-5f);
    EXPECT_NEAR(fade.currentColor.w, 0.25f, 1e-5f);
}

TEST(BillboardSystemTest, CyclesRestartAfterTheirDelayAndABadSpreadEndsTheLoop)
{
    CBillboardSystem s;
    s.Flare_animation_mode = 1;
    s.Flare_animation_cycle_time = 1.0f;
    s.Delay_time_after_cycle = 0.5f;
    s.RestartAnimation(Seconds(0.0));
    // The first cycle ended at 1.0 and its delay runs until 1.5, so at 1.2 the start time already
    // lies in the future. Code using cycleStartTime must expect that during a delay.
    s.UpdateAnimation(Seconds(1.2));
    EXPECT_NEAR(s.cycleStartTime.tonumber(), 1.5, 1e-6);
    // The second cycle runs from 1.5 to 2.5. At 2.4 it is unfinished, and at 2.6 the start moves
    // on by another 1.5 to 3.0.
    s.UpdateAnimation(Seconds(2.4));
    EXPECT_NEAR(s.cycleStartTime.tonumber(), 1.5, 1e-6) << "still inside the second cycle";
    s.UpdateAnimation(Seconds(2.6));
    EXPECT_NEAR(s.cycleStartTime.tonumber(), 3.0, 1e-6);
    // One update may cover several cycles: from 3.0 the start steps to 4.5 and then 6.0. That
    // cycle lasts until 7.0, and being exactly at its end does not yet begin the next.
    s.UpdateAnimation(Seconds(7.0));
    EXPECT_NEAR(s.cycleStartTime.tonumber(), 6.0, 1e-6) << "cycles start 1.5 s apart";

    // A spread that can take every step below zero must not hang the update.
    CBillboardSystem wild;
    wild.Flare_animation_mode = 1;
    wild.Flare_animation_cycle_time = 1.0f;
    // The step would be 1 - 5 = -4 seconds, so adding it could never bring the start time up to
    // the present.
    wild.Delay_time_after_cycle = -5.0f;
    wild.RestartAnimation(Seconds(0.0));
    EXPECT_FALSE(wild.UpdateAnimation(Seconds(100.0)));
    EXPECT_EQ(wild.cycleStartTime.GetTicks(), 0) << "a step that is not positive stops the walk";

    // Cycles far shorter than the time passed: the update jumps to the last cycle.
    CBillboardSystem tiny;
    tiny.Flare_animation_mode = 1;
    // A million seconds hold about 1e11 cycles of this length, far too many to walk one at a time
    // within an update. The tolerance of 1e-4 is ten cycles, which leaves room for rounding in the
    // jump.
    tiny.Flare_animation_cycle_time = 1e-5f;
    tiny.RestartAnimation(Seconds(0.0));
    EXPECT_FALSE(tiny.UpdateAnimation(Seconds(1e6)));
    const double behind = 1e6 - tiny.cycleStartTime.tonumber();
    EXPECT_GE(behind, 0.0);
    EXPECT_LE(behind, 1e-4) << "the current cycle is the last one started";
}

TEST(BillboardSystemTest, AtlasFramesAndSynchronisation)
{
    CBillboardSystem fixed;
    fixed.Texture_U_repeat = 2;
    fixed.Texture_V_repeat = 2;
    // A negative value picks a fixed frame, counted from 0 along the rows. Frame 3 of a 2 x 2
    // atlas is column 3 % 2 = 1 and row 3 / 2 = 1, so both coordinates are 0.5.
    fixed.Texture_animation_cycles = -3.0f;
    fixed.RestartAnimation(CGameTime::ZERO);
    EXPECT_FLOAT_EQ(fixed.textureU, 0.5f);
    EXPECT_FLOAT_EQ(fixed.textureV, 0.5f);
    EXPECT_FLOAT_EQ(fixed.textureWidth, 0.5f);
    fixed.UpdateAnimation(Seconds(3.3));
    EXPECT_FLOAT_EQ(fixed.textureU, 0.5f) << "a fixed frame stays while the owner updates";

    CBillboardSystem running;
    running.Texture_U_repeat = 2;
    running.Texture_V_repeat = 2;
    // A positive value is a rate: 2.0 x 1.1 s = 2.2, cut to frame 2, which is column 0 of row 1.
    running.Texture_animation_cycles = 2.0f;
    running.RestartAnimation(CGameTime::ZERO);
    running.UpdateAnimation(Seconds(1.1));
    EXPECT_FLOAT_EQ(running.textureU, 0.0f) << "frame 2";
    EXPECT_FLOAT_EQ(running.textureV, 0.5f);

    CBillboardSystem drift;
    // Drift moves the window steadily instead of by frames: 0.25 per second for 2 s gives 0.5.
    drift.Texture_U_drift = 0.25f;
    drift.RestartAnimation(CGameTime::ZERO);
    drift.UpdateAnimation(Seconds(2.0));
    EXPECT_FLOAT_EQ(drift.textureU, 0.5f);
}

TEST(BillboardSystemTest, NodeColoursBlendByTheViewingAngle)
{
    CBillboardSystem s;
    s.Color = Vector(1.0f, 0.0f, 0.0f, 1.0f);
    s.Node_1_color = Vector(0.0f, 1.0f, 0.0f, 1.0f);
    s.Node_2_color = Vector(0.0f, 0.0f, 1.0f, 1.0f);
    s.Node_1_angle = 30.0f;
    s.Node_2_angle = 60.0f;
    s.RestartAnimation(CGameTime::ZERO);
    struct Case
    {
        float degrees;
        Vector expected;
    };
    const float half = 0.5f;
    const float c30 = std::cos(30.0f * kPi / 180.0f);
    const float c15 = std::cos(15.0f * kPi / 180.0f);
    // The blend is linear in the cosine of the angle, not in degrees. At 15 degrees the weight is
    // (0.9659 - 1) / (0.8660 - 1), about 0.254, rather than the 0.5 that halfway to 30 degrees
    // might suggest. Between the nodes, 45 degrees gives (0.7071 - 0.8660) / (0.5 - 0.8660), about
    // 0.434; the variable half is the cosine of 60 degrees. Beyond the second node its colour
    // holds, as at 80.
    const float t15 = (c15 - 1.0f) / (c30 - 1.0f);
    const Case cases[] = {
        {0.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f)},
        {15.0f, Vector(1.0f - t15, t15, 0.0f, 1.0f)},
        {30.0f, Vector(0.0f, 1.0f, 0.0f, 1.0f)},
        {45.0f, Vector(0.0f, 1.0f - ((std::cos(kPi / 4) - c30) / (half - c30)),
                       (std::cos(kPi / 4) - c30) / (half - c30), 1.0f)},
        {60.0f, Vector(0.0f, 0.0f, 1.0f, 1.0f)},
        {80.0f, Vector(0.0f, 0.0f, 1.0f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        const float a = c.degrees * kPi / 180.0f;
        // The eye circles the origin in the YZ plane at distance 10, so the angle is measured from
        // the Z axis, the normal of the untransformed quad. The scope ends with each pass, which
        // puts the earlier camera back before the next angle.
        EyeScope eye(CVector3(0.0f, std::sin(a) * 10.0f, std::cos(a) * 10.0f));
        const Vector got = s.ComputeColor(Matrix::IDENTITY);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4f) << c.degrees;
        EXPECT_NEAR(got.y, c.expected.y, 1e-4f) << c.degrees;
        EXPECT_NEAR(got.z, c.expected.z, 1e-4f) << c.degrees;
    }
    // The eye is placed at exactly 90 degrees, where a node colour would show if it were still
    // blended in; the red base colour is expected instead.
    s.Node_1_angle = 90.0f;
    EyeScope eye(CVector3(0.0f, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ(s.ComputeColor(Matrix::IDENTITY).x, 1.0f) << "90 degrees switches node colours off";
}

TEST(BillboardSystemTest, LocalBoundsFollowTheAlignment)
{
    CBillboardSystem s;
    s.Size = 2.0f;
    s.Aspect = 2.0f;
    s.Texture_center_U = 0.0f;
    s.Offset = 1.0f;
    struct Case
    {
        int32_t face;
        CVector3 max;
    };
    // w = 2 x (2 x 0.5 + 1) = 4, h = 4.
    const float r = std::sqrt(32.0f);
    // Face 1 can turn about any axis, so its box must hold a sphere through the corner, sqrt(4 x 4
    // + 4 x 4) = sqrt(32), about 5.66 on each axis. Faces 2, 3 and 4 also need depth in z, while 0
    // and 5 stay flat.
    const Case cases[] = {{0, {4, 4, 0}}, {1, {r, r, r}}, {2, {4, 4, 4}},
                          {3, {4, 4, 4}}, {4, {4, 4, 4}}, {5, {5, 5, 0}}};
    for (const Case& c : cases)
    {
        s.Face_camera = c.face;
        const CBoundingBox box = s.GetLocalBoundingBox();
        EXPECT_NEAR(box.max.x, c.max.x, 1e-5f) << c.face;
        EXPECT_NEAR(box.max.y, c.max.y, 1e-5f) << c.face;
        EXPECT_NEAR(box.max.z, c.max.z, 1e-5f) << c.face;
        // The texture centre was moved to the edge, yet the box remains symmetric about the
        // origin.
        EXPECT_NEAR(box.min.x, -c.max.x, 1e-5f) << c.face;
    }
}

// Real pictures in a scratch "textures" mount, read by a texture manager of the test's own.
class BillboardTextureTest : public testing::Test
{
protected:
    // The pictures are written before the folder is mounted and before the system textures are
    // registered. The global manager is swapped for the test's own, so textures loaded here do not
    // stay in the one that other tests use.
    void SetUp() override
    {
        m_root = MakeTempFolder("billboards");
        std::filesystem::create_directories(m_root / "system");
        std::filesystem::create_directories(m_root / "Sfx");
        WriteFileBytes(m_root / "system" / "dummy.tga", Tga(4, 4, 32, [](int, int) { return 255; }));
        // 3 x 3, a transparent centre texel; corners opaque.
        WriteFileBytes(m_root / "Sfx" / "hole.tga",
                       Tga(3, 3, 32, [](int x, int y) { return x == 1 && y == 1 ? 0 : 255; }));
        WriteFileBytes(m_root / "Sfx" / "solid24.tga", Tga(3, 3, 24, [](int, int) { return 255; }));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_saved = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
    }
    // The order mirrors SetUp: the manager is shut down and destroyed before the global pointer
    // returns to the saved one, and the folder is unmounted before it is deleted. The error_code
    // overload keeps a failed deletion from throwing out of the teardown.
    void TearDown() override
    {
        m_textures->Shutdown();
        m_textures.reset();
        gTextureManager = m_saved;
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // An uncompressed TGA, grey, with the alpha the function gives per pixel.
    template <typename Alpha> static std::string Tga(int width, int height, int bits, Alpha alpha)
    {
        // The 18-byte header holds type 2 (uncompressed true colour), the low bytes of width and
        // height, the bits per pixel, and the number of alpha bits in the descriptor byte. With
        // the high bytes left at zero, sizes must stay below 256. The origin bits are zero too, so
        // row 0 is the bottom row of the picture.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = char(width);
        bytes[14] = char(height);
        bytes[16] = char(bits);
        bytes[17] = char(bits == 32 ? 8 : 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                bytes += std::string(3, char(128));
                // A 24-bit picture has no alpha byte, so the function is never called for it and
                // its result has no effect.
                if (bits == 32)
                    bytes += char(alpha(x, y));
            }
        return bytes;
    }

    std::filesystem::path m_root;
    CTextureManager* m_saved = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
};

TEST_F(BillboardTextureTest, RaysPassTransparentTexelsAndOpaqueOnesStopThem)
{
    struct Case
    {
        const char* texture;
        int32_t blend;
        Vector start;
        Vector ray;
        float expected;
    };
    // A ray with w = 0 is a direction, and one with w = 1 is an end point, so the fourth case
    // stops at z = -1 before reaching the quad at z = 0. The quad spans -10 to 10: the centre maps
    // to 0.5 x 3 = 1.5, texel 1, and -9.99 falls in an outermost texel. The corners are alike, so
    // the picture's orientation does not matter.
    const Case cases[] = {
        // Through the centre: the transparent texel.
        {"hole.tga", CBillboardSystem::kBlendAddWithAlpha, {0, 0, -5, 1}, {0, 0, 1, 0}, 1.0f},
        {"hole.tga", CBillboardSystem::kBlendInvAlpha, {0, 0, -5, 1}, {0, 0, 1, 0}, 0.0f},
        // Near a corner: opaque.
        {"hole.tga", CBillboardSystem::kBlendAlpha, {-9.99f, -9.99f, -5, 1}, {0, 0, 1, 0}, 0.0f},
        // An end point short of the quad, and a ray beside it.
        {"hole.tga", CBillboardSystem::kBlendAlpha, {-9.99f, -9.99f, -5, 1}, {-9.99f, -9.99f, -1, 1}, 1.0f},
        {"hole.tga", CBillboardSystem::kBlendAlpha, {50, 0, -5, 1}, {0, 0, 1, 0}, 1.0f},
        // A picture without alpha blocks every ray that hits the quad.
        {"solid24.tga", CBillboardSystem::kBlendAddWithAlpha, {0, 0, -5, 1}, {0, 0, 1, 0}, 0.0f},
        {nullptr, CBillboardSystem::kBlendAddWithAlpha, {0, 0, -5, 1}, {0, 0, 1, 0}, 1.0f},
    };
    for (const Case& c : cases)
    {
        CBillboardSystem s;
        // Without camera alignment the quad stays in its local XY plane, so the result does not
        // depend on which view camera is set.
        s.Face_camera = CBillboardSystem::FACE_NONE;
        s.Blend_function = c.blend;
        if (c.texture)
            CTextProperty::AssignText(s.Texture_file, c.texture);
        s.LoadResources();
        // A positive index means that a texture was found; the system without a file name has
        // none, and its ray passes.
        EXPECT_EQ(s.GetTextureIndex() > 0, c.texture != nullptr) << (c.texture ? c.texture : "none");
        EXPECT_NEAR(s.GetRayTransmission(Matrix::IDENTITY, c.start, c.ray), c.expected, 1e-4f)
            << (c.texture ? c.texture : "none") << " blend " << c.blend << " at " << c.start.x;
    }
}

TEST_F(BillboardTextureTest, APictureWithoutPixelsLetsTheRayPass)
{
    CBillboardSystem s;
    s.Face_camera = CBillboardSystem::FACE_NONE;
    CTextProperty::AssignText(s.Texture_file, "hole.tga");
    s.LoadResources();
    ASSERT_GT(s.GetTextureIndex(), 0);
    CTexture* texture = gTextureManager->GetTexture(s.GetTextureIndex());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetImage(), nullptr);
    // The picture is emptied after loading, so the index is still valid and the texture still has
    // an image object. The ray therefore gets as far as the pixel lookup, where a 0 x 0 picture
    // has no texel to read.
    texture->GetImage()->Create(0, 0, 32, true);
    EXPECT_FLOAT_EQ(s.GetRayTransmission(Matrix::IDENTITY, Vector(0, 0, -5, 1), Vector(0, 0, 1, 0)), 1.0f);
}

} // namespace billboard_system_test

namespace billboard_system_test
{
// The schemas are built first because the template is saved and loaded through its property lists.
// A float, an enumeration and a string each have to survive the trip into a fresh template.
TEST(BillboardSystemTest, TemplateFilesCarryTheTemplatesBillboardSystem)
{
    BuildPropertySchemas();
    TempFolder folder("bbtemplate");
    const std::string path = (folder.Path() / "system.txt").string();
    CBillboardSystemTemplate source;
    source.billboardSystem.Size = 6.5f;
    source.billboardSystem.Blend_function = CBillboardSystem::kBlendAdd;
    CTextProperty::AssignText(source.billboardSystem.Texture_file, "glow.tga");
    ASSERT_TRUE(source.SaveToFile(path.c_str()));

    CBillboardSystemTemplate copy;
    ASSERT_TRUE(copy.LoadFromFile(path.c_str()));
    EXPECT_FLOAT_EQ(copy.billboardSystem.Size, 6.5f);
    EXPECT_EQ(copy.billboardSystem.Blend_function, CBillboardSystem::kBlendAdd);
    EXPECT_STREQ(copy.billboardSystem.Texture_file, "glow.tga");
}
} // namespace billboard_system_test

namespace billboard_system_test
{
// Values read from a file may lie far beyond the counter and the integers: the clocks and
// the atlas frame stay defined (frame 0 for a count no integer holds).
TEST(BillboardSystemTest, StoredValuesBeyondTheCounterKeepTheClocksAndFramesDefined)
{
    struct Case
    {
        float timeOffset;
        float cycles;
        float expectedU;
    };
    // The offsets of 1e30 seconds exceed what a 64-bit tick count can hold. Of the fixed frames,
    // 1e22 and infinity fit no integer and give frame 0, while -3 still means frame 3 and U = 0.5,
    // so an extreme time offset does not disturb a valid frame.
    const Case cases[] = {
        {1e30f, -1e22f, 0.0f}, {-1e30f, -3.0f, 0.5f}, {0.0f, -std::numeric_limits<float>::infinity(), 0.0f}};
    for (const Case& c : cases)
    {
        CBillboardSystem s;
        s.Texture_U_repeat = 2;
        s.Texture_V_repeat = 2;
        s.Flare_animation_time_offset = c.timeOffset;
        s.Texture_animation_cycles = c.cycles;
        s.RestartAnimation(CGameTime::FromTicks(0));
        EXPECT_FLOAT_EQ(s.textureU, c.expectedU) << c.cycles;
        // The colour and texture clocks must agree after a restart, even when the offset had to be
        // limited to the counter's range.
        EXPECT_EQ(s.cycleStartTime, s.textureStartTime);
        // A running atlas of an absurd rate shows frame 0 as well.
        s.Texture_animation_cycles = 1e30f;
        // The rate times 1000 s is again beyond the integers, so U falls back to 0 even in the
        // case that showed 0.5 before.
        s.UpdateAnimation(CGameTime(1000.0));
        EXPECT_FLOAT_EQ(s.textureU, 0.0f) << c.cycles;
    }
}
} // namespace billboard_system_test
