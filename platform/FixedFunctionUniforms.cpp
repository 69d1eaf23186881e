// The values the fixed-function programs read: device state turned into the std140 blocks
// (matrices combined, the normal matrix, lights moved into view space, colours unpacked).
#include "platform/FixedFunction.h"

#include "platform/RenderDevice.h"

#include <cmath>
#include <cstring>

namespace platform
{

// Helpers named after this file, so that unity builds never meet a namesake.
namespace fixed_function_uniforms
{

float StateFloat(const RenderDevice& device, RenderState state)
{
    uint32_t bits = device.GetRenderState(state);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 4 x 4 row-major helpers for the block.
void Multiply(const RenderMatrix& a, const RenderMatrix& b, RenderMatrix& out)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a.m[row][k] * b.m[k][column];
            }
            out.m[row][column] = sum;
        }
    }
}

void Store(const RenderMatrix& matrix, float out[16])
{
    std::memcpy(out, matrix.m, sizeof matrix.m);
}

// Normals go through the inverse transpose of the upper 3 x 3; a singular matrix keeps its
// own 3 x 3, scaled normals being better than none.
RenderMatrix NormalMatrix(const RenderMatrix& m)
{
    const float(*a)[4] = m.m;
    float cofactor[3][3] = {
        {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
         a[1][0] * a[2][1] - a[1][1] * a[2][0]},
        {a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
         a[0][1] * a[2][0] - a[0][0] * a[2][1]},
        {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
         a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    float determinant = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
    RenderMatrix out = IdentityRenderMatrix();
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            // The inverse is the transposed cofactor matrix over the determinant, so its
            // transpose is the cofactor matrix itself.
            out.m[row][column] =
                std::fabs(determinant) > 1e-20f ? cofactor[row][column] / determinant : a[row][column];
        }
    }
    return out;
}

void TransformPoint(const RenderMatrix& m, const RenderVector3& p, float out[3])
{
    for (int column = 0; column < 3; ++column)
    {
        out[column] = p.x * m.m[0][column] + p.y * m.m[1][column] + p.z * m.m[2][column] + m.m[3][column];
    }
}

void TransformDirection(const RenderMatrix& m, const RenderVector3& d, float out[3])
{
    for (int column = 0; column < 3; ++column)
    {
        out[column] = d.x * m.m[0][column] + d.y * m.m[1][column] + d.z * m.m[2][column];
    }
    float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0.0f)
    {
        for (int i = 0; i < 3; ++i)
        {
            out[i] /= length;
        }
    }
}

void StoreColor(const RenderColorValue& color, float out[4])
{
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    out[3] = color.a;
}

// Start, end, density and 1 / (end - start), 0 where the range is empty.
void FillFogParams(const RenderDevice& device, float out[4])
{
    const float start = StateFloat(device, RenderState::FogStart);
    const float end = StateFloat(device, RenderState::FogEnd);
    out[0] = start;
    out[1] = end;
    out[2] = StateFloat(device, RenderState::FogDensity);
    out[3] = end != start ? 1.0f / (end - start) : 0.0f;
}

} // namespace fixed_function_uniforms

void UnpackRenderColor(uint32_t argb, float rgba[4])
{
    rgba[0] = float((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(argb & 0xFF) / 255.0f;
    rgba[3] = float(argb >> 24) / 255.0f;
}

void FillFixedFunctionUniforms(const RenderDevice& device, FixedFunctionUniforms& u)
{
    using namespace fixed_function_uniforms;
    std::memset(&u, 0, sizeof u);
    RenderMatrix world = device.GetTransform(RenderTransform::World);
    RenderMatrix view = device.GetTransform(RenderTransform::View);
    RenderMatrix worldView;
    Multiply(world, view, worldView);
    Store(world, u.world);
    Store(worldView, u.worldView);
    Store(device.GetTransform(RenderTransform::Projection), u.projection);
    Store(NormalMatrix(worldView), u.normalMatrix);
    for (uint32_t stage = 0; stage < 8; ++stage)
    {
        Store(device.GetTransform(RenderTransform(uint32_t(RenderTransform::Texture0) + stage)),
              u.textureMatrix[stage]);
    }

    const RenderViewport& viewport = device.GetViewport();
    u.viewport[0] = float(viewport.x);
    u.viewport[1] = float(viewport.y);
    u.viewport[2] = float(viewport.width != 0 ? viewport.width : 1);
    u.viewport[3] = float(viewport.height != 0 ? viewport.height : 1);
    device.GetPixelCenterOffset(u.pixelOffset[0], u.pixelOffset[1]);

    UnpackRenderColor(device.GetRenderState(RenderState::Ambient), u.ambient);
    const RenderMaterial& material = device.GetMaterial();
    StoreColor(material.diffuse, u.materialDiffuse);
    StoreColor(material.ambient, u.materialAmbient);
    StoreColor(material.specular, u.materialSpecular);
    StoreColor(material.emissive, u.materialEmissive);
    u.materialPower[0] = material.power;

    FillFogParams(device, u.fogParams);

    float maxSize = device.GetCaps().maxPointSize;
    float pointMax = StateFloat(device, RenderState::PointSizeMax);
    u.pointSize[0] = StateFloat(device, RenderState::PointSize);
    u.pointSize[1] = std::fmax(StateFloat(device, RenderState::PointSizeMin), 0.0f);
    u.pointSize[2] = std::fmax(std::fmin(pointMax, maxSize), u.pointSize[1]);
    u.pointScale[0] = StateFloat(device, RenderState::PointScaleA);
    u.pointScale[1] = StateFloat(device, RenderState::PointScaleB);
    u.pointScale[2] = StateFloat(device, RenderState::PointScaleC);

    for (uint32_t plane = 0; plane < 6; ++plane)
    {
        device.GetClipPlane(plane, u.clipPlanes[plane]);
    }

    for (uint32_t index = 0; index < RenderDevice::kMaxLights; ++index)
    {
        RenderLight light;
        if (!device.GetLight(index, light))
        {
            continue;
        }
        StoreColor(light.diffuse, u.lightDiffuse[index]);
        StoreColor(light.specular, u.lightSpecular[index]);
        StoreColor(light.ambient, u.lightAmbient[index]);
        TransformPoint(view, light.position, u.lightPosition[index]);
        u.lightPosition[index][3] = light.range;
        TransformDirection(view, light.direction, u.lightDirection[index]);
        u.lightDirection[index][3] = light.falloff;
        u.lightAttenuation[index][0] = light.attenuation0;
        u.lightAttenuation[index][1] = light.attenuation1;
        u.lightAttenuation[index][2] = light.attenuation2;
        u.lightSpot[index][0] = std::cos(light.theta * 0.5f);
        u.lightSpot[index][1] = std::cos(light.phi * 0.5f);
    }
}

void FillFixedFunctionFragmentUniforms(const RenderDevice& device, FixedFunctionFragmentUniforms& u)
{
    using namespace fixed_function_uniforms;
    std::memset(&u, 0, sizeof u);
    UnpackRenderColor(device.GetRenderState(RenderState::FogColor), u.fogColor);
    FillFogParams(device, u.fogParams);
    UnpackRenderColor(device.GetRenderState(RenderState::TextureFactor), u.textureFactor);
    u.alphaRef[0] = float(device.GetRenderState(RenderState::AlphaRef) & 0xFF);
    for (uint32_t stage = 0; stage < 8; ++stage)
    {
        UnpackRenderColor(device.GetTextureStageState(stage, RenderTextureStageState::Constant),
                          u.stageConstant[stage]);
    }
}

} // namespace platform
