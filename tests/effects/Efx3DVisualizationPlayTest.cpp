// Plays of loaded visualisations through the "efx3dvis" kind, and the effect list text
// that starts one.
#include "effects/Efx3DVisualizationPlay.h"

#include "EffectKindsFixture.h"

#include <gtest/gtest.h>

#include <string>

class Efx3DVisualizationPlayTest : public EffectKindsFixture
{
};

TEST_F(Efx3DVisualizationPlayTest, EffectTextQuotesOnlyNamesThatCannotInjectItems)
{
    std::string text = "kept";
    ASSERT_TRUE(BuildEfx3DVisEffectText("spark burst", 3.0f, text));
    EXPECT_EQ(text, "#Expl(efx3dvis) name=\"spark burst\" life=3.000000");
    for (const char* name : {"a\" life=99 #Expl(efx3dvis) name=\"b", "x#y", "\"", "#"})
    {
        text = "kept";
        EXPECT_FALSE(BuildEfx3DVisEffectText(name, 3.0f, text)) << name;
        EXPECT_EQ(text, "kept");
    }
    EXPECT_FALSE(BuildEfx3DVisEffectText(nullptr, 1.0f, text));
    EXPECT_TRUE(Logged("Efx3dvis: refused visualization name x#y", COLOR_RED));
}
