// CLensFlareQueryClient: the lens-flare objects' drawing and the culler's callback.
#include "effects/LensFlareQueryClient.h"

#include "effects/BillboardObjectBase.h"
#include "effects/BillboardObjectSteps.h"
#include "effects/LensFlareSystem.h"
#include "scene/ObjectManager.h"

// Splits the drawing of a lens flare in two. Render draws the main billboard and registers the
// owner with the occlusion culler; DrawVisible is the callback that then gets the visible share
// and draws the elements. Both test Scale_main_billboard_intensity, so that in the game pass the
// billboard comes from one of them and not from both.
float CLensFlareQueryClient::GetSoftwareSampleSize()
{
    return m_flares.Software_lightquad_screen_size;
}

float CLensFlareQueryClient::GetHardwareSampleSize()
{
    return m_flares.Hardware_lightquad_screen_size;
}

void CLensFlareQueryClient::DrawVisible(const COcclusionFrame& screen, float x, float y, float visible)
{
    CBillboardSystem& billboard = m_owner.billboardSystem;
    if (m_flares.Scale_main_billboard_intensity != 0)
    {
        // The qualified call bypasses the virtual override, which in CLensFlareObject leads back
        // to this client's Render.
        m_owner.CBaseObject::Render(RENDER_PASS_GAME, 0);
        const float alpha = m_owner.GetBlendValue(billboardobjectsteps::kFadeFactor) * visible;
        if (alpha >= CBillboardSystem::kInvisible)
            billboard.Draw(m_owner.renderMatrix, alpha);
    }
    m_flares.DrawFlares(screen, x, y, visible * billboard.GetDistanceFade());
}

void CLensFlareQueryClient::Render(int32_t passKind, int32_t flags)
{
    const bool flarePass =
        passKind == kEditorFlarePassA || passKind == kEditorFlarePassB || passKind == RENDER_PASS_GAME;
    if (!flarePass)
    {
        m_owner.CBillboardObjectBase::Render(passKind, flags);
        return;
    }
    // Here the billboard waits for DrawVisible, because its alpha needs the visible share; the
    // distance fade test below is skipped with it.
    const bool mainFromCallback = passKind == RENDER_PASS_GAME && m_flares.Scale_main_billboard_intensity != 0;
    if (!mainFromCallback)
    {
        m_owner.CBillboardObjectBase::Render(passKind, flags);
        if (m_owner.billboardSystem.GetDistanceFade() < CBillboardSystem::kInvisible)
            return;
    }
    if (flags != 0 || gObjectManager == nullptr || gObjectManager->occlusionCuller == nullptr ||
        !COcclusionCuller::QueriesAvailable())
        return;
    gObjectManager->occlusionCuller->GetRecord(&m_owner, this);
}
