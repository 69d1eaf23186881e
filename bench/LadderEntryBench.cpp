// The ladder entry test the player's forward key asks every frame at a usable ladder
// contact, against its baseline in the same run:
// - BM_LadderEntryTest: LadderEntryTest(90, 5) of a player character facing a ladder with
//   markers 9 to 12 (only 9 and 10 present, so the side rule runs too), with the script host
//   running, so the ladder's "LadderDefaultRotation" lookup is paid as in the game. Target
//   under 1 us per call (counter "ns_per_test"); beside it the same geometry on plain floats
//   (the sector angle, the relative yaw window, four distances and the side sign) with the
//   world points read from the same matrices (counter "plain_ns", and "ratio").
#include "BenchSupport.h"
#include "ScriptBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace ladderentrybench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int32_t kCallsPerSample = 1000;

// A player character at the origin facing +z and a ladder 4 units ahead, turned to face it,
// with markers 9 and 10 facing the character, as the character's usable contact.
class LadderScene
{
public:
    LadderScene()
    {
        BuildPropertySchemas();
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_manager->CreateRootObject();
        if (!scriptbenchsupport::StartScriptHost())
            return;

        m_ladderTemplate = std::make_unique<CMeshTemplate>(1, "benchladder", "(null)");
        m_ladderTemplate->SetDefaults();
        m_ladderTemplate->Is_Ladder = 1;
        ladder = new CMeshObject();
        ladder->MakeDefaultName(m_ladderTemplate.get());
        m_manager->rootObject->AddChild(ladder);
        ladder->physicsDoll = new CPhysicsDoll(ladder);
        ladder->Rotation = Vector(0.0f, 180.0f, 0.0f, 1.0f);
        ladder->renderMatrix = CBaseObject::BuildLocationMatrix(
            Vector(0.0f, 0.0f, 4.0f, 1.0f), ladder->Rotation, Vector(1.0f, 1.0f, 1.0f, 1.0f));
        ladder->mountBlock = std::make_unique<Matrix[]>(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            Matrix& marker = ladder->mountBlock[size_t(i)];
            marker = Matrix::IDENTITY;
            // Local +z turns to world -z: the markers face the character.
            marker.m[3][0] = i == 0 ? 1.0f : -1.0f;
            marker.m[3][2] = i == 0 ? 1.0f : 0.5f;
            ladder->mountPoints[9 + i] = &marker;
        }

        character = new CBaseCharacterObject();
        m_manager->rootObject->AddChild(character);
        AddToPlayerCharactersList(*m_manager, character);
        character->renderMatrix = Matrix::IDENTITY;
        character->CollisionWidthTiles = 2.0f;
        character->Contact.Object.Attach(ladder);
        ok = character->LadderEntryTest(90.0f, 5.0f);
    }
    ~LadderScene()
    {
        if (gLua.GetState())
            gLua.Close();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    LadderScene(const LadderScene&) = delete;
    LadderScene& operator=(const LadderScene&) = delete;

    bool ok = false;
    CBaseCharacterObject* character = nullptr;
    CMeshObject* ladder = nullptr;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::unique_ptr<CMeshTemplate> m_ladderTemplate;
};

// The same decisions on plain floats: the sector of the markers' centre, the relative yaw
// window, the reach to four points (two of them absent) and the side sign.
bool PlainLadderTest(const Matrix& character, const Matrix& ladder, const Matrix* markers[2], float ladderYaw,
                     float ownYaw, float maxAngle, float maxLength)
{
    float points[4][3];
    float axis[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 4; ++i)
    {
        points[i][0] = 0.0f;
        points[i][1] = 10000.0f;
        points[i][2] = 0.0f;
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        Matrix world;
        world.Mult(ladder, *markers[i]);
        points[i][0] = world.m[3][0];
        points[i][1] = world.m[3][1];
        points[i][2] = world.m[3][2];
        if (i == 0)
        {
            axis[0] = world.m[2][0];
            axis[1] = world.m[2][1];
            axis[2] = world.m[2][2];
        }
    }
    const float cx = (points[0][0] + points[1][0] + 2.0f * ladder.m[3][0]) * 0.25f;
    const float cz = (points[0][2] + points[1][2] + 2.0f * ladder.m[3][2]) * 0.25f;
    const float px = character.m[3][0];
    const float py = character.m[3][1];
    const float pz = character.m[3][2];
    float angle =
        (std::atan2(cx - px, cz - pz) - std::atan2(character.m[2][0], character.m[2][2])) * kRadiansToDegrees;
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    if (angle > 180.0f)
        angle -= 360.0f;
    const float half = maxAngle * 0.5f;
    if (angle < -half || angle > half)
        return false;
    float dY = std::fmod(ladderYaw - 180.0f - ownYaw, 360.0f);
    if (dY < 0.0f)
        dY += 360.0f;
    if (!((180.0f - half < dY && dY < 180.0f + half) || (360.0f - half < dY && dY < 360.0f + half) ||
          (-half < dY && dY < half)))
        return false;
    const float limit = 5.0f * 2.0f * 0.5f + maxLength;
    float distance[4];
    bool inReach = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        const float dx = points[i][0] - px;
        const float dy = points[i][1] - py;
        const float dz = points[i][2] - pz;
        distance[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        inReach = inReach || distance[i] <= limit;
    }
    if (!inReach)
        return false;
    const float sign = distance[0] <= distance[1] ? 1.0f : -1.0f;
    const float dot = axis[0] * character.m[2][0] + axis[1] * character.m[2][1] + axis[2] * character.m[2][2];
    return dot * sign < 0.0f;
}
} // namespace ladderentrybench

void BM_LadderEntryTest(benchmark::State& state)
{
    using namespace ladderentrybench;
    LadderScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the ladder scene does not pass the test");
        return;
    }
    const Matrix* markers[2] = {scene.ladder->mountPoints[9], scene.ladder->mountPoints[10]};
    double ours = 0.0;
    double plain = 0.0;
    int64_t calls = 0;
    int32_t passed = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (int32_t i = 0; i < kCallsPerSample; ++i)
            passed += scene.character->LadderEntryTest(90.0f, 5.0f) ? 1 : 0;
        const double sample = SecondsSince(start);
        start = BenchClock::now();
        for (int32_t i = 0; i < kCallsPerSample; ++i)
        {
            benchmark::DoNotOptimize(markers);
            passed -= PlainLadderTest(scene.character->renderMatrix, scene.ladder->renderMatrix, markers,
                                      scene.ladder->Rotation.y, scene.character->Rotation.y, 90.0f, 5.0f)
                          ? 1
                          : 0;
        }
        plain += SecondsSince(start);
        ours += sample;
        calls += kCallsPerSample;
        state.SetIterationTime(sample);
    }
    if (passed != 0)
        state.SkipWithError("the plain test and the character's disagree");
    else if (calls > 0 && plain > 0.0)
    {
        state.counters["ns_per_test"] = ours * 1e9 / static_cast<double>(calls);
        state.counters["plain_ns"] = plain * 1e9 / static_cast<double>(calls);
        state.counters["ratio"] = ours / plain;
    }
}
BENCHMARK(BM_LadderEntryTest)->UseManualTime()->Unit(benchmark::kMicrosecond);
