// CBaseCharacterObject: what a cutscene or a dialog changes of a character, and its speech.
#include "characters/BaseCharacterObject.h"

#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

void CBaseCharacterObject::RememberCutsceneStart()
{
    GetPositionCopy(CutsceneStartPosition);
    GetRotationCopy(CutsceneStartRotation);
}

void CBaseCharacterObject::OnCutsceneBegin()
{
    gLua.Play(this, "OnCutsceneBegin");
}

void CBaseCharacterObject::OnCutsceneEnd()
{
    // The player comes back fully visible, whatever the cutscene's camera faded.
    if (IsPlayerCharacter())
        BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
    gLua.Play(this, "OnCutsceneEnd");
}
