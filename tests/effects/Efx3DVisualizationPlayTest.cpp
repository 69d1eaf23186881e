// Plays of loaded visualisations through the "efx3dvis" kind: the choice among names, copies
// evaluated at their own play time, the length from the cutscene's effect text, unknown and
// over-long names, the library emptied mid-play, the resource step, and the effect list
// text that starts a play.
#include "effects/Efx3DVisualizationPlay.h"

#include "../render/RecordingEngineCore.h"
#include "EffectKindsFixture.h"
#include "Efx3DBoxes.h"

#include "core/RandomStreams.h"
#include "effects/Efx3DElement.h"
#include "files/ChunkSaver.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace efx3dvisplaytest
{

// The state of random stream 3 whose next value is `value`.
int32_t StateBefore(int value)
{
    // The stream steps state = state x 214013 + 2531011 and answers bits 16..30.
    uint32_t inverse = 214013u;
    // Newton's step for an inverse modulo 2 to the power 32; each round doubles the number of
    // correct low bits. An odd number is its own inverse modulo 8, so the start has 3 correct
    // bits, then 6, 12, 24 and 48. Four rounds would do, and the fifth changes nothing.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 214013u * inverse;
    // Puts the value into bits 16 to 30 with the low bits zero. Many states give the same answer,
    // and this picks one of them. It holds for values from 0 to 32767.
    const uint32_t after = uint32_t(value) << 16;
    // Solves the step backwards: subtract the increment, then multiply by the inverse. The
    // arithmetic is unsigned because it relies on wrapping; signed overflow would be undefined.
    return int32_t((after - 2531011u) * inverse);
}

// A rectangle whose size grows from 1 at 0 s to 5 at 4 s.
std::unique_ptr<CEfx3DElement> GrowingRectangle()
{
    // Between the keys the size is 1 + t for t seconds of play, so the tests can work out their
    // numbers: 2 at 1 s, 3.5 at 2.5 s, and 5 from 4 s on.
    auto made = CreateEfx3DElement(EFX3D_RECTANGLE);
    auto* rectangle = static_cast<CEfx3DRectangle*>(made.get());
    rectangle->SizeScale.Controller = EFX3D_CONTROLLER_KEYED;
    rectangle->SizeScale.AddKey(0, 0.0f, 1.0f);
    rectangle->SizeScale.AddKey(0, 4.0f, 5.0f);
    return made;
}

float SizeOf(const CEffectElementEfx3DVis& play)
{
    // Reads Current, the value left by the latest evaluation, so the play has to be updated first.
    // The cast requires the first element to be a rectangle; at() throws if there is none.
    return static_cast<const CEfx3DRectangle&>(*play.GetElements().at(0)).SizeScale.Current;
}

// The world matrices of the objects the effects pool ends.
class MatrixCapture : public IMeshDataPoolSink
{
public:
    // Copies the matrix and the alpha out of the object, so the tests can still compare them after
    // the pool has been reset for the next frame. The two vectors grow together, and the same
    // index in both belongs to the same object.
    void OnObject(const MeshDataPoolObject& object) override
    {
        matrices.push_back(*object.material->worldMatrix);
        alphas.push_back(object.material->parameters.vectors[0][3]);
    }
    std::vector<Matrix> matrices;
    std::vector<float> alphas;
};

} // namespace efx3dvisplaytest

using namespace efx3dvisplaytest;

