// The script face of particle systems, lights, scene parameter boxes, the scene root and
// billboards: what each call does to the engine object, its limits, and the static
// functions of the parameter boxes in both call forms.
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObject.h"
#include "effects/BillboardSystemObject.h"
#include "effects/LightObject.h"
#include "effects/ParticleSystemObject.h"
#include "effects/ParticleSystemTemplate.h"
#include "game/Game.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/Scene.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "script/Bindings.h"
#include "tests/script/BindingTestState.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneParamsBoxTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// Runs short Lua calls against engine objects that live on the C++ stack and then reads those
// objects directly. A test builds an object, gives it a global Lua name with Push, calls it
// through Run, Eval or ErrorOf, and checks the fields that changed. The scene pointers, the frame
// clock and the object manager are process-wide, so SetUp keeps the old values and puts known ones
// in place, and TearDown restores them. An object must stay alive for as long as scripts may use
// its name.
class EffectObjectsScriptTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        BuildPropertySchemas();
        m_savedFrameTime = gFrameClock.CurrentFrameTime;
        m_savedSystemTime = gFrameClock.CurrentSystemTime;
        m_savedMain = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        m_savedManager = gObjectManager;
        // The frame time (100) and the system time (500) differ, so a call that reads the wrong
        // clock gives a wrong number instead of passing by chance.
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentSystemTime = CGameTime(500.0);
        gSceneMainFeel = nullptr;
        gCurrentSceneFeel = nullptr;
        // Made only after the old gObjectManager has been kept, so that TearDown can give back the
        // pointer from before this test.
        manager = std::make_unique<CObjectManager>();
    }
    void TearDown() override
    {
        BindingStateTest::TearDown();
        // The manager is destroyed before the global pointer is restored, which makes the restored
        // value the last one written to gObjectManager.
        manager.reset();
        gObjectManager = m_savedManager;
        gSceneMainFeel = m_savedMain;
        gCurrentSceneFeel = m_savedCurrent;
        gFrameClock.CurrentFrameTime = m_savedFrameTime;
        gFrameClock.CurrentSystemTime = m_savedSystemTime;
    }

    // Gives a C++ object a global Lua name. The void pointer carries no type, so className must
    // name the object's real class. Setting the field also pops the pushed value, so the Lua stack
    // is left as it was.
    void Push(void* object, const char* className, const char* global)
    {
        BindingPushUserType(L, object, className);
        lua_setfield(L, LUA_GLOBALSINDEX, global);
    }

    std::unique_ptr<CObjectManager> manager;

private:
    CGameTime m_savedFrameTime;
    CGameTime m_savedSystemTime;
    CSceneMainFeel* m_savedMain = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(EffectObjectsScriptTest, SpawnRateMultiplierIsClampedAndMovesTheClockOnlyOnChange)
{
    CParticleSystemTemplate particles(1, "Sparks", nullptr);
    particles.SetDefaults();
    particles.Spawning_rate = 4.0f;
    CParticleSystemObject system;
    // This call ties the object to its template, in spite of its name. The object goes on reading
    // the template: setting the template's rate to 0 further down changes what the next call
    // computes.
    system.MakeDefaultName(&particles);
    system.GetEmitter().SetTime(CGameTime(90.0));
    Push(&system, "CParticleSystemObject", "p");

    Run("p:SetSpawnRateMultiplicator(0.5)");
    EXPECT_EQ(Eval("p:GetSpawnRateMultiplicator()"), "0.5");
    // The next spawn is the emitter's own time plus one interval. Half of 4 per second is 2 per
    // second, so the interval is 0.5 s, counted from 90 and not from the frame time 100.
    EXPECT_DOUBLE_EQ(system.GetEmitter().GetNextSpawnTime().TimeDifference(CGameTime(90.0)), 0.5);
    Run("p:SetSpawnRateMultiplicator(1.5)");
    EXPECT_EQ(Eval("p:GetSpawnRateMultiplicator()"), "1");
    // The 1.5 was cut to 1, so the full rate of 4 per second applies and the interval is 0.25 s.
    EXPECT_DOUBLE_EQ(system.GetEmitter().GetNextSpawnTime().TimeDifference(CGameTime(90.0)), 0.25);
    // Within 1e-6 of the stored value: the clock stays where it is.
    system.GetEmitter().SetNextSpawnTime(CGameTime(123.0));
    // The step from 1 is 5e-7. Had the clock been set again, the marker 123 would have become
    // 90.25.
    Run("p:SetSpawnRateMultiplicator(0.9999995)");
    EXPECT_EQ(system.GetEmitter().GetNextSpawnTime().GetTicks(), CGameTime(123.0).GetTicks());
    // A rate of 0 has no interval: nothing is due until it is raised again.
    Run("p:SetSpawnRateMultiplicator(-1)");
    EXPECT_EQ(Eval("p:GetSpawnRateMultiplicator()"), "0");
    EXPECT_EQ(system.GetEmitter().GetNextSpawnTime().GetTicks(), CGameTime::MAX_TIME.GetTicks());
    // The other way to reach a zero rate: the multiplier is 1 again, but the template's rate is 0.
    // The product decides, so there is still no next spawn.
    particles.Spawning_rate = 0.0f;
    Run("p:SetSpawnRateMultiplicator(1)");
    EXPECT_EQ(system.GetEmitter().GetNextSpawnTime().GetTicks(), CGameTime::MAX_TIME.GetTicks());

    Run("p:SetLifeTimeMultiplicator(7)");
    EXPECT_EQ(Eval("p:GetLifeTimeMultiplicator()"), "1");
    Run("p:SetLifeTimeMultiplicator(0.25)");
    EXPECT_EQ(Eval("p:GetLifeTimeMultiplicator()"), "0.25");
    // A call without its argument must raise a Lua error that names the function, not set the
    // multiplier to some default.
    const std::string missing = ErrorOf("p:SetLifeTimeMultiplicator()");
    EXPECT_NE(missing.find("error in function 'SetLifeTimeMultiplicator'."), std::string::npos) << missing;
}

