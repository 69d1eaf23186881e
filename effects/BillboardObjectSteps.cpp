// The steps billboard objects and billboard-system objects share.
#include "effects/BillboardObjectSteps.h"

#include "effects/BillboardSystem.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/DrawFilter.h"

namespace billboardobjectsteps
{
namespace
{
// The editor helpers are drawn in every pass but the game's own.
constexpr int32_t kGamePass = RENDER_PASS_GAME;
// Pass 0 draws the editor helpers alone.
constexpr int32_t kHelpersOnlyPass = 0;
} // namespace

bool PassShowsBillboards(int32_t passFlags)
{
    return (gDrawFilter & kDrawFilterNoBillboards) == 0 && (passFlags & kPassDrawsBillboards) != 0;
}

bool IsAnimated(const CBillboardSystem& system, int32_t syncSlot)
{
    return system.Flare_animation_mode != 0 || system.Texture_U_drift != 0.0f ||
           system.Texture_V_drift != 0.0f || syncSlot >= 0;
}

void StartAnimation(CBaseObject& owner, CBillboardSystem& system, int32_t syncSlot, const CGameTime& start)
{
    owner.SetAnimatingFlag(IsAnimated(system, syncSlot));
    system.syncSlot = syncSlot;
    system.RestartAnimation(start);
}

void Animate(CBaseObject& owner, CBillboardSystem& system, const CGameTime& now)
{
    // UpdateAnimation reports rest in mode 0, for a cycle of no length, and after the single run
    // of modes 4 and 5. Setting the flag again takes StartAnimation or a script's change of mode.
    if (system.UpdateAnimation(now))
        owner.SetAnimatingFlag(false);
}

void Render(CBaseObject& owner, CBillboardSystem& system, int32_t passKind, int32_t flags,
            bool drawAtAnyAlpha)
{
    // The qualified name calls the base version directly. A plain owner.Render would dispatch to
    // the derived override, which calls this function again without end.
    owner.CBaseObject::Render(passKind, flags);
    if (passKind != kGamePass)
    {
        const Vector colour = owner.GetEditorColor();
        if (owner.IsSelected())
        {
            owner.DrawAxes();
            CMeshDataPool::DrawAxisCross(kSelectionCrossSize, colour, owner.renderMatrix);
        }
        // The outline appears for unselected billboards too; only the axes and the cross need a
        // selection.
        system.DrawOutline(colour, owner.renderMatrix);
    }
    if (passKind == kHelpersOnlyPass)
        return;
    const float alpha = owner.GetBlendValue(kFadeFactor);
    // A fade of 0.002 lies below 1/255 (about 0.0039), so it is drawn only with drawAtAnyAlpha. A
    // fade of 0 is skipped either way.
    const bool visible = drawAtAnyAlpha ? alpha > 0.0f : alpha >= CBillboardSystem::kInvisible;
    if (visible)
        system.Draw(owner.renderMatrix, alpha);
}
} // namespace billboardobjectsteps
