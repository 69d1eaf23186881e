// The game object's side of cutscene playback: starting a cutscene file on a cutscene
// camera, advancing it every frame, the player's skip, ending it with the hand-back of
// camera and control, and the end object's "OnCutsceneEndCallback".
#include "game/Game.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "cutscene/DialogManager.h"
#include "files/GameDebugFeel.h"
#include "game/CutsceneCamera.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "platform/Input.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"

namespace
{
constexpr uint8_t kCutsceneKeyDown = 0x80;
constexpr const char* kEndCallback = "OnCutsceneEndCallback";
} // namespace

void CGame::PutCutsceneCameraInPlace()
{
    // Without a game camera there is no view to take over and none to give back.
    if (!SavedCamera && gCurrentCamera)
    {
        SavedCamera = ReleaseCurrentCamera();
        auto camera = std::make_unique<CutsceneCamera>();
        camera->CopyFrom(*SavedCamera);
        camera->SetViewportRect(SavedCamera->GetViewportWidth(), SavedCamera->GetViewportHeight(), 0, 0);
        SetCurrentCamera(std::move(camera));
    }
    if (Control)
        Control->UseCutsceneCamera();
}

void CGame::PutGameCameraBack()
{
    if (!SavedCamera)
        return;
    SetCurrentCamera(std::move(SavedCamera));
}

void CGame::PlayCutscene(const char* name, CBaseObject* endObject)
{
    if (name == nullptr || name[0] == '\0')
    {
        ConsolePrint(COLOR_RED, "PlayCutscene: file name required.");
        return;
    }
    if (Cutscene)
    {
        ConsolePrint(COLOR_RED, "PlayCutscene: cutscene is already playing.");
        return;
    }
    CutsceneEndObject.Detach();
    CutsceneEndObject.Attach(endObject);
    if (Control)
    {
        Control->GetTargetter().Reset();
        Control->ClearFrameInput();
        Control->ProcessPlayerControl();
    }
    ResetKeyboard(true);

    Cutscene = std::make_unique<CCutscene>();
    // Script-chosen names stay inside the cutscene folder: an absolute name or one that
    // climbs out is refused as a file that is not there.
    const std::string path = CCutscene::BuildPath(name);
    PutCutsceneCameraInPlace();
    Cutscene->PlayedInGame = 1;
    Cutscene->EnableSounds(true);
    const std::string error = CCutscene::IsSafeName(name) ? Cutscene->Read(path.c_str(), nullptr, true)
                                                          : CCutscene::MissingFileError(path.c_str());
    if (!error.empty())
    {
        ConsolePrint(COLOR_RED, "PlayCutscene: can't load cutscene %s, error: %s", path.c_str(),
                     error.c_str());
        Cutscene.reset();
        PutGameCameraBack();
        if (Control)
            Control->UseFreeCameraPlayer();
        if (CBaseObject* object = CutsceneEndObject.GetTarget())
        {
            CutsceneEndObject.Detach();
            gLua.PlayWithFlag(object, kEndCallback, false);
        }
        return;
    }
    // The dialogs' end scripts and the scripts told of the start may end this cutscene (and
    // start another).
    const TLinkPointer<CCutscene> starting(Cutscene.get());
    gDialogManager.Clear();
    if (starting.Get() == nullptr)
        return;
    Cutscene->PrepareScene();
    if (starting.Get() == nullptr)
        return;
    if (Cutscene->ShowUserInterface)
    {
        gLua.DoString("SwitchToCutsceneUI(true)");
        if (starting.Get() == nullptr)
            return;
    }
    CutsceneEndRequested = false;
    Cutscene->Start(gCurrentCamera);
}

void CGame::UpdateCutscene()
{
    if (!Cutscene)
        return;
    const float end = Cutscene->GetEndTime();
    const bool skippingAllowed =
        Cutscene->Skippable ||
        (gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Enable_cutscene_skipping);
    if ((Input.KeyState[platform::DIK_ESCAPE] & kCutsceneKeyDown) != 0 && skippingAllowed &&
        Cutscene->SkipStartTime < 0.0f)
        Cutscene->BeginSkip();
    // The scripts the update reaches may end this cutscene (and start another).
    const TLinkPointer<CCutscene> playing(Cutscene.get());
    const float played = Cutscene->UpdateFromClock(gCurrentCamera);
    if (playing.Get() == nullptr)
        return;
    const float remaining = Cutscene->SkipStartTime < 0.0f ? std::max(end - played, 0.0f)
                                                           : Cutscene->GetRemainingSkipTime(played);
    if (remaining <= CCutscene::GetSceneSoundsFadeTime() && !Cutscene->SceneSoundsFaded)
        Cutscene->FadeOutSceneSounds();
    if (remaining > 0.0f)
        return;
    // The last picture stays for one frame before the cutscene ends.
    if (CutsceneEndRequested)
    {
        SkipCutscene();
        return;
    }
    Cutscene->Update(end + 1e-6f, gCurrentCamera, true, true);
    if (playing.Get() != nullptr)
        CutsceneEndRequested = true;
}

bool CGame::SkipCutscene()
{
    if (!Cutscene)
        return false;
    // The cutscene and its end object leave the game first: script events raised while it
    // ends see no cutscene playing, a nested SkipCutscene finds nothing to end, and a
    // cutscene those events start keeps its own end object.
    std::unique_ptr<CCutscene> ending = std::move(Cutscene);
    CObjectPointer endObject;
    endObject.Attach(CutsceneEndObject.GetTarget());
    CutsceneEndObject.Detach();
    CutsceneEndRequested = false;
    ending->EndScene();
    // A cutscene started by the end's handlers keeps the camera and the control, and the
    // interface when it shows it.
    const CCutscene* next = Cutscene.get();
    if (next == nullptr)
    {
        PutGameCameraBack();
        if (Control)
        {
            Control->UseFreeCameraPlayer();
            Control->ResetCameraToPlayer();
        }
        if (auto* camera = dynamic_cast<GameCamera*>(gCurrentCamera))
            camera->UpdateSoundListener();
    }
    const bool flag = ending->EndCallbackValue != 0;
    if (ending->ShowUserInterface && (next == nullptr || !next->ShowUserInterface))
        gLua.DoString("SwitchToCutsceneUI(false)");
    ending.reset();
    CBaseObject* object = endObject.GetTarget();
    if (object == nullptr)
        return false;
    endObject.Detach();
    return gLua.PlayWithFlag(object, kEndCallback, flag);
}

bool CGame::IsAnyDialogPlaying() const
{
    return gDialogManager.GetActiveDialogCount() > 0;
}

void CGame::CutsceneCameraOn()
{
    PutCutsceneCameraInPlace();
}

void CGame::CutsceneCameraOff()
{
    PutGameCameraBack();
    if (Control)
        Control->UseFreeCameraPlayer();
}
