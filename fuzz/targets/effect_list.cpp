// Effect lists: the input's first byte picks the event code, its second the effect's material,
// and the rest is a list text (as templates, settings and scripts hold them). The list is
// started on a combat effect whose source is a scene object, with that object as condition
// object, by probe kinds whose parsers hand every word to the common parameters and to every
// typed reader; the elements are updated, placed, boxed and ended. The same text is preloaded
// by probe loaders that run the readers over each item's parameters. What a start made must
// hold together: at most 127 elements, each registered with its effect.
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "files/MaterialList.h"
#include "fuzz/FuzzSupport.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "effect_list: %s\n", what);
    std::abort();
}

// Offers the current word to every reader; true when one took it.
bool ReadAny(CEffectParams& params)
{
    float number = 0.0f;
    int32_t whole = 0;
    bool flag = false;
    float three[3];
    float four[4];
    CVector3 vector3;
    Vector vector;
    char word[16];
    std::string text;
    return ReadEffectFloat(params, "life", number) || ReadEffectInt(params, "numOfStars", whole) ||
           ReadEffectBool(params, "loop", flag) || ReadEffectFloat3(params, "rotation", three) ||
           ReadEffectFloat4(params, "rect", four) || ReadEffectVector3(params, "scale", vector3) ||
           ReadEffectVector(params, "offset", vector) ||
           ReadEffectColor(params, "color", vector, true, true) ||
           ReadEffectColor(params, "color3", vector, false, true) ||
           ReadEffectWord(params, "anim", word, 16) || ReadEffectQuotedString(params, "name", text);
}

class ProbeElement : public CEffectElement
{
public:
    bool ParseExtraParameter(CEffectParams& params) override
    {
        if (float life = 0.0f; ReadEffectFloat(params, "life", life))
        {
            SetEndTimeSeconds(StartTime.tonumber() + life);
            return true;
        }
        return ReadAny(params);
    }
};

CEffectElement* MakeProbe()
{
    return new ProbeElement();
}

void LoadProbe(const char* parameters)
{
    CEffectParams params(parameters, 4095);
    while (params.NextWord())
        ReadAny(params);
}

const CEffectKindInfo kKinds[] = {
    {"flare", kEffectEndless, &MakeProbe, &LoadProbe},
    {"sound", 0.05, &MakeProbe, &LoadProbe},
    {"particle", kEffectEndless, &MakeProbe, &LoadProbe},
};

CBaseObject* gSource = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::InitSceneArea();
    SetTestEffectKinds(kKinds, int32_t(std::size(kKinds)));
    for (const char* name : {"Metal", "Wood", "Glass"})
        gMaterialList.Add(name);
    gSource = new CBaseObject();
    gObjectManager->rootObject->AddChild(gSource);
    gSource->ModifyClass("Weapon Rifle");
    gGlobalTimer.SetPauseState(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int32_t code = data[0] % 11 - 1;
    const int32_t material = data[1] % 5 - 1;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    // Names from "endEvent" would otherwise pile up in the pool from input to input.
    gNamePool.Reset();
    CCombatEffect effect;
    effect.SetParticipants(gSource, nullptr, nullptr);
    effect.TargetPoint = CVector3(10.0f, 0.0f, 0.0f);
    effect.Hit.Hit = (data[0] & 0x80) != 0;
    const CGameTime start(100.0);
    StartEffects(&effect, code, text.c_str(), material, "Item-drop", &start, gSource);
    if (effect.Elements.size() > 127)
        Fail("more than 127 elements from one start");
    for (CEffectElement* element : effect.Elements)
    {
        if (element->Owner != &effect || element->State != CEffectElement::kRegistered)
            Fail("an element is not registered with its effect");
    }
    for (double seconds : {100.0, 100.5, 103.0})
    {
        for (CEffectElement* element : effect.Elements)
        {
            element->Update(&effect, CGameTime(seconds));
            element->GetBoundingBox();
            element->OnEndEvent(CGameTime(seconds), gNamePool.AddName("STOP"));
        }
    }
    for (CEffectElement* element : effect.Elements)
        element->Finish(CGameTime(104.0));
    while (!effect.Elements.empty())
        effect.Elements.back()->Destroy(&effect);

    CreateEffectResources(text.c_str());
    return 0;
}
