// Shader parameter packages: a new package's values, the chunk form written and read back
// (shader, 228-byte block with empty texture words, eight texture names), textures bound
// on loading and a picture that cannot be read leaving its slot empty, CopyFrom with a kept
// shader, and forgetting a device texture.
#include "render/HardwareShaderParamPackage.h"

#include "files/ChunkSaver.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Texture.h"

#include "MaterialTestBench.h"

#include <cstring>
#include <vector>

// Fills shader parameter packages with known values, sends them through a ChunkSaver and compares
// what comes back. Fill sets the shader, numbers and texture names and then binds the textures;
// Save and Load wrap the package's single SerializeWith in a "PACK" chunk, and the saver's mode
// decides the direction. The texture manager comes from the base fixture and is shared by all
// packages of a test, so its bind counts show which package still holds a texture.
class HardwareShaderParamPackageTest : public MaterialTestBench
{
protected:
    // A package on built-in shader 0 with distinct values and two texture names.
    void Fill(CHardwareShaderParamPackage& package)
    {
        package.SetShader(gHardwareShaderManager.GetStandardShader(0, false));
        // A reference into the package, so the values below are written straight into it.
        ShaderParameterBlock& block = package.GetParameters();
        // Every component gets a value of its own, so a swapped or shifted word shows up:
        // vectors[9][3] is 9 + 0.25 * 3 = 9.75 and floats[3] is -1.5 * 3 = -4.5.
        for (int v = 0; v < ShaderParameterBlock::kVectors; ++v)
            for (int c = 0; c < 4; ++c)
                block.vectors[v][c] = float(v) + 0.25f * float(c);
        for (int f = 0; f < ShaderParameterBlock::kFloats; ++f)
            block.floats[f] = -1.5f * float(f);
        // Differs from the 0.2 of a new package, so a level that was not stored cannot pass for
        // one that was.
        block.alphaTestLevel = 0.75f;
        package.SetTextureName(0, "brick.tga");
        package.SetTextureName(2, "missing.tga");
        package.SetTextureName(5, "stone.tga");
        package.LoadTextures();
    }

    std::string ChunkPath() const { return (m_root / "text" / "package.chunks").string(); }

    // An ASSERT in this helper ends the helper only, not the test that called it.
    void Save(CHardwareShaderParamPackage& package)
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, ChunkPath().c_str(), nullptr, nullptr));
        saver.BeginChunk("PACK");
        package.SerializeWith(saver);
        saver.EndChunk("PACK");
        // When writing, the result of Close is checked too, so a failed save is reported here and
        // not as a wrong value on loading.
        ASSERT_TRUE(saver.Close());
    }

    void Load(CHardwareShaderParamPackage& package)
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, ChunkPath().c_str(), nullptr, nullptr));
        // The tag has to match the one used for saving, or the package's chunks would not be found
        // inside it.
        saver.BeginChunk("PACK");
        package.SerializeWith(saver);
        saver.EndChunk("PACK");
        saver.Close();
    }
};

TEST_F(HardwareShaderParamPackageTest, NewPackageIsEmptyWithTheDefaultAlphaTestLevel)
{
    // Without a shader there are no shader variables to list, so the last check expects null.
    // Texture id 0 means that nothing is bound.
    CHardwareShaderParamPackage package;
    EXPECT_EQ(package.GetShader(), nullptr);
    EXPECT_FLOAT_EQ(package.GetParameters().alphaTestLevel, 0.2f);
    for (int slot = 0; slot < ShaderParameterBlock::kTextureSlots; ++slot)
    {
        EXPECT_EQ(package.GetParameters().textureSlots[slot], nullptr);
        EXPECT_EQ(package.GetTextureName(slot), nullptr);
        EXPECT_EQ(package.GetTextureId(slot), 0);
    }
    EXPECT_STREQ(package.GetClassName(), "CHardwareShaderParamPackage");
    EXPECT_EQ(package.GetShaderVariables(), nullptr);
}

