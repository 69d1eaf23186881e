// CBaseCharacterObject: the life cycle (construction, naming, game start in passes, game
// stop, total disable, destruction), the state reset, the two character lists, the
// per-frame update, the physics step hooks, player control, the camera's questions and the
// contact record.
#include "characters/BaseCharacterObject.h"

#include "characters/CharacterMimicry.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "cutscene/Cutscene.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemObject.h"
#include "mesh/SceneCharacters.h"
#include "mesh/animation/AnimationMixer.h"
#include "movement/MovementController.h"
#include "render/RendererHost.h"
#include "scene/BaseTemplate.h"
#include "scene/FrameClock.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scene/PlayerCameraHost.h"
#include "scene/TargetterHost.h"
#include "scenesound/ObjectSoundStub.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"
#include "world/Pathfinder.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

CVector3 CBaseCharacterObject::GetCameraTargetPoint()
{
    CVector3 point(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]);
    if (physicsDoll != nullptr && physicsDoll->IsActive())
    {
        CBoundingBox box;
        GetMyBoundingBox(box);
        // Points are row vectors: rotated by the matrix, then moved by its fourth row.
        Vector centre(box.GetCenter(), 1.0f);
        centre.PreMul3(renderMatrix);
        point = CVector3(centre.x + renderMatrix.m[3][0], centre.y + renderMatrix.m[3][1],
                         centre.z + renderMatrix.m[3][2]);
    }
    point.y += 20.0f;
    return point;
}

void CBaseCharacterObject::GetObjectsInRadius(float, CDynArray<void*>& out)
{
    CDynArray<CBaseObject*> hierarchy;
    CollectHierarchy(hierarchy, true);
    for (CBaseObject* object : hierarchy)
        out.Append(object);
}

void CBaseCharacterObject::OnTargettedByPlayer()
{
    gLua.Play(this, "OnTargettedByPlayer");
}

void CBaseCharacterObject::OnNoLongerTargettedByPlayer()
{
    gLua.Play(this, "OnNoLongerTargettedByPlayer");
}

// ---- Life cycle ------------------------------------------------------------------------

namespace basecharacter
{
// The per-frame "GameUpdate" handler, timed on the script statistics panel (when the
// renderer keeps one).
void RunGameUpdateHandler(CBaseCharacterObject* character)
{
    static const int32_t panel = FindStatisticsPanel("LUA");
    CPerfCounter* timer = rendererhost::StatisticsCounter(panel);
    if (timer != nullptr)
        timer->Begin();
    gLua.Play(character, "GameUpdate");
    if (timer != nullptr)
        timer->End();
}

// After GameStop a player character keeps its PlayerCharacters flag without being on the
// list. Its links are cleared then, so leaving the list again changes nothing, and joining
// it first drops the stale flag.
void JoinPlayerCharacters(CBaseCharacterObject& character)
{
    if (gObjectManager == nullptr)
        return;
    const bool linked =
        character.PlayerCharacters_prev != nullptr || gObjectManager->PlayerCharacters_first == &character;
    if (character.IsOnPlayerCharactersList && !linked)
        character.IsOnPlayerCharactersList = 0;
    AddToPlayerCharactersList(*gObjectManager, &character);
}

void LeavePlayerCharacters(CBaseCharacterObject& character, bool keepFlag)
{
    const uint8_t wasOn = character.IsOnPlayerCharactersList;
    if (gObjectManager != nullptr)
        RemoveFromPlayerCharactersList(*gObjectManager, &character);
    character.PlayerCharacters_prev = nullptr;
    character.PlayerCharacters_next = nullptr;
    character.IsOnPlayerCharactersList = keepFlag ? wasOn : 0;
}

// The children a location update carries along, in the order they are updated: every
// child, or from the last back to the first item (the items at the front follow their hand
// mounts instead).
void UpdateChildLocations(CBaseObject* parent, bool stopAtItems)
{
    std::vector<CBaseObject*> order;
    if (stopAtItems)
    {
        for (CBaseObject* child = parent->objlast; child && !(child->GetType() & TYPE_ITEM);
             child = child->prev)
            order.push_back(child);
    }
    else
    {
        for (CBaseObject* child = parent->objfirst; child; child = child->next)
            order.push_back(child);
    }
    if (order.empty())
        return;
    // A child's "LocationUpdateCallback" may delete the child, a sibling or the parent.
    std::vector<CObjectPointer> held(order.size() + 1);
    held[0].Attach(parent);
    for (size_t i = 0; i < order.size(); ++i)
        held[i + 1].Attach(order[i]);
    for (size_t i = 1; i < held.size() && held[0].GetTarget() != nullptr; ++i)
    {
        CBaseObject* child = held[i].GetTarget();
        if (child != nullptr && child->belongsTo == parent)
            child->UpdateLocation(1, 1);
    }
}
} // namespace basecharacter

