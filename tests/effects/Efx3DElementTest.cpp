// Visualisation elements: the factory and kind names, every kind's parameter table by
// index (names, tags, the face-camera pair last), the element matrix with and without
// facing the camera, copies, the chunk order each kind writes (real bytes, read back byte
// for byte) and the blend rows of "BlendFunc".
#include "Efx3DChunkBytes.h"

#include "core/Matrix.h"
#include "effects/Efx3DElement.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace e3b = efx3dchunkbytes;

namespace
{
// These kinds drive the factory and copy tests. The parameter and chunk order tests keep their own
// case tables, so a kind added here needs rows there as well.
constexpr int32_t kEfx3DKinds[] = {EFX3D_CYLINDER,   EFX3D_SPHERE,   EFX3D_RECTANGLE,
                                   EFX3D_FLAT_TORUS, EFX3D_PARTICLE, EFX3D_SOUND,
                                   EFX3D_TORUS,      EFX3D_LIGHT,    EFX3D_SPOT_LIGHT};

CVector3 CarryEfx3D(const Matrix& m, const CVector3& point)
{
    return m.Mult(point);
}

// Gives every parameter of the element a value other than its default, by kind.
void DisturbEfx3DElement(CEfx3DElement& element)
{
    element.Enabled = 0;
    // GetParameter gives null one past the last index, and that null ends the loop, so no count is
    // needed.
    for (int32_t i = 0; CEfx3DParameter* p = element.GetParameter(i); ++i)
    {
        // The value grows with the index, so two float parameters of one element never get the
        // same number: index 3 gets 3.25, index 4 gets 4.25. Quarters are exact in a float, so
        // they survive a write and read without rounding. Stored and Current are set together
        // below, so the two agree whichever one is looked at.
        const float v = 0.25f + float(i);
        if (auto* f = dynamic_cast<CEfx3DFloatParameter*>(p))
            f->Stored = f->Current = v;
        else if (auto* n = dynamic_cast<CEfx3DIntParameter*>(p))
            n->Stored = n->Current = i + 3;
        else if (auto* e = dynamic_cast<CEfx3DEnumParameter*>(p))
            e->Stored = e->Current = i % 4;
        else if (auto* b = dynamic_cast<CEfx3DBoolParameter*>(p))
            b->Stored = b->Current = uint8_t(1 - b->Stored);
        else if (auto* c = dynamic_cast<CEfx3DColorParameter*>(p))
            c->Stored[0] = c->Current[0] = v;
        else if (auto* vec = dynamic_cast<CEfx3DVectorParameter*>(p))
            vec->Stored[1] = vec->Current[1] = v;
        else if (auto* t = dynamic_cast<CEfx3DTriggerParameter*>(p))
            t->Stored = t->Fired = 1;
        // An optional parameter can start switched off, as the cylinder's additive colour does, so
        // the switch is moved along with the value.
        p->SwitchedOn = 1;
        p->Interpolation = EFX3D_INTERPOLATION_CUBIC;
        if (p->IsAnimatable())
        {
            // Each component gets one key, with the component number as its time. For the
            // parameter at index 2, component 1 has a key at time 1 with value 3.25, so keys
            // stored under the wrong component change the written bytes.
            p->Controller = EFX3D_CONTROLLER_KEYED;
            for (int32_t c = 0; c < p->GetComponentCount(); ++c)
                p->AddKey(c, float(c), v + float(c));
        }
    }
}
} // namespace

