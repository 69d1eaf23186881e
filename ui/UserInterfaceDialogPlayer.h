// CLEUserInterfaceDialogPlayer: an invisible element that plays a list of voice files one
// after another, each followed by a pause. Ogg files stream as speech, anything else plays
// as a wave on the element's own emitter. The list advances from Draw, so it only moves on
// while the element is drawn.
#pragma once

#include "core/GameTime.h"
#include "ui/UserInterfaceElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CSoundStub;

class CLEUserInterfaceDialogPlayer : public CLEUserInterfaceElement
{
public:
    // Longest file name a wave record keeps; longer ones are cut.
    static constexpr size_t kMaxWaveName = 259;

    struct Wave
    {
        std::string fileName;
        float pause = 0.3f;
    };

    // At (0, 0) with size 0; registers the emitter with the sound engine.
    CLEUserInterfaceDialogPlayer();
    // Stops playback and hands the emitter back to the sound engine.
    ~CLEUserInterfaceDialogPlayer() override;

    // Stops, empties the list and fills it with the speech files of
    // "<folder>\cutscenes\<name>.cutscene". Names that would leave the mounts, and files
    // that cannot be read, leave the list empty (logged).
    void LoadCutscene(const char* folder, const char* name, float pause = 0.3f);
    void AddWave(const char* name, float pause = 0.3f);
    void ClearData();
    // Restarts from the first entry; true when something plays.
    bool Play();
    void Stop();

    // Starts the next wave once the current one and its pause are over.
    void Draw() override;

    const std::vector<Wave>& GetWaves() const { return m_waves; }
    bool IsPlaying() const { return m_playing; }
    bool IsStreaming() const { return m_streaming; }
    int32_t GetIndex() const { return m_index; }
    float GetDuration() const { return m_duration; }
    CSoundStub* GetStub() const { return m_stub; }

    // "<folder>\cutscenes\<name>.cutscene", each part folded; empty (logged) when either
    // part is absolute, names a drive or climbs above where it starts.
    static std::string BuildCutscenePath(const char* folder, const char* name);

private:
    // Moves to the next entry and starts it; false after the last one.
    bool StartNextWave();
    void StopPlayback();

    std::vector<Wave> m_waves;
    bool m_playing = false;
    bool m_streaming = false;
    int32_t m_index = -1;
    float m_duration = 0.0f;
    CGameTime m_start;
    // Owned, but freed by the sound thread once the engine has let it go.
    CSoundStub* m_stub = nullptr;
};
