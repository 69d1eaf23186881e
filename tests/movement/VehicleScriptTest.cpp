// The vehicles from scripts: the constants, the AI controls pushed under their own class,
// the methods of every vehicle class with their results (booleans as 1 or nil), both forms
// of the methods registered twice, and the argument, nil-vector and self errors, each
// leaving everything as it was; a control or vehicle deleted under a script's feet.
#include "../script/ObjectScriptFixture.h"

#include "VehicleFixture.h"

#include "files/PropertyDescriptor.h"
#include "movement/VehicleBindings.h"
#include "scene/BaseObjectBindings.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// Drives the vehicle script bindings with Lua text and compares the answers with the state of the
// C++ objects behind them. SetUp makes six vehicles on one shared template and publishes them as
// Lua globals, so a test can reach the same object by script name and by member pointer. Tests
// evaluate expressions to text, or run a failing chunk through ErrorOf and compare the bare
// message. Objects point at templates that are fixture members, so m_bound records them and
// TearDown cuts the links; a test that deletes an object itself must take it out of that list
// first.
class VehicleScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because Add, called below, pushes into its Lua state and
        // hangs the objects under root.
        ObjectScriptFixture::SetUp();
        root.SetPosition(0.0f, 0.0f, 0.0f);
        vehicleTemplate.SetDefaults();
        // The two limits differ so that a test can tell them apart: GetMaxVelocity() answers 40
        // and GetMaxVelocity(-1) answers 8.
        vehicleTemplate.Vehicle_forward_max = 40.0f;
        vehicleTemplate.Vehicle_backward_max = 8.0f;
        // The axis tests look the wheels up by these node names. A name that is not listed here,
        // such as 'none', is how they provoke a failed lookup.
        vehiclefixture::SetNodes(*vehicleTemplate.GetMeshData(), {{"Root", {0, 0, 0}, {0, 0, 0}},
                                                                  {"wheel_fl", {1, 0, 2}, {0, 0, 0}},
                                                                  {"wheel_fr", {-1, 0, 2}, {0, 0, 0}}});
        driverTemplate.SetDefaults();
        // Only Root and Head exist on the driver, so procedural animation can be set up for 'Head'
        // and is refused for 'Tail'.
        vehiclefixture::SetNodes(*driverTemplate.GetMeshData(),
                                 {{"Root", {0, 0, 0}, {0, 0, 0}}, {"Head", {0, 3, 0}, {0, 0, 0}}});
        car = Add<CCarObject>("car");
        helicopter = Add<CHelicopterObject>("heli");
        scooter = Add<CScooterObject>("scooter");
        pontoon = Add<CPontoonObject>("pontoon");
        motorcycle = Add<CMotorcycleObject>("moto");
        quad = Add<CQuadVehicleObject>("quad");
    }

    void TearDown() override
    {
        // The templates are members of this class and are destroyed before anything the base class
        // holds. Clearing the pointers here keeps a surviving object from referring to a dead
        // template. Every entry must still be alive, since the loop writes through it.
        for (CBaseObject* object : m_bound)
            object->objectTemplate = nullptr;
        ObjectScriptFixture::TearDown();
    }

    // Builds one object, hands it to owned, and makes it reachable from Lua under the given global
    // name, which also becomes its Name. The returned pointer is a plain alias that does not own
    // the object. Without a second argument the object uses vehicleTemplate.
    template <typename T> T* Add(const char* global, CBaseTemplate* with = nullptr)
    {
        auto* object = new T();
        owned.emplace_back(object);
        // Recorded because the object is about to receive a template pointer that TearDown has to
        // clear.
        m_bound.push_back(object);
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        object->objectTemplate = with ? with : &vehicleTemplate;
        // Each under its own class, as a template of its Vehicle_type would make it.
        CTextProperty::AssignText(object->LUA_class, object->GetClassName());
        root.AddChild(object);
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
        return object;
    }

    // Flags along a path at the given points, under the globals flag1, flag2 ...
    void AddPath(std::initializer_list<CVector3> points)
    {
        auto* path = new CPathObject();
        owned.emplace_back(path);
        root.AddChild(path);
        // With root and the path both at the origin, the points passed in are the flags' world
        // positions as well as their positions on the path.
        path->SetPosition(0.0f, 0.0f, 0.0f);
        int32_t n = 0;
        for (const CVector3& at : points)
        {
            auto* flag = new CFlagObject();
            CTextProperty::AssignText(flag->LUA_class, "CFlagObject");
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
            PushScriptObject(L(), flag);
            // The counter is raised before use, so the first point becomes flag1. A second call in
            // the same test would start at flag1 again and rebind the globals.
            lua_setglobal(L(), ("flag" + std::to_string(++n)).c_str());
        }
    }

    // Runs a chunk that is expected to fail and returns the first line of its message without
    // Lua's position prefix. A chunk that succeeds is recorded as a test failure and gives an
    // empty string. The Lua stack is put back to its old height on both routes, so calls can be
    // repeated in a loop.
    std::string ErrorOf(const std::string& text)
    {
        const int top = lua_gettop(L());
        if (luaL_dostring(L(), text.c_str()) == 0)
        {
            lua_settop(L(), top);
            ADD_FAILURE() << "no error from: " << text;
            return std::string();
        }
        // The text is copied before the stack is cut, because Lua's pointer is only good while the
        // value is on the stack. An error value that is not a string gives a null pointer, which
        // becomes an empty message.
        std::string message = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        lua_settop(L(), top);
        // Lua puts the chunk's source before the message, as in [string "c:SetMode('fast')"]:1:
        // error in function 'SetMode'. The search first finds the end of the quoted source, then
        // the ": " after the line number, so colons inside the script do not count. Skipping the
        // addition when nothing was found keeps npos + 3 from wrapping round to a small index; the
        // message then stays whole.
        const size_t close = message.find("\"]:");
        const size_t colon = close == std::string::npos ? close : message.find(": ", close + 3);
        if (colon != std::string::npos)
            message.erase(0, colon + 2);
        // Anything after the first line is dropped, so the expected texts need only the message
        // itself.
        const size_t lineEnd = message.find('\n');
        if (lineEnd != std::string::npos)
            message.erase(lineEnd);
        return message;
    }

    // Names the templates' nodes.
    CAnimationManager animationNames;
    // Members are built in order of declaration and destroyed in reverse, so animationNames above
    // exists before both templates and outlives them.
    CVehicleTemplate vehicleTemplate{81, "jeep_int", nullptr};
    CBaseCharacterTemplate driverTemplate{82, "driver_int", nullptr};
    // Non-owning list of the objects whose objectTemplate must be cleared. An object deleted
    // during a test has to leave it before the delete, or TearDown would write to freed memory.
    std::vector<CBaseObject*> m_bound;
    CCarObject* car = nullptr;
    CHelicopterObject* helicopter = nullptr;
    CScooterObject* scooter = nullptr;
    CPontoonObject* pontoon = nullptr;
    CMotorcycleObject* motorcycle = nullptr;
    CQuadVehicleObject* quad = nullptr;
};