CBaseCharacterObject::CBaseCharacterObject()
{
    typeBits |= TYPE_BASE_CHARACTER;
    ResetState();
}

CBaseCharacterObject::~CBaseCharacterObject()
{
    if (ScenePathfinder() != nullptr)
        ScenePathfinder()->CancelPathRequest(this);
    CurrentMovementController = nullptr;
    MovementControllers.clear();
    CurrentWeaponAction = nullptr;
    WeaponActions.clear();
    basecharacter::LeavePlayerCharacters(*this, false);
    if (gObjectManager != nullptr)
        RemoveFromCharactersList(*gObjectManager, this);
    // Off the cutscene player's list of characters it disabled.
    CCutscene::RemoveFromDisableList(this);
    ResetState();
    DisableFlying();
    ActionSphereList.clear();
    AIWallPaths.clear();
    PathPoints.clear();
    NPCActionObject.Detach();
    ShieldObject.Detach();
    RightHandItem.Detach();
    LeftHandItem.Detach();
    CurrentWeapon.Detach();
    Contact.Reset();
}

CBaseCharacterTemplate* CBaseCharacterObject::GetCharacterTemplate() const
{
    // Every animation start asks this: a template of exactly the class, the usual case, is
    // told by one type comparison instead of a walk of the class graph.
    CBaseTemplate* characterTemplate = GetTemplate();
    if (characterTemplate != nullptr && typeid(*characterTemplate) == typeid(CBaseCharacterTemplate))
        return static_cast<CBaseCharacterTemplate*>(characterTemplate);
    return dynamic_cast<CBaseCharacterTemplate*>(characterTemplate);
}

const CPropertyList* CBaseCharacterObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseCharacterObject);
}

void CBaseCharacterObject::ResetState()
{
    CMeshObject::ResetState();
    ClearPath();

    const CGameTime now = gFrameClock.CurrentFrameTime;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // The random number spreads the characters' perception scans over the interval.
    NextVisibilityCheckTime = characterTemplate != nullptr
                                  ? now + static_cast<float>(Mesh_random_number) / 32767.0f *
                                              characterTemplate->Visibility_check_interval
                                  : now;
    MoveStartTime = now;
    NextAttackLOSTime = now;
    NPCActionEnd = CGameTime::MAX_TIME;
    NPCActionEventTime = CGameTime::MAX_TIME;
    AnimationBlockerEnd = CGameTime::ZERO;
    AttackEndTime = CGameTime::ZERO;
    ShootingEndTime = CGameTime::ZERO;
    LastNoiseTime = CGameTime::ZERO;
    LastVelocityTime = CGameTime::ZERO;
    AvoidanceTime = CGameTime::ZERO;
    NPCAvoidedTime = CGameTime::ZERO;

    const CVector3 zero(0.0f, 0.0f, 0.0f);
    UseAlternateAimPoint = 0;
    NoIdleAnim = 0;
    NoHitAnim = 0;
    PeekSide = 0;
    NextPeekSide = 0;
    StoredMovementSpeed = 0.0f;
    NPCAction = 0;
    LastVelocity = zero;
    AvoidanceDirection = zero;
    MovementDir = zero;
    SeekTarget = zero;
    DesiredMovement = zero;
    FallStart = zero;
    BodyTargetVelocity = zero;
    GroundNormal = zero;
    MotionFlags &= static_cast<uint8_t>(~(kOnGround | kStopped | kFalling));
    ShadowBlendMult = 1.0f;
    LastNoiseRange = 0.0f;
    LOSEndDisplacement = zero;
    LOSStartDisplacement = zero;
    VisibilityRangeMultiplier = 1.0f;

    GetPositionCopy(ProgressMark);
    // The AI's bits and close combat go; bits 6 and 7 stay; the character avoids the player.
    CharacterFlags = static_cast<uint8_t>((CharacterFlags & 0xC0) | kAvoidingPlayerCollision);

    NPCActionObject.Detach();
    BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);

    Contact.Reset();
    WallInTime = CGameTime::ZERO;

    Mimicry.reset();
    FreeBlendedAnimationTable();
    DollContactAllowed = 1;

    RememberCutsceneStart();

    for (CFootPlacement& foot : FeetPlacement)
        foot.Planted = false;
    BeingMatrix = Matrix::IDENTITY;
}

void CBaseCharacterObject::MakeDefaultName(CBaseTemplate* objectTemplate)
{
    CMeshObject::MakeDefaultName(objectTemplate);
    if (gObjectManager != nullptr)
        AddToCharactersList(*gObjectManager, this);
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate != nullptr && characterTemplate->Player_character != 0)
        AutoDisableCharacterDoll = 0;
}

void CBaseCharacterObject::ChangeParent(CBaseObject*, bool, bool) {}