TEST(Efx3DElement, TheFactoryMakesTheKindsWithAClassAndNamesEveryKindButSix)
{
    for (const int32_t kind : kEfx3DKinds)
    {
        std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kind);
        // The lines below dereference the element, so a missing class has to end the test here.
        ASSERT_NE(element, nullptr) << kind;
        EXPECT_EQ(element->Kind, kind);
        EXPECT_EQ(element->Enabled, 1);
        EXPECT_EQ(element->Owner, nullptr);
        EXPECT_FLOAT_EQ(element->Box.min.x, -50.0f);
        EXPECT_FLOAT_EQ(element->Box.max.z, 50.0f);
    }
    // Kinds 4, 10 and 11 have a name in the table below but no class, 6 has neither, and 13, -1
    // and 1000 lie outside the table. The factory answers all of them with null.
    for (const int32_t kind : {4, 6, 10, 11, 13, -1, 1000})
        EXPECT_EQ(CreateEfx3DElement(kind), nullptr) << kind;

    // The position in this table is the kind number, so the null entry at 6 has to stay to keep
    // Sound at 7 and the later names in place.
    const char* names[] = {
        "Cylinder", "Sphere", "Rectangle", "Flat torus", "Lissajou",           "Particle",
        nullptr,    "Sound",  "Torus",     "Light",      "Plasma (not ready)", "Fantasy Star (not ready)",
        "SpotLight"};
    for (int32_t kind = 0; kind < 13; ++kind)
    {
        if (names[kind] == nullptr)
            EXPECT_EQ(GetEfx3DKindName(kind), nullptr);
        else
            EXPECT_STREQ(GetEfx3DKindName(kind), names[kind]) << kind;
    }
    EXPECT_EQ(GetEfx3DKindName(13), nullptr);
    EXPECT_EQ(GetEfx3DKindName(-1), nullptr);
}

TEST(Efx3DElement, ParametersAreOfferedByIndexWithNamesTagsAndDefaults)
{
    // The count includes the two face-camera parameters. The index is one sample position whose
    // name and tag are checked.
    struct Case
    {
        int32_t kind;
        int32_t count;
        int32_t index;
        const char* name;
        const char* tag;
    };
    const Case cases[] = {
        {EFX3D_CYLINDER, 19, 0, "Latitude", "lati"},
        {EFX3D_CYLINDER, 19, 13, "TopRadius", "cyTR"},
        {EFX3D_CYLINDER, 19, 16, "Additive color", "addC"},
        {EFX3D_SPHERE, 18, 15, "Hemisphere", "hemi"},
        {EFX3D_SPHERE, 18, 11, "yTopCut", "yToC"},
        {EFX3D_RECTANGLE, 19, 15, "Two sided", "2Sid"},
        {EFX3D_RECTANGLE, 19, 10, "Alpha write", "AwrT"},
        {EFX3D_FLAT_TORUS, 16, 2, "Num of segments", "segm"},
        {EFX3D_TORUS, 17, 8, "Blend func", "blen"},
        {EFX3D_PARTICLE, 8, 4, "Generate", "upda"},
        {EFX3D_SOUND, 11, 8, "Frequency randomizer", "frRa"},
        {EFX3D_LIGHT, 15, 4, "Casts dynamic shadow", "cdSh"},
        {EFX3D_SPOT_LIGHT, 12, 9, "Spot exponent", "spEx"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(c.kind);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetParameterCount(), c.count) << c.kind;
        EXPECT_STREQ(element->GetParameterName(c.index), c.name) << c.kind;
        EXPECT_STREQ(element->GetParameterTag(c.index), c.tag) << c.kind;
        // The pair is found from the end: with 19 parameters the cylinder has FaceCamera at 17 and
        // FaceCameraOffset at 18. A parameter appended after them would break this for its kind.
        EXPECT_STREQ(element->GetParameterName(c.count - 2), "Face camera");
        EXPECT_STREQ(element->GetParameterTag(c.count - 1), "fCmO");
        EXPECT_EQ(element->GetParameter(c.count - 2), &element->FaceCamera);
        EXPECT_EQ(element->GetParameter(c.count - 1), &element->FaceCameraOffset);
        // Loops over the parameters, such as the one in DisturbEfx3DElement, stop on this null.
        EXPECT_EQ(element->GetParameter(c.count), nullptr);
        EXPECT_EQ(element->GetParameterName(c.count), nullptr);
        EXPECT_EQ(element->GetParameter(-1), nullptr);
        // This also proves the tags unique within a kind: if two parameters shared one, the lookup
        // could return only one of them and the other index would fail.
        for (int32_t i = 0; i < c.count; ++i)
        {
            // The parameter by tag is the parameter of that index.
            EXPECT_EQ(element->FindParameterByTag(element->GetParameterTag(i)), element->GetParameter(i))
                << c.kind << " " << i;
        }
    }

    // TopRadius, checked at 13 above, sits between Position at 11 and Scale at 14, so code working
    // by index can't take the placement parameters as one unbroken run.
    CEfx3DCylinder cylinder;
    EXPECT_EQ(cylinder.GetParameter(11), &cylinder.Position);
    EXPECT_EQ(cylinder.GetParameter(14), &cylinder.Scale);
    EXPECT_EQ(cylinder.Latitude.Current, 3);
    EXPECT_FLOAT_EQ(cylinder.TopColor.Current[2], 1.0f);
    EXPECT_FLOAT_EQ(cylinder.TopColor.Current[3], 0.5f);
    EXPECT_EQ(cylinder.TopColor.Optional, 1);
    EXPECT_EQ(cylinder.TopRadius.Optional, 1);
    EXPECT_EQ(cylinder.AdditiveColor.Optional, 1);
    // Being optional and being switched on are separate: the additive colour starts off, yet
    // already holds 0.5 as its value.
    EXPECT_EQ(cylinder.AdditiveColor.SwitchedOn, 0);
    EXPECT_FLOAT_EQ(cylinder.AdditiveColor.Current[0], 0.5f);
    EXPECT_EQ(cylinder.AlphaIntensity.Clamp, 1);
    EXPECT_EQ(cylinder.Radius.Clamp, 0);
    EXPECT_EQ(cylinder.Position.IsPosition, 1);
    EXPECT_EQ(cylinder.Rotation.IsRotation, 1);
    EXPECT_FLOAT_EQ(cylinder.Scale.Current[1], 1.0f);
    CEfx3DRectangle rectangle;
    EXPECT_EQ(rectangle.Texture.Clamp, 1);
    EXPECT_EQ(rectangle.ZBufferWrite.Current, 1);
    CEfx3DSound sound;
    EXPECT_FLOAT_EQ(sound.SoundRange.Current, 200.0f);
    EXPECT_EQ(sound.PlaySound.Layout, EFX3D_LAYOUT_EVENTS);
    CEfx3DLight light;
    EXPECT_FLOAT_EQ(light.StartFalloff.Current, 0.01f);
    CEfx3DSpotLight spot;
    // The mask looks at the dynamic bit alone, so other light flags may be set without failing
    // this.
    EXPECT_EQ(spot.Light.flags & LIGHT_DYNAMIC, LIGHT_DYNAMIC);
    EXPECT_FLOAT_EQ(spot.EndFalloff.Current, 40.0f);
}

