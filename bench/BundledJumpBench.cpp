// BM_BundledJumpFrame: one game frame of the bundled hill scene with the jumper in the air,
// at 800x600 on the software rasterizer, as the game runs it (script update, simulation,
// cameras, scene and interface drawn, presented). The game starts on a scratch copy of the
// built data folder and is played by keys up to the flight. Its baseline, timed in the
// same run on the same window: an empty frame, the background cleared and presented. Both
// end by reading the whole frame back (see ReadBackFrame).
// Target: the scene frame at most 6x the empty one (counter "ratio"), with the engine's own
// thread under 1 ms of processor time a frame (counter "engine_cpu_ms": the game's frame on
// its own thread, without the rasterizer's threads and the read-back); "fps" is reported.
// The rasterizer's threads' processor time is reported beside it ("raster_cpu_ms", and
// "empty_raster_cpu_ms" for the empty frame), with "cpu_ratio", the two frames' processor
// time over all the drawing threads: on a loaded machine the wall-time ratio mostly tells
// how long the threads waited for a core, the processor-time ratio what the frame costs.
// The GL calls of a scene frame are counted by kind ("draws", "state_changes",
// "uniform_uploads", "buffer_binds", per frame), so a change to the draw path shows what
// it removed.
#include "BenchSupport.h"
#include "FrameCapture.h"
#include "RasterizerThreads.h"
#include "app/Application.h"
#include "app/EngineStartup.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "game/Game.h"
#include "platform/GlCallCounts.h"
#include "platform/InputScript.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"
#include "render/EngineCore.h"
#include "scene/Camera.h"
#include "scene/SceneLoader.h"
#include "sound/SoundEngine.h"
#include "ui/WindowManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace bundledjumpbench
{

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// Frames timed of each kind: well inside the two seconds and more the jumper is in the air.
constexpr int kTimedFrames = 20;
// The empty frame's clear colour: the bundled scene's sky.
constexpr float kSky[4] = {0.42f, 0.62f, 0.9f, 1.0f};
// A generous bound on the frames from the title to the flight.
constexpr int kFramesToFlight = 20000;

// Title, start, the in-run, the take-off key on the table, then a few frames into the flight.
// Each key waits a few frames after the line that asks for it, since the script runs the
// frame after it prints.
constexpr const char* kToFlight = "wait Title: Enter\n"
                                  "after 3\n"
                                  "tap Return\n"
                                  "wait waits at the top\n"
                                  "after 3\n"
                                  "tap Return\n"
                                  "wait Take-off table\n"
                                  "tap Space\n"
                                  "wait Flight:\n"
                                  "after 5\n";

// The lines the game prints while the benchmark drives it: the script's waits read them,
// and an error line spoils the figures.
std::unique_ptr<platform::InputScript> gScript;
std::mutex gRedLock;
std::string gFirstRed;

void ObserveLine(int32_t colour, const char* line)
{
    if (gScript)
        gScript->NoteLine(line);
    // A headless display has no gamma ramp; that says nothing about the scene.
    if (colour == COLOR_RED && std::string(line) != "SetDeviceGammaRamp failed.")
    {
        const std::lock_guard<std::mutex> lock(gRedLock);
        if (gFirstRed.empty())
            gFirstRed = line;
    }
}

// The built data folder in a scratch folder, the archives linked and the settings copied,
// since the game writes its settings back at its end.
bool PlaceGameData(const fs::path& to)
{
    const fs::path from = ENGINE_BUNDLED_GAME_DATA;
    std::error_code error;
    if (!fs::is_regular_file(from / "globals.zip", error))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error))
    {
        const fs::path name = entry.path().filename();
        if (entry.path().extension() == ".zip")
            fs::create_symlink(entry.path(), to / name, error);
        else if (entry.path().extension() == ".feel")
            fs::copy_file(entry.path(), to / name, error);
        if (error)
            return false;
    }
    return true;
}

// The game started as the shell starts it, on a window of its own, and torn down the way
// the shell's shutdown goes; the working folder is the data folder while it runs.
class BundledGame
{
public:
    BundledGame() = default;
    BundledGame(const BundledGame&) = delete;
    BundledGame& operator=(const BundledGame&) = delete;
    ~BundledGame() { Stop(); }

