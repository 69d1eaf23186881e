// The "particle" and "billboard" elements: a particle system of a template spawning from
// the element for its "life", and a copy of a billboard template's system drawn there.
#include "effects/EffectElementKinds.h"

#include "effects/BillboardSystemTemplate.h"
#include "effects/CombatEffect.h"
#include "effects/ParticleSystemTemplate.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"

namespace
{
// Half the extent of the white box "drawBB" draws, in units of BBox_scale.
constexpr float kDrawnBoxHalfExtent = 11.0f;
} // namespace

// --- "particle" --------------------------------------------------------------------------

CParticleEffectElement::~CParticleEffectElement()
{
    // Frees the slot even when the element is deleted without a call to Destroy.
    CParticleSystemTemplate::ReleaseTextureSlot(m_emitter.TextureIndex());
}

const CParticleSystemTemplate* CParticleEffectElement::GetParticleTemplate() const
{
    return static_cast<const CParticleSystemTemplate*>(m_template.Get());
}

// Gives zero without a template, so callers can add or subtract the result without a check of
// their own.
float CParticleEffectElement::TemplateLifeTime() const
{
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    return particleTemplate != nullptr ? particleTemplate->Life_time : 0.0f;
}

// EndTime becomes the start plus "life" plus the template's Life_time. With a life of 2 and a
// Life_time of 1.5 the element ends 3.5 seconds after its start, and Update stops the spawning at
// 2, leaving the last particles 1.5 seconds to die.
void CParticleEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = 0.0f;
    std::string name;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            return ReadEffectQuotedString(p, "name", name) ||
                                   ReadEffectFloat(p, "life", life) ||
                                   ReadEffectBool(p, "scaleToCharBB", ScaleToCharBB) ||
                                   ReadEffectBool(p, "drawBB", DrawBB);
                        });
    auto* particleTemplate = FindEffectTemplate<CParticleSystemTemplate>(name, TYPE_PARTICLE_SYSTEM);
    m_template.Set(particleTemplate);
    // Without a template the element only waits out its life.
    EndTime = EffectTimeAfter(StartTime, double(TemplateLifeTime()) + life);
    if (particleTemplate == nullptr)
        return;
    // The emitter runs from the moment the delay is over; spawning too, so a delayed
    // element does not make up for the delay with a burst.
    const CGameTime running = EffectTimeAfter(StartTime, Delay);
    // The emitter is started before its texture slot is loaded, and spawning is switched on last,
    // once both are ready.
    m_emitter.Start(running, particleTemplate, nullptr);
    particleTemplate->LoadTextureSlot(m_emitter.TextureIndex());
    m_emitter.StartSpawning(running);
    m_spawning = true;

    CBaseObject* source = effect != nullptr ? effect->GetSource() : nullptr;
    // Scaling needs a source that is a character; for another source, or none, Scale keeps the
    // value it had.
    if (ScaleToCharBB && source != nullptr && (source->GetType() & TYPE_BASE_CHARACTER) != 0)
    {
        CBoundingBox box;
        source->GetMyBoundingBox(box);
        const float extent[3] = {box.SizeX(), box.SizeY(), box.SizeZ()};
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // Half the character's extent is measured against BBox_scale times 10. An extent of 40
            // with a BBox_scale of 2 gives 20 / 20, a scale of 1. An axis with a zero divisor, or
            // an invalid box, leaves Scale alone.
            const float divisor = particleTemplate->BBox_scale[axis] * 10.0f;
            if (box.IsValid() && divisor != 0.0f)
                Scale[axis] = extent[axis] * 0.5f / divisor;
        }
    }
}

// Keeps m_spawning and the emitter in step. Particles already out are not removed, and Update goes
// on moving the emitter's clock.
void CParticleEffectElement::StopSpawning()
{
    m_spawning = false;
    m_emitter.StopSpawning();
}

void CParticleEffectElement::Update(CCombatEffect* effect, const CGameTime& time)
{
    CEffectElement::Update(effect, time);
    if (GetParticleTemplate() == nullptr)
    {
        // The template went away: the emitter must not read it any more.
        m_emitter.SetTemplate(nullptr);
        m_spawning = false;
        return;
    }
    if (State != kRunning)
        return;
    // Done once, on the first update in which the element is running: the emitter is set to
    // StartTime and given its position before the clock jumps to the current time.
    if (!m_placed)
    {
        // The first spawn blends from where the system stood at the last one: that is
        // here, not the origin.
        m_placed = true;
        m_emitter.SetTime(StartTime);
        m_emitter.Spawn(SystemMatrix());
    }
    // The clock runs on after spawning stops, so the last particles age and die.
    m_emitter.SetTime(time);
    // EndTime includes one template life, so subtracting it gives the moment spawning should end.
    // m_spawning keeps the stop from being repeated on later updates.
    if (m_spawning && time >= EndTime - TemplateLifeTime())
        StopSpawning();
}

