// The fixed-function pipeline as generated GLSL: a key that names everything about the
// device state that changes a program's text, the vertex and fragment sources made from
// a key, and the block of values the programs read (matrices, lights, fog, factors).
#pragma once

#include "platform/RenderTypes.h"

#include <compare>
#include <cstdint>
#include <string>

namespace platform
{

class RenderDevice;

// Words are only compared, never read back field by field outside FixedFunction.cpp.
struct FixedFunctionKey
{
    static constexpr uint32_t kStages = 8;

    uint32_t vertex = 0;    // vertex layout and lighting switches
    uint32_t texCoords = 0; // texture coordinate sets: count and size of each
    uint32_t lights = 0;    // two bits per light: 0 off, else the light type
    uint32_t pixel = 0;     // fog, alpha test, clip planes, point sprites
    uint32_t stageColor[kStages] = {};
    uint32_t stageAlpha[kStages] = {};
    uint32_t stageCoords[kStages] = {};

    auto operator<=>(const FixedFunctionKey&) const = default;
};

// The key for drawing primitives of a type with the device's current state and vertex
// format. Stages after the first disabled one, and state that cannot matter (lighting of
// pre-transformed vertices, fog while it is off, point sprites on triangles) leave the key
// as if they had their defaults, so such draws share one program.
FixedFunctionKey MakeFixedFunctionKey(const RenderDevice& device, RenderPrimitive primitive);

// GLSL 4.50 sources of the program for a key. Vertex attributes sit at the locations of
// FixedFunctionAttribute; the vertex program reads the first block below at uniform
// binding 0, the fragment program the second at binding 1; stage n samples texture unit n.
std::string MakeFixedFunctionVertexShader(const FixedFunctionKey& key);
std::string MakeFixedFunctionFragmentShader(const FixedFunctionKey& key);

enum FixedFunctionAttribute : uint32_t
{
    FFATTR_POSITION = 0,
    FFATTR_NORMAL = 1,
    FFATTR_PSIZE = 2,
    FFATTR_DIFFUSE = 3,
    FFATTR_SPECULAR = 4,
    FFATTR_TEXCOORD0 = 5, // sets 0-7 at 5-12
};

// The values the generated vertex programs read, laid out as the std140 block they declare
// at uniform binding 0. Matrices are the device's row-vector matrices stored row by row,
// which GLSL reads as their transposes: `M * v` in the shader is `v * M` in the device's
// convention.
struct FixedFunctionUniforms
{
    float world[16];
    float worldView[16];
    float projection[16];
    float normalMatrix[16]; // inverse transpose of world x view (upper 3 x 3)
    float textureMatrix[8][16];
    float viewport[4];    // x, y, width, height in pixels
    float pixelOffset[4]; // the device's pixel-centre offset
    float ambient[4];     // the Ambient render state
    float materialDiffuse[4];
    float materialAmbient[4];
    float materialSpecular[4];
    float materialEmissive[4];
    float materialPower[4]; // x
    float fogParams[4];     // start, end, density, 1 / (end - start)
    float pointSize[4];     // size, minimum, maximum
    float pointScale[4];    // A, B, C
    float clipPlanes[6][4];
    float lightDiffuse[8][4];
    float lightSpecular[8][4];
    float lightAmbient[8][4];
    float lightPosition[8][4];    // view space; w = range
    float lightDirection[8][4];   // view space, normalised; w = falloff
    float lightAttenuation[8][4]; // constant, linear, quadratic
    float lightSpot[8][4];        // cos(theta / 2), cos(phi / 2)
};

// The values the generated fragment programs read, the std140 block at uniform binding 1.
// They are a block of their own because the software rasterizer stores its fragment state
// again whenever a block the fragment stage reads moves, and the vertex values (the world
// matrix above all) change with nearly every draw while these seldom do.
struct FixedFunctionFragmentUniforms
{
    float fogColor[4];
    float fogParams[4]; // as the vertex block's, for fog per pixel
    float textureFactor[4];
    float alphaRef[4]; // x: 0..255
    float stageConstant[8][4];
};

// Fill the blocks from the device's current state.
void FillFixedFunctionUniforms(const RenderDevice& device, FixedFunctionUniforms& uniforms);
void FillFixedFunctionFragmentUniforms(const RenderDevice& device, FixedFunctionFragmentUniforms& uniforms);

// A colour render state (0xAARRGGBB) as red, green, blue, alpha in 0..1.
void UnpackRenderColor(uint32_t argb, float rgba[4]);

} // namespace platform
