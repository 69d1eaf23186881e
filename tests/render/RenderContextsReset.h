// Puts the render-context table back as the program starts it (every slot free, none
// current) when a test that drew through a context ends, so no later test finds a
// context current that it never made.
#pragma once

#include "render/RenderContexts.h"

class RenderContextsReset
{
public:
    RenderContextsReset() = default;
    ~RenderContextsReset() { ResetRenderContexts(); }
    RenderContextsReset(const RenderContextsReset&) = delete;
    RenderContextsReset& operator=(const RenderContextsReset&) = delete;
};