TEST_F(VehicleScriptTest, ConstantsHaveTheirValues)
{
    const std::pair<const char*, const char*> cases[] = {
        {"VEHICLE_AI_NOP", "0"},        {"VEHICLE_AI_FULL_PHYSICS", "1"}, {"VEHICLE_AI_PARTIAL_PHYSICS", "2"},
        {"VEHICLE_AI_NO_PHYSICS", "3"}, {"VEHICLE_TYPE_CAR", "0"},        {"VEHICLE_TYPE_HELICOPTER", "1"},
        {"VEHICLE_TYPE_SCOOTER", "2"},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(Eval(name), value) << name;
    // Ties the script's number for partial physics to the C++ constant, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(VEHICLE_AI_MODE_PARTIAL_PHYSICS, 2);
}

TEST_F(VehicleScriptTest, ControlsArriveUnderTheirOwnClass)
{
    // Asking for a control does not create one: the getters answer nil until CreateAIControl has
    // run.
    EXPECT_EQ(Eval("car:GetAIControl()"), "nil") << "not driven by the AI";
    EXPECT_EQ(Eval("car:GetCarAIControl()"), "nil");
    EXPECT_EQ(Eval("heli:GetHelicopterAIControl()"), "nil");
    car->CreateAIControl();
    helicopter->CreateAIControl();
    quad->CreateAIControl();
    Run("c = car:GetAIControl() cc = car:GetCarAIControl() h = heli:GetHelicopterAIControl() "
        "q = quad:GetAIControl()");
    // Both getters must give the same C++ object; the general one does not wrap a copy.
    EXPECT_EQ(AddressOf("c"), car->GetAIControl());
    EXPECT_EQ(AddressOf("cc"), car->GetAIControl());
    // Comparing metatables shows which class a value was pushed under. The general GetAIControl
    // must still give the car's control its derived class, or car-specific methods would be out of
    // reach.
    EXPECT_EQ(Eval("getmetatable(c) == CCarAIControl"), "true");
    EXPECT_EQ(Eval("getmetatable(h) == CHelicopterAIControl"), "true");
    EXPECT_EQ(Eval("getmetatable(q) == CVehicleAIControl"), "true")
        << "the quad's own class has no script name";
    EXPECT_EQ(Eval("c:GetMode()"), "0");
}

TEST_F(VehicleScriptTest, AIControlMethodsFromScripts)
{
    CVehicleAIControl* control = car->CreateAIControl();
    // CreateAIControl returns the base type. The cast holds because a helicopter makes a
    // CHelicopterAIControl, the class its control is also pushed under.
    CHelicopterAIControl* heli = static_cast<CHelicopterAIControl*>(helicopter->CreateAIControl());
    Run("c = car:GetAIControl() h = heli:GetHelicopterAIControl()");
    // The cases share the same two controls and run in order, so each one sees what the earlier
    // ones left. The first stores speed 5, but GetSpeed answers 0 in mode 2; the second switches
    // to mode 3 and reads the 5 back. Mode 3.9 is cut to 3 and is still there in later cases.
    // Reordering the list changes the expected values.
    const std::pair<const char*, const char*> cases[] = {
        {"c:SetSpeed(5) c:SetMode(2) return c:GetSpeed()", "0"},
        {"c:SetMode(3) return c:GetSpeed()", "5"},
        {"c:SetMode(3.9) return c:GetMode()", "3"},
        {"return c:GetAIModeVehicleVelocity()", "0"},
        {"c:SetRotSpeed(90) c:SetEngineMaxForce(7) c:SetMinDistanceToFlag(20) return c:GetMode()", "3"},
        {"c:SetDestination(CVector3:instance(1, 2, 3)) return c:GetMode()", "3"},
        {"c:SetParams(CVector3:instance(4, 5, 6), 8, 45) return c:GetSpeed()", "8"},
        {"c:SetAirVehicleParams(CVector3:instance(1, 0, 0), CVector3:instance(0, 2, 0)) return 1", "1"},
        {"h:SetSideVelDamping(3) return 1", "1"},
        {"h:SetMaxRotorAngle(90, 45, 0) return 1", "1"},
        {"h:SetVerticalControl(1, 2, 3, 4) h:SetHorizontalControl(5, 6, 7) return 1", "1"},
        {"h:SetDirectionalControl(8, 9, 10, 11) h:SetTargetDirPos(CVector3:instance(0, 0, 5)) return 1", "1"},
        {"h:ConfigureRotorsPos(CVector3:instance(1, 2, 3), CVector3:instance(9, 9, 9)) return h:GetMode()",
         "0"},
    };
    for (const auto& [script, value] : cases)
    {
        const int top = lua_gettop(L());
        ASSERT_EQ(luaL_dostring(L(), script), 0) << script << ": " << lua_tostring(L(), -1);
        // A nil result has no string form, so lua_tostring gives null and the text "nil" stands in
        // for it. The copy is made before the stack is reset.
        EXPECT_EQ(std::string(lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "nil"), value) << script;
        lua_settop(L(), top);
    }
    // SetRotSpeed stored 90 first; the third argument of the later SetParams replaced it with 45.
    // In the same way destination holds the 6 of (4, 5, 6) and not the 3 of the earlier
    // SetDestination.
    EXPECT_EQ(control->rotSpeed, 45.0f);
    EXPECT_EQ(control->engineMaxForce, 7.0f);
    EXPECT_EQ(control->minDistanceToFlag, 20.0f);
    EXPECT_EQ(control->destination.z, 6.0f);
    EXPECT_EQ(control->airParamsB.y, 2.0f);
    // The script passed 3 and the control holds 1, so the argument is not stored as it came.
    EXPECT_EQ(heli->sideVelDamping, 1.0f);
    // Scripts give the angles in degrees and the control keeps radians: the second argument, 45,
    // becomes a quarter of pi.
    EXPECT_FLOAT_EQ(heli->maxRotorAngle[1], kPi / 4.0f);
    EXPECT_EQ(heli->vertical4, 4.0f);
    EXPECT_EQ(heli->horizontal2, 6.0f);
    EXPECT_EQ(heli->directional4, 11.0f);
    EXPECT_EQ(heli->targetDirPos.z, 5.0f);
    // The first vector, (1, 2, 3), is the one kept here; the nines of the second would show up if
    // the two were swapped.
    EXPECT_EQ(heli->rotorPosition.y, 2.0f);
}

TEST_F(VehicleScriptTest, BothRegistrationsOfUpdateDestinationBehaveAlike)
{
    AddPath({CVector3(0.0f, 0.0f, 100.0f), CVector3(0.0f, 0.0f, 200.0f)});
    car->CreateAIControl();
    // The car stands at z 40, 60 short of flag1 and on the line through both flags.
    car->Teleport(CVector3(0.0f, 0.0f, 40.0f), CVector3(0.0f, 0.0f, 0.0f));
    Run("c = car:GetAIControl()");
    // Each registered form on its own, as the class table holds only the last one.
    lua_pushcfunction(L(), tolua_objects_CVehicleAIControl_UpdateDestination00);
    lua_setglobal(L(), "firstForm");
    lua_pushcfunction(L(), tolua_objects_CVehicleAIControl_UpdateDestination01);
    lua_setglobal(L(), "secondForm");
    for (const char* form : {"firstForm", "secondForm", "c.UpdateDestination"})
    {
        // Reset for each form, so that a destination left by the previous one cannot satisfy the
        // check below.
        car->GetAIControl()->destination = CVector3(0.0f, 0.0f, 0.0f);
        // The forms are called as plain functions, so the control is passed by hand as the first
        // argument. The flag handed in comes back as the result, and the destination lies at z
        // 120, 20 beyond flag1 on the way to flag2.
        EXPECT_EQ(Eval(std::string(form) + "(c, flag1) == flag1"), "true") << form;
        EXPECT_NEAR(car->GetAIControl()->destination.z, 120.0f, 1e-3f) << form;
        EXPECT_EQ(ErrorOf(std::string(form) + "(c, 5)"), "error in function 'UpdateDestination'.") << form;
    }
    EXPECT_EQ(Eval("getmetatable(c:UpdateDestination(flag2)) == CFlagObject"), "true");
    // A nil flag is a valid argument that gives nil back, unlike a nil vector, which raises an
    // error.
    EXPECT_EQ(Eval("c:UpdateDestination(nil)"), "nil");
}

TEST_F(VehicleScriptTest, VehicleWithDriverMethods)
{
    auto* driver = new CBaseCharacterObject();
    owned.emplace_back(driver);
    // The driver is not made through Add, so it has to be listed here by hand: it points at
    // driverTemplate, another fixture member.
    m_bound.push_back(driver);
    driver->objectTemplate = &driverTemplate;
    root.AddChild(driver);
    PushScriptObject(L(), driver);
    lua_setglobal(L(), "driver");

    EXPECT_EQ(Eval("scooter:GetDriver()"), "nil");
    // The same call succeeds below once a driver is set; the node name is looked up on the driver,
    // so without one there is nothing to animate.
    EXPECT_EQ(Eval("scooter:SetupDriverProceduralAnimation('Head', CVector3:instance(1, 2, 3))"), "nil");
    Run("scooter:SetDriver(driver)");
    EXPECT_EQ(scooter->GetDriver(), driver);
    EXPECT_EQ(AddressOf("scooter:GetDriver()"), driver);
    EXPECT_EQ(Eval("scooter:SetupDriverProceduralAnimation('Head', CVector3:instance(1, 2, 3))"), "1");
    EXPECT_EQ(Eval("scooter:SetupDriverProceduralAnimation('Tail', CVector3:instance(1, 2, 3))"), "nil");
    // Only the successful 'Head' call left an entry. The call without a driver and the one for the
    // missing 'Tail' added nothing.
    EXPECT_EQ(scooter->driverAnimation.transforms.GetCount(), 1);
    // The "0" answers are numbers; a false boolean would read "nil" here, as in the calls above.
    const std::pair<const char*, const char*> cases[] = {
        {"scooter:WeldDriverWithBSJoint('a', 'b', CVector3:instance(0, 0, 0))", "0"},
        {"scooter:WeldDriverWithLinear1Joint('a', 'b', CVector3:instance(0, 0, 0))", "0"},
        {"scooter:AddConeLimitToBSJoint(1, 1, 2, 3, CVector3:instance(0, 0, 0), CVector3:instance(0, 0, 0), "
         "CVector3:instance(0, 0, 0))",
         "0"},
        {"scooter:EnableWeldJoint(false, 3)", "1"},
        {"scooter:GetWeldJointsMaxAppiledForce()", "0"},
        {"scooter:SetupDriverSideForce('Head', 1, 2)", "1"},
    };
    for (const auto& [expression, value] : cases)
        EXPECT_EQ(Eval(expression), value) << expression;
    Run("pontoon:SetupPontoonDrive(CVector3:instance(1, 2, 3), 4, 5, 6, 7) "
        "pontoon:SetupStereJoint(2.7, CVector3:instance(1, 0, 0), CVector3:instance(0, 1, 0)) "
        "moto:SetupMotorcycleChassis(1, 2, 3, 4, 5, 6, 7)");
    // The four numbers after the vector fill slots 0 to 3, so the last slot holds 7. A shifted
    // argument index in the binding would show here.
    EXPECT_EQ(pontoon->driveValues[3], 7.0f);
    EXPECT_EQ(pontoon->steerJoint, 2) << "integers are truncated";
    EXPECT_EQ(motorcycle->chassisValues[6], 7.0f);
    Run("scooter:SetDriver(nil)");
    EXPECT_EQ(scooter->GetDriver(), nullptr);
    // Taking the driver off must also leave no render hook on the character, which lives on after
    // the vehicle has let go of it.
    EXPECT_EQ(driver->RenderHook, nullptr);
}

TEST_F(VehicleScriptTest, WheelAndShadowMethods)
{
    EXPECT_EQ(Eval("car:SetupTemplateAxisProceduralAnimations(0, 'wheel_fl', 'wheel_fr')"), "1");
    // 0.5 is cut to axis 0, so this sets the same axis up a second time. It succeeds, and the
    // count of 2 below shows that the repeat adds no further transforms.
    EXPECT_EQ(Eval("car:SetupTemplateAxisProceduralAnimations(0.5, 'wheel_fl', 'wheel_fr')"), "1");
    // One missing node refuses the whole axis: 'wheel_fl' exists, yet no transform is added for
    // it. In the next call both nodes exist, so the axis number 9 alone is the reason for the
    // refusal.
    EXPECT_EQ(Eval("car:SetupTemplateAxisProceduralAnimations(1, 'wheel_fl', 'none')"), "nil");
    EXPECT_EQ(Eval("car:SetupTemplateAxisProceduralAnimations(9, 'wheel_fl', 'wheel_fr')"), "nil");
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 2);
    Run("car:ConfigureFakeShadow(heli, CVector3:instance(1, 2, 3), CVector3:instance(0, 1, 0))");
    EXPECT_EQ(car->shadowObject.GetTarget(), helicopter);
    EXPECT_EQ(car->shadowOffset.z, 3.0f);
    EXPECT_EQ(car->shadowWorldOffset.y, 1.0f);
}

