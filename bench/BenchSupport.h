// Shared ground of the benchmarks: the wall-clock seconds a timed piece took, the processor
// seconds of the calling thread, and a font mounted as "textures" with the engine core on a
// discarding device inside a scene.
#pragma once

#include "files/FileSystem.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace benchsupport
{
using BenchClock = std::chrono::steady_clock;

inline double SecondsSince(BenchClock::time_point since)
{
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

// Processor seconds the calling thread has used so far. Beside a wall time it tells the
// engine's own thread apart from the software rasterizer's threads working for it.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A folder under TMPDIR holding one font file as ui/<fontFile>, mounted as "textures", and the
// engine core on a recording device with recording off, already inside a scene. Everything
// goes again with it; ok says whether the font, the mount and the device are all there.
class FontBenchDevice
{
public:
    FontBenchDevice(const char* folderName, const char* fontSource, const char* fontFile, int32_t width,
                    int32_t height)
    {
        const char* tmp = std::getenv("TMPDIR");
        m_folder = std::filesystem::path(tmp ? tmp : "/tmp") /
                   (std::string(folderName) + "." + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder / "ui");
        std::error_code error;
        std::filesystem::copy_file(fontSource, m_folder / "ui" / fontFile,
                                   std::filesystem::copy_options::overwrite_existing, error);
        m_ok = !error && gFileSystem.MountDirectory("textures", m_folder.string().c_str());
        auto recording = std::make_unique<platform::RecordingRenderDevice>(width, height);
        recording->SetRecording(false);
        platform::RecordingRenderDevice* device = recording.get();
        m_ok = m_ok && InitEngineCoreWithDevice(std::move(recording)) == 0;
        if (m_ok)
            device->BeginScene();
    }
    ~FontBenchDevice()
    {
        CloseEngineCore();
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    FontBenchDevice(const FontBenchDevice&) = delete;
    FontBenchDevice& operator=(const FontBenchDevice&) = delete;

    bool Ready() const { return m_ok; }

private:
    std::filesystem::path m_folder;
    bool m_ok = false;
};
} // namespace benchsupport
