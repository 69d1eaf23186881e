// The makers of the world template classes, registered with the scene at start-up.
#include "world/WorldKinds.h"

#include "scene/KindFactories.h"
#include "world/FlagTemplate.h"
#include "world/PathTemplate.h"
#include "world/SceneParamsBoxTemplate.h"
#include "world/SceneWorld.h"
#include "world/TerrainTileTemplate.h"
#include "world/TestBoxTemplate.h"
#include "world/TestSphereTemplate.h"

#include <cstring>

namespace
{

// The built-in "WallPath" is a path with the wall flag.
void SetUpBuiltInPath(CBaseTemplate& made, const char* builtInName)
{
    if (std::strcmp(builtInName, "WallPath") != 0)
        return;
    if (auto* path = dynamic_cast<CPathTemplate*>(&made))
        path->Wall_path = 1;
}

// The built-in "SectorBox" is a sector box that may join groups; "BattleBox" a battle box.
void SetUpBuiltInTestBox(CBaseTemplate& made, const char* builtInName)
{
    auto* box = dynamic_cast<CTestBoxTemplate*>(&made);
    if (box == nullptr)
        return;
    if (std::strcmp(builtInName, "SectorBox") == 0)
    {
        box->Sector_box = 1;
        box->Group_membership_allowed = 1;
    }
    else if (std::strcmp(builtInName, "BattleBox") == 0)
    {
        box->MakeBattleBoxTemplate();
    }
}

} // namespace

void RegisterWorldKinds()
{
    RegisterTemplateMaker(0x20, &MakeTemplateOfClass<CTerrainTileTemplate>);
    RegisterTemplateMaker(0x200, &MakeTemplateOfClass<CTestBoxTemplate>, &SetUpBuiltInTestBox);
    RegisterTemplateMaker(0x600, &MakeTemplateOfClass<CTestSphereTemplate>);
    RegisterTemplateMaker(0x800, &MakeTemplateOfClass<CFlagTemplate>);
    RegisterTemplateMaker(0x4000, &MakeTemplateOfClass<CPathTemplate>, &SetUpBuiltInPath);
    RegisterTemplateMaker(0x20000200, &MakeTemplateOfClass<CSceneParamsBoxTemplate>);
    RegisterSceneWorld();
}
