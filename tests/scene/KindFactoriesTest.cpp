// The makers the folders and tiers above the scene register at start-up: every class the
// scene makes by name or type word comes out as that class, a class without a maker makes
// nothing (an object class says so), and registering again replaces or removes a maker.
#include "scene/KindFactories.h"

#include "scene/BaseObject.h"
#include "scene/GroupTemplate.h"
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
        // The maker hands over a bare pointer that the caller owns; the unique_ptr deletes it at
        // the end of each pass.
        std::unique_ptr<CBaseObject> object(MakeRegisteredObject(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->GetClassName(), name);
    }
}

TEST(KindFactoriesTest, AClassWithoutAMakerMakesNothingAndSaysSo)
{
    // The capture has to stand before the calls, or the message would be written before anything
    // collects it.
    ConsoleLogCapture console;
    EXPECT_EQ(MakeRegisteredObject("CNoSuchObject"), nullptr);
    // A null name is a valid question and is answered with null.
    EXPECT_EQ(MakeRegisteredObject(nullptr), nullptr);
    EXPECT_NE(console.ReadLogBody().find("No maker of CNoSuchObject objects is registered"),
              std::string::npos);
}

// Counts the calls of MakeCountedObject, which is how a test tells this maker from another one
// that returns the same class.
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
    // Both makers return a plain CBaseObject, so the class name could not show which one ran. Only
    // this one raises gCountedMade, from 0 to 1.
    RegisterObjectMaker(name, &MakeCountedObject);
    gCountedMade = 0;
    std::unique_ptr<CBaseObject> made(MakeRegisteredObject(name));
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(gCountedMade, 1) << "the second registration replaced the first";
    // Registering null removes the maker; it also leaves the shared registry without this test's
    // class for the tests that follow.
    RegisterObjectMaker(name, nullptr);
    ConsoleLogCapture console;
    EXPECT_EQ(MakeRegisteredObject(name), nullptr);
}

TEST(KindFactoriesTest, TheStartUpRegistersEveryTemplateClassOfTheFoldersAboveTheScene)
{
    struct Case
    {
        uint32_t type;
        const char* className;
    };
    // The whole type word is the key, not one bit of it: 0x2008 contains 0x8 and 0x82008 contains
    // 0x2008, yet the three give a mesh, an item and a weapon template. A lookup by single bits
    // would mix them up.
    const Case cases[] = {
        {0x8, "CMeshTemplate"},
        {0x2008, "CItemTemplate"},
        {0x40008, "CVehicleTemplate"},
        {0x82008, "CWeaponTemplate"},
        {0x402008, "CWeaponModuleTemplate"},
        {0x20, "CTerrainTileTemplate"},
        {0x81, "CPointLightTemplate"},
        {0x101, "CSpotLightTemplate"},
        {0x200, "CTestBoxTemplate"},
        {0x600, "CTestSphereTemplate"},
        {0x800, "CFlagTemplate"},
        {0x1000, "CParticleSystemTemplate"},
        {0x4000, "CPathTemplate"},
        {0x10000, "CBillboardContainerTemplate"},
        {0x1000001, "CDirectionalLightTemplate"},
        {0x4000000, "CBillboardSystemTemplate"},
        {0x20000200, "CSceneParamsBoxTemplate"},
        {0x40020000, "CLensFlareTemplate"},
        {0x44000000, "CLensFlareSystemTemplate"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CBaseTemplate> made = MakeRegisteredTemplate(c.type, true, 0, nullptr, nullptr);
        ASSERT_NE(made, nullptr) << c.className;
        EXPECT_STREQ(made->GetClassName(), c.className);
    }
    // The word 0x20000 alone makes nothing, although 0x40020000 in the table, which contains that
    // bit, makes a lens flare.
    EXPECT_EQ(MakeRegisteredTemplate(0x20000, true, 0, nullptr, nullptr), nullptr)
        << "a billboard is never bare";
    EXPECT_EQ(MakeRegisteredTemplate(0x12345678, true, 0, nullptr, nullptr), nullptr);
}

// Counts the runs of CountBuiltInSetUp, set to 0 just before the first counted call.
int gBuiltInSetUps = 0;

void CountBuiltInSetUp(CBaseTemplate&, const char*)
{
    ++gBuiltInSetUps;
}

TEST(KindFactoriesTest, RegisteringATemplateMakerAgainReplacesItAndItsSetUpAndNullRemoves)
{
    // This word is not in the table of start-up classes above, so replacing and removing its maker
    // disturbs none of them.
    const uint32_t type = 0x7650000;
    RegisterTemplateMaker(type, &MakeTemplateOfClass<CBaseTemplate>);
    // The first registration had no set-up; this one replaces the maker and brings a set-up with
    // it, so the class name and the counter each prove one half.
    RegisterTemplateMaker(type, &MakeTemplateOfClass<CGroupTemplate>, &CountBuiltInSetUp);
    std::unique_ptr<CBaseTemplate> made = MakeRegisteredTemplate(type, true, 0, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "CGroupTemplate");
    gBuiltInSetUps = 0;
    SetUpRegisteredBuiltInTemplate(type, *made, "Any");
    EXPECT_EQ(gBuiltInSetUps, 1);
    RegisterTemplateMaker(type, nullptr);
    EXPECT_EQ(MakeRegisteredTemplate(type, true, 0, nullptr, nullptr), nullptr);
    // The template made earlier belongs to the test and outlives its maker, so it can be passed
    // again. With the type removed the call does nothing, and the count stays at 1.
    SetUpRegisteredBuiltInTemplate(type, *made, "Any");
    EXPECT_EQ(gBuiltInSetUps, 1) << "removed with its maker";
}

} // namespace
