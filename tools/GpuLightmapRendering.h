// Lightmaps computed on the graphics card. A generation run (BeginGpuLightmapRendering to
// EndGpuLightmapRendering) gathers the scene's static lights and shadow casters once;
// inside it CLightmapTexture::ComputeOnGpu computes one lightmap: the receiver's world
// positions and normals rasterised in lightmap space into float targets, one full-target
// pass per positional light with its casters blacking out the texels they shadow, the
// passes summed with ambient last, and the sum read back and written as the lightmap's TGA
// image. Nothing here runs while the Rendering setting GPU_Lightmaps is off.
#pragma once

#include <cstdint>
#include <vector>

class CGpuShadowCaster;
class CIndexBuffer;
class CLightObject;
class CRenderTextureTarget;

// Starts a run: true when GPU_Lightmaps is off (nothing is made) or when the run is ready;
// false, with "Lightmap error!" logged and the run released, when the card cannot do it.
bool BeginGpuLightmapRendering();
// Releases the run: lights, casters, the quad index buffer, the capability queries and
// the large depth-stencil surface. Safe without a run.
void EndGpuLightmapRendering();

// The run's state, for the operations of the computation and for tests.
struct GpuLightmapRunState
{
    // The static lights that may light lightmaps (not owned).
    std::vector<CLightObject*> lights;
    // One caster per shadow-casting mesh object (owned).
    std::vector<CGpuShadowCaster*> casters;
    // Quads of four vertices as two triangles each: kQuadCount quads; made by the first
    // run that needs it, deleted at the end of the run.
    CIndexBuffer* quadIndexBuffer = nullptr;
    // The index of the light being drawn; its parity picks the accumulation target.
    int32_t lightIndex = 0;
    // The targets of the lightmap being computed (null outside a computation).
    CRenderTextureTarget* positionTarget = nullptr;
    CRenderTextureTarget* normalTarget = nullptr;
    CRenderTextureTarget* accumulationTargetA = nullptr;
    CRenderTextureTarget* accumulationTargetB = nullptr;
    CRenderTextureTarget* lightTarget = nullptr;
    // Capability queries made at the start of the run (count only; none is issued).
    int32_t queryCount = 0;
    bool active = false;
};
GpuLightmapRunState& GetGpuLightmapRun();

// Quads the shared index buffer describes (65532 indices) and the indices of one quad.
constexpr int32_t kGpuQuadCount = 10922;
constexpr int32_t kGpuQuadIndexCount = kGpuQuadCount * 6;

// Registers the computation's operations with the lightmap textures (the tool hooks).
void InstallGpuLightmapOperations();
