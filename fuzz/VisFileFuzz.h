// What the visualisation-file target and its seed writer share: a sound engine that only
// says yes (reading a sound element registers its wave), and an element list of every kind
// with keyed parameters, the seed the writer saves.
#pragma once

#include "effects/Efx3DElement.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "sound/SoundEngine.h"

namespace fuzz
{
class QuietVisSoundEngine : public CSoundEngine
{
public:
    bool RegisterWave(const char*, bool, int32_t*, float*) override { return true; }
    int32_t PlayWave(CSoundStub*, const char*, bool, bool, float, float, bool, int32_t) override
    {
        return -1;
    }
};

// Every kind with a class, each with its position keyed (linear, looped on the second) and
// the sound's trigger keyed at 1 s.
inline CEfx3DElementList MakeVisSeedElements()
{
    CEfx3DElementList elements;
    for (int32_t kind = 0; kind <= 12; ++kind)
    {
        std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kind);
        if (!element)
            continue;
        element->Position.Controller = EFX3D_CONTROLLER_KEYED;
        for (int32_t component = 0; component < 3; ++component)
        {
            element->Position.AddKey(component, 0.0f, 0.0f);
            element->Position.AddKey(component, 2.0f, float(kind + component));
        }
        element->Position.Loop = kind % 2;
        element->Position.LoopEnd = 2.0f;
        if (auto* sound = dynamic_cast<CEfx3DSound*>(element.get()))
        {
            sound->Name.Text = "boom.wav";
            sound->PlaySound.Controller = EFX3D_CONTROLLER_KEYED;
            sound->PlaySound.AddKey(0, 1.0f, 1.0f);
        }
        elements.push_back(std::move(element));
    }
    return elements;
}
} // namespace fuzz
