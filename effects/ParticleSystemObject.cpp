// CParticleSystemObject: start and stop with the game, camera attachment, the render
// passes, the hardware material and the script methods.
#include "effects/ParticleSystemObject.h"

#include "core/EngineGlobals.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/SchemaRegistry.h"
#include "render/HardwareShader.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "scene/Camera.h"
#include "scene/DrawFilter.h"
#include "scene/FSEffectManager.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "script/LuaSystem.h"
#include "world/LightSelection.h"

#include <algorithm>
#include <cmath>

namespace
{
// Callers that want particles tested set this bit in their visibility flags.
constexpr int32_t kParticleVisibilityFlag = 0x8000;

// The script multipliers can therefore lower the template's values but not raise them: 2.5 is
// taken as 1 and -1 as 0.
float ClampMultiplier(float value)
{
    // NaN clamps to 0 as well.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void SetParameterVector(float (&out)[4], float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
} // namespace

CParticleSystemObject::CParticleSystemObject()
{
    typeBits |= TYPE_PARTICLE_SYSTEM;
    displayColor = Vector(0.3f, 1.0f, 0.7f, 1.0f);
    // The emitter's clock follows the game time whenever the object is animated.
    flagByte1 |= OBJFLAG1_ANIMATING;
}

CParticleSystemObject::~CParticleSystemObject()
{
    // The material goes first, because it points at this object's matrix, at the emitter's light
    // set and at the template's hardware buffers.
    m_hardwareMaterial.reset();
    CParticleSystemTemplate::ReleaseTextureSlot(m_emitter.TextureIndex());
    m_emitter.FreeBuffer();
}

const CPropertyList* CParticleSystemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CParticleSystemObject);
}

// Null both when the object has no template and when it has one of another class, so callers test
// the result before using it.
const CParticleSystemTemplate* CParticleSystemObject::GetParticleTemplate() const
{
    return dynamic_cast<const CParticleSystemTemplate*>(objectTemplate);
}

void CParticleSystemObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    // A system bound to the camera is placed anew at drawing time, so its stored position says
    // nothing about whether it is in view.
    SetAlwaysVisible(particleTemplate &&
                     (particleTemplate->Attached_to_camera || particleTemplate->Orientation_from_camera));
    // The template is set before the buffer is requested, here and in the other two methods that
    // make this pair of calls. The argument tells the emitter whether the template's hardware set
    // does the drawing.
    m_emitter.SetTemplate(particleTemplate);
    m_emitter.AllocateBuffer(particleTemplate && particleTemplate->HasHardwareSet());
}

void CParticleSystemObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    // Read after the base call, so that a template assigned there is the one passed to the
    // emitter.
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    m_emitter.SetTemplate(particleTemplate);
    m_emitter.AllocateBuffer(particleTemplate && particleTemplate->HasHardwareSet());
    ReloadTextureSlot();
}

// Keeps the emitter's texture slot in step with the template: loaded while there is one, given
// back when there is none.
void CParticleSystemObject::ReloadTextureSlot()
{
    if (const CParticleSystemTemplate* particleTemplate = GetParticleTemplate())
        particleTemplate->LoadTextureSlot(m_emitter.TextureIndex());
    else
        CParticleSystemTemplate::ReleaseTextureSlot(m_emitter.TextureIndex());
}

bool CParticleSystemObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if ((gDrawFilter & CParticleEmitter::kDisableParticlesBit) || !(flags & kParticleVisibilityFlag))
        return false;
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    // Camera-bound systems skip the frustum test for the same reason that UpdateProperties marks
    // them always visible. The filter and the caller's flag above still apply to them.
    if (particleTemplate &&
        (particleTemplate->Attached_to_camera || particleTemplate->Orientation_from_camera))
        return true;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

// --- Render data -----------------------------------------------------------------------------