TEST_F(EffectObjectsScriptTest, ScriptsStartStopAndSpawnAlongLines)
{
    CParticleSystemTemplate particles(1, "Sparks", nullptr);
    particles.SetDefaults();
    // Without random velocity the start positions and times can be compared with exact sums.
    particles.Rand_velocity = 0.0f;
    particles.Emitter_x_animation = particles.Emitter_y_animation = particles.Emitter_z_animation = 3;
    CParticleSystemObject system;
    system.MakeDefaultName(&particles);
    system.locationMatrix = Matrix::IDENTITY;
    // The translation is in the fourth row of the matrix. Moving the object to x = 100 makes local
    // and world coordinates easy to tell apart below.
    system.locationMatrix.m[3][0] = 100.0f;
    system.GetEmitter().SetTime(gFrameClock.CurrentFrameTime);
    Push(&system, "CParticleSystemObject", "p");

    // The state reads as nil when off and as 1 when on; it is not a Lua boolean.
    EXPECT_EQ(Eval("p:IsSpawning()"), "nil");
    Run("p:StartSpawning(2)");
    EXPECT_EQ(Eval("p:IsSpawning()"), "1");
    // The argument is a delay: the first spawn is due 2 s after the frame time.
    EXPECT_DOUBLE_EQ(system.GetEmitter().GetNextSpawnTime().TimeDifference(gFrameClock.CurrentFrameTime), 2.0);
    EXPECT_FLOAT_EQ(system.GetEmitter().GetPreviousSpawnMatrix().m[3][0], 100.0f)
        << "global physics: the object's matrix";
    Run("p:StopSpawning()");
    EXPECT_EQ(Eval("p:IsSpawning()"), "nil");

    // No spacing, or a negative one, spawns nothing instead of dividing by zero.
    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(10, 0, 0), 0)");
    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(10, 0, 0), -1)");
    EXPECT_EQ(system.GetEmitter().GetLiveCount(), 0);

    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(10, 0, 0), 2.5)");
    // A reference, so the later checks see the particles added by later calls.
    const CParticleEmitter& emitter = system.GetEmitter();
    // A spacing of 2.5 on a line of 10 gives particles at 0, 2.5, 5 and 7.5. The end point is not
    // filled, so there are 4 and not 5, the last at world x 107.5.
    ASSERT_EQ(emitter.GetLiveCount(), 4);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[0].position.x, 100.0f);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[3].position.x, 107.5f);
    // A negative time step starts at the far end and runs back.
    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(10, 0, 0), 5, -1)");
    // New particles follow the 4 already alive, so this call's are entries 4 and 5. Going back
    // from the far end in steps of 5 they stand at 10 and 5; the start point is left out this
    // time.
    ASSERT_EQ(emitter.GetLiveCount(), 6);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[4].position.x, 110.0f);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[5].position.x, 105.0f);
    // The two are 5 units apart and the time step has size 1 per unit, so their births differ by
    // 5.
    EXPECT_NEAR(emitter.GetParticles()[5].birthTime - emitter.GetParticles()[4].birthTime, 5.0f, 1e-3f);
    // A spacing longer than the line spawns nothing.
    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(10, 0, 0), 11)");
    EXPECT_EQ(emitter.GetLiveCount(), 6);

    // Without global physics the spawn frame is the system's own space.
    particles.Global_physics = 0;
    Run("p:StartSpawning()");
    // The object still stands at x = 100. A translation of 0 shows that its matrix was not used.
    EXPECT_FLOAT_EQ(emitter.GetPreviousSpawnMatrix().m[3][0], 0.0f);
    // A spacing far below the length stops once the ring is full.
    Run("p:SpawnAlongTheLocalLine(CVector3:instance(0, 0, 0), CVector3:instance(1e9, 0, 0), 1e-3)");
    // The line would take 1e12 particles at this spacing. The ring holds one fewer than its
    // capacity, and the loop has to end there.
    EXPECT_EQ(emitter.GetLiveCount(), emitter.GetCapacity() - 1);
}

