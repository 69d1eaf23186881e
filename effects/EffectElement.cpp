// CEffectElement, the base of every element of an effect list: its life (made, registered,
// running after its delay, finished at its end time), the parameters every kind shares, where
// it stands (position sources, bone mounts, the turn towards the camera, posvec and
// reflection) and its sound emitter. Objects are placed by their world (render) matrix, and
// "A * B" applies B first, as Matrix multiplies.
#include "effects/EffectElement.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/CombatEffect.h"
#include "mesh/MeshObject.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/SceneSoundStub.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>

namespace effectelement
{
CMeshObject* AsMeshObject(CBaseObject* object)
{
    return dynamic_cast<CMeshObject*>(object);
}

// No rotation, at the point.
Matrix PlacedAt(const CVector3& point)
{
    Matrix matrix = Matrix::IDENTITY;
    matrix.Set(3, point);
    return matrix;
}

// The object of the "T" bone-mount keywords: what the effect hit, else its target.
CBaseObject* HitTarget(const CCombatEffect& effect)
{
    return effect.Hit.HitObject != nullptr ? effect.Hit.HitObject : effect.GetTargetObject();
}

// The point of the shot's segment nearest to the camera; its start without a camera or
// when the segment is too short to have a direction.
CVector3 MissPoint(const CCombatEffect& effect)
{
    const CVector3& start = effect.StartPoint;
    if (gCurrentCamera == nullptr || start.distance(effect.TargetPoint) < 0.00001f)
        return start;
    return gCurrentCamera->GetPosition().GetNearestPointOnSegment(start, effect.TargetPoint);
}

// A matrix of the hit record carried by the hit object's world matrix (the record's matrix
// applied first), or alone without a hit object.
Matrix OnHitObject(const CCombatEffect& effect, const Matrix& matrix)
{
    const CBaseObject* object = effect.Hit.HitObject;
    return object != nullptr ? object->renderMatrix * matrix : matrix;
}

// The keywords that choose a position source.
struct SourceKeyword
{
    const char* name;
    int32_t source;
};
constexpr SourceKeyword kSourceKeywords[] = {
    {"useLHandMount", EFFECT_POS_LHAND},
    {"useRHandMount", EFFECT_POS_RHAND},
    {"useWeapMountB", EFFECT_POS_WEAPMOUNTB},
    {"useBarrel", EFFECT_POS_BARREL},
    {"useCzubekMount", EFFECT_POS_CZUBEK},
    {"useHeadMount", EFFECT_POS_HEAD},
    {"useEyeL", EFFECT_POS_EYE_L},
    {"useEyeR", EFFECT_POS_EYE_R},
    {"useMouth", EFFECT_POS_MOUTH},
    {"useBBCenter", EFFECT_POS_BB_CENTER},
    {"useBBYMin", EFFECT_POS_BB_YMIN},
    {"useObjPos", EFFECT_POS_OBJ},
    {"useObjOnlyPos", EFFECT_POS_OBJ_ONLY_POS},
    {"useMissPos", EFFECT_POS_MISS},
    {"useHit", EFFECT_POS_HIT},
    {"useHitM", EFFECT_POS_HIT_M},
    {"useHitN", EFFECT_POS_HIT_N},
    {"useHitT", EFFECT_POS_HIT_T},
    {"useHitU", EFFECT_POS_HIT_U},
    {"useTargetP", EFFECT_POS_TARGET},
};

// The keywords that mount the element on a bone of the source or of the hit target.
struct BoneKeyword
{
    const char* name;
    bool onHitTarget;
    int32_t flags;
};
constexpr BoneKeyword kBoneKeywords[] = {
    {"useBoneMount", false, 0},
    {"useBoneMountT", true, 0},
    {"useRelBoneMount", false, 4},
    {"useRelBoneMountT", true, 4},
};

void ToUpperAscii(std::string& text)
{
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}
} // namespace effectelement

CEffectElement::CEffectElement()
    : StartTime(kEffectEndless), EndTime(kEffectEndless), LastUpdateTime(gGlobalTimer.GetGameTime()),
      EndEventId(gNoneNameId)
{
}

