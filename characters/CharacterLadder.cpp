// The ladder entry test and the scripted choice of the ladders bounding a climb. A ladder is
// an object whose template sets Is_Ladder; its markers 9 to 12 mark the rungs' ends and
// their z axes the side a character climbs from.
#include "characters/BaseCharacterObject.h"

#include "mesh/MeshObject.h"
#include "movement/MovementKinds.h"
#include "script/LuaSystem.h"

#include <cmath>

namespace
{

// Where an absent marker counts to lie: far above anything a character can reach.
const CVector3 kAbsentMarker(0.0f, 10000.0f, 0.0f);
constexpr int32_t kMarkerCount = 4;

struct LadderMarker
{
    CVector3 point = kAbsentMarker;
    // The marker's facing; zero for an absent marker, which then faces no side.
    CVector3 axis{0.0f, 0.0f, 0.0f};
    bool present = false;
};

// Markers 9 to 12 of the ladder in world space.
void CollectMarkers(CBaseObject* ladderObject, LadderMarker (&markers)[kMarkerCount])
{
    auto* ladder = dynamic_cast<CMeshObject*>(ladderObject);
    if (ladder == nullptr)
        return;
    for (int32_t i = 0; i < kMarkerCount; ++i)
    {
        const int32_t index = CMeshObject::kFirstFrameMount + i;
        if (ladder->mountPoints[index] == nullptr)
            continue;
        const Matrix world = ladder->GetMarkerMatrix(index, false);
        markers[i].point = CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
        markers[i].axis = CVector3(world.m[2][0], world.m[2][1], world.m[2][2]);
        markers[i].present = true;
    }
}

// The relative yaw of the ladder's climbing side and the character, in [0, 360); NaN stays
// NaN and fails every window.
float RelativeLadderYaw(const CVector3& ladder, const CVector3& character, float defaultRotation)
{
    float dY = ladder.y + (defaultRotation - 180.0f) - character.y;
    const float dZ = ladder.z - character.z;
    // A roll of 180 describes the same orientation with pitch and roll turned over.
    if (std::floor(dZ + 0.5f) == 180.0f)
        dY = 180.0f - dY;
    dY = std::fmod(dY, 360.0f);
    if (dY < 0.0f)
        dY += 360.0f;
    if (dY >= 360.0f)
        dY -= 360.0f;
    return dY;
}

// The relative yaw is accepted within half the angle around 180 and around 0 (360); the
// bounds themselves are refused.
bool InYawWindow(float dY, float maxAngle)
{
    const float half = maxAngle * 0.5f;
    return (180.0f - half < dY && dY < 180.0f + half) || (360.0f - half < dY && dY < 360.0f + half) ||
           (-half < dY && dY < half);
}

} // namespace

bool CBaseCharacterObject::LadderEntryTest(float maxAngle, float maxLength)
{
    if (!Contact.IsLadder())
        return false;
    CBaseObject* ladder = Contact.Object.GetTarget();
    if (Get2ndObjectPosition(ladder, maxAngle, nullptr) != 0)
        return false;

    LadderMarker markers[kMarkerCount];
    CollectMarkers(ladder, markers);

    float defaultRotation = 0.0f;
    gLua.GetObjectNumber(ladder, "LadderDefaultRotation", defaultRotation);
    const CVector3 ladderRotation(ladder->Rotation.x, ladder->Rotation.y, ladder->Rotation.z);
    const CVector3 ownRotation(Rotation.x, Rotation.y, Rotation.z);
    if (!InYawWindow(RelativeLadderYaw(ladderRotation, ownRotation, defaultRotation), maxAngle))
        return false;

    const CVector3 position = GetWorldPosition();
    const float limit = kUnitsPerTile * CollisionWidthTiles * 0.5f + maxLength;
    float distance[kMarkerCount];
    bool inReach = false;
    for (int32_t i = 0; i < kMarkerCount; ++i)
    {
        distance[i] = position.distance(markers[i].point);
        inReach = inReach || distance[i] <= limit;
    }
    if (!inReach)
        return false;

    // With both outer markers the ladder can be climbed from either side.
    if (markers[0].present && markers[2].present)
        return true;
    // Otherwise marker 9 against marker 10, else marker 11 against marker 12: the side the
    // character stands on decides which way it must face.
    const int32_t reference = markers[0].present ? 0 : 2;
    const float sign = distance[reference] <= distance[reference + 1] ? 1.0f : -1.0f;
    return markers[reference].axis.dot(GetGlobalDirVector()) * sign < 0.0f;
}

void CBaseCharacterObject::SetTopAndBottomLadder(CMeshObject* top, CMeshObject* bottom, bool flag)
{
    if (!TestMovementCtrl(MM_CLIMB))
        return;
    if (auto* ladder = dynamic_cast<CLadderController*>(CurrentMovementController))
        ladder->SetTopAndBottomLadder(top, bottom, flag);
}