// Scripts reach all six light methods, both forms of the two colour setters included.
TEST_F(EffectObjectsScriptTest, LightsFadeEnableAndAnimate)
{
    CLightObject light;
    // Together with the time offset of 0.25 set later, this cycle of 2 s puts the animation at
    // 0.25 / 2, an eighth of the way round.
    light.Light_animation_cycle_time = 2.0f;
    light.Flare_animation_cycle_time = 3.0f;
    Push(&light, "CLightObject", "l");

    // The colours change the variables, not the light, until it is switched on.
    Run("l:SetBaseColor(1, 0.5, 0)");
    EXPECT_FLOAT_EQ(light.Color.y, 0.5f);
    // With three numbers alpha becomes 1. The Vector form below brings its own alpha, 0.75.
    EXPECT_FLOAT_EQ(light.Color.w, 1.0f);
    // Green in the light source is still 1 although the variable is already 0.5. Enabling the
    // light is what carries the colour over.
    EXPECT_FLOAT_EQ(light.GetLightSource().color[1], 1.0f);
    Run("l:SetBaseColor(Vector:instance(1, 0.5, 0, 0.75))");
    EXPECT_FLOAT_EQ(light.Color.w, 0.75f);
    Run("l:SetSecondaryColor(Vector:instance(0.1, 0.2, 0.3, 0.4))");
    EXPECT_FLOAT_EQ(light.Light_secondary_color.w, 0.4f);
    Run("l:SetSecondaryColor(0.5, 0.6, 0.7, 0.8)");
    EXPECT_FLOAT_EQ(light.Light_secondary_color.x, 0.5f);
    EXPECT_FLOAT_EQ(light.Light_secondary_color.w, 0.8f);
    Run("l:Enable(true)");
    EXPECT_TRUE(light.IsEnabled());
    EXPECT_FLOAT_EQ(light.GetLightSource().color[1], 0.5f) << "the base colour times intensity 1";
    EXPECT_FLOAT_EQ(light.GetLightSource().color[3], 0.75f);

    // The arguments are the duration and the target intensity. A duration of 0 applies the target
    // at once, and a target of 0 switches the light off.
    Run("l:Fade(0, 0)");
    EXPECT_FALSE(light.IsEnabled());
    EXPECT_FLOAT_EQ(light.GetLightSource().color[0], 0.0f);
    Run("l:Fade(0, 0.5)");
    EXPECT_TRUE(light.IsEnabled());
    EXPECT_FLOAT_EQ(light.GetIntensity(), 0.5f);
    // The base red of 1 times the intensity 0.5.
    EXPECT_FLOAT_EQ(light.GetLightSource().color[0], 0.5f);

    // A timed fade runs from the present intensity and asks for the per-frame update.
    Run("l:Enable(false)");
    Run("l:Fade(2, 1)");
    EXPECT_TRUE(light.IsEnabled());
    // Disabling the light did not clear its intensity, so the fade starts from the 0.5 set before
    // and not from 0.
    EXPECT_FLOAT_EQ(light.GetFadeStart(), 0.5f);
    EXPECT_FLOAT_EQ(light.GetFadeTarget(), 1.0f);
    EXPECT_FLOAT_EQ(light.GetFadeDuration(), 2.0f);
    EXPECT_TRUE(manager->IsOnUpdateList(&light));
    EXPECT_TRUE(light.WantsFrameUpdates());

    // Both modes change; the clocks start now, less each animation's time offset.
    light.Light_animation_time_offset = 0.25f;
    Run("l:SetAnimationMode(1)");
    EXPECT_EQ(light.Light_animation_mode, 1);
    EXPECT_EQ(light.Flare_animation_mode, 1);
    // A start 0.25 s in the past is how the offset takes effect. The flare has no offset, so its
    // clock starts exactly now.
    EXPECT_DOUBLE_EQ(gFrameClock.CurrentFrameTime.TimeDifference(light.GetLightAnimationStart()), 0.25);
    EXPECT_DOUBLE_EQ(gFrameClock.CurrentFrameTime.TimeDifference(light.GetFlareAnimationStart()), 0.0);

    // Without animation the light keeps its base colour; with it the sine runs.
    Run("l:EnableAnimation(false)");
    EXPECT_FALSE(light.IsAnimationEnabled());
    light.UpdateAnimation(gFrameClock.CurrentFrameTime);
    // The base red is 1 and the secondary red 0.5, so a running animation would show as a value
    // below 1.
    EXPECT_FLOAT_EQ(light.GetCurrentColor().x, 1.0f);
    Run("l:EnableAnimation(true)");
    EXPECT_TRUE(light.IsAnimationEnabled());
    light.UpdateAnimation(gFrameClock.CurrentFrameTime);
    EXPECT_LT(light.GetCurrentColor().x, 1.0f) << "an eighth into the sine: between the two colours";
    // The light is a local and dies at the end of this test, while the manager lives until
    // TearDown. It must be off the update list before that.
    manager->RemoveFromUpdateList(&light);
}

