// The scene's statistics on the console: lightmapped objects and the texels their lightmaps
// take, object and terrain triangles, lights and dynamic lights.
#pragma once

class CObjectManager;

// Nothing is printed without a console.
void ReportSceneStatistics(CObjectManager& manager);