TEST_F(VehicleScriptTest, ErrorsNameTheFunctionAndChangeNothing)
{
    car->CreateAIControl();
    Run("c = car:GetAIControl()");
    // Mode 1 is neither the starting 0 nor the 2 tried below, so a refused SetMode that reset or
    // changed the mode would be noticed.
    car->GetAIControl()->SetMode(1);
    // Three kinds of refusal are covered. A wrong type, a surplus argument or an object of the
    // wrong class names the function; a nil self, passed by calling with a dot, is reported as an
    // invalid self; a nil vector has a message of its own that names no function.
    const std::pair<const char*, const char*> cases[] = {
        {"c:SetMode('fast')", "error in function 'SetMode'."},
        {"c:SetMode({})", "error in function 'SetMode'."},
        {"CVehicleAIControl.SetMode(nil, 2)", "invalid 'self' in function 'SetMode'"},
        {"c:SetDestination(nil)", "error (nil passed as reference)"},
        {"c:SetParams(CVector3:instance(1, 1, 1), 'x', 1)", "error in function 'SetParams'."},
        {"c:SetParams(nil, 1, 1)", "error (nil passed as reference)"},
        {"c:UpdateDestination(car)", "error in function 'UpdateDestination'."},
        {"CVehicleAIControl.UpdateDestination(nil, nil)", "invalid 'self' in function 'UpdateDestination'"},
        {"CVehicleObject.GetAIControl(nil)", "invalid 'self' in function 'GetAIControl'"},
        {"car:GetAIControl(1)", "error in function 'GetAIControl'."},
        {"CCarObject.GetCarAIControl(heli)", "error in function 'GetCarAIControl'."},
        {"car:ConfigureFakeShadow(heli, nil, CVector3:instance(0, 0, 0))", "error (nil passed as reference)"},
        {"car:SetupTemplateAxisProceduralAnimations('x', 'a', 'b')",
         "error in function 'SetupTemplateAxisProceduralAnimations'."},
        {"scooter:SetupDriverProceduralAnimation('Head', nil)", "error (nil passed as reference)"},
        {"scooter:SetDriver(car:GetAIControl())", "error in function 'SetDriver'."},
    };
    for (const auto& [script, message] : cases)
        EXPECT_EQ(ErrorOf(script), message) << script;
    EXPECT_EQ(car->GetAIControl()->GetMode(), 1);
    // SetParams was given a good vector (1, 1, 1) before the bad 'x'. A destination still at 0
    // shows that the arguments are all checked before the first is applied. The shadow target
    // below makes the same point: heli was valid, the nil offset was not.
    EXPECT_EQ(car->GetAIControl()->destination.x, 0.0f);
    EXPECT_EQ(car->GetAIControl()->speed, 0.0f);
    EXPECT_EQ(car->shadowObject.GetTarget(), nullptr);
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 0);
    EXPECT_EQ(scooter->GetDriver(), nullptr);
}