// Factor order is LocalRotation, then Scale, then the element's matrix, so the scale applies
// before the element's placement. Update and Draw both use this matrix, which keeps spawning and
// drawing in the same frame.
Matrix CParticleEffectElement::SystemMatrix()
{
    Matrix local = EffectRotation(LocalRotation);
    if (ScaleToCharBB)
    {
        Matrix scale = Matrix::IDENTITY;
        for (int32_t axis = 0; axis < 3; ++axis)
            scale.m[axis][axis] = Scale[axis];
        local = local * scale;
    }
    Matrix world;
    world.Mult(local, GetMatrix());
    return world;
}

void CParticleEffectElement::Draw(float fade)
{
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    // The template can disappear between updates, before Update has cleared the emitter, so the
    // element's handle and the emitter's are both tested.
    if (State != kRunning || particleTemplate == nullptr || m_emitter.GetTemplate() == nullptr)
        return;
    const Matrix world = SystemMatrix();
    m_emitter.Draw(world, true, fade);
    if (!DrawBB)
        return;
    const float* s = particleTemplate->BBox_scale;
    // A BBox_scale of 2 spans -22 to 22 on its axis. The template's default box is then added, and
    // the result is drawn with the same matrix as the particles.
    CBoundingBox box(CVector3(-s[0], -s[1], -s[2]) * kDrawnBoxHalfExtent,
                     CVector3(s[0], s[1], s[2]) * kDrawnBoxHalfExtent);
    box.Expand(particleTemplate->GetDefaultBoundingBox());
    CMeshDataPool::DrawWireBox(box, Vector(1.0f, 1.0f, 1.0f, 1.0f), world, 1.0f);
}

void CParticleEffectElement::Destroy(CCombatEffect* effect)
{
    // Spawning stops and the texture slot is released before the emitter and the element let go of
    // the template.
    StopSpawning();
    CParticleSystemTemplate::ReleaseTextureSlot(m_emitter.TextureIndex());
    m_emitter.SetTemplate(nullptr);
    m_template.Set(nullptr);
    CEffectElement::Destroy(effect);
}

// Ends spawning now but keeps the element for one more template life, so the particles already out
// can fade. Finishing at 5 with a Life_time of 1.5 puts the end at 6.5.
void CParticleEffectElement::Finish(const CGameTime& time)
{
    StopSpawning();
    EndTime = EffectTimeAfter(time, TemplateLifeTime());
}

void CParticleEffectElement::OnAttack(const CGameTime& time)
{
    // StopOnAttack is a number used as a switch: anything but zero finishes the element.
    if (StopOnAttack != 0.0f)
        Finish(time);
}

// The seconds given mark the end of spawning, not of the element. For 10 and a Life_time of 1.5,
// EndTime is 11.5 and Update stops the spawning at 10.
void CParticleEffectElement::SetEndTimeSeconds(double seconds)
{
    EndTime = EffectTimeAfter(CGameTime(seconds), TemplateLifeTime());
}

// --- "billboard" -------------------------------------------------------------------------

void CBillboardEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = -1.0f;
    std::string name;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            return ReadEffectQuotedString(p, "name", name) ||
                                   ReadEffectFloat(p, "life", life) ||
                                   ReadEffectFloat3(p, "rotation", Rotation);
                        });
    // Set before the template lookup, so the life also applies to an element whose template is not
    // found.
    EndAfterLife(*this, life);
    auto* billboardTemplate = FindEffectTemplate<CBillboardSystemTemplate>(name, TYPE_BILLBOARD_SYSTEM);
    if (billboardTemplate == nullptr)
        return;
    // The properties go into the element's own BillboardSystem, so loading, restarting and
    // animating act on that object. They have to be copied before the resources are loaded and the
    // animation is restarted.
    CItem::CopyPropertiesFrom(&BillboardSystem, &billboardTemplate->billboardSystem, nullptr);
    BillboardSystem.LoadResources();
    BillboardSystem.RestartAnimation(StartTime);
    // Reached only when a template was found; Update and Draw both leave the billboard alone until
    // then.
    Running = true;
}

void CBillboardEffectElement::Update(CCombatEffect* effect, const CGameTime& time)
{
    CEffectElement::Update(effect, time);
    // State is read after the base update, so a change made there takes effect in the same call.
    if (Running && State == kRunning)
        BillboardSystem.UpdateAnimation(time);
}

void CBillboardEffectElement::Draw(float fade)
{
    if (!Running)
        return;
    Matrix m;
    // Rotation is applied in the element's own frame before the element's matrix places the
    // billboard.
    m.Mult(EffectRotation(Rotation), GetMatrix());
    BillboardSystem.Draw(m, fade);
}
