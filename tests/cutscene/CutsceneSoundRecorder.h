// A sound engine that records the requests cutscene actions post, one line each, instead
// of playing anything. Plays answer ids from a counter of their own (-1 while `soundOff`),
// registered waves answer `waveIndex` and `waveLength`. Removed emitters are freed at
// once, as an engine whose thread does not run frees them. Installed as the objects'
// engine for its lifetime.
#pragma once

#include "sound/SoundEngine.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Turns calls on the sound engine into text lines in one shared list, in the order they come. A
// test runs cutscene code, then compares that list, whole or filtered by prefix, with the lines it
// expects. Public members set what the overrides answer, so a test can change them between calls.
// Nothing here empties the list: a test that wants only later calls clears it itself.
class CutsceneSoundRecorder : public CSoundEngine
{
public:
    CutsceneSoundRecorder() { SetObjectSoundEngine(this); }
    // Leaves no engine rather than the previous one, so recorders must not be nested: the end of
    // an inner one would uninstall the outer one too.
    ~CutsceneSoundRecorder() override { SetObjectSoundEngine(nullptr); }

    // The arguments are C varargs, so strings must come as char pointers, not std::string. Bools
    // arrive as int and floats as double, which is why %d and %.3f fit them.
    static std::string Format(const char* format, ...)
    {
        char line[512];
        va_list arguments;
        va_start(arguments, format);
        // Cuts the text at 511 characters and still terminates it, so a long file name shortens
        // the line instead of overrunning the buffer.
        std::vsnprintf(line, sizeof(line), format, arguments);
        va_end(arguments);
        return line;
    }
    // The recorded lines that start with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start. "Stop" finds both
        // "StopSpeech all" and "StopStubWaves 3".
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    bool RegisterWave(const char* name, bool is3D, int32_t* indexOut, float* lengthOut) override
    {
        // A null name is recorded as "(null)" and fails the call, yet the outputs are still
        // filled.
        calls.push_back(Format("RegisterWave %s 3d=%d", name ? name : "(null)", is3D));
        if (indexOut)
            *indexOut = waveIndex;
        if (lengthOut)
            *lengthOut = waveLength;
        return name != nullptr;
    }
    void AddStub(CSoundStub*) override { calls.push_back("AddStub"); }
    void RemoveStub(CSoundStub* stub) override
    {
        calls.push_back("RemoveStub");
        // The removal itself is left to the base class; without this call the stub would only be
        // noted.
        CSoundEngine::RemoveStub(stub);
    }
    void MarkWaveUnused(int32_t index) override { calls.push_back(Format("MarkWaveUnused %d", index)); }
    int32_t PlayWave(CSoundStub*, const char* file, bool looping, bool twoD, float volume, float frequency,
                     bool followsTimeScale, int32_t channel) override
    {
        calls.push_back(Format("PlayWave %s loop=%d 2d=%d volume=%.3f %.0f %d %d", file, looping, twoD,
                               volume, frequency, followsTimeScale, channel));
        // While sound is off no id is used up, so the next play gets the id that was due.
        return soundOff ? -1 : nextId++;
    }
    void PlaySpeech(const char* file, std::atomic<int32_t>* pending, CSoundStub*, bool positional,
                    int32_t volume, int32_t priority, int32_t channel) override
    {
        // -99 stands for a null pointer. The recorder only reads `pending`, so a test must change
        // it itself.
        calls.push_back(Format("PlaySpeech %s pending=%d 3d=%d volume=%d priority=%d channel=%d", file,
                               pending ? pending->load() : -99, positional, volume, priority, channel));
    }
    void StopSpeech(CSoundStub* stub) override
    {
        calls.push_back(Format("StopSpeech %s", stub ? "stub" : "all"));
    }
    void SetSpeechVolume(int32_t volume, float fadeTime, CSoundStub*) override
    {
        calls.push_back(Format("SetSpeechVolume %d %.3f", volume, fadeTime));
    }
    void StopStubWaves(CSoundStub*, int32_t id) override { calls.push_back(Format("StopStubWaves %d", id)); }
    void FadeStubWaves(CSoundStub*, int32_t id, float volume, float fadeTime) override
    {
        calls.push_back(Format("FadeStubWaves %d %.3f %.3f", id, volume, fadeTime));
    }
    void _SetSoundsScale(float scale, float fadeTime, bool apply2D, bool apply3D) override
    {
        calls.push_back(Format("SetSoundsScale %.2f %.2f %d %d", scale, fadeTime, apply2D, apply3D));
    }
    void _Music_Play(const char* name, bool startPaused, int32_t volume, bool looping, bool useVolumeSetting,
                     int32_t channel, bool wait) override
    {
        calls.push_back(Format("MusicPlay %s paused=%d volume=%d loop=%d %d %d wait=%d", name, startPaused,
                               volume, looping, useVolumeSetting, channel, wait));
    }
    void _Music_SetVolume(int32_t volume) override { calls.push_back(Format("MusicSetVolume %d", volume)); }
    void _Music_FadeVolume(int32_t volume, float fadeTime) override
    {
        calls.push_back(Format("MusicFadeVolume %d %.3f", volume, fadeTime));
    }
    void _Music_Stop() override { calls.push_back("MusicStop"); }
    void _Music_Clear() override { calls.push_back("MusicClear"); }

    std::vector<std::string> calls;
    int32_t nextId = 0;
    bool soundOff = false;
    int32_t waveIndex = 3;
    float waveLength = 0.0f;
};