TEST_F(VehicleScriptTest, ADeletedControlOrVehicleIsAnInvalidSelf)
{
    car->CreateAIControl();
    Run("c = car:GetAIControl()");
    // The vehicle replaces its control: the script's old value no longer reaches it.
    car->CreateAIControl();
    EXPECT_EQ(ErrorOf("c:SetMode(2)"), "invalid 'self' in function 'SetMode'");
    // The refused call must not land on the replacement control either, so the new one is still in
    // mode 0.
    EXPECT_EQ(car->GetAIControl()->GetMode(), 0);
    Run("c = car:GetAIControl()");
    EXPECT_EQ(Eval("c:GetMode()"), "0");

    // Deleting the vehicle takes its control with it.
    for (auto it = owned.begin(); it != owned.end(); ++it)
    {
        if (it->get() != car)
            continue;
        // The order matters: the car drops its template, leaves m_bound so that TearDown will not
        // touch it, and leaves the scene tree, and only then does erasing it from owned destroy
        // it.
        car->objectTemplate = nullptr;
        m_bound.erase(std::find(m_bound.begin(), m_bound.end(), car));
        root.RemoveChild(car);
        owned.erase(it);
        // Erasing invalidates the iterator, so the loop has to end here.
        break;
    }
    car = nullptr;
    EXPECT_EQ(ErrorOf("c:SetMode(2)"), "invalid 'self' in function 'SetMode'");
    // The Lua global car still holds its old value. Using it must give an error rather than reach
    // the freed vehicle.
    EXPECT_EQ(ErrorOf("car:GetAIControl()"), "invalid 'self' in function 'GetAIControl'");
    EXPECT_EQ(ErrorOf("car:SetupTemplateAxisProceduralAnimations(0, 'wheel_fl', 'wheel_fr')"),
              "invalid 'self' in function 'SetupTemplateAxisProceduralAnimations'");
}

