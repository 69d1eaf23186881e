// A vehicle bound to a loaded vehicle template, with the script host noting the events the
// vehicle raises ("events" collects their names, and their argument when one is passed) and
// the Globals group the drive and the chase camera read.
#pragma once

#include "script/ScriptHostFixture.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"
#include "mesh/VehicleTemplate.h"
#include "movement/VehicleObject.h"
#include "world/PhysicsWorld.h"

#include <memory>
#include <string>

// Puts process-wide engine state into a known condition for a test and gives it back afterwards:
// the Globals pointer and the pause state are saved and restored, the physics world and the chase
// camera are reset on both sides. Tests get vehicles from MakeVehicle, which keeps ownership in
// `vehicles`, so the raw pointers it returns hold until TearDown. Place writes the matrices
// directly, and TakeEvents reads and empties the log that the script functions fill.
class VehicleTestFixture : public ScriptHostFixture
{
protected:
    VehicleTestFixture() : ScriptHostFixture(ENGINE_LOCAL_GAME) {}

    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &globals;
        m_savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        gGlobalTimer.SetGameTime(CGameTime(100.0), false);
        gPhysicsWorld.Reset();
        gVehicleChaseCamera = CVehicleChaseCamera();
        vehicleTemplate = std::make_unique<CVehicleTemplate>(7, "Jeep", "(null)");
        vehicleTemplate->SetDefaults();
        vehicleTemplate->SetLoaded(true);
        // The functions go on CBaseObject, the script class MakeVehicle assigns. A call without an
        // argument adds `name,` and one with 2 adds `name=2,`; a false argument is noted as if
        // none was passed.
        Run("events = ''\n"
            "local function note(name) return function(self, arg) events = events .. name .. "
            "(arg and ('=' .. tostring(arg)) or '') .. ',' end end\n"
            "for _, name in ipairs({'InitVehiclePhysics', 'PhysicsSetupMotors', 'PhysicsUpdateCallback',"
            " 'OnVehicleFovEffectStart', 'OnVehicleFovEffectStop', 'DeadTimeCallback',"
            " 'BreakStateChangedCallback'}) do CBaseObject[name] = note(name) end");
    }

    void TearDown() override
    {
        // Vehicles go before the template they were made from.
        vehicles.clear();
        vehicleTemplate.reset();
        gPhysicsWorld.Reset();
        gVehicleChaseCamera = CVehicleChaseCamera();
        gGlobalTimer.SetPauseState(m_savedPause);
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        ScriptHostFixture::TearDown();
    }

    // A vehicle of the template, named "Jeep-<id>" unless a name is given.
    template <typename Vehicle = CVehicleObject> Vehicle* MakeVehicle(const char* name = nullptr)
    {
        auto vehicle = std::make_unique<Vehicle>();
        vehicle->SetID(static_cast<int32_t>(vehicles.size()) + 50);
        vehicle->MakeDefaultName(vehicleTemplate.get());
        if (name != nullptr)
            vehicle->Rename(name);
        CTextProperty::AssignText(vehicle->LUA_class, "CBaseObject");
        vehicle->renderMatrix = Matrix::IDENTITY;
        vehicle->inverseRenderMatrix = Matrix::IDENTITY;
        Vehicle* made = vehicle.get();
        vehicles.push_back(std::move(vehicle));
        return made;
    }

    std::string TakeEvents()
    {
        std::string noted = GlobalText("events");
        Run("events = ''");
        return noted;
    }

    // The vehicle's world matrix: placed at `at`, turned about y by `yawDegrees`.
    static void Place(CVehicleObject& vehicle, const CVector3& at, float yawDegrees = 0.0f)
    {
        const float radians = yawDegrees * kPi / 180.0f;
        Matrix world = Matrix::IDENTITY;
        // The rows are the vehicle's axes in the world: at 90 degrees the third row is (1, 0, 0),
        // so local +z points along world +x.
        world.m[0][0] = std::cos(radians);
        world.m[0][2] = -std::sin(radians);
        world.m[2][0] = std::sin(radians);
        world.m[2][2] = std::cos(radians);
        world.m[3][0] = at.x;
        world.m[3][1] = at.y;
        world.m[3][2] = at.z;
        vehicle.renderMatrix = world;
        Matrix inverse = Matrix::IDENTITY;
        // The transpose is the inverse because the rows are a pure rotation; with scale in them it
        // would not be.
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                inverse.m[r][c] = world.m[c][r];
        // The position is turned by the finished inverse rows, so this comes after the transpose.
        // At (3, 0, 0) with yaw 90 the row becomes (0, 0, -3).
        for (int32_t c = 0; c < 3; ++c)
            inverse.m[3][c] = -(at.x * inverse.m[0][c] + at.y * inverse.m[1][c] + at.z * inverse.m[2][c]);
        vehicle.inverseRenderMatrix = inverse;
    }

    CGlobalFeel globals;
    std::unique_ptr<CVehicleTemplate> vehicleTemplate;
    std::vector<std::unique_ptr<CBaseObject>> vehicles;

private:
    CGlobalFeel* m_savedGlobals = nullptr;
    int m_savedPause = 0;
};
