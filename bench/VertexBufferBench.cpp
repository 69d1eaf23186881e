// Appending 4 KiB blocks to a 4 MiB dynamic vertex buffer on the OpenGL backend (llvmpipe,
// headless), beside the same copies made straight through the platform buffer's lock.
// Target: BM_DynamicVertexAppend reaches at least 0.7x the MB/s of BM_MappedVertexCopy.
#include "render/VertexBuffer.h"

#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vertexbufferbench
{

constexpr int32_t kBufferBytes = 4 * 1024 * 1024;
constexpr int32_t kBlockBytes = 4096;

// A headless context with the renderer core on it, made by each benchmark and closed when
// the benchmark ends, so the next one finds no core started.
class BenchCore
{
public:
    BenchCore()
    {
        if (!m_context.CreateHeadless(64, 64))
            return;
        std::unique_ptr<platform::RenderDevice> created = platform::CreateGlRenderDevice(m_context);
        platform::RenderDevice* raw = created.get();
        // A core left running by someone else would keep its own device and drop this one.
        if (raw != nullptr && !IsEngineCoreStarted() && InitEngineCoreWithDevice(std::move(created)) == 0 &&
            GetRenderDevice() == raw)
            m_device = raw;
    }
    ~BenchCore()
    {
        if (m_device != nullptr)
            CloseEngineCore();
    }
    BenchCore(const BenchCore&) = delete;
    BenchCore& operator=(const BenchCore&) = delete;

    platform::RenderDevice* Device() const { return m_device; }

private:
    platform::RenderContext m_context;
    platform::RenderDevice* m_device = nullptr;
};

const std::vector<uint8_t>& Block()
{
    static const std::vector<uint8_t> block(kBlockBytes, 0xA5);
    return block;
}

void ReportMegabytes(benchmark::State& state)
{
    const double bytes = double(state.iterations()) * kBufferBytes;
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_DynamicVertexAppend(benchmark::State& state)
{
    BenchCore core;
    if (core.Device() == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    CVertexBuffer buffer(false, 0);
    buffer.Allocate(kBufferBytes, VERTEX_RAW_BYTES, true, false);
    const uint8_t* block = Block().data();
    for (auto _ : state)
    {
        buffer.ResetUpload();
        for (int32_t at = 0; at < kBufferBytes; at += kBlockBytes)
            buffer.AppendToDevice(block, kBlockBytes);
    }
    if (buffer.GetUploadPosition() != kBufferBytes)
        state.SkipWithError("the appends did not fill the buffer");
    ReportMegabytes(state);
}
BENCHMARK(BM_DynamicVertexAppend)->Unit(benchmark::kMillisecond);

// The same blocks with the same lock flags, through the platform buffer alone.
void BM_MappedVertexCopy(benchmark::State& state)
{
    BenchCore core;
    platform::RenderDevice* device = core.Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    platform::RenderVertexBufferDesc desc;
    desc.size = kBufferBytes;
    desc.usage = platform::USAGE_WRITEONLY | platform::USAGE_DYNAMIC;
    desc.pool = platform::RenderPool::Default;
    std::unique_ptr<platform::RenderVertexBuffer> buffer = device->CreateVertexBuffer(desc);
    if (!buffer)
    {
        state.SkipWithError("no vertex buffer");
        return;
    }
    const uint8_t* block = Block().data();
    for (auto _ : state)
    {
        for (uint32_t at = 0; at < uint32_t(kBufferBytes); at += kBlockBytes)
        {
            void* data = nullptr;
            const uint32_t flags = at > 0 ? platform::LOCK_NOOVERWRITE : 0u;
            if (buffer->Lock(at, kBlockBytes, &data, flags) == platform::RenderResult::Ok)
            {
                std::memcpy(data, block, kBlockBytes);
                buffer->Unlock();
            }
        }
    }
    ReportMegabytes(state);
}
BENCHMARK(BM_MappedVertexCopy)->Unit(benchmark::kMillisecond);

} // namespace vertexbufferbench
