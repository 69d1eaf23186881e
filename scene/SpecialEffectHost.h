// ISpecialEffectHost: what scene objects and templates ask of the special and combat effects:
// start an effect on an object, stop or message the effects an object started, stop those
// aimed at an object, let go of an object that is deleted, and preload what an effect list
// names. effects/ installs it at start-up; until then no effect starts and there is none to
// stop, message or preload.
#pragma once

class CBaseObject;
struct sPreciseHitWrp;

class ISpecialEffectHost
{
public:
    virtual ~ISpecialEffectHost() = default;

    // An endless effect of that name starts now on the source, placed by the hit (null: at
    // the source).
    virtual void StartEffect(CBaseObject* source, const char* effectName, float value,
                             const sPreciseHitWrp* hit) const = 0;
    // Every effect the source started stops its elements.
    virtual void StopEffectsOf(const CBaseObject* source) const = 0;
    // The event, whatever its case, goes to every effect the source started.
    virtual void SendEventToEffectsOf(const CBaseObject* source, const char* eventName) const = 0;
    // The effects the object started stop, and every effect lets go of it.
    virtual void StopEffectsAimedAt(CBaseObject* object) const = 0;
    // Every combat and special effect that holds the object lets go of it (logged).
    virtual void DropAssociationsWith(CBaseObject* object) const = 0;
    // The templates, textures and waves the effect list names are loaded.
    virtual void PreloadEffectResources(const char* effectList) const = 0;
};

// The host the scene asks; null uninstalls it. Not owned.
void SetSpecialEffectHost(const ISpecialEffectHost* host);
const ISpecialEffectHost* GetSpecialEffectHost();

// The host's work, or nothing when no effects are installed.
namespace specialeffects
{
inline void StartEffect(CBaseObject* source, const char* effectName, float value, const sPreciseHitWrp* hit)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->StartEffect(source, effectName, value, hit);
}

inline void StopEffectsOf(const CBaseObject* source)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->StopEffectsOf(source);
}

inline void SendEventToEffectsOf(const CBaseObject* source, const char* eventName)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->SendEventToEffectsOf(source, eventName);
}

inline void StopEffectsAimedAt(CBaseObject* object)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->StopEffectsAimedAt(object);
}

inline void DropAssociationsWith(CBaseObject* object)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->DropAssociationsWith(object);
}

inline void PreloadEffectResources(const char* effectList)
{
    if (const ISpecialEffectHost* host = GetSpecialEffectHost())
        host->PreloadEffectResources(effectList);
}
} // namespace specialeffects
