// The per-thread state behind CrtRand and CrtSrand.
#include "platform/CrtRandom.h"

namespace platform
{

namespace
{
thread_local CrtRandom t_crtRandom;
}

void CrtSrand(uint32_t seed)
{
    t_crtRandom.Seed(seed);
}

int CrtRand()
{
    return t_crtRandom.Next();
}

CrtRandom& ThreadCrtRandom()
{
    return t_crtRandom;
}

} // namespace platform