// Offers two visualisations made in memory, so most tests here need no files. They differ in kind,
// which shows which of the two a play has copied.
class Efx3DVisualizationPlayTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        CEfx3DVisualizationLibrary::UnloadAll();
        AddVisualization("grow", GrowingRectangle());
        AddVisualization("ball", CreateEfx3DElement(EFX3D_SPHERE));
        // Tests overwrite the state of this stream; TearDown puts it back so that later tests are
        // not affected by the forced values.
        m_savedRandom = GetRandomState(3);
    }
    void TearDown() override
    {
        SetRandomState(3, m_savedRandom);
        // The plays go before the library is emptied and before the base fixture takes down what
        // they were created with.
        DestroyElements();
        CEfx3DVisualizationLibrary::UnloadAll();
        EffectKindsFixture::TearDown();
    }

    // A loaded visualisation of one element, measured as a load does.
    static void AddVisualization(const char* name, std::unique_ptr<CEfx3DElement> element)
    {
        auto visualization = std::make_unique<CEfx3DVisualization>(name);
        visualization->GetElements().push_back(std::move(element));
        // Has to come before the move below, which leaves the local pointer empty. Without it the
        // visualisation would have no measured box for its plays to take over.
        CEfx3DVisualizationLibrary::ComputeVisualizationBounds(*visualization, true);
        gEfx3DVisualizationLibrary.Add(std::move(visualization));
    }

    // With the default start, a game time of 100 + t is t seconds into the play. The caller does
    // not own the returned element; DestroyElements removes it.
    CEffectElementEfx3DVis* Play(const char* parameters, double start = 100.0)
    {
        return Make<CEffectElementEfx3DVis>("efx3dvis", parameters, start);
    }

private:
    int32_t m_savedRandom = 0;
};

TEST_F(Efx3DVisualizationPlayTest, OneOfSeveralNamesIsChosenOnRandomStreamThree)
{
    struct Case
    {
        int value;
        const char* chosen;
        int32_t kind;
    };
    // Marks the edge of the choice between two names: 32766 still gives the first, and only 32767,
    // the largest value the stream can answer, gives the second.
    for (const Case& c : {Case{0, "grow", EFX3D_RECTANGLE}, Case{32766, "grow", EFX3D_RECTANGLE},
                          Case{32767, "ball", EFX3D_SPHERE}})
    {
        // Sets the stream so that its next value is the case's value. It must directly precede the
        // play, because any other draw from stream 3 in between would use that value up.
        SetRandomState(3, StateBefore(c.value));
        CEffectElementEfx3DVis* play = Play("name=\"grow\" name=\"ball\"");
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->GetChosenName(), c.chosen) << c.value;
        ASSERT_EQ(play->GetElements().size(), 1u);
        EXPECT_EQ(play->GetElements()[0]->Kind, c.kind);
        // The copy must point to its own play, not to whatever the library's element refers to.
        EXPECT_EQ(play->GetElements()[0]->Owner, play);
        DestroyElements();
    }
}

