// Draw calls through the render device on the OpenGL backend (llvmpipe, headless, 64 x 64):
// a textured quad from user memory with unchanged state, and the same while two stage
// set-ups alternate (two cached programs), each beside the same quads drawn with raw GL and
// fixed programs; and draws on the recording backend with recording off. The GL benchmarks
// report the processor time of the drawing thread per draw beside the wall time (counter
// thread_cpu_ns): the rasterizer's own threads are not in it.
// Targets: BM_DeviceQuadDraw at most 3x BM_RawGlQuadDraw by wall time and 1.5x by thread
// processor time; BM_DeviceQuadDrawAlternatingStages at most 3x
// BM_RawGlQuadDrawAlternatingPrograms; BM_DiscardingDeviceDraw under 100 ns.
#include "BenchSupport.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace renderdevicedrawbench
{

using namespace platform;

struct Vertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

constexpr uint32_t kFvf = FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT);
constexpr Vertex kQuad[4] = {{4, 4, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                             {12, 4, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                             {4, 12, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                             {12, 12, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};

// A headless 64 x 64 context with a device drawing into it and a 4 x 4 texture on stage 0,
// made by each benchmark and gone when it ends.
struct BenchDevice
{
    BenchDevice()
    {
        if (!context.CreateHeadless(64, 64))
        {
            return;
        }
        device = CreateGlRenderDevice(context);
        if (!device || device->BeginScene() != RenderResult::Ok)
        {
            return;
        }
        RenderTextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.levels = 1;
        texture = device->CreateTexture(desc);
        device->SetTexture(0, texture.get());
        device->SetFvf(kFvf);
        ready = texture != nullptr;
    }
    ~BenchDevice()
    {
        if (device)
        {
            device->SetTexture(0, nullptr);
        }
        texture.reset();
        device.reset();
    }
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    RenderContext context;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderTexture> texture;
    bool ready = false;
};

// Both sides draw once and wait before timing starts (programs built, first upload done),
// and wait for the GPU only after timing ends: the timed loop holds no wait on either side.
void WarmUpDevice(BenchDevice& bench)
{
    bench.device->SetFvf(kFvf);
    bench.device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, kQuad, sizeof(Vertex));
    glFinish();
}

// The drawing thread's processor time per iteration since `startSeconds`, as a counter.
void ReportThreadCpu(benchmark::State& state, double startSeconds)
{
    state.counters["thread_cpu_ns"] = benchmark::Counter(
        (benchsupport::ThreadCpuSeconds() - startSeconds) * 1e9, benchmark::Counter::kAvgIterations);
}

void BM_DeviceQuadDraw(benchmark::State& state)
{
    BenchDevice owned;
    BenchDevice* bench = &owned;
    if (!bench->ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    WarmUpDevice(*bench);
    const double cpuStart = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
    {
        bench->device->SetFvf(kFvf);
        bench->device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, kQuad, sizeof(Vertex));
    }
    ReportThreadCpu(state, cpuStart);
    glFinish();
}
BENCHMARK(BM_DeviceQuadDraw);

void BM_DeviceQuadDrawAlternatingStages(benchmark::State& state)
{
    BenchDevice owned;
    BenchDevice* bench = &owned;
    if (!bench->ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    WarmUpDevice(*bench);
    bench->device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Add));
    WarmUpDevice(*bench);
    uint32_t turn = 0;
    const double cpuStart = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
    {
        RenderTextureOp op = (++turn & 1) ? RenderTextureOp::Modulate : RenderTextureOp::Add;
        bench->device->SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(op));
        bench->device->SetFvf(kFvf);
        bench->device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, kQuad, sizeof(Vertex));
    }
    ReportThreadCpu(state, cpuStart);
    bench->device->SetTextureStageState(0, RenderTextureStageState::ColorOp,
                                        uint32_t(RenderTextureOp::Modulate));
    glFinish();
}
BENCHMARK(BM_DeviceQuadDrawAlternatingStages);

