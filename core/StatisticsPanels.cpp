// The statistics panels in slot order. Value panels show counts that their owners
// store; timed panels are fed by a CPerfCounter of the game object.
#include "core/StatisticsPanels.h"

#include <cstring>

// Keeps the fixed list of panels and finds a slot from its name. A panel's position in the table
// is its slot number, so inserting, removing or moving a row renumbers the panels after it. The
// row count must stay equal to kStatisticsPanelCount: a missing row would leave a null name at the
// end, which the search would hand to strcmp. The rows marked true must likewise add up to
// kTimedStatisticsPanelCount, which nothing here checks.
const StatisticsPanel kStatisticsPanels[kStatisticsPanelCount] = {
    {"FPS", false},
    {"SE:Stubs", false},
    {"SE:Sources", false},
    {"Sound", true},
    {"SE:Playing", false},
    {"Rendering", true},
    {"UIRendering", true},
    {"Input", true},
    {"C:Activities", true},
    {"FSM", true},
    {"Triangles", false},
    {"TerrainTrg", false},
    {"Updates", true},
    {"CA:Effects", true},
    {"EffectsParsing", true},
    {"Skinning", true},
    {"Pathfinding", true},
    {"Effects", true},
    {"LUA", true},
    {"Shaders", false},
    {"AnimBuf", false},
    {"Flush", true},
    {"Textures", false},
    {"TexNo", false},
    {"LightsPC", false},
    {"AGPMem", false},
    {"ShdTri", false},
    {"Character", true},
    {"Karma", true},
    {"Karma_Step", true},
    {"Karma_Cnt", false},
    {"Karma_UA", true},
    {"Karma_FB", true},
    {"Bodies", false},
    {"LOS", true},
    {"LOSCnt", false},
    {"LOSTriTime", true},
    {"LOSAggTime", true},
    {"LOSISectTime", true},
    {"LOSTri", false},
    {"PhEnt", false},
    {"Test4", true},
    {"Fits", true},
    {"Eax", true},
    {"TotalTxt", false},
    {"ObjCr", true},
    {"Test9", true},
    {"TestA", true},
    {"EnableDolls", true},
    {"Animate", true},
    {"AnimateCnt", false},
    {"TestD", true},
    {"TestE", true},
    {"FSE", true},
    {"AGPTime", true},
    {"AGPCopy", false},
    {"TestI", true},
    {"Lua1", true},
    {"ObjCount", false},
    {"VisCount", false},
    {"Lua4", true},
    {"Lua5", true},
    {"Lua6", true},
    {"Lua9", true},
    {"PlayAnimated", true},
    {"LightSelection", true},
    {"ObjSelection", true},
    {"RenderPass", true},
    {"TerrainRendPass", true},
    {"Draw", true},
    {"UseRagdoll", true},
    {"FC_Time", true},
    {"FC_Count", false},
    {"FC_Enter", false},
    {"FC_Exit", false},
    {"Updatelocation", true},
    {"Testbox", true},
    {"Callback", true},
    {"CG", true},
    {"CGParams", false},
    {"GLSL", true},
    {"OGG", true},
    {"BillSort", true},
    {"ConsolePrint", true},
};

int FindStatisticsPanel(const char* name)
{
    // A null name is answered like an unknown one, because strcmp needs two real strings.
    if (!name)
        return -1;
    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        // The comparison is case-sensitive and covers the whole name: "LUA" gives slot 18, while
        // "Lua" matches no row. If a name were entered twice, the lower slot would win.
        if (std::strcmp(kStatisticsPanels[i].name, name) == 0)
            return i;
    }
    return -1;
}
