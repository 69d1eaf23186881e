// The start-up picture screens. Nothing is shown until pictures can be loaded; the
// start time is kept for the minimum-display wait.
#include "core/CommercialScreens.h"

#include "core/GlobalTimer.h"

namespace
{

CGameTime gCommercialScreensStart;

} // namespace

void ShowCommercialScreens()
{
    gCommercialScreensStart = gGlobalTimer.GetUniversalTime();
}

void WaitCommercialScreensMinimum()
{
    // No screen has been shown, so there is no minimum to wait for.
}