void CBaseCharacterObject::UpdateLocation(int32_t rebuild, int32_t)
{
    Scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    CObjectPointer self;
    self.Attach(this);
    CMeshObject::UpdateLocation(rebuild, 0);
    if (self.GetTarget() == nullptr)
        return;
    basecharacter::UpdateChildLocations(this, gamerun::IsGameRunning());
}

void CBaseCharacterObject::Teleport(const CVector3& position, const CVector3& rotation)
{
    CObjectPointer self;
    self.Attach(this);
    CMeshObject::Teleport(position, rotation);
    if (self.GetTarget() != nullptr)
        AfterTeleport();
}

void CBaseCharacterObject::Teleport3(const CVector3& position, const CVector3& rotation, bool flag)
{
    CObjectPointer self;
    self.Attach(this);
    CMeshObject::Teleport3(position, rotation, flag);
    if (self.GetTarget() != nullptr)
        AfterTeleport();
}

void CBaseCharacterObject::AfterTeleport()
{
    MotionFlags &= static_cast<uint8_t>(~kStopped);
    if (gObjectManager != nullptr && gObjectManager->PlayerCharacters_first == this &&
        playercamera::IsFreeCamera())
        playercamera::ResetCameraToPlayer();
}

bool CBaseCharacterObject::ChangeTemplate(const char* templateName)
{
    if (!CMeshObject::ChangeTemplate(templateName))
        return false;
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        ChannelAnimSlot[channel] = -1;
        ChannelAnimKind[channel] = -1;
        ChannelWords[channel] = 0;
    }
    return true;
}

void CBaseCharacterObject::GetRotationCopy(CVector3& rotation) const
{
    const float yaw = std::atan2(locationMatrix.m[2][0], locationMatrix.m[2][2]) * kRadiansToDegrees;
    rotation = CVector3(0.0f, yaw, 0.0f);
}

void CBaseCharacterObject::PrecacheRenderData(const CGameTime& time)
{
    CMeshObject::PrecacheRenderData(time);
    if (TestClass("CutsceneOnly"))
        CutsceneFlags |= kCutsceneOnly;
    else
        CutsceneFlags &= static_cast<uint8_t>(~kCutsceneOnly);
}

void CBaseCharacterObject::CreatePhysics(bool argument)
{
    if (physicsDoll != nullptr)
        return;
    physicsDoll = CPhysicsDoll::Create(this);
    physicsDoll->CreateBody(kCharacterBodyKind, argument ? 1 : 0, 1);
    RefreshGridPlacement();
}

CMeshObject* CBaseCharacterObject::GetLightmapSubject()
{
    if (auto* shield = dynamic_cast<CMeshObject*>(ShieldObject.GetTarget()))
        return shield;
    return this;
}

bool CBaseCharacterObject::GameStart(const CGameTime& time, int32_t pass, bool kept)
{
    // Pass 0 raises "GameStart", whose handler may delete the character.
    CObjectPointer self;
    self.Attach(this);
    const bool result = CMeshObject::GameStart(time, pass, kept);
    if (self.GetTarget() == nullptr)
        return result;
    if (pass == 0)
    {
        ResetState();
        CollectWallPaths();
        if (kept)
        {
            if (gObjectManager != nullptr)
                AddToCharactersList(*gObjectManager, this);
            if (IsOnPlayerCharactersList)
            {
                basecharacter::LeavePlayerCharacters(*this, false);
                basecharacter::JoinPlayerCharacters(*this);
            }
        }
        else
        {
            // A character stopped before (a game played again in the editor) is back in play;
            // a disabled one stays off until it is enabled.
            if (gObjectManager != nullptr && !IsTotallyDisabled())
                AddToCharactersList(*gObjectManager, this);
            const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
            if (characterTemplate != nullptr && characterTemplate->Player_character != 0 &&
                !TestClass("NoPC"))
                basecharacter::JoinPlayerCharacters(*this);
        }
        NPCActionObject.Detach();
        Contact.Reset();
        if (IsOnPlayerCharactersList)
        {
            CreateMovementControllers();
            CreateWeaponActions();
        }
        if (!kept)
            Dead = 0;
    }
    else if (pass == 1)
    {
        PlayDefaultAnimation();
    }
    return result;
}

void CBaseCharacterObject::PlayDefaultAnimation()
{
    StartAnimationByName(nullptr, 4, 0, nullptr, 1.0f, 0.0f, -1.0f, -1.0f);
}

void CBaseCharacterObject::GameStop()
{
    ClearPath();
    CurrentMovementController = nullptr;
    MovementControllers.clear();
    CurrentWeaponAction = nullptr;
    WeaponActions.clear();
    CMeshObject::GameStop();
    LeaveCharacters();
    basecharacter::LeavePlayerCharacters(*this, true);
}

