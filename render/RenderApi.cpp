// The `r` layer: matrix stacks flushed to the device before drawing, texture uploads into
// texture handles, binding and stage combine modes.
#include "render/RenderApi.h"

#include "core/Console.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderStates.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using platform::RenderFormat;

namespace
{

// In the order rFlushTransforms sends them.
enum MatrixStackIndex
{
    MATRIX_STACK_VIEW,
    MATRIX_STACK_PROJECTION,
    MATRIX_STACK_TEXTURE0,
    MATRIX_STACK_TEXTURE1,
    MATRIX_STACK_TEXTURE2,
    MATRIX_STACK_TEXTURE3,
    MATRIX_STACK_WORLD,
    MATRIX_STACK_COUNT,
};

struct MatrixStackInfo
{
    int32_t mode;
    uint32_t dirtyBit;
    platform::RenderTransform transform;
};

constexpr MatrixStackInfo kMatrixStackInfo[MATRIX_STACK_COUNT] = {
    {R_VIEW, R_DIRTY_VIEW, platform::RenderTransform::View},
    {R_PROJECTION, R_DIRTY_PROJECTION, platform::RenderTransform::Projection},
    {R_TEXTURE0, R_DIRTY_TEXTURE0, platform::RenderTransform::Texture0},
    {R_TEXTURE1, R_DIRTY_TEXTURE1, platform::RenderTransform::Texture1},
    {R_TEXTURE2, R_DIRTY_TEXTURE2, platform::RenderTransform::Texture2},
    {R_TEXTURE3, R_DIRTY_TEXTURE3, platform::RenderTransform::Texture3},
    {R_WORLD, R_DIRTY_WORLD, platform::RenderTransform::World},
};

struct RenderApiState
{
    RenderApiState()
    {
        for (std::vector<Matrix>& stack : stacks)
        {
            stack.reserve(16);
            stack.push_back(Matrix::IDENTITY);
        }
    }

