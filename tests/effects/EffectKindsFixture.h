// What the element-kind tests stand on: a console logging to a file, a "globals" folder
// holding a "Material.set" of Metal, Wood and Glass (Copper a child of Metal), a template
// manager of the test's own, a sound engine that records what it is asked instead of
// playing, and a combat effect whose elements are made, started and parsed directly.
#pragma once

#include "../core/ConsoleLogCapture.h"
#include "TestFiles.h"

#include "core/Console.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElementKinds.h"
#include "files/FileSystem.h"
#include "files/MaterialList.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "sound/SoundEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace effectkindsfixture
{
// Records the requests effects make; nothing reaches a device.
class RecordingSoundEngine : public CSoundEngine
{
public:
    bool RegisterWave(const char* name, bool is3D, int32_t*, float*) override
    {
        registered.push_back(std::string(name) + (is3D ? " 3d" : " 2d"));
        return true;
    }
    int32_t PlayWave(CSoundStub* stub, const char* name, bool looping, bool twoDimensional, float volume,
                     float frequencyRandomiser, bool followsTimeScale, int32_t channel) override
    {
        char line[400];
        std::snprintf(line, sizeof(line), "%s loop=%d 2d=%d volume=%.2f freq=%.2f time=%d channel=%d stub=%d",
                      name, looping, twoDimensional, volume, frequencyRandomiser, followsTimeScale, channel,
                      stub != nullptr);
        played.push_back(line);
        lastStub = stub;
        return nextId++;
    }
    void StopStubWaves(CSoundStub*, int32_t id) override { stopped.push_back(id); }

    std::vector<std::string> registered;
    std::vector<std::string> played;
    std::vector<int32_t> stopped;
    CSoundStub* lastStub = nullptr;
    int32_t nextId = 7;
};
} // namespace effectkindsfixture

class EffectKindsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("effect-kinds");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "globals");
        WriteFileBytes(m_root / "globals" / "Material.set", "4\nMetal\nWood\nGlass\nMetal:Copper\n*end\n");
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", (m_root / "globals").string().c_str()));
        ASSERT_TRUE(gMaterialList.Load());
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        templates = std::make_unique<CTemplateManager>();
        gTemplateManager = templates.get();
        SetObjectSoundEngine(&sound);
    }

    void TearDown() override
    {
        DestroyElements();
        SetObjectSoundEngine(nullptr);
        gTemplateManager = m_savedTemplates;
        templates.reset();
        gFileSystem.UnmountDirectory("globals");
        // Without the file the list is read empty again.
        gMaterialList.Load();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // An element of the kind started with the code at `start` for the kind's duration, its
    // parameters parsed on the fixture's effect.
    template <typename Kind>
    Kind* Make(const char* kind, const char* parameters, double start = 100.0,
               int32_t code = EFFECT_EVENT_FIRE)
    {
        const CEffectKindInfo* info = FindEffectKind(kind);
        EXPECT_NE(info, nullptr) << kind;
        if (info == nullptr)
            return nullptr;
        CEffectElement* made = info->make();
        auto* element = dynamic_cast<Kind*>(made);
        EXPECT_NE(element, nullptr) << kind;
        made->Start(code, start, info->duration);
        CEffectParams params(parameters);
        made->ParseParameters(&effect, params);
        return element;
    }

    void DestroyElements()
    {
        while (!effect.Elements.empty())
            effect.Elements.back()->Destroy(&effect);
    }

    // Whether the log holds the text in a line of that console colour.
    bool Logged(const std::string& text, int32_t colour)
    {
        const ConsoleRgb rgb = GetConsoleColourRgb(colour);
        char font[32];
        std::snprintf(font, sizeof(font), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
        const std::string body = console.ReadLogBody();
        for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1))
        {
            const size_t lineStart = body.rfind("\r\n", at);
            const size_t from = lineStart == std::string::npos ? 0 : lineStart + 2;
            if (body.compare(from, std::strlen(font), font) == 0)
                return true;
        }
        return false;
    }
    size_t CountLogged(const std::string& text)
    {
        const std::string body = console.ReadLogBody();
        size_t count = 0;
        for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + text.size()))
            ++count;
        return count;
    }

    ConsoleLogCapture console;
    effectkindsfixture::RecordingSoundEngine sound;
    std::unique_ptr<CTemplateManager> templates;
    CCombatEffect effect;

private:
    std::filesystem::path m_root;
    CTemplateManager* m_savedTemplates = nullptr;
};
