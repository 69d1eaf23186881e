// CLensFlareQueryClient: what a lens-flare object offers the occlusion culler (the light
// quad sizes and the callback with the visible share), and the drawing both lens-flare
// object classes share: the main billboard, then the registration with the culler, whose
// callback draws the elements in the same frame.
#pragma once

#include "scene/OcclusionCuller.h"

#include <cstdint>

class CBillboardObjectBase;
class CLensFlareSystem;

class CLensFlareQueryClient : public COcclusionClient
{
public:
    // The editor passes that draw the main billboard and then query like the game pass.
    static constexpr int32_t kEditorFlarePassA = 3;
    static constexpr int32_t kEditorFlarePassB = 7;

    CLensFlareQueryClient(CBillboardObjectBase& owner, CLensFlareSystem& flares) : m_owner(owner), m_flares(flares)
    {
    }
    CLensFlareQueryClient(const CLensFlareQueryClient&) = delete;
    CLensFlareQueryClient& operator=(const CLensFlareQueryClient&) = delete;

    // "Software_lightquad_screen_size" and "Hardware_lightquad_screen_size".
    float GetSoftwareSampleSize() override;
    float GetHardwareSampleSize() override;
    // With "Scale_main_billboard_intensity" the main billboard at the visible share, then
    // the elements at the share times the billboard's distance fade.
    void DrawVisible(const COcclusionFrame& screen, float x, float y, float visible) override;

    // The owner's render in every pass. In the flare passes the main billboard is drawn
    // (in the game pass only without "Scale_main_billboard_intensity"); a billboard not
    // faded out by distance is then handed to the culler, for plain draws (flags 0) while
    // queries exist.
    void Render(int32_t passKind, int32_t flags);

private:
    CBillboardObjectBase& m_owner;
    CLensFlareSystem& m_flares;
};
