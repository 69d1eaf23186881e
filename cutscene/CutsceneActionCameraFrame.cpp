// The camera-track switch: valid while its track exists, acting when it finishes.
#include "cutscene/CutsceneActionCameraFrame.h"

#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"

// Selects one of the cutscene's camera tracks by number when the action finishes. The number is
// tested against the current track count both when targets are resolved and again at the finish,
// so a track gone in between means no switch. A reset selects track 0 without that test.
const CPropertyList* CCutsceneActionCameraFrame::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionCameraFrame);
}

const char* CCutsceneActionCameraFrame::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("CameraFrame");
    return name;
}

bool CCutsceneActionCameraFrame::IsTrackValid() const
{
    // The null test comes first because the count is read through Cutscene. With 2 tracks, 1
    // passes and 2 fails.
    return Cutscene != nullptr && Camera_track_number >= 0 &&
           Camera_track_number < Cutscene->GetCameraTrackCount();
}

void CCutsceneActionCameraFrame::ResolveTargets()
{
    Ready = IsTrackValid() ? 1 : 0;
}

void CCutsceneActionCameraFrame::Finish()
{
    if (IsTrackValid())
        Cutscene->SelectCameraTrack(Camera_track_number);
}

void CCutsceneActionCameraFrame::ResetTarget()
{
    if (Cutscene != nullptr)
        Cutscene->SelectCameraTrack(0);
}

int32_t CCutsceneActionCameraFrame::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "ACFt", 4, &Camera_track_number);
    return 0;
}