    bool Start(std::string& failure)
    {
        std::string pattern = (fs::temp_directory_path() / "bundledjump-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            failure = "cannot make a scratch folder";
            return false;
        }
        m_root = pattern;
        if (!PlaceGameData(m_root))
        {
            failure = "no built game data (build the gamedata target)";
            return false;
        }
        m_savedFolder = fs::current_path();
        fs::current_path(m_root);
        m_folder = m_root.string();
        EngineStartupServices services = GetDefaultEngineStartupServices();
        services.executableFolder = m_folder.c_str();
        SetEngineStartupServices(services);

        {
            const std::lock_guard<std::mutex> lock(gRedLock);
            gFirstRed.clear();
        }
        gScript = std::make_unique<platform::InputScript>();
        std::string error;
        if (!gScript->Parse(kToFlight, "bundled jump benchmark", error))
        {
            failure = error;
            return false;
        }

        m_started = true;
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
        SetConsoleLineObserver(&ObserveLine);
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 1, nullptr);

        platform::WindowCreateInfo info;
        info.title = "bundled jump benchmark";
        info.width = kWidth;
        info.height = kHeight;
        info.style = platform::WindowStyle::Windowed;
        info.proc = &MainWindowProc;
        m_window = platform::CreateWindow(info);
        if (m_window == nullptr || gRenderContextSlot < 0)
        {
            failure = "the game window cannot be opened";
            return false;
        }
        platform::ShowWindow(m_window, platform::ShowCommand::Show);
        // The keyboard is read only while the window has the focus.
        platform::BringWindowToTop(m_window);
        gMainWindow = m_window;
        gAppActive = true;

        CGame& game = gGame;
        game.Display.FullScreen = false;
        game.Display.Window = m_window;
        // Frames run back to back: the frame cap's sleep is no part of a frame's cost.
        game.SleepFunction = [](uint32_t) {};
        game.SetState(GAME_STATE_STARTING);
        game.Init(kWidth, kHeight);
        game.Output.RenderContext = gRenderContextSlot;
        game.InitVideoMemory();
        gWindowManager.SetDefaultCamera();
        SetCurrentRenderContext(gRenderContextSlot);
        if (gCurrentCamera != nullptr)
            gCurrentCamera->SetViewportRect(kWidth, kHeight, 0, 0);
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 2, m_window);
        platform::BringWindowToTop(m_window);
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 3, m_window);
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 4, m_window);
        gWindowManager.Init();
        m_gameInitialised = true;

        if (!game.InitDirectInput())
        {
            failure = "the keyboard cannot be read on the game window";
            return false;
        }
        game.Run.StartRequested = false;
        game.SetState(GAME_STATE_LOADING);
        gSceneReady = 0;
        // The scene the game starts on, as its settings name it.
        std::string scene;
        if (const CGameFeel* gameFeel = gEngineGlobals.GameFeel)
            scene.assign(gameFeel->First_level_scene,
                         strnlen(gameFeel->First_level_scene, CGameFeel::kSceneNameSize));
        if (scene.empty())
        {
            failure = "the settings name no first scene";
            return false;
        }
        gSceneLoader.LoadScene(("scenes\\" + scene + ".scene").c_str(), 0);
        game.BeginGame();
        gSceneReady = 1;
        game.SetState(GAME_STATE_RUNNING);
        return true;
    }

    // One frame as the main loop runs it; false once the window is gone.
    bool Frame()
    {
        gScript->Advance(m_window);
        int exitCode = 0;
        if (!platform::PumpMessages(exitCode))
            return false;
        gGame.UpdateFrame();
        return gGame.Run.GameRunning;
    }

    // Plays up to the flight; false when the game ends or never gets there.
    bool PlayToFlight()
    {
        for (int frame = 0; frame < kFramesToFlight && !gScript->IsFinished(); ++frame)
        {
            if (!Frame())
                return false;
        }
        return gScript->IsFinished();
    }

    // The game's frame without its content: the scene opened as the frame loop opens it, the
    // whole target cleared to the sky colour as the render queue clears it, closed and
    // presented.
    static void EmptyFrame()
    {
        SetBackgroundColor(kSky[0], kSky[1], kSky[2], kSky[3]);
        if (!BeginSceneRendering())
            return;
        ClearRenderTarget();
        EndSceneAndPresent(true);
    }

    // Headless, a present only flushes, so both frames end here the same way: the whole
    // frame read back, which waits until the rasterizer has drawn all of it and copies it
    // out as a present into a window would. Without it the empty frame's clear would still
    // be queued when its time was taken.
    static bool ReadBackFrame(std::vector<uint32_t>& pixels)
    {
        platform::RenderContext* context = GetRenderDeviceContext();
        return context != nullptr &&
               context->ReadPixels(0, 0, context->GetWidth(), context->GetHeight(), pixels) &&
               pixels.size() == size_t(context->GetWidth()) * size_t(context->GetHeight());
    }

    void Stop()
    {
        if (!m_started)
            return;
        m_started = false;
        SetConsoleLineObserver(nullptr);
        CGame& game = gGame;
        if (m_gameInitialised)
        {
            game.SetState(GAME_STATE_CLOSING);
            game.FinishGame();
            gWindowManager.Release();
            game.Close();
            gSoundEngine.ShutdownSound();
        }
        ShutdownEngine();
        if (m_window != nullptr && platform::IsWindow(m_window))
        {
            platform::DestroyWindow(m_window);
            // The main window's end posts the quit message that ends the program's loop;
            // it is taken here, or the next run's first frame would end at once.
            int exitCode = 0;
            for (int i = 0; i < 100 && platform::PumpMessages(exitCode); ++i)
            {
            }
        }
        m_window = nullptr;
        gMainWindow = nullptr;
        if (m_gameInitialised)
        {
            game.SetState(GAME_STATE_RUNNING);
            game.Release();
        }
        m_gameInitialised = false;
        gSceneReady = 0;
        SetEngineStartupServices(GetDefaultEngineStartupServices());
        gScript.reset();
        std::error_code ignored;
        if (!m_savedFolder.empty())
            fs::current_path(m_savedFolder, ignored);
        fs::remove_all(m_root, ignored);
    }