TEST(Efx3DElement, TheMatrixScalesTurnsAndPlacesTheElement)
{
    CEfx3DRectangle element;
    const float position[3] = {10.0f, 0.0f, 0.0f};
    const float rotation[3] = {0.0f, 90.0f, 0.0f};
    const float scale[3] = {2.0f, 2.0f, 2.0f};
    element.Position.SetVectorValue(position);
    element.Rotation.SetVectorValue(rotation);
    element.Scale.SetVectorValue(scale);
    Matrix m;
    element.ComputeWorldMatrix(m, Matrix::IDENTITY);
    // The point (1, 0, 0) is scaled to (2, 0, 0), turned 90 degrees about y to (0, 0, -2), then
    // moved to (10, 0, -2). If the move came before the scale, the 10 would be doubled as well.
    const CVector3 carried = CarryEfx3D(m, CVector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(carried.x, 10.0f, 1e-5f);
    EXPECT_NEAR(carried.y, 0.0f, 1e-5f);
    EXPECT_NEAR(carried.z, -2.0f, 1e-5f);

    // The parent comes last.
    const Matrix parent = LoadTranslation(0.0f, 5.0f, 0.0f);
    element.ComputeWorldMatrix(m, parent);
    // The y of 5 shows the order: a parent applied before the element's scale of 2 would have its
    // offset doubled to 10.
    EXPECT_NEAR(CarryEfx3D(m, CVector3(1.0f, 0.0f, 0.0f)).y, 5.0f, 1e-5f);

    // Scale before the turn about z: x stretched by 3, then turned onto y.
    const float turnZ[3] = {0.0f, 0.0f, 90.0f};
    const float stretch[3] = {3.0f, 1.0f, 1.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // The position goes back to the origin so that the earlier offset of 10 stays out of the x
    // checked below.
    element.Position.SetVectorValue(origin);
    element.Rotation.SetVectorValue(turnZ);
    element.Scale.SetVectorValue(stretch);
    element.ComputeWorldMatrix(m, Matrix::IDENTITY);
    const CVector3 turned = CarryEfx3D(m, CVector3(1.0f, 0.0f, 0.0f));
    // With the turn first, the point would already lie on y when x is stretched, and its length
    // would stay 1 instead of 3. The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(turned.y), 3.0f, 1e-5f);
    EXPECT_NEAR(turned.x, 0.0f, 1e-5f);
}

TEST(Efx3DElement, FacingTheCameraIgnoresTheXAndYTurnsAndTheZScale)
{
    CEfx3DSphere plain;
    CEfx3DSphere twisted;
    // The loop runs over pointers so that both elements themselves are changed, not copies of
    // them.
    for (CEfx3DSphere* element : {&plain, &twisted})
    {
        element->FaceCamera.Current = 1;
        const float position[3] = {4.0f, 2.0f, 30.0f};
        element->Position.SetVectorValue(position);
    }
    const float plainRotation[3] = {0.0f, 0.0f, 25.0f};
    const float plainScale[3] = {2.0f, 3.0f, 1.0f};
    // The two elements differ only in what facing the camera must ignore: the x and y turns and
    // the z scale. The z turn of 25 and the x and y scales of 2 and 3 are the same in both.
    const float twistedRotation[3] = {40.0f, -70.0f, 25.0f};
    const float twistedScale[3] = {2.0f, 3.0f, 9.0f};
    plain.Rotation.SetVectorValue(plainRotation);
    plain.Scale.SetVectorValue(plainScale);
    twisted.Rotation.SetVectorValue(twistedRotation);
    twisted.Scale.SetVectorValue(twistedScale);
    Matrix a;
    Matrix b;
    plain.ComputeWorldMatrix(a, Matrix::IDENTITY);
    twisted.ComputeWorldMatrix(b, Matrix::IDENTITY);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << c;

    // The z turn and the x and y scale still apply: different from the unturned element.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    twisted.Rotation.SetVectorValue(none);
    twisted.ComputeWorldMatrix(b, Matrix::IDENTITY);
    // Matrix a still holds the 25 degree turn while b now has none. Without this check, a matrix
    // that ignored rotation and scale altogether would pass the comparison above.
    EXPECT_GT(std::fabs(a.m[0][0] - b.m[0][0]) + std::fabs(a.m[0][1] - b.m[0][1]), 1e-3f);
    // Placed at its position.
    EXPECT_NEAR(a.m[3][0], 4.0f, 1e-4f);
    // Row 3 of the matrix holds the translation.
    EXPECT_NEAR(a.m[3][2], 30.0f, 1e-4f);
}

TEST(Efx3DElement, EveryKindWritesItsChunksInItsOrderAndReadsThemBackByteForByte)
{
    struct Case
    {
        int32_t kind;
        std::vector<std::string> order;
    };
    // The file order is separate from the index order: the face-camera pair is written first
    // although it comes last by index. Each list is one longer than the kind's parameter count
    // because "effE" carries the Enabled flag, which is no parameter; the cylinder has 19
    // parameters and 20 chunks.
    const Case cases[] = {
        {EFX3D_CYLINDER, {"fcCm", "fCmO", "lati", "long", "cylR", "cylH", "culF", "uTeR", "vTeR", "boCo",
                          "toCo", "text", "blen", "cyTR", "alIn", "effE", "posi", "rota", "scal", "addC"}},
        {EFX3D_SPHERE,
         {"fcCm", "fCmO", "blen", "colr", "lati", "long", "shpR", "culF", "text", "uTeR", "vTeR", "yToC",
          "alIn", "hemi", "effE", "posi", "rota", "scal", "addC"}},
        {EFX3D_RECTANGLE, {"fcCm", "fCmO", "blen", "colr", "text", "uTeR", "vTeR", "alTe", "alIn", "faTC",
                           "effE", "posi", "rota", "scal", "addC", "scSI", "wtDB", "2Sid", "Ofst", "AwrT"}},
        {EFX3D_FLAT_TORUS,
         {"fcCm", "fCmO", "blen", "colr", "text", "uTeR", "vTeR", "alTe", "segm", "innR", "outR", "alIn",
          "effE", "posi", "rota", "scal", "addC"}},
        {EFX3D_TORUS,
         {"fcCm", "fCmO", "innR", "outR", "long", "lati", "text", "uTeR", "vTeR", "colr", "effE", "blen",
          "alTe", "alIn", "posi", "rota", "scal", "addC"}},
        {EFX3D_PARTICLE, {"fcCm", "fCmO", "effE", "posi", "rota", "scal", "part", "upda", "addC"}},
        {EFX3D_SOUND,
         {"fcCm", "fCmO", "effE", "posi", "rota", "scal", "sndN", "trig", "souR", "soSR", "volu", "frRa"}},
        {EFX3D_LIGHT,
         {"fcCm", "fCmO", "effE", "turO", "staF", "endF", "colr", "posi", "rota", "scal", "drLi", "spMo",
          "spCo", "afCh", "cdSh", "dyLi"}},
        {EFX3D_SPOT_LIGHT,
         {"fcCm", "fCmO", "effE", "turO", "staF", "endF", "colr", "posi", "rota", "scal", "drLi", "spAn",
          "spEx"}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CEfx3DElement> written = CreateEfx3DElement(c.kind);
        DisturbEfx3DElement(*written);
        std::vector<uint8_t> bytes = e3b::WriteEfx3DElement(*written);
        // The whole lists are compared, so a missing, extra or moved chunk fails. Only chunks
        // directly inside "efxv" count; those nested deeper are not listed.
        EXPECT_EQ(e3b::InnerTags(bytes), c.order) << c.kind;

        // The reader starts from a fresh element, so a disturbed value that it drops is written
        // back as the default and shows up in the byte comparison wherever the two differ.
        std::unique_ptr<CEfx3DElement> read = CreateEfx3DElement(c.kind);
        e3b::ReadEfx3DElement(*read, bytes);
        EXPECT_EQ(read->Enabled, 0) << c.kind;
        EXPECT_EQ(e3b::WriteEfx3DElement(*read), bytes) << c.kind;
    }
}

TEST(Efx3DElement, AFileWithoutAParameterKeepsThatParametersDefault)
{
    CEfx3DCylinder written;
    written.FaceCameraOffset.Stored = written.FaceCameraOffset.Current = 0.75f;
    written.Radius.Stored = written.Radius.Current = 3.0f;
    // The helper drops the chunk with its eight header bytes and rebuilds the outer chunk with the
    // smaller size, so the reader gets a well-formed file that merely lacks the parameter.
    std::vector<uint8_t> bytes = e3b::WithoutInnerChunk(e3b::WriteEfx3DElement(written), "fCmO");
    const std::vector<std::string> tags = e3b::InnerTags(bytes);
    // These two checks make sure that the right chunk is gone and the radius is still there, so
    // the values read below mean what they seem to.
    ASSERT_EQ(std::count(tags.begin(), tags.end(), "fCmO"), 0);
    ASSERT_EQ(std::count(tags.begin(), tags.end(), "cylR"), 1);

    CEfx3DCylinder read;
    e3b::ReadEfx3DElement(read, bytes);
    EXPECT_FLOAT_EQ(read.FaceCameraOffset.Current, 0.0f);
    EXPECT_FLOAT_EQ(read.Radius.Current, 3.0f);

    // Without "effE" the element stays enabled.
    written.Enabled = 0;
    // The writer was disabled, so reading 1 can come only from the default and not from the file.
    std::vector<uint8_t> noFlag = e3b::WithoutInnerChunk(e3b::WriteEfx3DElement(written), "effE");
    CEfx3DCylinder enabled;
    e3b::ReadEfx3DElement(enabled, noFlag);
    EXPECT_EQ(enabled.Enabled, 1);
}

TEST(Efx3DElement, ACopyTakesTheEnabledFlagAndEveryParameter)
{
    for (const int32_t kind : kEfx3DKinds)
    {
        std::unique_ptr<CEfx3DElement> source = CreateEfx3DElement(kind);
        DisturbEfx3DElement(*source);
        std::unique_ptr<CEfx3DElement> copy = CreateEfx3DElement(kind);
        copy->CopyElementFrom(*source);
        EXPECT_EQ(copy->Enabled, 0) << kind;
        // Comparing the written bytes covers whatever the element saves without naming its
        // parameters. It has to come before the source loses its keys below.
        EXPECT_EQ(e3b::WriteEfx3DElement(*copy), e3b::WriteEfx3DElement(*source)) << kind;
        // The copy's keys are its own.
        source->Position.RemoveAllKeys();
        // If both elements shared one key array, clearing the source would have emptied the copy
        // too.
        EXPECT_NE(copy->Position.GetKeys(0), nullptr) << kind;
    }
}

TEST(Efx3DElement, BlendFuncValuesMapToTheRenderersBlendRows)
{
    // Only 2 and 3 change among these values, to 4 and 2. Values 2 and 4 both end on row 4, so a
    // row can't be turned back into its value, and -1 passes through as it is.
    const std::pair<int32_t, int32_t> rows[] = {{0, 0}, {1, 1}, {2, 4}, {3, 2}, {4, 4}, {7, 7}, {-1, -1}};
    for (const auto& [value, row] : rows)
        EXPECT_EQ(MapEfx3DBlendRow(value), row) << value;
}

TEST(Efx3DElement, EvaluatingAndResettingReachEveryParameter)
{
    CEfx3DSound sound;
    sound.Volume.Controller = EFX3D_CONTROLLER_KEYED;
    sound.Volume.AddKey(0, 0.0f, 0.0f);
    sound.Volume.AddKey(0, 2.0f, 1.0f);
    sound.PlaySound.Stored = 1;
    // Time 1 lies halfway between the keys at 0 and 2, so the volume comes out halfway between 0
    // and 1.
    sound.EvaluateParameters(CGameTime(1.0));
    EXPECT_FLOAT_EQ(sound.Volume.Current, 0.5f);
    sound.ResetParameters();
    EXPECT_EQ(sound.PlaySound.Fired, 1);

    CEfx3DParticle particle;
    // LastGenerate is a plain member, not a parameter, so the particle's reset has to clear it in
    // addition to resetting the parameters.
    particle.LastGenerate = 1;
    particle.ResetParameters();
    EXPECT_EQ(particle.LastGenerate, 0);
}

TEST(Efx3DElement, DamagedElementBytesNeverCrashTheReader)
{
    CEfx3DCylinder written;
    DisturbEfx3DElement(written);
    const std::vector<uint8_t> bytes = e3b::WriteEfx3DElement(written);
    // A nearly empty file would leave the loop little to damage, so the size is checked first.
    ASSERT_GT(bytes.size(), 200u);
    // Every cut, and every byte turned to 0xFF (sizes, tags and counts among them): the
    // reader keeps what it can and stays within the bytes.
    for (size_t at = 0; at < bytes.size(); ++at)
    {
        // The cuts run from no bytes at all to one byte short of the whole. ReadEfx3DElement
        // asserts that the memory opens, so opening has to succeed even on the empty buffer.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
        CEfx3DCylinder fromCut;
        e3b::ReadEfx3DElement(fromCut, cut);
        std::vector<uint8_t> damaged = bytes;
        // In the top byte of a little-endian size, a size of 20 becomes 0xFF000014, over four
        // billion and far beyond the end of the data.
        damaged[at] = 0xFF;
        CEfx3DCylinder fromDamaged;
        e3b::ReadEfx3DElement(fromDamaged, damaged);
        for (int32_t i = 0; const CEfx3DParameter* p = fromDamaged.GetParameter(i); ++i)
        {
            // The loop asks for every possible component, including those past the parameter's own
            // count, and takes null as no keys.
            for (int32_t c = 0; c < CEfx3DParameter::kMaxComponents; ++c)
            {
                const CEfx3DKeyArray* keys = p->GetKeys(c);
                // The file length limits how many keys may be loaded: 2800 bytes allow at most 100
                // per component. A damaged count therefore can't grow the array beyond what the
                // bytes could hold. On failure the position of the changed byte is printed.
                ASSERT_LE(keys != nullptr ? keys->size() : 0u, bytes.size() / 28) << at;
            }
        }
    }
}
