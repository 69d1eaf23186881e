// CSoundStub: following the owner's template.
#include "sound/SoundStub.h"

#include "core/TwoSideLock.h"

void CSoundStub::AddSpeechReference()
{
    gSoundEngineLock.LockSecond();
    pendingSpeech.fetch_add(1);
    gSoundEngineLock.UnlockSecond();
}

void CSoundStub::OnTemplateChanged(CBaseTemplate*, CBaseTemplate* newTemplate)
{
    soundTemplate = newTemplate;
    for (int32_t& entry : cachedEntries)
        entry = -1;
}