void CParticleSystemObject::AcquireRenderData()
{
    // The old material is dropped before any early return below. Without a material Render uses
    // the emitter's own drawing, so a failed setup leaves the system visible by the slower way.
    ReleaseRenderData();
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    m_emitter.SetTemplate(particleTemplate);
    m_emitter.AllocateBuffer(particleTemplate && particleTemplate->HasHardwareSet());
    if (particleTemplate == nullptr || !particleTemplate->HasHardwareSet())
        return;
    CHardwareShader* shader = particleTemplate->GetHardwareShader();
    if (shader == nullptr || !shader->IsValid() || !shader->HasVertexProgram())
        return;
    const CParticleSystemTemplate& t = *particleTemplate;
    auto material = std::make_unique<CMaterial>(particleTemplate->GetHardwareRange(),
                                                particleTemplate->GetHardwareVertices(), nullptr);
    // The material follows the object through this pointer. For a camera-attached system it stays
    // null until Render has worked out the matrix for the frame.
    material->worldMatrix = t.Attached_to_camera ? nullptr : &locationMatrix;
    uint16_t flags = uint16_t(material->flags | MATERIAL_KEEP_ALPHA);
    auto setFlag = [&flags](uint16_t bit, bool on) { flags = uint16_t(on ? flags | bit : flags & ~bit); };
    setFlag(MATERIAL_TWO_SIDED, t.Two_sided != 0);
    setFlag(MATERIAL_ALPHA_WRITE, t.Alpha_write != 0);
    setFlag(MATERIAL_COLOR_WRITE, t.Color_write != 0);
    setFlag(MATERIAL_FOG, t.Fog != 0);
    material->flags = flags;
    material->depthFunc = t.Z_test ? CParticleEmitter::kDepthLessEqual : CParticleEmitter::kDepthAlways;
    material->forcedSortClass = uint8_t(std::max(t.Forced_sort_mode, 0));
    material->SetBlendMode(t.Blend_function, t.Alpha_test != 0);
    if (!t.Alpha_test)
        material->alphaTest = MATERIAL_ALPHA_TEST_OFF;
    const CVector3 centre(t.BBox_center[0], t.BBox_center[1], t.BBox_center[2]);
    material->SetPointBounds(centre);
    if (t.Dynamic_lighting)
        material->lights = &m_emitter.GetLightSet();
    material->SetShader(shader);
    if (gTextureManager)
        material->parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(m_emitter.GetTextureIndex());
    FillHardwareParameters(*material);
    m_hardwareMaterial = std::move(material);
}

// Lays the template out as shader constants once, when the material is made, so later changes to
// the template need a new AcquireRenderData. The template is dereferenced unchecked; the caller
// has already tested it.
void CParticleSystemObject::FillHardwareParameters(CMaterial& material) const
{
    const CParticleSystemTemplate& t = *GetParticleTemplate();
    const CParticleNode(&nodes)[CParticleSystemTemplate::kNodeCount] = t.GetNodes();
    float(&v)[ShaderParameterBlock::kVectors][4] = material.parameters.vectors;
    SetParameterVector(v[0], t.Life_time, 0.0f, 0.0f, 0.0f);
    SetParameterVector(v[1], t.Gravity[0], t.Gravity[1], t.Gravity[2], t.Gravity[3]);
    // Node times share one four-part vector and the colours take vectors 3 to 6, just below the
    // rotation and damping values in 7, so this layout has room for four nodes and no more.
    for (int32_t i = 0; i < CParticleSystemTemplate::kNodeCount; ++i)
    {
        // Just below each node's time, so the shader's step() picks the segment at its start.
        v[2][i] = nodes[i].time - 0.0001f;
        std::copy(nodes[i].color, nodes[i].color + 4, v[3 + i]);
        v[8][i] = nodes[i].time;
        v[9][i] = nodes[i].size * 2.0f;
    }
    SetParameterVector(v[7], t.Particle_rotation_speed, t.Start_velocity_dumping,
                       t.Start_velocity_dumping_scale, 1.0f);
    material.parameters.floats[0] = 0.0f;
}

void CParticleSystemObject::ReleaseRenderData()
{
    m_hardwareMaterial.reset();
    m_hardwareDrawState = 0;
}

// The local selection is not handed back: Render and the emitter pick up the result from
// gCurrentLightSet. The colour is added to the scene's dynamic ambient light.
void CParticleSystemObject::SelectLights(const CVector3& colour)
{
    CLightSelection selection;
    selection.SetAmbient(gSceneLighting.dynamicAmbient + colour);
    selection.SelectCharacterLightsForObject(*this);
}

