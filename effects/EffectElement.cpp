// The effect element base class, the parameter reader and the effect list grammar.
#include "effects/EffectElement.h"

#include "effects/CombatEffect.h"

#include <algorithm>
#include <strings.h>

CEffectParams::CEffectParams(const char* text, int32_t maxLength)
{
    (void)text;
    (void)maxLength;
}

bool CEffectParams::NextWord()
{
    return false;
}
bool CEffectParams::Is(const char* name) const
{
    return strcasecmp(m_word.c_str(), name) == 0;
}
const char* CEffectParams::NextValue()
{
    return nullptr;
}
bool CEffectParams::NextQuoted(std::string& out)
{
    (void)out;
    return false;
}

bool ReadEffectFloat(CEffectParams& params, const char* name, float& out)
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectInt(CEffectParams& params, const char* name, int32_t& out)
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectBool(CEffectParams& params, const char* name, bool& out)
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectFloat3(CEffectParams& params, const char* name, float out[3])
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectFloat4(CEffectParams& params, const char* name, float out[4])
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectVector3(CEffectParams& params, const char* name, CVector3& out)
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectVector(CEffectParams& params, const char* name, Vector& out)
{
    (void)params, (void)name, (void)out;
    return false;
}
bool ReadEffectColor(CEffectParams& params, const char* name, Vector& out, bool fourComponents, bool scale256)
{
    (void)params, (void)name, (void)out, (void)fourComponents, (void)scale256;
    return false;
}
bool ReadEffectWord(CEffectParams& params, const char* name, char* buffer, int32_t length)
{
    (void)params, (void)name, (void)buffer, (void)length;
    return false;
}
bool ReadEffectQuotedString(CEffectParams& params, const char* name, std::string& out)
{
    (void)params, (void)name, (void)out;
    return false;
}

CEffectElement::CEffectElement() = default;
CEffectElement::~CEffectElement() = default;
bool CEffectElement::ParseExtraParameter(CEffectParams& params)
{
    (void)params;
    return false;
}
void CEffectElement::Update(CCombatEffect* effect, const CGameTime& time)
{
    (void)effect, (void)time;
}
void CEffectElement::Draw(float fade)
{
    (void)fade;
}
void CEffectElement::Destroy(CCombatEffect* effect)
{
    if (effect != nullptr)
        effect->Elements.erase(std::remove(effect->Elements.begin(), effect->Elements.end(), this),
                               effect->Elements.end());
    delete this;
}
void CEffectElement::Start(int32_t eventCode, double startSeconds, double durationSeconds)
{
    (void)eventCode, (void)startSeconds, (void)durationSeconds;
}
void CEffectElement::Register(CCombatEffect* effect)
{
    Owner = effect;
    State = kRegistered;
    effect->Elements.push_back(this);
}
void CEffectElement::Finish(const CGameTime& time)
{
    EndTime = time;
}
void CEffectElement::OnAttack(const CGameTime& time)
{
    (void)time;
}
void CEffectElement::DropAssociation(CBaseObject* object)
{
    (void)object;
}
void CEffectElement::ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject)
{
    (void)oldObject, (void)newObject;
}
void CEffectElement::SetEndTimeSeconds(double seconds)
{
    (void)seconds;
}
void CEffectElement::OnEndEvent(const CGameTime& time, int32_t eventId)
{
    (void)time, (void)eventId;
}
const CBoundingBox& CEffectElement::GetBoundingBox()
{
    return WorldBox;
}
CBoundingBox CEffectElement::GetLocalBoundingBox()
{
    return CBoundingBox();
}
void CEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    (void)params;
    Register(effect);
}
bool CEffectElement::ParseCommonParameter(CEffectParams& params)
{
    (void)params;
    return false;
}
Matrix CEffectElement::GetMatrix()
{
    return WorldMatrix;
}
CSoundStub* CEffectElement::CreateSoundStub()
{
    return SoundStub;
}

bool StartEffects(CCombatEffect* effect, int32_t code, const char* text, int32_t materialSelector,
                  const char* nameSelector, const CGameTime* start, CBaseObject* conditionObject)
{
    (void)effect, (void)code, (void)text, (void)materialSelector, (void)nameSelector, (void)start,
        (void)conditionObject;
    return true;
}

void CreateEffectResources(const char* text)
{
    (void)text;
}
