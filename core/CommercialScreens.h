// The picture screens shown between start-up stages 2 and 3, and the wait that keeps
// them on for a minimum time once the first scene has loaded.
#pragma once

void ShowCommercialScreens();
void WaitCommercialScreensMinimum();