// With no template a cube of 20 units around the origin is used, so the object still has an
// extent.
void CParticleSystemObject::GetMyBoundingBox(CBoundingBox& box)
{
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    box = particleTemplate ? particleTemplate->GetDefaultBoundingBox()
                           : CBoundingBox(CVector3(-10.0f, -10.0f, -10.0f), CVector3(10.0f, 10.0f, 10.0f));
}

// --- Rendering ---------------------------------------------------------------------------------

void CParticleSystemObject::OrientFromCamera()
{
    // Without a camera the defaults below are applied, so the object goes to the origin rather
    // than keeping its last place.
    const CCamera* camera = CParticleEmitter::ResolveCamera(m_emitter.GetCamera());
    CVector3 position(0.0f, 0.0f, 0.0f);
    Vector rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (camera)
    {
        camera->GetViewPoint(position);
        camera->GetCamRotation(rotation);
    }
    SetPosition(position);
    SetRotation(CVector3(rotation));
}

// Draws in one of two ways: a queued hardware material if AcquireRenderData made one, otherwise
// the emitter, which also simulates. The tests in front skip both, so while one of them holds no
// particle is spawned through this method.
void CParticleSystemObject::Render(int32_t passKind, int32_t flags)
{
    CBaseObject::Render(passKind, flags);
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    // Every other pass shows the bounding box in the editor colour and nothing more, even without
    // a template.
    if (passKind != kParticlePass && passKind != kParticleLitPass)
    {
        CBoundingBox box;
        GetMyBoundingBox(box);
        CMeshDataPool::DrawWireBox(box, GetEditorColor(), locationMatrix, 1.0f);
        return;
    }
    if (particleTemplate == nullptr || (gDrawFilter & CParticleEmitter::kDisableParticlesBit))
        return;
    const CParticleSystemTemplate& t = *particleTemplate;
    if (t.Render_only_when_FSE_enabled && !gFSEffectManager.IsActive())
        return;
    // Moves the object itself, so it has to come before the debug box and the drawing, which both
    // read locationMatrix.
    if (t.Orientation_from_camera)
        OrientFromCamera();
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Display_bounding_boxes)
    {
        CBoundingBox box;
        GetMyBoundingBox(box);
        CMeshDataPool::DrawWireBox(box, Vector(1.0f, 1.0f, 1.0f, 1.0f), locationMatrix, 1.0f);
    }
    const float fade = GetBlendValueAt(2, gFrameClock.CurrentFrameTime);
    // A fully faded system is left out altogether; the negated test also catches NaN.
    if (!(fade > 0.0f))
        return;
    // In the lit pass gCurrentLightSet is used as it stands; in the plain particle pass it is
    // selected here, with no extra ambient colour.
    if (t.Dynamic_lighting && passKind != kParticleLitPass)
        SelectLights(CVector3(0.0f, 0.0f, 0.0f));

    if (CMaterial* material = m_hardwareMaterial.get())
    {
        if (t.Attached_to_camera)
        {
            const CVector3 point = CParticleEmitter::CameraPoint(
                CParticleEmitter::ResolveCamera(m_emitter.GetCamera()), t.Camera_distance);
            m_hardwareMatrix = Matrix::IDENTITY;
            // Puts the matrix at the lower corner of the clip box, not its centre: a camera point
            // at 100 with a box of 40 gives 80. The emitter's quads wrap from the same corner.
            for (int32_t axis = 0; axis < 3; ++axis)
                m_hardwareMatrix.m[3][axis] = point[axis] - t.Camera_clip_box[axis] * 0.5f;
            material->worldMatrix = &m_hardwareMatrix;
            // FillHardwareParameters left zeros beside the lifetime; they now carry the box size.
            // The lifetime is repeated because the whole vector is overwritten.
            SetParameterVector(material->parameters.vectors[0], t.Life_time, t.Camera_clip_box[0],
                               t.Camera_clip_box[1], t.Camera_clip_box[2]);
        }
        material->alphaScale = fade;
        if (t.Dynamic_lighting)
            m_emitter.GetLightSet() = gCurrentLightSet;
        QueueMaterial(material);
        return;
    }
    // The only route from here to Spawn; the hardware branch has returned before it.
    m_emitter.Draw(locationMatrix, t.Fog != 0, fade);
}

