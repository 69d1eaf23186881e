// The library of loaded visualisations: kept by name without regard to case, and emptied
// by UnloadAll.
#include "effects/Efx3DVisualizationLibrary.h"

#include <gtest/gtest.h>

TEST(Efx3DVisualizationLibrary, FindsByNameAndUnloadsEverything)
{
    CEfx3DVisualizationLibrary::UnloadAll();
    for (const char* name : {"snow", "Fire", "burst"})
        gEfx3DVisualizationLibrary.Add(std::make_unique<CEfx3DVisualization>(name));
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 3);
    ASSERT_NE(gEfx3DVisualizationLibrary.Find("FIRE"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.Find("FIRE")->GetName(), "Fire");
    EXPECT_EQ(gEfx3DVisualizationLibrary.Find("smoke"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.Find(nullptr), nullptr);
    CEfx3DVisualizationLibrary::UnloadAll();
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    EXPECT_EQ(gEfx3DVisualizationLibrary.Find("snow"), nullptr);
}