TEST_F(EffectObjectsScriptTest, ParameterBoxesSetTheirShaderParameters)
{
    CSceneMainFeel standard(nullptr);
    gSceneMainFeel = &standard;
    CSceneParamsBoxObject box;
    Push(&box, "CSceneParamsBoxObject", "b");
    // A reference into the box, so each check below reads the values left by the latest call.
    const CHardwareShaderParamPackage& main = box.GetSceneParams().Full_screen_shader;

    Run("b:SetFloatShaderParameter(2, 1.0)");
    EXPECT_FLOAT_EQ(main.GetParameters().floats[2], 1.0f) << "at once";
    // Without a duration the value is written directly and no transition is queued.
    EXPECT_EQ(box.GetSceneParams().GetTransitionCount(), 0);
    Run("b:SetFloatShaderParameter(2, 3.0, 3)");
    ASSERT_EQ(box.GetSceneParams().GetTransitionCount(), 1);
    const SceneParameterTransition& moving = box.GetSceneParams().GetTransition(0);
    EXPECT_FLOAT_EQ(moving.duration, 3.0f);
    EXPECT_EQ(moving.easing, FSPARAM_HALFSINE);
    EXPECT_EQ(moving.realTime, 0);
    // The start is the value in force when the call was made, 1 from the call above. The easing
    // and the clock were not passed, so half-sine and game time are the defaults.
    EXPECT_FLOAT_EQ(moving.startValue[0], 1.0f);
    EXPECT_FLOAT_EQ(moving.targetValue[0], 3.0f);
    // Out of range: nothing changes.
    const ShaderParameterBlock before = main.GetParameters();
    Run("b:SetFloatShaderParameter(8, 1.0)");
    // The fifth argument selects the shader package, and 3 is not one of them. The float index 8
    // and the vector index 10 in the neighbouring calls are each one past the last slot.
    Run("b:SetFloatShaderParameter(1, 1.0, 0, 1, 3)");
    Run("b:SetVectorShaderParameter(10, Vector:instance(1, 1, 1, 1))");
    // Comparing the whole block also catches a write to a wrong slot, which a check of one value
    // would not see.
    EXPECT_EQ(std::memcmp(&before, &main.GetParameters(), sizeof(before)), 0);
    EXPECT_EQ(Eval("b:GetFloatParameterIndex('Missing')"), "-1");
    EXPECT_EQ(Eval("b:GetVectorParameterIndex('Missing', 5)"), "-1");
    Run("b:SetVectorShaderParameter(6, Vector:instance(0.1, 0.2, 0.3, 0.4), 0, 0, "
        "SMF_SHADER_GLOW_DETECTION)");
    EXPECT_FLOAT_EQ(box.GetSceneParams().Glow_detection_shader.GetParameters().vectors[6][2], 0.3f);
    EXPECT_EQ(Eval("b.Restore_shaders_on_exit"), "1");
    // Read-only: an assignment leaves the box's value alone.
    lua_pushboolean(L, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "off");
    // Run directly and not through Run, so the test does not depend on whether the assignment
    // raises an error. The stack is cleared afterwards in case a message was left on it.
    luaL_dostring(L, "b.Restore_shaders_on_exit = off");
    lua_settop(L, 0);
    EXPECT_EQ(box.Restore_shaders_on_exit, 1);

    // The static functions run on the standard set, through the class table or through
    // any object, without looking at the first argument.
    Run("CSceneParamsBoxObject:SetMainFloatShaderParameter(3, 0.25)");
    EXPECT_FLOAT_EQ(standard.Full_screen_shader.GetParameters().floats[3], 0.25f);
    // Called on the box, yet the value lands in the standard set: these functions do not use the
    // object they are called through.
    Run("b:SetMainFloatShaderParameter(4, 0.5)");
    EXPECT_FLOAT_EQ(standard.Full_screen_shader.GetParameters().floats[4], 0.5f);
    // The dot form passes 12345 where the colon form passes the class table or the object. It is
    // skipped, so 5 is the index and 0.75 the value.
    Run("CSceneParamsBoxObject.SetMainFloatShaderParameter(12345, 5, 0.75)");
    EXPECT_FLOAT_EQ(standard.Full_screen_shader.GetParameters().floats[5], 0.75f);
    Run("b:SetMainVectorShaderParameter(1, Vector:instance(1, 2, 3, 4))");
    EXPECT_FLOAT_EQ(standard.Full_screen_shader.GetParameters().vectors[1][3], 4.0f);
    EXPECT_EQ(Eval("CSceneParamsBoxObject:GetMainFloatParameterIndex('Missing')"), "-1");
    EXPECT_EQ(Eval("b:GetMainVectorParameterIndex('Missing')"), "-1");
    const std::string wrong = ErrorOf("CSceneParamsBoxObject:SetMainFloatShaderParameter('x', 1)");
    EXPECT_NE(wrong.find("error in function 'SetMainFloatShaderParameter'."), std::string::npos) << wrong;
    EXPECT_NE(ErrorOf("CSceneParamsBoxObject:SetMainFloatShaderParameter(1, 2, 3, 4, 5, true, 7)")
                  .find("SetMainFloatShaderParameter"),
              std::string::npos)
        << "no argument past the last";
}