// --- Game phases -------------------------------------------------------------------------------

bool CParticleSystemObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // Kind 0 raises "GameStart", whose handler may delete the object.
    CObjectPointer self;
    self.Attach(this);
    const bool result = CBaseObject::GameStart(time, kind, flag);
    // If the handler deleted the object, nothing below may touch a member. The return value is a
    // local variable, so it can still be given back.
    if (kind == 0 && self.GetTarget() != nullptr)
    {
        m_emitter.Start(time, GetParticleTemplate(), this);
        // The frame is set before spawning begins, so the emitter knows the object's place from
        // its first birth. OnStart plays last, so a script that stops the system again takes
        // effect.
        m_emitter.SetLocalFrame(*this);
        m_emitter.StartSpawning(time);
        gLua.Play(this, "OnStart");
    }
    return result;
}

void CParticleSystemObject::GameStop()
{
    CBaseObject::GameStop();
    // Ends new births; particles already in the ring are not removed here.
    m_emitter.StopSpawning();
    gLua.Play(this, "OnStop");
}

// --- Persistence -------------------------------------------------------------------------------

void CParticleSystemObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    // The emitter's data follows the base data, and this order is part of the saved form, so it
    // must stay the same for saving and loading.
    m_emitter.Serialize();
}

void CParticleSystemObject::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    // Runs after the base call so that the template is looked up once the base object has been
    // restored.
    ReloadTextureSlot();
}

// --- Script methods ----------------------------------------------------------------------------

void CParticleSystemObject::StartSpawning(float delay)
{
    // Template and frame are refreshed on each script call, so spawning starts with the object's
    // present template and place, whatever GameStart saw.
    m_emitter.SetTemplate(GetParticleTemplate());
    m_emitter.SetLocalFrame(*this);
    // A delay beyond the clock's range (or not a number) means never: no particle is owed,
    // where a wrapped sum would lie in the past and owe a full catch-up burst.
    m_emitter.StartSpawning(CGameTime::LaterBy(gFrameClock.CurrentFrameTime, delay));
    gLua.Play(this, "OnStart");
}

void CParticleSystemObject::StopSpawning()
{
    m_emitter.StopSpawning();
    gLua.Play(this, "OnStop");
}

void CParticleSystemObject::SetSpawnRateMultiplicator(float multiplier)
{
    multiplier = ClampMultiplier(multiplier);
    // An unchanged value must stop here. Setting it again would push the next birth a full
    // interval ahead, and a script doing so every frame would keep any particle from being born.
    if (!(std::fabs(multiplier - m_emitter.GetSpawnRateMultiplier()) > CParticleEmitter::kNoRate))
        return;
    m_emitter.SetSpawnRateMultiplier(multiplier);
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    const float rate = multiplier * (particleTemplate != nullptr ? particleTemplate->Spawning_rate : 0.0f);
    // Without a rate there is no interval (1 / 0 seconds would be no time at all): nothing
    // is due until the rate is raised again.
    CGameTime next = CGameTime::MAX_TIME;
    if (rate > CParticleEmitter::kNoRate)
        next.SetAdd(m_emitter.GetCurrentTime(), 1.0f / rate);
    m_emitter.SetNextSpawnTime(next);
}

void CParticleSystemObject::SetLifeTimeMultiplicator(float multiplier)
{
    // Takes effect on living particles too, since their age is divided by this value at each draw;
    // 0 ends all that are already born.
    m_emitter.SetLifeTimeMultiplier(ClampMultiplier(multiplier));
}

// The end points are in the object's own space and go in together with its matrix. Births may be
// spread over time along the line, and those still ahead of the clock wait in the ring until
// EvaluateLiving lets them through.
void CParticleSystemObject::SpawnAlongTheLocalLine(const CVector3& from, const CVector3& to, float spacing,
                                                   float direction)
{
    m_emitter.SetTemplate(GetParticleTemplate());
    m_emitter.SpawnAlongLine(locationMatrix, from, to, spacing, direction);
}
