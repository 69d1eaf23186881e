// CParticleSystemObject: the scene object of a particle system. It embeds one emitter,
// starts it with the game, follows the camera when its template asks, and draws either
// through the emitter (CPU path) or by queuing the template's static hardware set with a
// material whose parameter block carries the system's values for the hardware shader.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "effects/ParticleEmitter.h"
#include "scene/BaseObject.h"

#include <cstdint>
#include <memory>

class CMaterial;
class CParticleSystemTemplate;

class CParticleSystemObject : public CBaseObject
{
public:
    CParticleSystemObject();
    // Drops the hardware material, the texture slot and the particle buffer.
    ~CParticleSystemObject() override;

    const char* GetClassName() const override { return "CParticleSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    // Always visible while attached to or oriented by the camera; sizes the ring.
    void UpdateProperties() override;
    // Binds the template and loads its texture into the emitter's slot.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // Never while particles are switched off or the caller's flags lack 0x8000; always
    // when the system follows the camera.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    void AcquireRenderData() override;
    void ReleaseRenderData() override;
    // Selects lights the way characters are lit, with the scene ambient plus colour.
    void SelectLights(const CVector3& colour) override;
    // Passes 11 and 21 draw the particles; other passes draw the local box as editor help.
    void Render(int32_t passKind, int32_t flags) override;
    // The default particle box (-10..10) mapped by BBox_center and BBox_scale.
    void GetMyBoundingBox(CBoundingBox& box) override;
    // The emitter's clock follows the game time.
    void AnimateAt(const CGameTime& time, bool) override { m_emitter.SetTime(time); }
    // Kind 0 starts emitting at once and raises "OnStart".
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    // Stops emitting and raises "OnStop".
    void GameStop() override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CParticleSystemObject)); }
    // The base chunks, then the emitter's "tplN" and "ps_1".
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;

    // --- Script methods ---------------------------------------------------------------------
    // Spawning starts delay seconds from now (particles are owed only from then on);
    // raises "OnStart".
    void StartSpawning(float delay = 0.0f);
    // Particles already born live on; raises "OnStop".
    void StopSpawning();
    // Clamped to 0..1; a change above 1e-6 puts the next spawn one interval after now.
    // A rate of 0 (multiplier or template) spawns nothing until it is raised again.
    void SetSpawnRateMultiplicator(float multiplier = 1.0f);
    float GetSpawnRateMultiplicator() const { return m_emitter.GetSpawnRateMultiplier(); }
    // Clamped to 0..1.
    void SetLifeTimeMultiplicator(float multiplier);
    float GetLifeTimeMultiplicator() const { return m_emitter.GetLifeTimeMultiplier(); }
    bool IsSpawning() const { return m_emitter.IsSpawning(); }
    // Spawns along the segment (object space) through the object's location matrix.
    void SpawnAlongTheLocalLine(const CVector3& from, const CVector3& to, float spacing,
                                float direction = 0.0f);

    // Reloads the template's texture into the emitter's slot.
    void ReloadTextureSlot();
    const CParticleEmitter& GetEmitter() const { return m_emitter; }
    CParticleEmitter& GetEmitter() { return m_emitter; }
    CMaterial* GetHardwareMaterial() const { return m_hardwareMaterial.get(); }
    const CParticleSystemTemplate* GetParticleTemplate() const;

    // The scene passes that draw particles.
    static constexpr int32_t kParticlePass = 11;
    static constexpr int32_t kParticleLitPass = 21;

private:
    // The hardware material's parameter block: the template's values the shader reads.
    void FillHardwareParameters(CMaterial& material) const;
    void OrientFromCamera();

    int32_t m_hardwareDrawState = 0;
    std::unique_ptr<CMaterial> m_hardwareMaterial;
    // The hardware material's matrix while attached to the camera: the wrap box's origin.
    Matrix m_hardwareMatrix = Matrix::IDENTITY;
    CParticleEmitter m_emitter;
};