    std::vector<Matrix> stacks[MATRIX_STACK_COUNT];
    int32_t mode = R_VIEW;
    std::vector<Matrix>* current = &stacks[MATRIX_STACK_VIEW];
    uint32_t currentBit = R_DIRTY_VIEW;
    uint32_t dirty = R_DIRTY_ALL;
};

RenderApiState& GetRenderApiState()
{
    static RenderApiState state;
    return state;
}

Matrix& CurrentStackTop()
{
    return GetRenderApiState().current->back();
}

void MarkCurrentDirty()
{
    RenderApiState& api = GetRenderApiState();
    api.dirty |= api.currentBit;
}

// first x then: a point goes through `first`, then through `then`. (Matrix::Mult takes its
// operands the other way round.)
Matrix ApiRowProduct(const Matrix& first, const Matrix& then)
{
    Matrix out;
    out.Mult(then, first);
    return out;
}

// top = m x top: m applies first, as D3DX's "local" operations do.
void MultCurrentLocal(const Matrix& m)
{
    Matrix& top = CurrentStackTop();
    top = ApiRowProduct(m, top);
    MarkCurrentDirty();
}

Matrix ApiAxisRotation(int axis, float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    switch (axis)
    {
    case 0:
        return Matrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    case 1:
        return Matrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    default:
        return Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }
}

platform::RenderMatrix ToApiRenderMatrix(const Matrix& m)
{
    platform::RenderMatrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

void RenderApiLog(const char* text)
{
    ConsolePrint(COLOR_RED, "%s", text);
}

// --- Texture creation ---------------------------------------------------------------------

enum class TextureCreateFailure
{
    None,
    OutOfMemory,
    OutOfVideoMemory,
    InvalidCall,
};

// Creates the texture into the handle (its old texture released first); the handle's
// cube and clamp bits are cleared, and the cube bit set again for a cube.
TextureCreateFailure CreateHandleTexture(platform::RenderDevice& device,
                                         const platform::RenderTextureDesc& desc, TextureHandle& handle)
{
    handle.texture.reset();
    handle.flags &= uint8_t(~(TEXTURE_HANDLE_CUBE | TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V));
    if (desc.cube)
        handle.flags |= TEXTURE_HANDLE_CUBE;

    // A description the device cannot have is the caller's fault; anything else it refuses
    // counts as the card running out of memory.
    platform::RenderTextureDesc checked = desc;
    if (!platform::RenderTexture::CompleteDesc(checked, device.GetCaps().maxTextureWidth))
        return TextureCreateFailure::InvalidCall;
    try
    {
        handle.texture = device.CreateTexture(desc);
    }
    catch (const std::bad_alloc&)
    {
        return TextureCreateFailure::OutOfMemory;
    }
    return handle.texture ? TextureCreateFailure::None : TextureCreateFailure::OutOfVideoMemory;
}

void LogCreateFailure(TextureCreateFailure failure)
{
    switch (failure)
    {
    case TextureCreateFailure::OutOfMemory:
        RenderApiLog("CreateTexture failed: E_OUTOFMEMORY");
        break;
    case TextureCreateFailure::OutOfVideoMemory:
        RenderApiLog("CreateTexture failed: D3DERR_OUTOFVIDEOMEMORY");
        break;
    case TextureCreateFailure::InvalidCall:
        RenderApiLog("CreateTexture failed: D3DERR_INVALIDCALL");
        break;
    case TextureCreateFailure::None:
        break;
    }
}

struct TexImageConversion
{
    RenderFormat deviceFormat;
    int32_t sourceBytes;
    int32_t deviceBytes;
};

bool FindTexImageConversion(RenderFormat source, bool r8g8b8Supported, TexImageConversion& out)
{
    switch (source)
    {
    case RenderFormat::A8R8G8B8:
        out = {RenderFormat::A8R8G8B8, 4, 4};
        return true;
    case RenderFormat::X8R8G8B8:
        out = r8g8b8Supported ? TexImageConversion{RenderFormat::R8G8B8, 3, 3}
                              : TexImageConversion{RenderFormat::X8R8G8B8, 3, 4};
        return true;
    case RenderFormat::X1R5G5B5:
    case RenderFormat::A1R5G5B5:
        out = {source, 2, 2};
        return true;
    case RenderFormat::A8:
    case RenderFormat::L8:
        out = {source, 1, 1};
        return true;
    case RenderFormat::R5G6B5:
        out = {source, 2, 2};
        return true;
    default:
        return false;
    }
}

// One row: r, g, b(, a) bytes become the device's b, g, r(, a) order; 16- and 8-bit
// pixels are copied.
void ConvertTexImageRow(uint8_t* destination, const uint8_t* source, int32_t width, RenderFormat sourceFormat,
                        int32_t deviceBytes)
{
    switch (sourceFormat)
    {
    case RenderFormat::A8R8G8B8:
        for (int32_t x = 0; x < width; ++x, source += 4, destination += 4)
        {
            destination[0] = source[2];
            destination[1] = source[1];
            destination[2] = source[0];
            destination[3] = source[3];
        }
        break;
    case RenderFormat::X8R8G8B8:
        for (int32_t x = 0; x < width; ++x, source += 3, destination += deviceBytes)
        {
            destination[0] = source[2];
            destination[1] = source[1];
            destination[2] = source[0];
            if (deviceBytes == 4)
                destination[3] = 255;
        }
        break;
    default:
        std::memcpy(destination, source, size_t(width) * size_t(deviceBytes));
        break;
    }
}

bool IsRenderApiDxtFormat(RenderFormat format)
{
    return format == RenderFormat::DXT1 || format == RenderFormat::DXT3 || format == RenderFormat::DXT5;
}

// --- Texture stages -------------------------------------------------------------------------

using platform::RenderTextureOp;
using platform::RenderTextureStageState;

struct TexEnvStageStates
{
    RenderTextureStageState op;
    RenderTextureStageState arg0;
    RenderTextureStageState arg1;
    RenderTextureStageState arg2;
};

constexpr TexEnvStageStates kTexEnvColorStates = {
    RenderTextureStageState::ColorOp, RenderTextureStageState::ColorArg0, RenderTextureStageState::ColorArg1,
    RenderTextureStageState::ColorArg2};
constexpr TexEnvStageStates kTexEnvAlphaStates = {
    RenderTextureStageState::AlphaOp, RenderTextureStageState::AlphaArg0, RenderTextureStageState::AlphaArg1,
    RenderTextureStageState::AlphaArg2};

constexpr uint32_t kNoTexEnvArgument = ~0u;

void SendTexEnvStageOp(platform::RenderDevice& device, uint32_t stage, const TexEnvStageStates& states,
                       RenderTextureOp op, uint32_t arg1 = kNoTexEnvArgument,
                       uint32_t arg2 = kNoTexEnvArgument, uint32_t arg0 = kNoTexEnvArgument)
{
    device.SetTextureStageState(stage, states.op, uint32_t(op));
    if (arg0 != kNoTexEnvArgument)
        device.SetTextureStageState(stage, states.arg0, arg0);
    if (arg1 != kNoTexEnvArgument)
        device.SetTextureStageState(stage, states.arg1, arg1);
    if (arg2 != kNoTexEnvArgument)
        device.SetTextureStageState(stage, states.arg2, arg2);
}

struct TexEnvCombineMode
{
    int32_t mode;
    RenderTextureOp op;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg0;
};

constexpr uint32_t kTexEnvDiffuseAlpha = platform::TA_DIFFUSE | platform::TA_ALPHAREPLICATE;
constexpr uint32_t kTexEnvCurrentComplement = platform::TA_CURRENT | platform::TA_COMPLEMENT;

constexpr TexEnvCombineMode kTexEnvColorModes[] = {
    {1, RenderTextureOp::Add, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {2, RenderTextureOp::Modulate, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {3, RenderTextureOp::Lerp, kTexEnvDiffuseAlpha, platform::TA_CURRENT, platform::TA_TEXTURE},
    {4, RenderTextureOp::SelectArg1, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {5, RenderTextureOp::Modulate, platform::TA_TEXTURE, kTexEnvCurrentComplement, kNoTexEnvArgument},
    {6, RenderTextureOp::MultiplyAdd, platform::TA_TEXTURE, platform::TA_DIFFUSE, platform::TA_CURRENT},
    {7, RenderTextureOp::SelectArg2, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {8, RenderTextureOp::Modulate, platform::TA_TEXTURE, kTexEnvDiffuseAlpha, kNoTexEnvArgument},
};

constexpr TexEnvCombineMode kTexEnvAlphaModes[] = {
    {0, RenderTextureOp::Modulate, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {2, RenderTextureOp::Modulate, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {8, RenderTextureOp::Modulate, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {4, RenderTextureOp::SelectArg1, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
    {6, RenderTextureOp::MultiplyAdd, platform::TA_TEXTURE, platform::TA_DIFFUSE, platform::TA_CURRENT},
    {7, RenderTextureOp::SelectArg2, platform::TA_TEXTURE, platform::TA_CURRENT, kNoTexEnvArgument},
};

// Modes missing from the table leave the stage as it is.
template <size_t N>
void SendTexEnvCombineMode(platform::RenderDevice& device, uint32_t stage, const TexEnvStageStates& states,
                           int32_t mode, const TexEnvCombineMode (&table)[N])
{
    for (const TexEnvCombineMode& entry : table)
    {
        if (entry.mode == mode)
        {
            SendTexEnvStageOp(device, stage, states, entry.op, entry.arg1, entry.arg2, entry.arg0);
            return;
        }
    }
}

} // namespace

// --- Matrix stacks --------------------------------------------------------------------------

void rCreateMatrixStacks()
{
    RenderApiState& api = GetRenderApiState();
    for (std::vector<Matrix>& stack : api.stacks)
    {
        stack.clear();
        stack.push_back(Matrix::IDENTITY);
    }
    api.mode = R_VIEW;
    api.current = &api.stacks[MATRIX_STACK_VIEW];
    api.currentBit = R_DIRTY_VIEW;
    api.dirty = R_DIRTY_ALL;
}

void rReleaseMatrixStacks()
{
    rCreateMatrixStacks();
}

void rMatrixMode(int32_t mode)
{
    RenderApiState& api = GetRenderApiState();
    api.mode = mode;
    for (int32_t i = 0; i < MATRIX_STACK_COUNT; ++i)
    {
        if (kMatrixStackInfo[i].mode == mode)
        {
            api.current = &api.stacks[i];
            api.currentBit = kMatrixStackInfo[i].dirtyBit;
            return;
        }
    }
}

int32_t rGetMatrixMode()
{
    return GetRenderApiState().mode;
}

uint32_t rGetDirtyTransforms()
{
    return GetRenderApiState().dirty;
}

void rPushMatrix()
{
    std::vector<Matrix>& stack = *GetRenderApiState().current;
    stack.push_back(stack.back());
}

void rPopMatrix()
{
    std::vector<Matrix>& stack = *GetRenderApiState().current;
    if (stack.size() < 2)
    {
        RenderApiLog("rPopMatrix(): nothing pushed on this matrix stack");
        return;
    }
    stack.pop_back();
    MarkCurrentDirty();
}

void rLoadIdentity()
{
    CurrentStackTop() = Matrix::IDENTITY;
    MarkCurrentDirty();
}

void rLoadMatrix(const Matrix& matrix)
{
    CurrentStackTop() = matrix;
    MarkCurrentDirty();
}

void rMultMatrix(const Matrix& matrix)
{
    MultCurrentLocal(matrix);
}

void rTranslate(float x, float y, float z)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return;
    MultCurrentLocal(LoadTranslation(x, y, z));
}

void rTranslateVector(const CVector3& v)
{
    rTranslate(v.x, v.y, v.z);
}

void rRotate(float x, float y, float z)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return;
    MultCurrentLocal(ApiAxisRotation(0, x * kDegreesToRadians));
    MultCurrentLocal(ApiAxisRotation(1, y * kDegreesToRadians));
    MultCurrentLocal(ApiAxisRotation(2, z * kDegreesToRadians));
}

void rRotateVector(const CVector3& degrees)
{
    rRotate(degrees.x, degrees.y, degrees.z);
}

void rScale(float x, float y, float z)
{
    if (x == 1.0f && y == 1.0f && z == 1.0f)
        return;
    MultCurrentLocal(Matrix(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1));
}

void rScaleUniform(float s)
{
    if (s == 1.0f)
        return;
    MultCurrentLocal(Matrix(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1));
}

void rScaleVector(const CVector3& v)
{
    rScale(v.x, v.y, v.z);
}

void rOrtho2D(float left, float right, float bottom, float top)
{
    MultCurrentLocal(MakeOrthoOffCenterLH(left, right, bottom, top, 1.0f, -1.0f));
}

void rOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    MultCurrentLocal(MakeOrthoOffCenterLH(left, right, bottom, top, zNear, zFar));
}

void rFlushTransforms()
{
    RenderApiState& api = GetRenderApiState();
    if (api.dirty == 0)
        return;
    platform::RenderDevice* device = GetRenderStateDevice();
    if (device == nullptr)
        return;
    for (int32_t i = 0; i < MATRIX_STACK_COUNT; ++i)
    {
        if (api.dirty & kMatrixStackInfo[i].dirtyBit)
            device->SetTransform(kMatrixStackInfo[i].transform, ToApiRenderMatrix(api.stacks[i].back()));
    }
    api.dirty = 0;
}

void rInvalidateTextureMatrices()
{
    GetRenderApiState().dirty |= R_DIRTY_TEXTURE0 | R_DIRTY_TEXTURE1 | R_DIRTY_TEXTURE2 | R_DIRTY_TEXTURE3;
}

void rCommitState() {}

Matrix rGetViewMatrix()
{
    return GetRenderApiState().stacks[MATRIX_STACK_VIEW].back();
}

Matrix rGetProjectionMatrix()
{
    return GetRenderApiState().stacks[MATRIX_STACK_PROJECTION].back();
}

Matrix rGetModelView()
{
    const RenderApiState& api = GetRenderApiState();
    return ApiRowProduct(api.stacks[MATRIX_STACK_WORLD].back(), api.stacks[MATRIX_STACK_VIEW].back());
}

Matrix rGetModelViewProjection()
{
    return ApiRowProduct(rGetModelView(), GetRenderApiState().stacks[MATRIX_STACK_PROJECTION].back());
}

Matrix MakeOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf)
{
    return Matrix(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zf - zn), 0,
                  (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
}

Matrix MakeOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf)
{
    return Matrix(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zn - zf), 0,
                  (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
}

Matrix MakePerspectiveOffCenterRH(float l, float r, float b, float t, float zn, float zf)
{
    return Matrix(2.0f * zn / (r - l), 0, 0, 0, 0, 2.0f * zn / (t - b), 0, 0, (l + r) / (r - l),
                  (t + b) / (t - b), zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
}

Matrix QuaternionToMatrix(const Quaternion& q)
{
    const float w = q.c, x = q.x, y = q.y, z = q.z;
    return Matrix(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0, //
                  2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0, //
                  2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0, //
                  0, 0, 0, 1);
}

// --- Textures -------------------------------------------------------------------------------

TextureHandle* rCreateTextureHandle(bool cube)
{
    TextureHandle* handle = new TextureHandle;
    handle->flags = cube ? TEXTURE_HANDLE_CUBE : 0;
    return handle;
}

void rReleaseTextureHandle(TextureHandle* handle)
{
    delete handle;
}

int32_t rCountTextureUse(const TextureHandle* handle)
{
    return gFrameTextureStats.AddTexture(handle);
}

int32_t rD3DTexImage(int32_t, RenderFormat format, int32_t width, int32_t height, const void* pixels,
                     uint32_t flags, TextureHandle* handle)
{
    platform::RenderDevice* device = GetRenderStateDevice();
    if (device == nullptr || handle == nullptr)
    {
        RenderApiLog("rD3DTexImage(): no device or no texture handle");
        return 0;
    }
    TexImageConversion conversion;
    if (!FindTexImageConversion(format, IsR8G8B8TextureSupported(), conversion))
    {
        ConsolePrint(COLOR_RED, "rD3DTexImage(): unsupported source format %u", uint32_t(format));
        return 0;
    }

    // Six faces one after another when asked for a cube, as the compressed upload takes
    // them; a plain texture would drop the cube and show only the first face.
    const bool cube = (flags & TEX_IMAGE_CUBE) != 0;
    platform::RenderTextureDesc desc;
    desc.width = uint32_t(width);
    desc.height = uint32_t(cube ? width : height);
    desc.format = conversion.deviceFormat;
    desc.pool = platform::RenderPool::Managed;
    desc.cube = cube;
    if (flags & TEX_IMAGE_MIPMAPS)
    {
        desc.levels = 0;
        desc.usage = platform::USAGE_AUTOGENMIPMAP;
    }
    else
    {
        desc.levels = 1;
    }
    const TextureCreateFailure failure = CreateHandleTexture(*device, desc, *handle);
    if (failure != TextureCreateFailure::None)
    {
        LogCreateFailure(failure);
        return 0;
    }

    platform::RenderTexture& texture = *handle->texture;
    const int32_t faceHeight = int32_t(desc.height);
    const size_t sourcePitch = size_t(width) * size_t(conversion.sourceBytes);
    for (uint32_t face = 0; pixels != nullptr && face < texture.GetFaceCount(); ++face)
    {
        const auto cubeFace = platform::RenderCubeFace(face);
        platform::RenderLockedRect locked;
        if (texture.LockRect(0, &locked, 0, cubeFace) != platform::RenderResult::Ok)
            continue;
        const uint8_t* source = static_cast<const uint8_t*>(pixels) + face * sourcePitch * size_t(faceHeight);
        uint8_t* destination = static_cast<uint8_t*>(locked.bits);
        for (int32_t y = 0; y < faceHeight; ++y, source += sourcePitch, destination += locked.pitch)
            ConvertTexImageRow(destination, source, width, format, conversion.deviceBytes);
        texture.UnlockRect(0, cubeFace);
    }
    // With automatic levels the device makes the smaller ones as level 0 is unlocked.
    return conversion.deviceBytes * width * faceHeight * int32_t(texture.GetFaceCount());
}

int32_t rD3DCompressedTexImage(int32_t, RenderFormat format, int32_t width, int32_t height, int32_t dataSize,
                               const void* data, uint32_t flags, TextureHandle* handle)
{
    if (!IsRenderApiDxtFormat(format))
    {
        RenderApiLog("rD3DCompressedTexImage(): unsuported DXT format");
        return 0;
    }
    platform::RenderDevice* device = GetRenderStateDevice();
    if (device == nullptr || handle == nullptr)
    {
        RenderApiLog("rD3DCompressedTexImage(): no device or no texture handle");
        return 0;
    }
    const uint32_t blockSize = format == RenderFormat::DXT1 ? 8 : 16;
    const bool cube = (flags & TEX_IMAGE_CUBE) != 0;

    platform::RenderTextureDesc desc;
    desc.width = uint32_t(width);
    desc.height = uint32_t(cube ? width : height);
    desc.levels = 0;
    desc.format = format;
    desc.pool = platform::RenderPool::Managed;
    desc.cube = cube;
    const TextureCreateFailure failure = CreateHandleTexture(*device, desc, *handle);
    if (failure != TextureCreateFailure::None)
    {
        LogCreateFailure(failure);
        return dataSize;
    }

    platform::RenderTexture& texture = *handle->texture;
    const uint32_t faces = texture.GetFaceCount();
    const size_t faceBytes = data != nullptr && dataSize > 0 ? size_t(dataSize) / faces : 0;
    bool reportedShortData = false;
    for (uint32_t face = 0; face < faces; ++face)
    {
        const auto cubeFace = platform::RenderCubeFace(face);
        const uint8_t* source = static_cast<const uint8_t*>(data) + (data != nullptr ? face * faceBytes : 0);
        size_t remaining = faceBytes;
        for (uint32_t level = 0; remaining > 0; ++level)
        {
            const uint32_t levelWidth = texture.GetLevelWidth(level);
            const uint32_t levelHeight = texture.GetLevelHeight(level);
            if (levelWidth == 0 || levelHeight == 0)
                break;
            const uint32_t blockColumns = (levelWidth + 3) / 4;
            const uint32_t blockRows = (levelHeight + 3) / 4;
            const size_t levelBytes = size_t(blockColumns) * blockRows * blockSize;
            if (levelBytes > remaining)
            {
                if (!reportedShortData)
                    ConsolePrint(COLOR_RED,
                                 "rD3DCompressedTexImage(): data ends inside level %u of face %u; "
                                 "the smaller levels are left empty",
                                 level, face);
                reportedShortData = true;
                break;
            }
            platform::RenderLockedRect locked;
            if (texture.LockRect(level, &locked, 0, cubeFace) == platform::RenderResult::Ok)
            {
                // One locked row holds a band of 4 pixel rows, that is one row of blocks.
                uint8_t* destination = static_cast<uint8_t*>(locked.bits);
                const size_t rowBytes = size_t(blockColumns) * blockSize;
                for (uint32_t row = 0; row < blockRows; ++row, destination += locked.pitch)
                    std::memcpy(destination, source + row * rowBytes, rowBytes);
                texture.UnlockRect(level, cubeFace);
            }
            remaining -= levelBytes;
            source += levelBytes;
        }
    }
    return dataSize;
}

int32_t rBindTexture(int32_t stage, const TextureHandle* handle)
{
    platform::RenderDevice* device = GetRenderStateDevice();
    if (device == nullptr)
        return 1;
    platform::RenderTexture* texture = handle != nullptr ? handle->texture.get() : nullptr;
    if (device->SetTexture(uint32_t(stage), texture) != platform::RenderResult::Ok)
        return 1;
    if (handle != nullptr)
    {
        const auto address = [](bool clamp) {
            return uint32_t(clamp ? platform::RenderTextureAddress::Clamp
                                  : platform::RenderTextureAddress::Wrap);
        };
        device->SetSamplerState(uint32_t(stage), platform::RenderSamplerState::AddressU,
                                address(handle->flags & TEXTURE_HANDLE_CLAMP_U));
        device->SetSamplerState(uint32_t(stage), platform::RenderSamplerState::AddressV,
                                address(handle->flags & TEXTURE_HANDLE_CLAMP_V));
    }
    gFrameTextureStats.AddTexture(handle);
    return 0;
}

void rTexEnv(int32_t colorMode, int32_t alphaMode, int32_t stage)
{
    platform::RenderDevice* device = GetRenderStateDevice();
    if (device == nullptr)
        return;
    const uint32_t unit = stage < 0 ? 0u : uint32_t(stage);
    if (colorMode == 9)
        SendTexEnvStageOp(*device, unit, kTexEnvColorStates, RenderTextureOp::Disable);
    if (alphaMode == 9)
        SendTexEnvStageOp(*device, unit, kTexEnvAlphaStates, RenderTextureOp::Disable);

    if (colorMode == 0)
    {
        SendTexEnvStageOp(*device, unit, kTexEnvColorStates, RenderTextureOp::Modulate, platform::TA_TEXTURE,
                          platform::TA_CURRENT);
        SendTexEnvStageOp(*device, unit, kTexEnvAlphaStates, RenderTextureOp::Modulate, platform::TA_TEXTURE,
                          platform::TA_CURRENT);
        if (stage == -1)
        {
            SendTexEnvStageOp(*device, 1, kTexEnvColorStates, RenderTextureOp::Disable);
            SendTexEnvStageOp(*device, 1, kTexEnvAlphaStates, RenderTextureOp::Disable);
        }
        return;
    }
    SendTexEnvCombineMode(*device, unit, kTexEnvColorStates, colorMode, kTexEnvColorModes);
    SendTexEnvCombineMode(*device, unit, kTexEnvAlphaStates, alphaMode, kTexEnvAlphaModes);
}

void SetColorOpArg1(int32_t stage, uint32_t operation, uint32_t argument)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvColorStates, RenderTextureOp(operation), argument);
}

void SetAlphaOpArg1(int32_t stage, uint32_t operation, uint32_t argument)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvAlphaStates, RenderTextureOp(operation), argument);
}

void SetColorOpArgs(int32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvColorStates, RenderTextureOp(operation), argument1,
                          argument2);
}

void SetAlphaOpArgs(int32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvAlphaStates, RenderTextureOp(operation), argument1,
                          argument2);
}

void DisableTextureStage(int32_t stage)
{
    if (platform::RenderDevice* device = GetRenderStateDevice())
    {
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvColorStates, RenderTextureOp::Disable);
        SendTexEnvStageOp(*device, uint32_t(stage), kTexEnvAlphaStates, RenderTextureOp::Disable);
    }
}