private:
    fs::path m_root;
    fs::path m_savedFolder;
    std::string m_folder;
    platform::PlatformWindow* m_window = nullptr;
    bool m_started = false;
    bool m_gameInitialised = false;
};

} // namespace bundledjumpbench

void BM_BundledJumpFrame(benchmark::State& state)
{
    using namespace bundledjumpbench;
    BundledGame game;
    std::string failure;
    if (!game.Start(failure))
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    if (!game.PlayToFlight())
    {
        std::string firstRed;
        {
            const std::lock_guard<std::mutex> lock(gRedLock);
            firstRed = gFirstRed;
        }
        const platform::InputScript::Step* waiting = gScript->GetWaitingStep();
        const std::string message = "the bundled game did not reach the flight (waiting for \"" +
                                    (waiting ? waiting->text : std::string("a frame")) + "\"; first error: " +
                                    (firstRed.empty() ? std::string("none") : firstRed) + ")";
        state.SkipWithError(message.c_str());
        return;
    }
    benchsupport::RasterizerThreads rasterizer;
    rasterizer.Find();
    double scene = 0;
    double sceneCpu = 0;
    double sceneWithReadBackCpu = 0; // the engine's thread, the read-back included
    double sceneRaster = 0;
    double empty = 0;
    double emptyCpu = 0;
    double emptyRaster = 0;
    int64_t frames = 0;
    platform::GlCallCounts calls;
    bool running = true;
    bool readBack = true;
    std::vector<uint32_t> pixels;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        double cpuStart = benchsupport::ThreadCpuSeconds();
        double rasterStart = rasterizer.CpuSeconds();
        const platform::GlCallCounts callsBefore = platform::GetGlCallCounts();
        running = game.Frame() && running;
        sceneCpu += benchsupport::ThreadCpuSeconds() - cpuStart;
        const platform::GlCallCounts frameCalls = platform::GetGlCallCounts() - callsBefore;
        calls.draws += frameCalls.draws;
        calls.stateChanges += frameCalls.stateChanges;
        calls.uniformUploads += frameCalls.uniformUploads;
        calls.bufferBinds += frameCalls.bufferBinds;
        readBack = BundledGame::ReadBackFrame(pixels) && readBack;
        const double sceneFrame = std::chrono::duration<double>(BenchClock::now() - start).count();
        sceneWithReadBackCpu += benchsupport::ThreadCpuSeconds() - cpuStart;
        sceneRaster += rasterizer.CpuSeconds() - rasterStart;
        start = BenchClock::now();
        cpuStart = benchsupport::ThreadCpuSeconds();
        rasterStart = rasterizer.CpuSeconds();
        BundledGame::EmptyFrame();
        readBack = BundledGame::ReadBackFrame(pixels) && readBack;
        empty += std::chrono::duration<double>(BenchClock::now() - start).count();
        emptyCpu += benchsupport::ThreadCpuSeconds() - cpuStart;
        emptyRaster += rasterizer.CpuSeconds() - rasterStart;
        scene += sceneFrame;
        ++frames;
        state.SetIterationTime(sceneFrame);
    }
    // On request, one more frame of the flight is written down for the peer comparison
    // program (bench/peer), which draws the same frame through another engine.
    std::string captureError;
    if (const char* capturePath = std::getenv("ENGINE_BENCH_FRAME_CAPTURE");
        capturePath != nullptr && running)
    {
        framecapture::FrameSize size;
        size.path = capturePath;
        size.width = kWidth;
        size.height = kHeight;
        std::copy(std::begin(kSky), std::end(kSky), std::begin(size.clear));
        std::vector<uint32_t> capturedPixels;
        if (!framecapture::CaptureFrame(
                [&] { running = game.Frame() && BundledGame::ReadBackFrame(capturedPixels); }, size,
                captureError))
            captureError = "the frame capture failed: " + captureError;
    }
    // The empty frame's pixels are the sky colour it cleared to: proof that the clear ran.
    bool cleared = !pixels.empty();
    if (cleared)
    {
        const uint32_t pixel = pixels[pixels.size() / 2];
        const int expected[3] = {107, 158, 230};
        for (int channel = 0; channel < 3; ++channel)
            cleared = cleared && std::abs(int((pixel >> (8 * channel)) & 0xFFu) - expected[channel]) <= 2;
    }
    std::string firstRed;
    {
        const std::lock_guard<std::mutex> lock(gRedLock);
        firstRed = gFirstRed;
    }
    if (!running)
        state.SkipWithError("the game ended while it was timed");
    else if (!readBack)
        state.SkipWithError("the frame could not be read back");
    else if (!cleared)
        state.SkipWithError("the empty frame did not clear the back buffer");
    else if (!firstRed.empty())
        state.SkipWithError(("the game reported an error: " + firstRed).c_str());
    else if (!captureError.empty())
        state.SkipWithError(captureError.c_str());
    if (frames > 0 && scene > 0 && empty > 0)
    {
        state.counters["scene_ms"] = scene * 1000.0 / double(frames);
        state.counters["engine_cpu_ms"] = sceneCpu * 1000.0 / double(frames);
        state.counters["empty_ms"] = empty * 1000.0 / double(frames);
        state.counters["ratio"] = scene / empty;
        state.counters["raster_cpu_ms"] = sceneRaster * 1000.0 / double(frames);
        state.counters["empty_raster_cpu_ms"] = emptyRaster * 1000.0 / double(frames);
        if (emptyCpu + emptyRaster > 0)
            state.counters["cpu_ratio"] = (sceneWithReadBackCpu + sceneRaster) / (emptyCpu + emptyRaster);
        state.counters["fps"] = double(frames) / scene;
        state.counters["draws"] = double(calls.draws) / double(frames);
        state.counters["state_changes"] = double(calls.stateChanges) / double(frames);
        state.counters["uniform_uploads"] = double(calls.uniformUploads) / double(frames);
        state.counters["buffer_binds"] = double(calls.bufferBinds) / double(frames);
    }
}
BENCHMARK(BM_BundledJumpFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bundledjumpbench::kTimedFrames);
