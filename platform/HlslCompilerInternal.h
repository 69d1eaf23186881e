// Between the two halves of the HLSL compile service: glslang and SPIRV-Cross each bring a
// header of SPIR-V names of their own, so each half lives in its own translation unit.
#pragma once

#include "platform/HlslCompiler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::hlsl_compiler
{

// Prefix that stands for "$" in names glslang sees: it refuses "$" in identifiers.
constexpr const char* kDollarPrefix = "dlr_";

// SPIR-V of one stage to GLSL with flattened register files, renamed stage interfaces,
// attribute locations by semantic and the constant table. False with messages on failure.
// With pointSprite the pixel stage reads its texture coordinates from gl_PointCoord.
bool TranslateSpirv(std::vector<uint32_t> spirv, HlslStage stage, bool pointSprite, HlslCompileResult& result);

void AddSpirvCrossTime(double seconds);

} // namespace platform::hlsl_compiler
