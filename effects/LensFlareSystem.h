// CLensFlareSystem: up to eight screen-space flare elements strung along the line from a
// light's screen position through the screen centre, with their textures. Lens-flare
// objects and the lens-flare system template embed one; the elements are drawn from the
// occlusion culler's callback, scaled by the share of the light that is visible.
#pragma once

#include "core/Vector.h"
#include "files/Item.h"

#include <cstdint>

class ChunkSaver;
struct COcclusionFrame;

class CLensFlareSystem : public CItem
{
public:
    static constexpr int32_t kElementCount = 8;
    // The blend row the element colour keeps its strength in (the alpha fades instead).
    static constexpr int32_t kBlendAddWithAlpha = 2;
    static constexpr int32_t kBlendRowCount = 10;
    // Longest stored texture name, with its terminating zero.
    static constexpr int32_t kMaxNameBytes = 262;

    // The variables of one element ("Texture_file_n" .. "Alpha_test_ref_val_n").
    struct Element
    {
        char* Texture_file = nullptr;
        int32_t Blend_mode = kBlendAddWithAlpha;
        Vector Color{1.0f, 1.0f, 1.0f, 1.0f};
        // 1 at the light, 0 at the screen centre, -1 mirrored through the centre.
        float Position = 0.0f;
        // In virtual pixels of a 1024 wide screen.
        float Size = 100.0f;
        // Height over width.
        float Aspect = 1.0f;
        // Alpha testing is on above 1e-6.
        float Alpha_test_ref_val = 1.0f / 255.0f;
    };

    CLensFlareSystem();
    // Frees the names and gives the textures back.
    ~CLensFlareSystem() override;

    const char* GetClassName() const override { return "CLensFlareSystem"; }
    const CPropertyList* GetPropertyList() const override;
    // The descriptor refresh, then the textures are taken again.
    void UpdateProperties() override;

    // Gives the textures back, then, only while the object manager's occlusion culler
    // has queries, takes the texture of every element with a name: without queries no
    // element can ever be shown.
    void LoadResources();
    void ReleaseResources();
    void FreeTextureNames();

    // The eight names as the chunks "lft1" .. "lft8" (the name and its zero, empty for
    // none) through the main chunk file.
    void Serialize();
    // The same through a given chunk file; after reading, the textures are taken again.
    void SerializeWith(ChunkSaver& file);

    // The elements of a light seen at screen position (x, y) (pixels, y up, the viewport
    // origin included) at visible share `visible`.
    void DrawFlares(const COcclusionFrame& screen, float x, float y, float visible);
    // The share the elements are drawn at: `visible`, fading out between the full and the
    // zero intensity radius as the light moves from the screen centre (measured on a
    // virtual 1024 x 768 screen, the nearer axis deciding).
    float ComputeIntensity(const COcclusionFrame& screen, float x, float y, float visible) const;
    // One element centred at screen position (x, y), drawn at intensity i.
    static void DrawElement(const COcclusionFrame& screen, float x, float y, int32_t texture, const Element& element,
                            float intensity);

    // 0 for an element without a texture.
    int32_t GetTextureIndex(int32_t element) const { return m_textures[element]; }

    // Variables, in list order.
    int32_t Scale_main_billboard_intensity = 0;
    float Zero_intensity_radius = 0.0f;
    float Full_intensity_radius = 0.0f;
    float Intensity_radius_aspect = 1.0f;
    float Software_lightquad_screen_size = 1.0f;
    float Hardware_lightquad_screen_size = 1.0f;
    Element elements[kElementCount];

private:
    void SerializeNames(ChunkSaver& file);

    int32_t m_textures[kElementCount] = {};
};