TEST_F(EffectObjectsScriptTest, ParameterBoxesBecomeTheActiveSetOnlyWhenTheyAffectShaders)
{
    CSceneMainFeel standard(nullptr);
    gSceneMainFeel = &standard;
    gCurrentSceneFeel = &standard;
    CSceneParamsBoxTemplate boxTemplate(1, "Fog", nullptr);
    boxTemplate.SetDefaults();
    boxTemplate.SceneParams.Linear_fog_end = 77.0f;
    boxTemplate.Attack_time = 4.0f;
    CSceneParamsBoxObject box;
    box.MakeDefaultName(&boxTemplate);
    // Set after the template is attached, so that the box starts out not affecting shaders even
    // though copying from the template turns this on again below.
    box.Affects_shaders = 0;
    Push(&box, "CSceneParamsBoxObject", "b");

    Run("b:SetAsActiveParams(true)");
    EXPECT_EQ(gCurrentSceneFeel, &standard) << "a box that does not affect shaders changes nothing";
    Run("b:RemoveAsActiveParams()");
    EXPECT_EQ(gCurrentSceneFeel, &standard) << "not active, not weighted: nothing happens";

    Run("b:CopyParamsFromTemplate()");
    // Copying takes the box's own settings as well as the scene values. That is why the same
    // SetAsActiveParams call works from here on.
    EXPECT_EQ(box.Affects_shaders, 1);
    EXPECT_FLOAT_EQ(box.Attack_time, 4.0f);
    EXPECT_FLOAT_EQ(box.GetSceneParams().Linear_fog_end, 77.0f);
    Run("b:SetAsActiveParams(true)");
    EXPECT_EQ(gCurrentSceneFeel, &box.GetSceneParams());
    Run("b:RemoveAsActiveParams(true)");
    EXPECT_EQ(gCurrentSceneFeel, &standard);

    standard.Linear_fog_end = 12.0f;
    standard.Linear_fog_start = 3.0f;
    // The argument is a string with the field name in single quotes inside it. Fields named there
    // keep the box's own value and the others are copied from the current set, so the fog end goes
    // from 77 to 12.
    Run("b:CopyParamsFromCurrentSettings(\"'Linear_fog_start'\")");
    EXPECT_FLOAT_EQ(box.GetSceneParams().Linear_fog_end, 12.0f);
    EXPECT_NE(box.GetSceneParams().Linear_fog_start, 3.0f) << "excluded by name";
    Run("CSceneParamsBoxObject:SelectStandardSceneParams()");
    EXPECT_EQ(gCurrentSceneFeel, &standard);
}