TEST_F(HardwareShaderParamPackageTest, ChunksRoundTripAndBindTheTexturesAgain)
{
    CHardwareShaderParamPackage saved;
    Fill(saved);
    // Checked first, since two packages without a shader would also compare as equal further down.
    ASSERT_NE(saved.GetShader(), nullptr);
    EXPECT_NE(saved.GetParameters().textureSlots[0], nullptr);
    EXPECT_EQ(saved.GetParameters().textureSlots[2], nullptr) << "the dummy is not put in";
    EXPECT_EQ(saved.GetTextureId(2), 0);
    EXPECT_STREQ(saved.GetTextureName(2), "missing.tga") << "the name is kept";
    Save(saved);

    CHardwareShaderParamPackage loaded;
    Load(loaded);
    EXPECT_EQ(loaded.GetShader(), saved.GetShader());
    EXPECT_TRUE(loaded.Equals(saved));
    EXPECT_TRUE(saved.Equals(loaded));
    EXPECT_FLOAT_EQ(loaded.GetParameters().vectors[9][3], 9.75f);
    EXPECT_FLOAT_EQ(loaded.GetParameters().alphaTestLevel, 0.75f);
    const int32_t brick = m_textures->FindTexture("brick.tga");
    // The id must be above 0, because 0 would equal the answer of an empty slot and make the next
    // check worthless.
    ASSERT_GT(brick, 0);
    EXPECT_EQ(loaded.GetTextureId(0), brick);
    EXPECT_EQ(loaded.GetParameters().textureSlots[0], m_textures->GetDeviceTexture(brick));
    EXPECT_EQ(m_textures->GetTexture(brick)->GetBindRefs(), 2) << "each package binds once";
    EXPECT_EQ(loaded.GetParameters().textureSlots[2], nullptr);

    // The block chunk: 228 bytes, the texture words empty.
    ChunkSaver saver;
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, ChunkPath().c_str(), nullptr, nullptr));
    saver.BeginChunk("PACK");
    // Eight bytes more than the stored block, so a chunk that had grown would show in the size
    // found instead of being cut to fit.
    uint8_t block[CHardwareShaderParamPackage::kStoredBlockBytes + 8];
    // Filled with a value other than zero, so the zeros checked below must have come from the
    // chunk.
    std::memset(block, 0xAB, sizeof(block));
    saver.Process(ChunkSaver::OP_WHOLE, "HSPr", int32_t(sizeof(block)), block);
    EXPECT_EQ(saver.GetLastFoundSize(), 228);
    // Eight texture words of four bytes. The saved package had textures bound, so zeros prove that
    // no pointers get into the file.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], 0) << "byte " << i;
    float vector0z;
    // Past the 32 bytes of texture words and two floats further on lies vectors[0][2], which Fill
    // set to 0 + 0.25 * 2 = 0.5.
    std::memcpy(&vector0z, block + 32 + 8, 4);
    EXPECT_FLOAT_EQ(vector0z, 0.5f) << "little-endian words in block order";
    saver.EndChunk("PACK");
    saver.Close();

    // Packages differ by a name (regardless of case only) and by any word.
    loaded.SetTextureName(5, "STONE.TGA");
    EXPECT_TRUE(loaded.Equals(saved));
    // Fill left -10.5 here, so a single changed float must be enough to make the packages differ.
    loaded.GetParameters().floats[7] = 3.0f;
    EXPECT_FALSE(loaded.Equals(saved));
}

TEST_F(HardwareShaderParamPackageTest, CopyFromKeepingTheShaderKeepsNameZero)
{
    CHardwareShaderParamPackage source;
    Fill(source);
    CHardwareShaderParamPackage target;
    target.SetShader(gHardwareShaderManager.GetStandardShader(1, false));
    CHardwareShader* own = target.GetShader();
    ASSERT_NE(own, nullptr);
    // The two shaders must differ, or the check after the copy could not tell a kept shader from a
    // copied one.
    ASSERT_NE(own, source.GetShader());
    target.SetTextureName(0, "stone.tga");
    target.SetTextureName(5, "brick.tga");

    // The shader and the name in slot 0 stay, while the numbers and the names in slots 2 and 5
    // come from the source. Slot 5 shows the replacement: "brick.tga" becomes "stone.tga".
    target.CopyFrom(&source, true, 1);
    EXPECT_EQ(target.GetShader(), own);
    EXPECT_STREQ(target.GetTextureName(0), "stone.tga");
    EXPECT_STREQ(target.GetTextureName(2), "missing.tga");
    EXPECT_STREQ(target.GetTextureName(5), "stone.tga");
    EXPECT_FLOAT_EQ(target.GetParameters().floats[3], -4.5f);
    // The slot must follow the name that was kept. Taking over the source's block unchanged would
    // leave the brick texture bound under the name "stone.tga".
    EXPECT_EQ(target.GetParameters().textureSlots[0],
              m_textures->GetDeviceTexture(m_textures->FindTexture("stone.tga")));

    // Without keeping the shader, the other's shader and names come along.
    target.CopyFrom(&source, false, 0);
    EXPECT_EQ(target.GetShader(), source.GetShader());
    EXPECT_TRUE(target.Equals(source));
    // Copying from null empties the package, and the shader goes too when it is not to be kept.
    target.CopyFrom(nullptr, false, 0);
    EXPECT_EQ(target.GetShader(), nullptr);
    EXPECT_EQ(target.GetTextureName(0), nullptr);
}