TEST_F(VehicleScriptTest, VehicleMethodsAnswerFromScripts)
{
    AddPath({CVector3(0.0f, 0.0f, 100.0f), CVector3(0.0f, 0.0f, 200.0f)});
    car->Teleport(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    // Answers of a car with no drive and no control. GetMaxVelocity picks the limit by the sign of
    // its argument: -1 gives the backward 8, while 3 or no argument gives the forward 40. For
    // IsAlignedToFlag the optional number is a threshold: 0.5 is met and 1.5 is not, with the car
    // in the same place. A nil flag counts as aligned. SetAIControler is refused because no
    // control has been granted yet.
    const std::pair<const char*, const char*> cases[] = {
        {"car:GetGearSymbol()", "63"},
        {"car:HasDrive()", "nil"},
        {"car:HasAutomaticGearBox()", "nil"},
        {"car:GetVehicleRPM()", "0"},
        {"car:GetMinRPM()", "0"},
        {"car:GetMaxRPM()", "0"},
        {"car:GetAIControl()", "nil"},
        {"car:IsUnderPlayerControl()", "nil"},
        {"car:GetVehicleVelocity()", "0"},
        {"car:GetVehicleWheelsVelocity()", "0"},
        {"car:GetMaxVelocity()", "40"},
        {"car:GetMaxVelocity(-1)", "8"},
        {"car:GetMaxVelocity(3)", "40"},
        {"car:IsAlignedToFlag(flag1)", "1"},
        {"car:IsAlignedToFlag(flag1, 0.5)", "1"},
        {"car:IsAlignedToFlag(flag1, 1.5)", "nil"},
        {"car:IsAlignedToFlag(nil)", "1"},
        {"car:CanBeTeleportedTo(CVector3:instance(1, 2, 3))", "1"},
        {"car:ConfigureAxis(0, true, 'a', 'b', 'c', 'd')", "nil"},
        {"car:AxisHasContact(0)", "nil"},
        {"car:ConfigureChassisBone('chassis')", "1"},
        {"car:ConfigureSteeringWheel('a', 'b')", "nil"},
        {"car:SetAIControler()", "nil"},
        {"car:GetMaxWheelSecondarySlipVolume()", "0"},
        {"car:GetMaxWheelVehicleDiffVolume()", "0"},
        {"car:GetFovEffectPower()", "0"},
        {"car:GetVelocityFactor()", "0"},
        {"car:GetTCSMaxRot()", "0"},
        {"car:GetXWheelVelDiff()", "0"},
        {"car:GetForwardDiff()", "0"},
        {"car:GetVehicleSteering()", "0"},
    };
    for (const auto& [expression, value] : cases)
        EXPECT_EQ(Eval(expression), value) << expression;

    Run("car:SetVehicleType(1.7)");
    EXPECT_EQ(Eval("car:GetVehicleType()"), "1") << "integers are truncated";
    // The grant is what matters, not its argument: even with false, the SetAIControler call that
    // was refused above now succeeds.
    Run("car:GrantAIControl(false)");
    EXPECT_EQ(Eval("car:SetAIControler()"), "1");
    EXPECT_EQ(Eval("getmetatable(car:GetAIControl()) == CCarAIControl"), "true");
    // Mode, speed and destination are set before the one processing step. The car starts at z 0
    // and is expected at z 2, which is the speed itself and not speed times the 0.1 passed in.
    Run("car:GetAIControl():SetMode(VEHICLE_AI_NO_PHYSICS) car:GetAIControl():SetSpeed(2) "
        "car:GetAIControl():SetDestination(CVector3:instance(0, 0, 10)) car:ProcessAIControl(0.1)");
    CVector3 at;
    car->GetPositionCopy(at);
    EXPECT_NEAR(at.z, 2.0f, 1e-4f);
    EXPECT_EQ(Eval("car:SetNullControler()"), "1");
    EXPECT_EQ(Eval("car:GetAIControl()"), "nil");
    Run("car:GrantPlayerControl(true)");
    // Granting control to the player ends the earlier AI grant, so the call that worked before is
    // refused again.
    EXPECT_EQ(Eval("car:SetAIControler()"), "nil");
    EXPECT_EQ(Eval("car:SetPlayerControler()"), "1");
    EXPECT_EQ(Eval("car:IsUnderPlayerControl()"), "1");

    // A drive made without an argument shifts by itself; both registrations alike.
    Run("car:CreateVehicleDrive()");
    EXPECT_EQ(Eval("car:HasDrive()"), "1");
    EXPECT_EQ(Eval("car:HasAutomaticGearBox()"), "1");
    EXPECT_EQ(Eval("car:GetGearSymbol()"), "78");
    // The gearbox is switched to manual before the gear is chosen. The symbol, which scripts
    // receive as a number, goes from 78 for a new drive to 49.
    Run("car:SetAutomaticGearBox(false) car:ChangeGear(1)");
    EXPECT_EQ(Eval("car:HasAutomaticGearBox()"), "nil");
    EXPECT_EQ(Eval("car:GetGearSymbol()"), "49");
    lua_pushcfunction(L(), tolua_objects_CVehicleObject_CreateVehicleDrive00);
    lua_setglobal(L(), "firstDriveForm");
    lua_pushcfunction(L(), tolua_objects_CVehicleObject_CreateVehicleDrive01);
    lua_setglobal(L(), "secondDriveForm");
    // Each form gets the opposite of the current setting: manual to automatic here, then back to
    // manual. A form that ignored its argument would therefore fail the check after it.
    Run("firstDriveForm(car, true)");
    EXPECT_EQ(Eval("car:HasAutomaticGearBox()"), "1");
    Run("secondDriveForm(car, false)");
    EXPECT_EQ(Eval("car:HasAutomaticGearBox()"), "nil");
    EXPECT_EQ(Eval("car:GetGearSymbol()"), "49") << "a second drive keeps the gear";

    // Settings stored through the script face.
    Run("car:SetMotors2(1000, 0.25, 1) car:EnableVehiclePhysicsCallback(1, 0) car:SetAnalogInput(true) "
        "car:SetVehicleVelocity(5) car:InvalidateVehiclePhysics() car:ConfigureVehiclePhysics() "
        "car:EnableCameraSpringEffect(1, 2, 3, 4)");
    // The second and third arguments of SetMotors2 land in slots 2 and 3.
    EXPECT_EQ(car->controlInput[2], 0.25f);
    EXPECT_EQ(car->controlInput[3], 1.0f);
    // The callback switches are passed as the numbers 1 and 0. Lua itself treats 0 as true, so the
    // false expected for the update event shows that the value is read as a number.
    EXPECT_TRUE(car->raiseMotorsEvent);
    EXPECT_FALSE(car->raiseUpdateEvent);
    EXPECT_TRUE(car->analogInput);
    ASSERT_NE(car->GetCameraSpring(), nullptr);
}

TEST_F(VehicleScriptTest, VehicleArgumentErrorsChangeNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"car:SetVehicleType('x')", "error in function 'SetVehicleType'."},
        {"CVehicleObject.SetVehicleType(nil, 1)", "invalid 'self' in function 'SetVehicleType'"},
        {"car:CanBeTeleportedTo(nil)", "error (nil passed as reference)"},
        {"car:IsAlignedToFlag(flagless)", "error in function 'IsAlignedToFlag'."},
        {"car:GrantAIControl({})", "error in function 'GrantAIControl'."},
        {"car:ChangeGear('up')", "error in function 'ChangeGear'."},
        {"car:SetMotors2(1, 2)", "error in function 'SetMotors2'."},
        {"CVehicleObject.GetGearSymbol(nil)", "invalid 'self' in function 'GetGearSymbol'"},
    };
    // The global has to be a real table before the loop runs. Left undefined it would be nil,
    // which IsAlignedToFlag accepts, and no error would come.
    Run("flagless = {}");
    for (const auto& [script, message] : cases)
        EXPECT_EQ(ErrorOf(script), message) << script;
    EXPECT_EQ(car->vehicleType, 0);
    // No bit may be set by the refused GrantAIControl({}); a partly applied grant would show up
    // here.
    EXPECT_EQ(car->controllerMask, 0);
    EXPECT_EQ(car->controlInput[0], 0.0f);
}