CEffectElement::~CEffectElement()
{
    if (SoundStub != nullptr)
    {
        // The sound engine frees the emitter once the requests already posted for it ran.
        ObjectSoundEngine().RemoveStub(SoundStub);
        SoundStub = nullptr;
    }
    ReleaseBoneMount();
}

bool CEffectElement::ParseExtraParameter(CEffectParams& params)
{
    (void)params;
    return false;
}

CGameTime EffectTimeAfter(const CGameTime& from, double seconds)
{
    return std::isnan(seconds) ? from : CGameTime::LaterBy(from, seconds);
}

void CEffectElement::Update(CCombatEffect* effect, const CGameTime& time)
{
    (void)effect;
    if (State == kRegistered)
    {
        if (time.TimeDifference(StartTime) < Delay)
            return;
        State = kRunning;
        LastUpdateTime = time;
        FrameTime = 0.0f;
        StartTime = EffectTimeAfter(StartTime, Delay);
        EndTime = EffectTimeAfter(EndTime, Delay);
    }
    if (State != kRunning)
        return;
    if (SoundStub != nullptr)
        SoundStub->SetPosition(CVector3(GetMatrix()[3]));
    if (time < EndTime)
    {
        FrameTime = static_cast<float>(time.TimeDifference(LastUpdateTime));
        LastUpdateTime = time;
    }
    else
    {
        State = kFinished;
    }
}

void CEffectElement::Draw(float fade)
{
    (void)fade;
}

void CEffectElement::Destroy(CCombatEffect* effect)
{
    if (effect == nullptr)
        effect = Owner;
    if (effect != nullptr)
    {
        std::vector<CEffectElement*>& elements = effect->Elements;
        elements.erase(std::remove(elements.begin(), elements.end(), this), elements.end());
        for (CEffectElement* other : elements)
        {
            if (other->LinkedElement == this)
                other->LinkedElement = nullptr;
        }
    }
    delete this;
}

void CEffectElement::Start(int32_t eventCode, double startSeconds, double durationSeconds)
{
    EventCode = eventCode;
    StartTime = CGameTime(startSeconds);
    EndTime = durationSeconds == kEffectEndless ? CGameTime(kEffectEndless)
                                                : CGameTime(startSeconds + durationSeconds);
    AbortWithAttack = eventCode > 3;
}

void CEffectElement::Register(CCombatEffect* effect)
{
    if (effect == nullptr)
        return;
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
    if (StopOnAttack != 0.0f)
        EndTime = time;
}

void CEffectElement::OnEffectEvent(int32_t event, const CGameTime& time)
{
    (void)event;
    (void)time;
}

// The emitter is made for the effect's source; once that object goes, the emitter must not
// name it any more (the sound side compares and logs its owner).
void CEffectElement::DropAssociation(CBaseObject* object)
{
    if (SoundStub != nullptr && object != nullptr && SoundStub->Owner.load() == object)
        SoundStub->ClearOwner();
}

void CEffectElement::ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject)
{
    (void)newObject;
    DropAssociation(oldObject);
}

void CEffectElement::SetEndTimeSeconds(double seconds)
{
    EndTime = CGameTime(seconds);
}

// An element without an end event is not ended by events: a blank event name is entered in
// the name pool as "NONE" and would otherwise end every such element.
void CEffectElement::OnEndEvent(const CGameTime& time, int32_t eventId)
{
    if (eventId == EndEventId && EndEventId != gNoneNameId)
        EndTime = time;
}

const CBoundingBox& CEffectElement::GetBoundingBox()
{
    if (!FixedBox)
    {
        WorldBox.Reset();
        WorldBox.Expand(GetLocalBoundingBox(), GetMatrix());
    }
    return WorldBox;
}

CBoundingBox CEffectElement::GetLocalBoundingBox()
{
    return CBoundingBox(CVector3(-50.0f, -50.0f, -50.0f), CVector3(50.0f, 50.0f, 50.0f));
}

void CEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    Owner = effect;
    while (params.NextWord())
    {
        if (!ParseCommonParameter(params))
            ParseExtraParameter(params);
    }
    Register(effect);
}