GLuint MakeRawProgram(const char* combine)
{
    const char* vertexSource =
        "#version 450 core\n"
        "layout(location = 0) in vec4 p;\n"
        "layout(location = 1) in vec4 c;\n"
        "layout(location = 2) in vec2 t;\n"
        "out vec4 vc;\nout vec2 vt;\n"
        "void main() { gl_Position = vec4(p.xy / 32.0 - 1.0, p.z, 1.0); vc = c; vt = t; }\n";
    std::string fragmentSource = std::string("#version 450 core\n"
                                             "layout(binding = 0) uniform sampler2D s;\n"
                                             "in vec4 vc;\nin vec2 vt;\nout vec4 o;\n"
                                             "void main() { o = ") +
                                 combine + "; }\n";
    GLuint program = glCreateProgram();
    for (auto [stage, source] : {std::pair{GLenum(GL_VERTEX_SHADER), vertexSource},
                                 std::pair{GLenum(GL_FRAGMENT_SHADER), fragmentSource.c_str()}})
    {
        GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// The floor: the same vertices uploaded (112 bytes a draw, as the device copies them) and
// drawn with fixed programs and one vertex layout, switching between two programs on every
// draw when `alternate` is set. The upload goes round a ring of the device's size in the
// device's four fenced quarters, so the rasterizer is handed the draws at the same points on
// both sides: with one wait at the ring's end instead, the driver queued far more draws at
// a time and this thread slept whenever its queue was full, which took that time out of its
// processor time and left it at 300 or 550 ns a draw from run to run.
void RunRawGlQuadDraws(benchmark::State& state, bool alternate)
{
    BenchDevice owned;
    BenchDevice* bench = &owned;
    if (!bench->ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const GLuint programs[2] = {MakeRawProgram("texture(s, vt) * vc"), MakeRawProgram("texture(s, vt) + vc")};
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    glCreateVertexArrays(1, &vertexArray);
    glCreateBuffers(1, &buffer);
    // The upload at its cheapest: a buffer mapped once, each draw's vertices copied to the
    // next free place.
    constexpr GLsizeiptr kRingBytes = 4 << 20;
    const GLbitfield mapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(buffer, kRingBytes, nullptr, mapping);
    auto* ring = static_cast<uint8_t*>(glMapNamedBufferRange(buffer, 0, kRingBytes, mapping));
    if (ring == nullptr)
    {
        state.SkipWithError("no mapped buffer");
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
        return;
    }
    glVertexArrayAttribFormat(vertexArray, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vertexArray, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glVertexArrayAttribFormat(vertexArray, 2, 2, GL_FLOAT, GL_FALSE, 20);
    for (GLuint attribute = 0; attribute < 3; ++attribute)
    {
        glVertexArrayAttribBinding(vertexArray, attribute, 0);
        glEnableVertexArrayAttrib(vertexArray, attribute);
    }
    glVertexArrayVertexBuffer(vertexArray, 0, buffer, 0, sizeof(Vertex));
    glBindVertexArray(vertexArray);
    // Sampled as the device samples it by default: point filtering, no mip levels.
    glTextureParameteri(bench->texture->GetNativeHandle(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(bench->texture->GetNativeHandle(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTextureUnit(0, bench->texture->GetNativeHandle());
    // The ring in four quarters, as the device's: a quarter left is fenced (which hands the
    // draws so far to the rasterizer), and a quarter entered waits for its fence from the lap
    // before.
    constexpr GLint kQuarterDraws = GLint(kRingBytes / 4 / GLsizeiptr(sizeof kQuad));
    GLsync fences[4] = {};
    GLint quarter = 0;
    GLint drawInQuarter = 0;
    auto draw = [&](GLuint program)
    {
        if (drawInQuarter == kQuarterDraws)
        {
            fences[quarter] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            quarter = (quarter + 1) % 4;
            drawInQuarter = 0;
            if (fences[quarter] != nullptr)
            {
                glClientWaitSync(fences[quarter], GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(10) * 1000000000u);
                glDeleteSync(fences[quarter]);
                fences[quarter] = nullptr;
            }
        }
        const GLint first = (quarter * kQuarterDraws + drawInQuarter) * 4;
        ++drawInQuarter;
        glUseProgram(program);
        std::memcpy(ring + size_t(first) * sizeof(Vertex), kQuad, sizeof kQuad);
        glDrawArrays(GL_TRIANGLE_STRIP, first, 4);
    };
    for (GLuint program : programs)
    {
        draw(program);
    }
    glFinish();
    uint32_t turn = 0;
    const double cpuStart = benchsupport::ThreadCpuSeconds();
    for (auto _ : state)
    {
        draw(programs[alternate ? (++turn & 1) : 0]);
    }
    ReportThreadCpu(state, cpuStart);
    glFinish();
    for (GLsync fence : fences)
    {
        if (fence != nullptr)
            glDeleteSync(fence);
    }
    glUnmapNamedBuffer(buffer);
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(programs[0]);
    glDeleteProgram(programs[1]);
}

void BM_RawGlQuadDraw(benchmark::State& state)
{
    RunRawGlQuadDraws(state, false);
}
BENCHMARK(BM_RawGlQuadDraw);

void BM_RawGlQuadDrawAlternatingPrograms(benchmark::State& state)
{
    RunRawGlQuadDraws(state, true);
}
BENCHMARK(BM_RawGlQuadDrawAlternatingPrograms);

void BM_DiscardingDeviceDraw(benchmark::State& state)
{
    RecordingRenderDevice device(64, 64);
    device.SetRecording(false);
    device.BeginScene();
    device.SetFvf(kFvf);
    for (auto _ : state)
    {
        device.SetTextureStageState(0, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Modulate));
        device.SetFvf(kFvf);
        benchmark::DoNotOptimize(
            device.DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, kQuad, sizeof(Vertex)));
    }
}
BENCHMARK(BM_DiscardingDeviceDraw);

} // namespace renderdevicedrawbench