TEST_F(Efx3DVisualizationPlayTest, CopiesShowAtPlayTimeWhatTheExtentsPassShowedThen)
{
    // Two plays of one visualisation, started a second apart, must run independently. If they
    // shared elements, the later update would overwrite the size of the earlier one.
    CEffectElementEfx3DVis* first = Play("name=\"grow\"", 100.0);
    CEffectElementEfx3DVis* second = Play("name=\"grow\"", 101.0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The library's element at 2.5 s, as the extents pass evaluates it.
    CEfx3DVisualization* library = gEfx3DVisualizationLibrary.FindVisualization("grow");
    CEfx3DRectangle& source = static_cast<CEfx3DRectangle&>(*library->GetElements()[0]);
    source.EvaluateParameters(CGameTime(2.5));
    // Saved before ResetParameters, which undoes the evaluation so that the library's element is
    // not left at 2.5 s. The value is 1 + 2.5 = 3.5.
    const float atTwoAndAHalf = source.SizeScale.Current;
    source.ResetParameters();
    EXPECT_FLOAT_EQ(atTwoAndAHalf, 3.5f);
    // Its box covers the sizes of the first 20 seconds: 5 from 4 s on.
    EXPECT_FLOAT_EQ(library->Box.max.x, 50.0f);
    // The play takes over the box measured for the library, 10 units for each unit of size,
    // instead of measuring its own current size.
    EXPECT_FLOAT_EQ(first->LocalBox.max.x, 50.0f);

    for (CEffectElementEfx3DVis* play : {first, second})
        play->Update(&effect, CGameTime(102.5));
    EXPECT_FLOAT_EQ(SizeOf(*first), atTwoAndAHalf);
    // This play began at 101 s, so it is 1.5 s old at 102.5 s and has size 1 + 1.5 = 2.5.
    EXPECT_FLOAT_EQ(SizeOf(*second), 2.5f) << "one second later";
    // Compared in ticks, the clock's own whole units, so the play time has to match exactly and
    // not merely nearly.
    EXPECT_EQ(first->GetElements()[0]->PlayTime.GetTicks(), CGameTime(2.5).GetTicks());
    for (CEffectElementEfx3DVis* play : {first, second})
        play->Update(&effect, CGameTime(103.0));
    // At 103 s the plays are 3 s and 2 s old, with sizes 4 and 3. Both are still on the growing
    // part of the curve; after 4 s the difference would shrink.
    EXPECT_FLOAT_EQ(SizeOf(*first) - SizeOf(*second), 1.0f);
    // The play's world box is its local box at its matrix.
    EXPECT_TRUE(first->FixedBox);
    CBoundingBox expected;
    expected.Expand(first->LocalBox, first->GetMatrix());
    EXPECT_FLOAT_EQ(first->GetBoundingBox().max.x, expected.max.x);
}

TEST_F(Efx3DVisualizationPlayTest, ThePlayOfTheCutsceneTextEndsAfterItsLength)
{
    std::string text;
    // The text is built by the same function a cutscene uses and then started as a named effect,
    // so the builder and the parser are checked against each other.
    ASSERT_TRUE(BuildEfx3DVisEffectText("grow", 3.0f, text));
    const CGameTime start(100.0);
    ASSERT_TRUE(StartEffects(&effect, EFFECT_EVENT_NAMED, text.c_str(), -1, "Expl", &start, nullptr));
    ASSERT_EQ(effect.Elements.size(), 1u);
    // The cast gives null if the text started an effect of another kind, which the next line turns
    // into a clear failure.
    auto* play = dynamic_cast<CEffectElementEfx3DVis*>(effect.Elements[0]);
    ASSERT_NE(play, nullptr);
    EXPECT_NEAR(play->EndTime.TimeDifference(play->StartTime), 3.0, 1e-6);
    play->Update(&effect, CGameTime(102.9));
    EXPECT_EQ(play->State, CEffectElement::kRunning);
    // The end belongs to the finished side: at exactly 100 + 3 s the play is over, while at 102.9
    // s it still runs.
    play->Update(&effect, CGameTime(103.0));
    EXPECT_EQ(play->State, CEffectElement::kFinished);
}

TEST_F(Efx3DVisualizationPlayTest, AnUnknownNamePlaysNothingForItsLifeInAUnitBox)
{
    struct Case
    {
        std::string parameters;
        std::string logged;
        size_t elements;
    };
    // 200 characters are within the 235 that the library's name rule accepts, yet the play refuses
    // them, so it has a shorter limit of its own. The message gives the length instead of the
    // name.
    const std::string longName(200, 'n');
    AddVisualization("hidden",
                     []
                     {
                         auto cylinder = CreateEfx3DElement(EFX3D_CYLINDER);
                         cylinder->Enabled = 0;
                         return cylinder;
                     }());
    // The name with percent signs must appear in the log exactly as written, which shows it is
    // treated as data and not as a format. Leaving out the name logs an empty one. The last case
    // is a known name, so it has its one copied element and expects no message, yet it falls back
    // to the unit box because its measured box is empty.
    const Case cases[] = {
        {"name=\"smoke\" life 2", "Undefined efx3d visualization played: smoke", 0},
        {"name=\"%s%n%s\" life 2", "Undefined efx3d visualization played: %s%n%s", 0},
        {"life 2", "Undefined efx3d visualization played: ", 0},
        {"name=\"" + longName + "\" life 2", "refused visualization name of 200 characters", 0},
        // Its only element, a disabled cylinder, measures nothing.
        {"name=\"hidden\" life 2", "", 1},
    };
    for (const Case& c : cases)
    {
        CEffectElementEfx3DVis* play = Play(c.parameters.c_str());
        ASSERT_NE(play, nullptr) << c.parameters;
        EXPECT_EQ(play->GetElements().size(), c.elements) << c.parameters;
        EXPECT_TRUE(NearlySameBox(play->LocalBox, CBoundingBox(CVector3(-1, -1, -1), CVector3(1, 1, 1))))
            << c.parameters;
        // An empty expectation means that the log is not checked for this case.
        if (!c.logged.empty())
        {
            EXPECT_TRUE(Logged(c.logged, COLOR_RED)) << c.parameters;
        }
        play->Update(&effect, CGameTime(101.9));
        EXPECT_EQ(play->State, CEffectElement::kRunning) << c.parameters;
        // Having nothing to show does not end a play early. It lasts its full 2 s, from 100 to
        // 102, and finishes exactly at the end.
        play->Update(&effect, CGameTime(102.0));
        EXPECT_EQ(play->State, CEffectElement::kFinished) << c.parameters;
        DestroyElements();
    }
}

TEST_F(Efx3DVisualizationPlayTest, EmptyingTheLibraryLeavesAPlaysCopiesWorking)
{
    CEffectElementEfx3DVis* play = Play("name=\"grow\"");
    ASSERT_NE(play, nullptr);
    // Destroys the visualisation the play was copied from. If the play still pointed into the
    // library, the update and the draw below would use freed elements.
    CEfx3DVisualizationLibrary::UnloadAll();
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("grow"), nullptr);
    play->Update(&effect, CGameTime(101.0));
    EXPECT_FLOAT_EQ(SizeOf(*play), 2.0f);
    play->Draw(1.0f);
    // Read after the draw at 1 s of play: size 2 times 10 units gives 20.
    EXPECT_FLOAT_EQ(play->GetElements()[0]->Box.max.x, 20.0f);
    // A play started now finds nothing.
    CEffectElementEfx3DVis* late = Play("name=\"grow\"");
    // The late play is still created; it merely has no elements, as with a name that was never
    // loaded.
    EXPECT_TRUE(late->GetElements().empty());
}

