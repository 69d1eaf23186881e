// The cutscene's clock as the game object drives it.
#include "cutscene/Cutscene.h"

float CCutscene::Advance(CCamera*)
{
    return played;
}

void CCutscene::Seek(float time, CCamera*)
{
    played = time;
}

void CCutscene::Stop() {}

void CCutscene::RenderOverlay(CCamera*) {}
