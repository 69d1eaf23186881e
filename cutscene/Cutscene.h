// CCutscene: a cutscene in play. The game object holds the playing one, advances it once
// per frame, lets it draw its frame overlay and deletes it when it ends. A cutscene
// without actions has nothing to play: its end is at 0 seconds.
#pragma once

class CCamera;

class CCutscene
{
public:
    CCutscene() = default;
    virtual ~CCutscene() = default;
    CCutscene(const CCutscene&) = delete;
    CCutscene& operator=(const CCutscene&) = delete;

    // Moves the cutscene to the present moment with the camera; the seconds played.
    virtual float Advance(CCamera* camera);
    // Moves the cutscene to `time` seconds with the camera.
    virtual void Seek(float time, CCamera* camera);
    // Every action stops.
    virtual void Stop();
    // Draws what the cutscene shows over the frame (bars, fades) with the camera.
    virtual void RenderOverlay(CCamera* camera);
    // The end: the explicit end time when above 0, else the duration.
    float GetEndTime() const { return endTime > 0.0f ? endTime : duration; }

    float duration = 0.0f;
    float endTime = 0.0f;
    float played = 0.0f;
    // The user interface stays on screen while the cutscene plays.
    bool showsCutsceneUI = false;
};
