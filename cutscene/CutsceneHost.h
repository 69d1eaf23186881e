// What the cutscene player asks of the game above it: the camera it moves by camera
// frames and the fade it draws over the picture, the switch that silences animation sound
// keys, and the user-interface screen that shows speech subtitles. The game installs one
// host at start-up; without a host a cutscene still runs its timeline, moves no camera,
// draws nothing and leaves subtitles alone.
#pragma once

#include "core/Vector.h"
#include "cutscene/CameraFrame.h"

#include <cstdint>

class CBaseObject;
class CCamera;

// The letterbox switch of the cutscene camera: on at program start; a cutscene read sets
// it from its file. While on, the cutscene camera draws the picture in a 2:1 band.
extern uint8_t gCutsceneWideScreen;

class ICutsceneHost
{
public:
    virtual ~ICutsceneHost() = default;
    // Shows the frame on the camera (nothing for a camera that takes no frames).
    virtual void SetCameraFrame(CCamera& camera, const CameraFrame& frame) = 0;
    // Recomputes the camera's view after a change.
    virtual void UpdateCameraView(CCamera& camera) = 0;
    // Blends the colour (alpha in w) over the picture, or over the whole window.
    virtual void ScreenFade(CCamera& camera, const Vector& colour, bool fullScreen) = 0;
    // While silenced, animations play no sound keys.
    virtual void SilenceAnimationSoundKeys(bool silenced) = 0;
    // Hands a line to the current user-interface screen's dialog text (speaker, speaker's
    // name, text, tag and duration; each may be none). False when there is no screen.
    virtual bool SetDialogText(CBaseObject* speaker, const char16_t* speakerName, const char16_t* text,
                               const char* tag, float duration)
    {
        (void)speaker;
        (void)speakerName;
        (void)text;
        (void)tag;
        (void)duration;
        return false;
    }
    // Takes the speech subtitle off the current user-interface screen (its dialog text set
    // to nothing, which raises the screen's script event). False when there is no screen.
    virtual bool HideDialogText() = 0;
};

// The installed host; null uninstalls it. Not owned.
void SetCutsceneHost(ICutsceneHost* host);
ICutsceneHost* GetCutsceneHost();
