// CCutsceneActionCameraFrame: switches the cutscene's active camera track when the player
// finishes it (with no length, at the first update at or after its start).
#pragma once

#include "cutscene/CutsceneAction.h"

class CCutsceneActionCameraFrame : public CCutsceneAction
{
public:
    explicit CCutsceneActionCameraFrame(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

    const char* GetClassName() const override { return "CCutsceneActionCameraFrame"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_FRAME; }
    bool HasAdjustableLength() const override { return false; }
    const char* GetTypeName() const override;
    // Ready while the track number names one of the cutscene's camera tracks.
    void ResolveTargets() override;
    void Finish() override;
    void ResetTarget() override;
    int32_t Serialize(ChunkSaver& saver) override;

    int32_t Camera_track_number = 0;

private:
    bool IsTrackValid() const;
};