TEST_F(HardwareShaderParamPackageTest, ReleasingAndForgettingTexturesGivesReferencesBack)
{
    // Registering gives an id to watch but takes no bind reference; the count of 1 below comes
    // from the package alone.
    const int32_t brick = m_textures->RegisterTexture("brick.tga", TEXTURE_KIND_OBJECT);
    {
        // The inner block destroys the package before the last count is read.
        CHardwareShaderParamPackage package;
        Fill(package);
        EXPECT_EQ(m_textures->GetTexture(brick)->GetBindRefs(), 1);
        // Forgetting works by the device texture, not by slot number. It clears the slot and the
        // id but returns no reference to the manager.
        TextureHandle* handle = package.GetParameters().textureSlots[0];
        package.ForgetTexture(handle);
        EXPECT_EQ(package.GetParameters().textureSlots[0], nullptr);
        EXPECT_EQ(package.GetTextureId(0), 0);
        EXPECT_NE(package.GetParameters().textureSlots[5], nullptr) << "other slots stay";
        package.ReleaseTextures();
        EXPECT_EQ(package.GetParameters().textureSlots[5], nullptr);
        package.LoadTextures();
        // The names survive both forgetting and releasing, so LoadTextures binds the brick again:
        // the 1 left over from the forgotten binding plus 1 new makes 2.
        EXPECT_EQ(m_textures->GetTexture(brick)->GetBindRefs(), 2) << "the forgotten one is not given back";
    }
    // The destructor returns the one binding the package still knows of, which takes 2 down to 1.
    // The forgotten one stays counted.
    EXPECT_EQ(m_textures->GetTexture(brick)->GetBindRefs(), 1) << "destruction releases what it holds";
}

// On memory, as a bench or an undo step does it: one buffer and one reading package reused,
// every float of the block comes back each round.
TEST_F(HardwareShaderParamPackageTest, MemoryRoundTripsKeepEveryFloat)
{
    CHardwareShaderParamPackage written;
    written.SetShader(gHardwareShaderManager.GetStandardShader(0, false));
    ASSERT_NE(written.GetShader(), nullptr);
    // Made once outside the loop, so from the second round on it still holds the old values and
    // each load has to overwrite them.
    CHardwareShaderParamPackage read;
    // Reused as well: a later write must replace the earlier content, or the reader would meet the
    // previous round's data.
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 3; ++round)
    {
        ShaderParameterBlock& block = written.GetParameters();
        // The round shifts every value, so stale data is noticed: floats[2] is 2.5 in round 0 and
        // 3.5 in round 1.
        for (int f = 0; f < ShaderParameterBlock::kFloats; ++f)
            block.floats[f] = 0.5f + float(f + round);
        block.vectors[4][2] = -2.0f - float(round);
        block.alphaTestLevel = 0.125f * float(round + 1);
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        written.SerializeWith(saver);
        // Writing is closed before the same saver is opened again to read the buffer.
        ASSERT_TRUE(saver.Close());
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        read.SerializeWith(saver);
        saver.Close();
        EXPECT_EQ(read.GetShader(), written.GetShader()) << "round " << round;
        for (int f = 0; f < ShaderParameterBlock::kFloats; ++f)
            EXPECT_FLOAT_EQ(read.GetParameters().floats[f], 0.5f + float(f + round))
                << "float " << f << ", round " << round;
        EXPECT_FLOAT_EQ(read.GetParameters().vectors[4][2], -2.0f - float(round));
        EXPECT_FLOAT_EQ(read.GetParameters().alphaTestLevel, 0.125f * float(round + 1));
        // Equals takes in the words that are not compared one by one above.
        EXPECT_TRUE(read.Equals(written)) << "round " << round;
    }
}