TEST_F(EffectObjectsScriptTest, TheSceneSwitchesItsSkyAndMixesItsFog)
{
    CScene scene;
    Push(&scene, "CScene", "s");
    // The flag is a number in C++ and reads as 1 in Lua, but is assigned with booleans. Assigning
    // nil counts as false; a string is refused with an error.
    EXPECT_EQ(Eval("s.SkyEnabled"), "1");
    Run("s.SkyEnabled = false");
    EXPECT_EQ(scene.SkyEnabled, 0);
    Run("s.SkyEnabled = true");
    EXPECT_EQ(scene.SkyEnabled, 1);
    Run("s.SkyEnabled = nil");
    EXPECT_EQ(scene.SkyEnabled, 0);
    const std::string error = ErrorOf("s.SkyEnabled = 'yes'");
    EXPECT_NE(error.find("invalid type in variable assignment."), std::string::npos) << error;
    // The arguments are the weight, the colour and the start and end distances, stored without any
    // change.
    Run("s:SetAlternativeFogParams(0.25, CVector3:instance(1, 0.5, 0), 10, 20)");
    EXPECT_FLOAT_EQ(scene.fogWeight, 0.25f);
    EXPECT_FLOAT_EQ(scene.fogColor[1], 0.5f);
    EXPECT_FLOAT_EQ(scene.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(scene.fogEnd, 20.0f);
}

TEST_F(EffectObjectsScriptTest, BillboardScriptsSetColoursAnimationModeAndSize)
{
    CBillboardObject billboard;
    CBillboardSystemObject system;
    Push(&billboard, "CBillboardObject", "bb");
    Push(&system, "CBillboardSystemObject", "bs");

    Run("bb:SetBaseColor(0.5, 0.25, 0)");
    EXPECT_FLOAT_EQ(billboard.billboardSystem.Color.y, 0.25f);
    EXPECT_FLOAT_EQ(billboard.billboardSystem.Color.w, 1.0f) << "alpha defaults to 1";
    Run("bb:SetSecondaryColor(0, 1, 0, 0.5)");
    EXPECT_FLOAT_EQ(billboard.billboardSystem.Flare_secondary_color.y, 1.0f);
    Run("bs:SetBaseColor(Vector:instance(1, 0, 0, 0.25))");
    EXPECT_FLOAT_EQ(system.billboardSystem.Color.w, 0.25f);
    Run("bs:SetSecondaryColor(Vector:instance(0, 0, 1, 0.5))");
    EXPECT_FLOAT_EQ(system.billboardSystem.Flare_secondary_color.z, 1.0f);

    // A new mode restarts the clocks now and animates the object; the same mode again
    // restarts nothing.
    system.billboardSystem.Flare_animation_time_offset = 0.0f;
    Run("bs:SetAnimationMode(2)");
    EXPECT_EQ(system.billboardSystem.Flare_animation_mode, 2);
    // The cycle starts at the frame time, less an offset that was set to 0 above so that the tick
    // counts match exactly.
    EXPECT_EQ(system.billboardSystem.cycleStartTime.GetTicks(), gFrameClock.CurrentFrameTime.GetTicks());
    EXPECT_NE(system.flagByte1 & OBJFLAG1_ANIMATING, 0);
    // The clock moves on so that a restart would show: the cycle start must stay at 100 and not
    // become 105.
    gFrameClock.CurrentFrameTime = CGameTime(105.0);
    Run("bs:SetAnimationMode(2)");
    EXPECT_EQ(system.billboardSystem.cycleStartTime.GetTicks(), CGameTime(100.0).GetTicks());
    Run("bs:SetAnimationMode(0)");
    // Mode 0 has nothing to animate, so the object gives up its per-frame flag.
    EXPECT_EQ(system.flagByte1 & OBJFLAG1_ANIMATING, 0);
    // A billboard object that follows a sync slot keeps animating in mode 0.
    billboard.Flare_animation_sync_id = 2;
    // A mode other than 0 comes first so that the object is animating when mode 0 is set; the flag
    // must then survive the change.
    Run("bb:SetAnimationMode(3)");
    Run("bb:SetAnimationMode(0)");
    EXPECT_NE(billboard.flagByte1 & OBJFLAG1_ANIMATING, 0);

    // The two values are judged separately. A negative size leaves the 10 while the aspect 2 is
    // taken, and in the next call the size 3 is taken while the aspect stays 2.
    Run("bs:SetSizeAndAspect(-1, 2)");
    EXPECT_FLOAT_EQ(system.billboardSystem.Size, 10.0f);
    EXPECT_FLOAT_EQ(system.billboardSystem.Aspect, 2.0f);
    Run("bs:SetSizeAndAspect(3, -2)");
    EXPECT_FLOAT_EQ(system.billboardSystem.Size, 3.0f);
    EXPECT_FLOAT_EQ(system.billboardSystem.Aspect, 2.0f);
}

TEST_F(EffectObjectsScriptTest, ContainerColourScaleFollowsTheDistanceFromAPointOrPlane)
{
    CBillboardContainerObject container;
    Push(&container, "CBillboardContainerObject", "bc");
    // Billboards 50 units up; with a unit normal the height does not count.
    const float along[] = {0.0f, 5.0f, 7.5f, 10.0f, 15.0f};
    for (float x : along)
    {
        // Each reference is used only until the next AddStub. The position is in the fourth row of
        // the matrix: x differs from stub to stub and y is 50 for all.
        BillboardStub& stub = container.AddStub();
        stub.matrix.m[3][0] = x;
        stub.matrix.m[3][1] = 50.0f;
    }

    // One script call and the scale expected for each stub, in the order of the x values above.
    // After the point and the normal the call takes the far distance, the near distance and the
    // far scale.
    struct Case
    {
        const char* call;
        float expected[5];
    };
    // Between near and far the scale falls in a straight line. For near 5, far 10 and far scale 0,
    // the stub at 7.5 gets (10 - 7.5) / (10 - 5) = 0.5. In the step case the stub exactly at the
    // far distance of 7.5 still has full colour.
    const Case cases[] = {
        // Full colour within 5, half at 7.5, none from 10 on.
        {"bc:SetStubsColorScaleByPlaneRange(CVector3:instance(0, 0, 0), CVector3:instance(0, 1, 0), 10, 5, "
         "0)",
         {1.0f, 1.0f, 0.5f, 0.0f, 0.0f}},
        // No far distance: every billboard takes the far scale.
        {"bc:SetStubsColorScaleByPlaneRange(CVector3:instance(0, 0, 0), CVector3:instance(0, 1, 0), 0, 5, "
         "0.25)",
         {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        // Near beyond far: a step at the far distance.
        {"bc:SetStubsColorScaleByPlaneRange(CVector3:instance(0, 0, 0), CVector3:instance(0, 1, 0), 7.5, 20, "
         "0.5)",
         {1.0f, 1.0f, 1.0f, 0.5f, 0.5f}},
        // Without a unit normal the full distance counts: all are 50 or more away.
        {"bc:SetStubsColorScaleByPlaneRange(CVector3:instance(0, 0, 0), CVector3:instance(0, 0, 0), 10, 5, "
         "0)",
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // All cases share one container. No reset is needed between them because each call writes
        // the scale of all the stubs again.
        Run(c.call);
        for (int32_t i = 0; i < container.GetStubCount(); ++i)
            EXPECT_FLOAT_EQ(container.GetStub(i).colorScale, c.expected[i]) << c.call << " billboard " << i;
    }
}
