// A sound engine whose device is a loopback device (its mix read back with Render) and a
// temporary folder mounted as "sounds"; the sound thread is not started, so the test calls
// the sound-thread operations itself.
#pragma once

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSource.h"
#include "sound/SoundStub.h"
#include "tests/sound/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

class SoundFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_game;
        gEngineGlobals.GameDebugFeel = &m_debug;
        ASSERT_TRUE(m_folder.Made());
        ASSERT_TRUE(gFileSystem.MountDirectory("sounds", m_folder.Path().c_str()));
        m_engine.Device.UseLoopback = true;
        // A machine with few voices unless the test asks for more.
        platform::SetSoundHardwareVoices(m_freeVoices, m_freeVoices);
        ASSERT_TRUE(m_engine.Device.Init(nullptr));
    }
    void TearDown() override
    {
        m_engine.Device.Release();
        gFileSystem.UnmountDirectory("sounds");
        gEngineGlobals.GameFeel = nullptr;
        gEngineGlobals.GameDebugFeel = nullptr;
        platform::SetSoundHardwareVoices(-1, -1);
        platform::SetSoundFaultHook(nullptr);
    }

    void Write(const std::string& name, const std::string& bytes)
    {
        WriteFileBytes(m_folder.Path() / name, bytes);
    }

    // Interleaved stereo frames of the loopback mix.
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0);
        m_engine.Device.GetPlatformDevice()->RenderSamples(out.data(), frames);
        return out;
    }

    static double Rms(const std::vector<int16_t>& stereo, int channel)
    {
        double sum = 0.0;
        const size_t frames = stereo.size() / 2;
        for (size_t i = 0; i < frames; ++i)
        {
            const double v = stereo[2 * i + static_cast<size_t>(channel)];
            sum += v * v;
        }
        return frames ? std::sqrt(sum / static_cast<double>(frames)) : 0.0;
    }

    // A loaded sample source of name, or null.
    CSoundSource* LoadSample(const std::string& name, bool is3D)
    {
        CSoundSource* source = nullptr;
        m_engine.Device.CreateSource(&source, is3D);
        if (source == nullptr)
            return nullptr;
        if (source->LoadSample(name.c_str()) != 0)
        {
            m_engine.Device.ReleaseSource(source);
            return nullptr;
        }
        return source;
    }

    CGameFeel m_game;
    CGameDebugFeel m_debug;
    TempFolder m_folder{"sounds"};
    CSoundEngine m_engine;
    // The voice counts the device reports at set-up; more than 8 of each allow 3D and reverb.
    int m_freeVoices = 0;
};