TEST_F(VehicleScriptTest, TheGearSymbolsQuickSelfTestStillRefusesWhatTheFullOneDoes)
{
    // The first call passes the full test and marks the car's class; later calls compare.
    EXPECT_EQ(Eval("car:GetGearSymbol()"), "63");
    EXPECT_EQ(Eval("car:GetGearSymbol()"), "63");
    // A vehicle of another class than the one just marked must still be accepted, so a failed
    // quick comparison cannot by itself be a refusal.
    EXPECT_EQ(Eval("scooter:GetGearSymbol()"), "63");
    // A matching self does not excuse the other checks: a surplus argument is still an error.
    EXPECT_EQ(ErrorOf("car:GetGearSymbol(1)"), "error in function 'GetGearSymbol'.");
    Run("flagless = {}");
    EXPECT_EQ(ErrorOf("CVehicleObject.GetGearSymbol(flagless)"), "error in function 'GetGearSymbol'.");
    // A successful call just before the vector case means the foreign object is compared with a
    // freshly marked vehicle class.
    Run("scooter:GetGearSymbol()");
    EXPECT_EQ(ErrorOf("CVehicleObject.GetGearSymbol(CVector3:instance(0, 0, 0))"),
              "error in function 'GetGearSymbol'.");
    // Marks the car's class again, so that the call after the deletion meets a matching class and
    // must still notice that the object is gone.
    Run("car:GetGearSymbol()");
    for (auto it = owned.begin(); it != owned.end(); ++it)
    {
        if (it->get() != car)
            continue;
        car->objectTemplate = nullptr;
        m_bound.erase(std::find(m_bound.begin(), m_bound.end(), car));
        root.RemoveChild(car);
        owned.erase(it);
        break;
    }
    car = nullptr;
    EXPECT_EQ(ErrorOf("car:GetGearSymbol()"), "invalid 'self' in function 'GetGearSymbol'");
}