bool CBaseCharacterObject::TotalDisable(bool disable, bool downTree)
{
    if (disable && IsOnPlayerCharactersList)
    {
        PlayDefaultAnimation();
        return false;
    }
    // "OnTotalDisable" and "OnTotalEnable" may delete the character.
    CObjectPointer self;
    self.Attach(this);
    if (!CMeshObject::TotalDisable(disable, downTree) || self.GetTarget() == nullptr)
        return false;
    if (!disable)
    {
        if (gObjectManager != nullptr)
            AddToCharactersList(*gObjectManager, this);
        if (CAnimationMixer* mixer = GetAnimationMixer())
            mixer->Reset();
        RefreshGridPlacement();
        return true;
    }
    LeaveCharacters();
    CharacterFlags &= static_cast<uint8_t>(~0x01);
    // Putting the weapon away runs its hierarchy's "OnDisable", which may delete the
    // character: it is then disabled for good.
    SetCurrentWeapon(nullptr, false);
    if (self.GetTarget() == nullptr)
        return true;
    // Both hands are read before either item moves: going to the backpack empties a hand.
    CObjectPointer hands[2];
    hands[0].Attach(LeftHandItem.GetTarget());
    hands[1].Attach(RightHandItem.GetTarget());
    for (CObjectPointer& hand : hands)
    {
        if (self.GetTarget() == nullptr)
            break;
        if (auto* item = dynamic_cast<CItemObject*>(hand.GetTarget()))
            item->GoToBackpack();
    }
    return true;
}

void CBaseCharacterObject::LeaveCharacters()
{
    if (gObjectManager != nullptr)
        RemoveFromCharactersList(*gObjectManager, this);
    // Deleted objects are taken out of the lists of listed characters only.
    ActionSphereList.clear();
}

void CBaseCharacterObject::SetPlayerCharacter(bool player)
{
    if (player)
    {
        basecharacter::JoinPlayerCharacters(*this);
        ModifyClass("+#PC;-NPC");
    }
    else
    {
        basecharacter::LeavePlayerCharacters(*this, false);
        ModifyClass("-#PC;+NPC");
    }
}

void CBaseCharacterObject::GameUpdate(bool cutsceneActive, const CObjectLink& self)
{
    if (Dead != 0 || (CutsceneFlags & kCutsceneOnly) != 0 || IsOnUpdateList == 0)
        return;
    if (cutsceneActive)
    {
        // The cutscene moves the character; its body keeps the yaw the cutscene began with.
        if (physicsDoll != nullptr)
            physicsDoll->SetRotation(CVector3(0.0f, CutsceneStartRotation.y, 0.0f), false);
        return;
    }
    if (IsOnPlayerCharactersList)
    {
        playertargetter::UpdatePlayerTargetter();
        if (self.GetTarget() == nullptr)
            return;
        UpdatePlayerAim();
    }
    basecharacter::RunGameUpdateHandler(this);
    // A handler that killed the NPC leaves it no step.
    if (self.GetTarget() != nullptr && !IsOnPlayerCharactersList && Dead == 0)
        UpdateNPC();
}

void CBaseCharacterObject::OnObjectDeleted(CBaseObject* object)
{
    // The references clear themselves; the action-sphere list holds plain pointers.
    std::erase(ActionSphereList, object);
}

// ---- The contact record ---------------------------------------------------------------

namespace basecharacter
{
// The template flag of a contacted object that has a physics body; false without one.
bool ContactedTemplateFlag(const CBaseObject* object, int32_t CMeshTemplate::*flag)
{
    if (object == nullptr || object->physicsDoll == nullptr)
        return false;
    const CMeshTemplate* meshTemplate = MeshTemplateOf(object);
    return meshTemplate != nullptr && meshTemplate->*flag != 0;
}
} // namespace basecharacter

bool CLadderAndWallContact::HasContact() const
{
    const CBaseObject* object = Object.GetTarget();
    return Surface != nullptr || (object != nullptr && object->physicsDoll != nullptr);
}

bool CLadderAndWallContact::IsWall() const
{
    if (Surface != nullptr && (Surface->flags & BODY_WALL) != 0)
        return true;
    return basecharacter::ContactedTemplateFlag(Object.GetTarget(), &CMeshTemplate::Is_Wall);
}

bool CLadderAndWallContact::IsFence() const
{
    return Surface == nullptr &&
           basecharacter::ContactedTemplateFlag(Object.GetTarget(), &CMeshTemplate::Is_Fence);
}

bool CLadderAndWallContact::IsLadder() const
{
    return Surface == nullptr &&
           basecharacter::ContactedTemplateFlag(Object.GetTarget(), &CMeshTemplate::Is_Ladder);
}

void CLadderAndWallContact::Reset()
{
    Object.Detach();
    Time = CGameTime::ZERO;
    Usable = false;
    Surface = nullptr;
}
