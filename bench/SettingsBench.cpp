// Reading the user settings file: BM_LoadUserSettingsFile loads a settings file holding
// the groups "Directories", "Editor", "Engine", "Game", "Game debug", "Rendering" and
// "Current scene" (about 400 lines, every value set) into the registered groups (target:
// under 1 ms). BM_LoadUserSettingsFileLinesBaseline reads the same file line by line
// through the same input handle without parsing, the floor of any reader.
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace SettingsBenchData
{
namespace fs = std::filesystem;

constexpr const char* kFileName = "benchsettings";

// A registry in force with the seven groups, and the settings file in a scratch folder
// mounted as "locals"; everything is put back when it goes.
class SettingsFixture
{
public:
    SettingsFixture()
    {
        BuildPropertySchemas();
        std::string pattern = (fs::temp_directory_path() / "settingsbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        if (!gFileSystem.MountDirectory("locals", m_folder.c_str()))
            return;
        m_mounted = true;
        m_savedManager = gEngineGlobals.FeelManager;
        m_manager = std::make_unique<CFeelManager>();
        gEngineGlobals.FeelManager = m_manager.get();
        new CMainFeel();
        new CEditFeel();
        new CEngineFeel();
        new CGameFeel();
        new CGameDebugFeel();
        new CRenderingFeel();
        CSceneMainFeel* scene = new CSceneMainFeel("Current scene");
        int32_t seed = 3;
        for (CFeel* feel = m_manager->GetFirstFeel(); feel != nullptr;
             feel = feel->GetNextFeel(), seed += 100)
            FillValues(*feel, seed);
        if (!m_manager->SaveSettings(kFileName, FEEL_SCOPE_USER))
            return;
        // The scene group is of its own scope; its block is appended by hand.
        std::string block;
        if (!GroupBlock(*scene, block))
            return;
        std::ofstream(fs::path(m_folder) / (std::string(kFileName) + ".feel"),
                      std::ios::binary | std::ios::app)
            << block;
        m_ready = true;
    }

    ~SettingsFixture()
    {
        if (m_manager)
        {
            m_manager.reset();
            gEngineGlobals.FeelManager = m_savedManager;
        }
        if (m_mounted)
            gFileSystem.UnmountDirectory("locals");
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    bool Ready() const { return m_ready; }
    CFeelManager& Manager() { return *m_manager; }

private:
    static void FillValues(CFeel& feel, int32_t seed)
    {
        int32_t n = seed;
        for (const CPropertyDescriptor* d = feel.GetPropertyList()->GetHead(); d; d = d->GetNext(), ++n)
        {
            std::string value;
            switch (d->GetKind())
            {
            case PROPERTY_INT:
            case PROPERTY_FLAG:
            case PROPERTY_ENUM:
                value = std::to_string(n % 7);
                break;
            case PROPERTY_FLOAT:
                value = std::to_string(n) + ".5";
                break;
            case PROPERTY_VECTOR:
                value = "0.25 0.5 0.75 " + std::to_string(n);
                break;
            case PROPERTY_STRING:
                value = "Folder " + std::to_string(n);
                break;
            case PROPERTY_TEXT:
                value = "text " + std::to_string(n);
                break;
            default:
                continue;
            }
            d->Parse(&feel, value.c_str());
        }
    }

    static bool GroupBlock(const CFeel& feel, std::string& block)
    {
        char* data = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&data, &size);
        if (stream == nullptr)
            return false;
        const bool ok = feel.GetPropertyList()->WriteVariablesToStream(&feel, stream);
        std::fclose(stream);
        std::string text(data, size);
        std::free(data);
        text += "end-variables\n\n";
        for (char c : text)
        {
            if (c == '\n')
                block += '\r';
            block += c;
        }
        return ok;
    }

    std::string m_folder;
    bool m_mounted = false;
    bool m_ready = false;
    std::unique_ptr<CFeelManager> m_manager;
    CFeelManager* m_savedManager = nullptr;
};
} // namespace SettingsBenchData

static void BM_LoadUserSettingsFile(benchmark::State& state)
{
    SettingsBenchData::SettingsFixture fixture;
    if (!fixture.Ready())
    {
        state.SkipWithError("cannot prepare the settings file");
        return;
    }
    for (auto _ : state)
    {
        const bool loaded = fixture.Manager().LoadSettings(SettingsBenchData::kFileName, false);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadUserSettingsFile)->Unit(benchmark::kMicrosecond);

static void BM_LoadUserSettingsFileLinesBaseline(benchmark::State& state)
{
    SettingsBenchData::SettingsFixture fixture;
    if (!fixture.Ready())
    {
        state.SkipWithError("cannot prepare the settings file");
        return;
    }
    std::vector<char> line(65536);
    int64_t lines = 0;
    for (auto _ : state)
    {
        CInputFile in;
        if (!in.Open(SettingsBenchData::kFileName, false, "feel", "locals"))
        {
            state.SkipWithError("cannot read the settings file");
            break;
        }
        lines = 0;
        while (!in.IsEof())
        {
            in.ReadLine(line.data(), static_cast<int32_t>(line.size()));
            ++lines;
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LoadUserSettingsFileLinesBaseline)->Unit(benchmark::kMicrosecond);
