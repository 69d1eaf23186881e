// CMaterial: the unit the renderer draws: one hardware shader with its parameter block,
// the fixed render states, one or two vertex buffers and a chain of primitive ranges.
// Materials are owned by whoever fills them and queued for the frame (render/RenderQueue.h).
#pragma once

#include "render/HardwareShaderParamPackage.h"

#include <cstdint>

class CHardwareShader;
class CPrimitiveRange;
class CVertexBuffer;

// Material flag bits.
constexpr uint16_t MATERIAL_TWO_SIDED = 0x0001;
constexpr uint16_t MATERIAL_WINDING = 0x0002;
constexpr uint16_t MATERIAL_CAMERA_ANCHORED = 0x0004;
constexpr uint16_t MATERIAL_ALPHA_FROM_TEXTURE = 0x0010;
constexpr uint16_t MATERIAL_FOG = 0x0020;
constexpr uint16_t MATERIAL_VERTEX_COLORS = 0x0040;
constexpr uint16_t MATERIAL_KEEP_ALPHA = 0x0080;
constexpr uint16_t MATERIAL_COLOR_WRITE = 0x0100;
constexpr uint16_t MATERIAL_ALPHA_WRITE = 0x0200;
constexpr uint16_t MATERIAL_DEPTH_WRITE = 0x0400;
constexpr uint16_t MATERIAL_MESH_PASS = 0x2000;
constexpr uint16_t MATERIAL_DEFAULT_FLAGS = 0x2572;

// Render-queue sort classes the material code names.
constexpr uint8_t SORT_CLASS_SKY = 1;
constexpr uint8_t SORT_CLASS_OPAQUE = 2;

class CMaterial
{
public:
    static constexpr uint8_t kNoVertexDeclaration = 255;
    static constexpr int32_t kDefaultDepthFunc = 4;

    CMaterial();
    // The range chain and the vertex buffers are used, not owned; stream1 may be null.
    CMaterial(CPrimitiveRange* ranges, CVertexBuffer* stream0, CVertexBuffer* stream1);
    // Releases the shader reference.
    virtual ~CMaterial();
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    // Releases the shader and restores every default; the geometry pointers become null.
    void Reset();
    // Takes a reference on the new shader (null allowed) after releasing the old one.
    void SetShader(CHardwareShader* shader);
    CHardwareShader* GetShader() const { return m_shader; }

    uint8_t vertexDeclaration = kNoVertexDeclaration;
    uint8_t sortClass = SORT_CLASS_OPAQUE;
    // 0: the class follows from the blend row.
    uint8_t forcedSortClass = 0;
    // Same layout as a parameter package's block; vector 0 starts white.
    ShaderParameterBlock parameters{};
    uint8_t alphaTest = 0;
    // Scales the alpha reference; the sky keeps its fade value here.
    float alphaScale = 1.0f;
    float depthBias = 0.0f;
    float startTime = 0.0f;
    float pointSize = 1.0f;
    int32_t depthFunc = kDefaultDepthFunc;
    uint8_t blendRow = 0;
    CPrimitiveRange* ranges = nullptr;
    CVertexBuffer* stream0 = nullptr;
    CVertexBuffer* stream1 = nullptr;
    uint16_t flags = MATERIAL_DEFAULT_FLAGS;

private:
    CHardwareShader* m_shader = nullptr;
};