TEST_F(Efx3DVisualizationPlayTest, TheResourceStepLoadsEveryNamedVisualization)
{
    ASSERT_TRUE(gFileSystem.MakeDirectory("visefx", nullptr, "globals"));
    CEfx3DElementList elements;
    elements.push_back(CreateEfx3DElement(EFX3D_TORUS));
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    ASSERT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    CEfx3DVisualizationLibrary::SerializeVisualization(file, elements);
    ASSERT_TRUE(file.Close());
    // The third file really exists one folder up, so its absence from the library later is due to
    // the refused name and not to a missing file.
    for (const char* name :
         {"globals\\visefx\\fire.vis", "globals\\visefx\\smoke.vis", "globals\\outside.vis"})
    {
        FILE* out = gFileSystem.OpenWrite(CIString(name), true);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    }
    // The text holds two items separated by "#". The first has two names with another parameter
    // between them, so the step must go on past the first name and must read the second item as
    // well.
    CreateEffectResources(
        "AT(efx3dvis) name=\"fire\" life 2 name=\"smoke\"#HT(efx3dvis) name=\"..\\outside\"");
    for (const char* name : {"fire", "smoke"})
    {
        const CEfx3DVisualization* loaded = gEfx3DVisualizationLibrary.FindVisualization(name);
        ASSERT_NE(loaded, nullptr) << name;
        ASSERT_EQ(loaded->GetElements().size(), 1u);
        EXPECT_EQ(loaded->GetElements()[0]->Kind, EFX3D_TORUS);
    }
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("..\\outside"), nullptr);
    EXPECT_TRUE(Logged("refused visualization name ..\\outside", COLOR_RED));
    // A play now copies what was loaded.
    CEffectElementEfx3DVis* play = Play("name=\"FIRE\"");
    // The name in capitals finds the entry loaded as "fire", so a play's lookup ignores case just
    // as the library's does.
    ASSERT_EQ(play->GetElements().size(), 1u);
    EXPECT_EQ(play->GetElements()[0]->Kind, EFX3D_TORUS);
}

