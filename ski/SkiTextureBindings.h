// Glue-only piece of the jumper texture's script bindings (ski/bindings/
// skitexture_part.pkg): the making of texture objects for scripts. Included by the
// generated glue only.
#pragma once

#include "mesh/MeshObject.h"
#include "ski/SkiTexture.h"

// instance(): an empty object; the glue hands scripts a copy they own.
inline SkiTexture NewSkiTextureForScript()
{
    return SkiTexture();
}