// Every kind offers every word here first, so the words are told apart by their first
// letter before any is compared whole.
bool CEffectElement::ParseCommonParameter(CEffectParams& params)
{
    using namespace effectelement;
    bool on = false;
    switch (params.Word()[0] | 0x20)
    {
    case 'p':
        return ReadEffectVector3(params, "posvec", PosVec);
    case 'a':
        return ReadEffectBool(params, "abortWithAttack", AbortWithAttack);
    case 'd':
        return ReadEffectFloat(params, "delay", Delay);
    case 'r':
        if (ReadEffectBool(params, "reflect", on))
        {
            Reflect = Reflect || on;
            return true;
        }
        return ReadEffectBool(params, "rotateTowardsCamera", RotateTowardsCamera);
    case 'e':
        if (!params.Is("endEvent"))
            return false;
        ParseEndEvent(params);
        return true;
    case 's':
        if (!ReadEffectBool(params, "stayStill", on))
            return false;
        if (on)
            StayStill();
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    for (const SourceKeyword& keyword : kSourceKeywords)
    {
        if (ReadEffectBool(params, keyword.name, on))
        {
            if (on)
                PositionSource = keyword.source;
            return true;
        }
    }
    for (const BoneKeyword& keyword : kBoneKeywords)
    {
        if (!params.Is(keyword.name))
            continue;
        CBaseObject* object = nullptr;
        if (Owner != nullptr)
            object = keyword.onHitTarget ? HitTarget(*Owner) : Owner->GetSource();
        // Only a mesh object has bones; the word is then left to the kind.
        if (AsMeshObject(object) == nullptr)
            return false;
        std::string bone;
        params.NextQuoted(bone);
        TakeBoneMount(object, bone.c_str(), keyword.flags);
        return true;
    }
    return false;
}

// The name in capitals becomes the end event; its pool text is an argument of the log line,
// never its format. An empty name changes nothing.
void CEffectElement::ParseEndEvent(CEffectParams& params)
{
    std::string name;
    params.NextQuoted(name);
    effectelement::ToUpperAscii(name);
    const int32_t id = gNamePool.AddName(name.c_str());
    if (id == gNoneNameId)
        return;
    EndEventId = id;
    ConsolePrint("EndEvent code: %s", gNamePool.GetName(id));
}

// Freezes where the element stands now; a missing effect or source is reported, and the
// matrix frozen all the same.
void CEffectElement::StayStill()
{
    if (Owner == nullptr)
        ConsolePrint(COLOR_GREEN, "Problem in 'StayStill'. No parent.");
    else if (Owner->GetSource() == nullptr)
        ConsolePrint(COLOR_GREEN, "Problem in 'StayStill'. No sourceC.");
    FrozenMatrix = GetMatrix();
    PositionSource = EFFECT_POS_STAY_STILL;
}

void CEffectElement::TakeBoneMount(CBaseObject* object, const char* bone, int32_t flags)
{
    ReleaseBoneMount();
    CMeshObject* mesh = effectelement::AsMeshObject(object);
    if (mesh == nullptr)
        return;
    const int32_t key = mesh->AddHierarchyMountPoint(bone, flags);
    if (key < 0)
        return;
    BoneMountKey = key;
    m_boneMountObject.Attach(object);
}

void CEffectElement::ReleaseBoneMount()
{
    if (BoneMountKey >= 0)
    {
        if (CMeshObject* mesh = effectelement::AsMeshObject(m_boneMountObject.GetTarget()))
            mesh->ReleaseHierarchyMountPoint(BoneMountKey);
    }
    BoneMountKey = -1;
    m_boneMountObject.Detach();
}

Matrix CEffectElement::GetSourceMatrix() const
{
    using namespace effectelement;
    if (Owner == nullptr)
        return Matrix::IDENTITY;
    const CCombatEffect& effect = *Owner;
    CBaseObject* source = effect.GetSource();
    const bool hit = effect.Hit.Hit;
    switch (PositionSource)
    {
    case EFFECT_POS_LHAND:
    case EFFECT_POS_RHAND:
    case EFFECT_POS_WEAPMOUNTB:
    case EFFECT_POS_BARREL:
    case EFFECT_POS_CZUBEK:
    case EFFECT_POS_HEAD:
    case EFFECT_POS_EYE_L:
    case EFFECT_POS_EYE_R:
    case EFFECT_POS_MOUTH:
        if (CMeshObject* mesh = AsMeshObject(source))
        {
            Matrix mount = Matrix::IDENTITY;
            mesh->GetMountPosition(mount, PositionSource, true);
            return mount;
        }
        break;
    case EFFECT_POS_BB_CENTER:
    case EFFECT_POS_BB_YMIN:
        if (source != nullptr)
        {
            CBoundingBox box;
            source->GetMyBoundingBox(box);
            CVector3 point = CVector3::ZERO;
            if (box.IsValid())
            {
                point = box.GetCenter();
                if (PositionSource == EFFECT_POS_BB_YMIN)
                    point.y = box.min.y;
            }
            return PlacedAt(source->renderMatrix.Mult(point));
        }
        break;
    case EFFECT_POS_OBJ:
        if (source != nullptr)
            return source->renderMatrix;
        break;
    case EFFECT_POS_OBJ_ONLY_POS:
        if (source != nullptr)
            return PlacedAt(CVector3(source->renderMatrix[3]));
        break;
    case EFFECT_POS_MISS:
        return PlacedAt(MissPoint(effect));
    case EFFECT_POS_STAY_STILL:
        return FrozenMatrix;
    case EFFECT_POS_TARGET:
        return PlacedAt(effect.TargetPoint);
    case EFFECT_POS_HIT:
        if (hit)
            return PlacedAt(effect.Hit.HitPoint);
        break;
    case EFFECT_POS_HIT_M:
        if (hit)
            return OnHitObject(effect, effect.Hit.HitMatrix);
        break;
    case EFFECT_POS_HIT_N:
        if (hit)
            return OnHitObject(effect, effect.Hit.HitNormalMatrix);
        break;
    case EFFECT_POS_HIT_T:
        if (hit)
            return effect.Hit.HitNormalMatrix;
        break;
    case EFFECT_POS_HIT_U:
        if (hit)
            return effect.Hit.HitMatrix;
        break;
    default:
        break;
    }
    // The default source, and every source whose object or hit is missing.
    if (CMeshObject* mesh = AsMeshObject(source))
    {
        Matrix origin = Matrix::IDENTITY;
        mesh->GunitoBarrello(origin);
        return origin;
    }
    if (source != nullptr)
        return source->renderMatrix;
    if (effect.LocationMatrix != nullptr)
        return *effect.LocationMatrix;
    return PlacedAt(effect.TargetPoint);
}

Matrix CEffectElement::GetMatrix()
{
    Matrix matrix;
    if (BoneMountKey >= 0)
    {
        // A mount whose object is gone keeps the element where it last stood.
        CMeshObject* mesh = effectelement::AsMeshObject(m_boneMountObject.GetTarget());
        if (mesh == nullptr)
            return WorldMatrix;
        matrix = mesh->renderMatrix * mesh->LoadHierarchyMountPureTransform(BoneMountKey);
    }
    else
    {
        matrix = GetSourceMatrix();
    }
    if (RotateTowardsCamera && gCurrentCamera != nullptr)
    {
        const CVector3 position(matrix[3]);
        const CVector3 camera = gCurrentCamera->GetPosition();
        if ((position - camera).length() > 1e-6f)
        {
            matrix = LoadLookAtMatrix(camera, position);
            matrix.Set(3, position);
        }
    }
    if (PosVec.x != 0.0f || PosVec.y != 0.0f || PosVec.z != 0.0f)
        matrix = matrix * LoadTranslation(PosVec.x, PosVec.y, PosVec.z);
    if (Reflect)
        matrix[2] = -matrix[2];
    WorldMatrix = matrix;
    return matrix;
}

CSoundStub* CEffectElement::CreateSoundStub()
{
    if (SoundStub == nullptr)
    {
        CBaseObject* source = Owner != nullptr ? Owner->GetSource() : nullptr;
        SoundStub = MakeSceneSoundStub(source);
        ObjectSoundEngine().AddStub(SoundStub);
    }
    return SoundStub;
}