TEST_F(Efx3DVisualizationPlayTest, EffectTextQuotesOnlyNamesThatCannotInjectItems)
{
    // A marker for the output: success replaces the text completely instead of appending to it,
    // and a refusal must leave it as it was.
    std::string text = "kept";
    ASSERT_TRUE(BuildEfx3DVisEffectText("spark burst", 3.0f, text));
    EXPECT_EQ(text, "#Expl(efx3dvis) name=\"spark burst\" life=3.000000");
    // A quote in the name would close the quoted value, and the rest would be read as further
    // parameters, such as a life of 99. A "#" would begin a new item. Either one, even alone,
    // makes the whole name refused; nothing is escaped.
    for (const char* name : {"a\" life=99 #Expl(efx3dvis) name=\"b", "x#y", "\"", "#"})
    {
        text = "kept";
        EXPECT_FALSE(BuildEfx3DVisEffectText(name, 3.0f, text)) << name;
        EXPECT_EQ(text, "kept");
    }
    EXPECT_FALSE(BuildEfx3DVisEffectText(nullptr, 1.0f, text));
    EXPECT_TRUE(Logged("Efx3dvis: refused visualization name x#y", COLOR_RED));
}

TEST_F(Efx3DVisualizationPlayTest, APlayDrawsItsCopiesAtItsMatrixWithTheEffectsFade)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
    MatrixCapture capture;
    // The sink is a local object known to the pool only by its address, so it has to be taken off
    // again before the test returns.
    gMeshDataPool.SetSink(&capture);
    auto made = CreateEfx3DElement(EFX3D_RECTANGLE);
    auto& faint = static_cast<CEfx3DRectangle&>(*made);
    // Stored and Current are both set because this element is added directly and does not pass
    // through a file.
    faint.BlendFunc.Stored = faint.BlendFunc.Current = 2;
    faint.Color.Stored[3] = faint.Color.Current[3] = 1.0f;
    faint.Position.Stored[0] = faint.Position.Current[0] = 3.0f;
    AddVisualization("faint", std::move(made));
    CEffectElementEfx3DVis* play = Play("name=\"faint\" posvec 0,5,0");
    ASSERT_NE(play, nullptr);
    play->Update(&effect, CGameTime(100.5));
    // Taken after the update, so it is the matrix the draws below use. The offset from "posvec" is
    // already part of it.
    const Matrix matrix = play->GetMatrix();
    for (float fade : {1.0f, 0.5f, 0.005f})
    {
        // Each fade is drawn as a frame of its own, so every captured object belongs to a single
        // draw.
        gMeshDataPool.ResetFrame();
        play->Draw(fade);
    }
    // The faintest frame is below what a blending row shows.
    ASSERT_EQ(capture.matrices.size(), 2u);
    // The element's own alpha is 1, so the captured alpha is just the fade handed to Draw.
    EXPECT_FLOAT_EQ(capture.alphas[0], 1.0f);
    EXPECT_FLOAT_EQ(capture.alphas[1], 0.5f);
    // The element's own position is added to the play's matrix: 3 in x and nothing in y.
    EXPECT_FLOAT_EQ(capture.matrices[0].m[3][0], matrix.m[3][0] + 3.0f);
    EXPECT_FLOAT_EQ(capture.matrices[0].m[3][1], matrix.m[3][1]);
    gMeshDataPool.SetSink(nullptr);
    gMeshDataPool.Release();
    ClearRenderQueue();
}
