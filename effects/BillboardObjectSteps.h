// What billboard objects and billboard-system objects do alike with the one billboard they
// place: whether a pass shows billboards at all, the start of their animation at game
// start, the per-frame animation while visible, and their drawing.
#pragma once

#include <cstdint>

class CBaseObject;
class CBillboardSystem;
class CGameTime;

namespace billboardobjectsteps
{
// The draw-filter bit of the debug command DISABLE_BILLBOARDS.
constexpr uint32_t kDrawFilterNoBillboards = 16;
// The bit of a pass's flags that says the pass draws billboards.
constexpr int32_t kPassDrawsBillboards = 0x4000;
// The preparation phase of GameStart, in which billboards start animating.
constexpr int32_t kPreparationPhase = -3;
// Index of the fade factor: the product over the object's active blend channels.
constexpr int32_t kFadeFactor = 2;
// Size of the axis cross that marks a selected billboard.
constexpr float kSelectionCrossSize = 1.0f;

// False while the draw filter hides billboards or when the pass draws none.
bool PassShowsBillboards(int32_t passFlags);
// Whether the billboard runs per-frame work: an animation mode, a texture drift, or a
// synchronisation slot it follows.
bool IsAnimated(const CBillboardSystem& system, int32_t syncSlot);
// Start phase -3 of the game: the animate flag follows IsAnimated, the system takes the
// owner's sync slot and its clocks restart at the start time.
void StartAnimation(CBaseObject& owner, CBillboardSystem& system, int32_t syncSlot, const CGameTime& start);
// One animation step; the animate flag is cleared once the animation has come to rest.
void Animate(CBaseObject& owner, CBillboardSystem& system, const CGameTime& now);
// Editor helpers (outside the game pass) and, outside pass 0, the billboard itself at the
// owner's fade factor. `drawAtAnyAlpha` draws every fade above 0, else only those that are
// visible (1/255 and more).
void Render(CBaseObject& owner, CBillboardSystem& system, int32_t passKind, int32_t flags,
            bool drawAtAnyAlpha);
} // namespace billboardobjectsteps
