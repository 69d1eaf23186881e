// Writing a billboard object's variables: the base object's lines, its own two, the
// embedded billboard system's lines and, after the advanced shader's line, the 20 lines of that
// shader's variables. Target: under 50 µs per object (counter us_per_object). Baselines in
// the same run: the same object without a shader, and snprintf formatting the same lines
// from values already at hand (no descriptor walk), both into the same kind of stream.
#include "effects/BillboardObject.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace billboardobjectwritebench
{
constexpr const char* kShaderName = "BillboardWriteBenchShader";
// Room for one object's text many times over; the stream is rewound for every object.
constexpr size_t kStreamBytes = 64 * 1024;

// Twenty variables: the alpha-test level, ten vectors, eight floats and a texture name.
class BenchShader : public CHardwareShader
{
public:
    explicit BenchShader(const char* name) : CHardwareShader(name) { BuildPropertyList(); }
    void BuildPropertyList() override
    {
        CHardwareShader::BuildPropertyList();
        for (int32_t v = 0; v < ShaderParameterBlock::kVectors; ++v)
            AddVectorProperty(("Tint_" + std::to_string(v)).c_str(), v);
        for (int32_t f = 0; f < ShaderParameterBlock::kFloats; ++f)
            AddFloatProperty(("Weight_" + std::to_string(f)).c_str(), f);
        AddTextureProperty("Glow_map", 1);
    }
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
};

// A billboard object with values of its own, with or without the shader, and a memory
// stream to write it into.
class WriteSetup
{
public:
    explicit WriteSetup(bool withShader) : m_buffer(kStreamBytes)
    {
        BuildPropertySchemas();
        if (withShader)
        {
            CHardwareShader* shader = gHardwareShaderManager.GetShader(kShaderName, false, false);
            if (shader == nullptr)
                shader =
                    gHardwareShaderManager.Register(kShaderName, std::make_unique<BenchShader>(kShaderName));
            object.billboardSystem.Advanced_shader.SetShader(shader);
            ShaderParameterBlock& block = object.billboardSystem.Advanced_shader.GetParameters();
            for (int32_t v = 0; v < ShaderParameterBlock::kVectors; ++v)
                for (int32_t c = 0; c < 4; ++c)
                    block.vectors[v][c] = 0.125f * float(v + c);
            for (int32_t f = 0; f < ShaderParameterBlock::kFloats; ++f)
                block.floats[f] = 1.5f + float(f);
        }
        object.Align_marker = 1;
        object.Flare_animation_sync_id = 4;
        object.billboardSystem.Size = 12.5f;
        object.billboardSystem.Color = Vector(0.25f, 0.5f, 0.75f, 1.0f);
        object.billboardSystem.Blend_function = 4;
        m_stream = fmemopen(m_buffer.data(), m_buffer.size(), "w");
    }
    ~WriteSetup()
    {
        if (m_stream)
            std::fclose(m_stream);
        object.billboardSystem.Advanced_shader.SetShader(nullptr);
    }
    WriteSetup(const WriteSetup&) = delete;
    WriteSetup& operator=(const WriteSetup&) = delete;

    bool Ready() const { return m_stream != nullptr; }
    // Writes the object once from the stream's start; the bytes written.
    long WriteOnce(std::string& scratch)
    {
        std::rewind(m_stream);
        object.GetPropertyList()->WriteVariablesToStream(&object, m_stream, nullptr, nullptr, &scratch);
        return std::ftell(m_stream);
    }
    FILE* Stream() { return m_stream; }

    CBillboardObject object;

private:
    std::vector<char> m_buffer;
    FILE* m_stream = nullptr;
};

// The object's lines split into key and value, for the snprintf baseline.
struct PlainLine
{
    std::string key;
    std::string value;
};

std::vector<PlainLine> LinesOf(const CBillboardObject& object)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr)
        return {};
    object.GetPropertyList()->WriteVariablesToStream(&object, out);
    std::fclose(out);
    const std::string text(buffer, length);
    std::free(buffer);
    std::vector<PlainLine> lines;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at + 4, end - at - 4);
        const size_t blank = line.find(' ');
        lines.push_back({line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)});
        at = end + 1;
    }
    return lines;
}
} // namespace billboardobjectwritebench

using billboardobjectwritebench::WriteSetup;

static void RunWriteBench(benchmark::State& state, bool withShader)
{
    WriteSetup setup(withShader);
    if (!setup.Ready())
    {
        state.SkipWithError("no memory stream");
        return;
    }
    std::string scratch;
    long bytes = 0;
    for (auto _ : state)
    {
        bytes = setup.WriteOnce(scratch);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["us_per_object"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A billboard object whose system has a shader of 20 variables.
static void BM_WriteBillboardObject(benchmark::State& state)
{
    RunWriteBench(state, true);
}
BENCHMARK(BM_WriteBillboardObject)->Unit(benchmark::kMicrosecond);

// The same object without a shader (59 system lines, no shader lines).
static void BM_WriteBillboardObjectWithoutShader(benchmark::State& state)
{
    RunWriteBench(state, false);
}
BENCHMARK(BM_WriteBillboardObjectWithoutShader)->Unit(benchmark::kMicrosecond);

// The floor: the same lines (with the shader's) formatted by snprintf from ready keys and
// value texts into the same kind of stream.
static void BM_WriteBillboardObjectLinesBaseline(benchmark::State& state)
{
    WriteSetup setup(true);
    if (!setup.Ready())
    {
        state.SkipWithError("no memory stream");
        return;
    }
    const std::vector<billboardobjectwritebench::PlainLine> lines =
        billboardobjectwritebench::LinesOf(setup.object);
    char line[1024];
    for (auto _ : state)
    {
        std::rewind(setup.Stream());
        for (const auto& plain : lines)
        {
            const int length =
                std::snprintf(line, sizeof(line), "    %s %s\n", plain.key.c_str(), plain.value.c_str());
            std::fwrite(line, 1, size_t(length), setup.Stream());
        }
        benchmark::DoNotOptimize(std::ftell(setup.Stream()));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = double(lines.size());
    state.counters["us_per_object"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteBillboardObjectLinesBaseline)->Unit(benchmark::kMicrosecond);
