// The makers the tiers above the world model register at start-up: every class the scene
// makes by name comes out as that class, a class without a maker makes nothing (and says
// so), and registering again replaces or removes a maker.
#include "scene/KindFactories.h"

#include "scene/BaseObject.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

TEST(KindFactoriesTest, TheStartUpRegistersEveryClassTheSceneMakesByName)
{
    for (const char* name :
         {"CWeaponObject", "CCarObject", "CHelicopterObject", "CScooterObject", "CPontoonObject",
          "CMotorcycleObject", "CQuadVehicleObject", "CLightmapDustObject", "CLightmapSphereDustObject"})
    {
        std::unique_ptr<CBaseObject> object(MakeRegisteredObject(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->GetClassName(), name);
    }
}

TEST(KindFactoriesTest, AClassWithoutAMakerMakesNothingAndSaysSo)
{
    ConsoleLogCapture console;
    EXPECT_EQ(MakeRegisteredObject("CNoSuchObject"), nullptr);
    EXPECT_EQ(MakeRegisteredObject(nullptr), nullptr);
    EXPECT_NE(console.ReadLogBody().find("No maker of CNoSuchObject objects is registered"),
              std::string::npos);
}

int gCountedMade = 0;

CBaseObject* MakeCountedObject()
{
    ++gCountedMade;
    return new CBaseObject();
}

TEST(KindFactoriesTest, RegisteringAgainReplacesAndNullRemoves)
{
    const char* name = "CKindFactoriesTestObject";
    RegisterObjectMaker(name, &MakeObjectOfClass<CBaseObject>);
    RegisterObjectMaker(name, &MakeCountedObject);
    gCountedMade = 0;
    std::unique_ptr<CBaseObject> made(MakeRegisteredObject(name));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(gCountedMade, 1) << "the second registration replaced the first";
    RegisterObjectMaker(name, nullptr);
    ConsoleLogCapture console;
    EXPECT_EQ(MakeRegisteredObject(name), nullptr);
}

} // namespace
