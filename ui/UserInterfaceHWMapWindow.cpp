// The map window's enemy indicators: each character's map point from its bounding-box
// centre, the distance and edge fades that decide whether it is drawn, and the indicator
// turned to the character's head direction.
#include "ui/UserInterfaceHWMapWindow.h"

#include "characters/BaseCharacterObject.h"
#include "core/BoundingBox.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "mesh/MeshObject.h"
#include "movement/VehicleObject.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "ui/UserInterfacePicture.h"

#include <algorithm>
#include <cmath>

namespace
{
// The head marker of a character (SFXM_HEAD).
constexpr int32_t kHeadMarker = 5;

// Multiplies the point as a row vector: rows 0 to 2 turn and scale it, row 3 moves it. With
// unturned axes and row 3 at (10, 0, 5), the point (1, 2, 3) becomes (11, 2, 8).
CVector3 MapWorldPoint(const Matrix& m, const CVector3& p)
{
    return CVector3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// On false the output is left unwritten, so the caller must not use it.
bool MapCentre(const CVector3* given, CVector3& centre)
{
    if (given != nullptr)
    {
        centre = *given;
        return true;
    }
    CGameControl* control = gGame.GetControl();
    CBaseObject* source =
        control != nullptr ? static_cast<CBaseObject*>(control->GetPlayerVehicle()) : nullptr;
    if (source == nullptr && gObjectManager != nullptr)
        source = gObjectManager->PlayerCharacters_first;
    if (source == nullptr)
        return false;
    // Row 3 of the render matrix is the translation, so the map is centred on the object's origin
    // and not on the middle of its bounding box.
    centre =
        CVector3(source->renderMatrix.m[3][0], source->renderMatrix.m[3][1], source->renderMatrix.m[3][2]);
    return true;
}
} // namespace

CLEUserInterfaceHWMapWindow::CLEUserInterfaceHWMapWindow()
{
    SetTag("CLEUserInterfaceHWMapWindow");
}

CLEUserInterfaceHWMapWindow::~CLEUserInterfaceHWMapWindow() = default;

void CLEUserInterfaceHWMapWindow::RenderEnemyIndicators(const CVector2& origin, float cosine, float sine,
                                                        float scale, CLEUserInterfacePicture* indicator,
                                                        const CVector2& mapSize, float angleOffset,
                                                        float fadeWidth, float edgeMargin,
                                                        const CVector3* centre, float nearDistance,
                                                        float farDistance)
{
    CVector3 from;
    if (indicator == nullptr || gObjectManager == nullptr || !MapCentre(centre, from))
        return;
    // Half the width serves as the margin on both axes.
    const float half = indicator->SizeX() * 0.5f;
    // The scale found on entry is set again before each draw, so a callback that changes it does
    // not affect the next indicator.
    const float savedScale = indicator->GetScale();
    CBaseObject* firstPlayer = gObjectManager->PlayerCharacters_first;

    // Drawing runs script callbacks that may delete characters or the indicator itself.
    CObjectSnapshot characters;
    for (CSceneCharacter* character = gObjectManager->Characters_first; character;
         character = character->Characters_next)
        characters.Add(character);
    CObjectHandle player;
    // The handle is compared instead of the raw pointer, which could be stale once a callback has
    // deleted the player.
    player.Attach(firstPlayer);

    for (int32_t i = 0; i < characters.GetCount(); ++i)
    {
        CBaseObject* object = characters.Get(size_t(i));
        if (object == nullptr || object == player.GetTarget() || object->IsHidden())
            continue;
        CBoundingBox box;
        object->GetMyBoundingBox(box);
        const CVector3 local((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                             (box.min.z + box.max.z) * 0.5f);
        // The box centre is in the object's own frame, so the render matrix has to bring it into
        // the world before offsets are taken.
        const CVector3 world = MapWorldPoint(object->renderMatrix, local);
        const float dx = world.x - from.x;
        const float dz = world.z - from.z;
        // Height is ignored; x and z offsets are rotated and scaled into map units. With scale 2,
        // cosine 0, sine 1, offsets dx 3 and dz 4 and origin (50, 50), X is 58 and Y is 44.
        const float X = scale * (cosine * dx + sine * dz) + origin.x;
        const float Y = scale * (cosine * dz - sine * dx) + origin.y;
        // Written as a negated test so that a NaN coordinate is skipped too. With a map 100 wide
        // and an indicator 16 wide, X must lie between -8 and 108.
        if (!(-half < X && X < mapSize.x + half && -half < Y && Y < mapSize.y + half))
            continue;

        // The factor only decides whether the indicator is drawn.
        float factor = 1.0f;
        if (farDistance > nearDistance)
        {
            // With near 50 and far 100, a distance of 75 gives 0.5; from 100 on the factor is 0
            // and the character is skipped.
            factor = std::clamp((farDistance - std::sqrt(dx * dx + dz * dz)) / (farDistance - nearDistance),
                                0.0f, 1.0f);
            if (factor == 0.0f)
                continue;
        }
        if (fadeWidth + edgeMargin > 0.0f)
        {
            // The distance to the nearest map edge, negative outside the map. With a margin of 0
            // or more, this block therefore drops points that the half-indicator allowance above
            // let through.
            const float L = std::min({X, Y, mapSize.x - X, mapSize.y - Y});
            if (L < edgeMargin)
                continue;
            // With margin 2 and fade 3, a distance of 3.5 gives 0.5. A zero fadeWidth never
            // reaches the division, because smaller distances were skipped just before.
            if (L < edgeMargin + fadeWidth)
                factor *= (L - edgeMargin) / fadeWidth;
        }
        if (!(object->GetBlendValueAt(2, gFrameClock.CurrentFrameTime) * factor > 0.0f))
            continue;

        // An object that is not a mesh object keeps its render matrix as the direction.
        Matrix head = object->renderMatrix;
        if (auto* mesh = dynamic_cast<CMeshObject*>(object))
        {
            mesh->Animate(true);
            head = mesh->GetMarkerMatrix(kHeadMarker, true);
        }
        indicator->SetPosition(X, Y);
        // The heading comes from the x and z of the matrix's third row. A row of (0, 0, 1) gives
        // angleOffset + 180, a row of (1, 0, 0) gives angleOffset + 90.
        indicator->SetRotation(angleOffset + 180.0f -
                               std::atan2(head.m[2][0], head.m[2][2]) * kRadiansToDegrees);
        indicator->SetScale(savedScale);
        RenderFreeChild(indicator);
    }
    indicator->SetScale(savedScale);
}
