// The elements of visualisations: one keyframed primitive each (cylinder, sphere,
// rectangle, flat ring, torus, particle emitter, sound, light, spot light). CEfx3DElement
// holds what every kind shares (kind, box, enabled flag, position, rotation, scale,
// additive colour and the face-camera switch), builds the element's matrix, copies an
// element, and offers every parameter by index with its display name and chunk tag.
// Drawing of the five primitives lives in Efx3DPrimitives.cpp; the particle, sound and
// light kinds in Efx3DWorldElements.cpp.
#pragma once

#include "core/BoundingBox.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/Efx3DParameter.h"
#include "scene/LightSource.h"

#include <cstdint>
#include <memory>

class CEffectElement;
class ChunkSaver;

// Element kinds (saved as "type").
constexpr int32_t EFX3D_CYLINDER = 0;
constexpr int32_t EFX3D_SPHERE = 1;
constexpr int32_t EFX3D_RECTANGLE = 2;
constexpr int32_t EFX3D_FLAT_TORUS = 3;
constexpr int32_t EFX3D_LISSAJOU = 4;
constexpr int32_t EFX3D_PARTICLE = 5;
constexpr int32_t EFX3D_SOUND = 7;
constexpr int32_t EFX3D_TORUS = 8;
constexpr int32_t EFX3D_LIGHT = 9;
constexpr int32_t EFX3D_PLASMA = 10;
constexpr int32_t EFX3D_FANTASY_STAR = 11;
constexpr int32_t EFX3D_SPOT_LIGHT = 12;

// The alpha reference of the kinds that alpha-test.
constexpr float kEfx3DAlphaReference = 0.01171875f;

// Name and chunk tag of one parameter of a kind, in index order.
struct CEfx3DParameterInfo
{
    const char* name;
    const char* tag;
};

class CEfx3DElement
{
public:
    CEfx3DElement();
    CEfx3DElement(const CEfx3DElement&) = delete;
    CEfx3DElement& operator=(const CEfx3DElement&) = delete;

    // Face camera off: Scale x RotZ x RotY x RotX x Translate(position) x parent. Face
    // camera on: Scale(sx, sy, 1) x RotZ x the billboard of Translate(position) x parent.
    virtual void ComputeWorldMatrix(Matrix& out, const Matrix& parent);
    // The enabled flag, then every parameter the other element offers, index by index.
    virtual void CopyElementFrom(const CEfx3DElement& other);
    // Draws the element (draw off: only its box is brought up to date); the base draws
    // nothing.
    virtual void DrawElement(const Matrix& parent, bool draw, float alpha);
    // Display name and parameter of an index; null past the last.
    virtual const char* GetParameterName(int32_t index) const;
    virtual CEfx3DParameter* GetParameter(int32_t index);
    // Every parameter as a chunk named by its tag, in the kind's order, and "effE".
    virtual void SerializeElement(ChunkSaver& file);
    virtual ~CEfx3DElement();
    // After an extents pass.
    virtual void ResetElement();
    // Per-frame work after the parameters were evaluated; quiet during the extents pass.
    virtual void UpdateElement(const Matrix& parent, bool quiet);
    virtual void PreloadElementResources();

    const CEfx3DParameter* GetParameter(int32_t index) const
    {
        return const_cast<CEfx3DElement*>(this)->GetParameter(index);
    }
    // Chunk tag of an index; null past the last.
    const char* GetParameterTag(int32_t index) const;
    int32_t GetParameterCount() const { return m_parameterCount; }
    // Evaluate on every parameter in index order.
    void EvaluateParameters(const CGameTime& playTime);
    // ResetParameter on every parameter, then ResetElement.
    void ResetParameters();
    // The parameter saved under a chunk tag; null when the kind has none.
    CEfx3DParameter* FindParameterByTag(const char* tag);

    // The playing effect element this copy belongs to; null in the library.
    CEffectElement* Owner = nullptr;
    int32_t Kind = -1;
    CBoundingBox Box;
    // When set, a drawn element also draws its box in white.
    uint8_t DrawBox = 0;
    // When set, a light element draws its marker shapes even with "Draw light" off.
    uint8_t Highlighted = 0;
    uint8_t Enabled = 1;
    CEfx3DVectorParameter Position;
    CEfx3DVectorParameter Rotation;
    CEfx3DVectorParameter Scale;
    CEfx3DColorParameter AdditiveColor;
    CEfx3DBoolParameter FaceCamera;
    CEfx3DFloatParameter FaceCameraOffset;
    // Time since the play started, set before each update.
    CGameTime PlayTime;
    // The global time of the last update.
    CGameTime UpdateTime;

protected:
    // The kind's parameter table: names and tags, the parameters in index order, and the
    // order of the chunks written ("effE" stands for the enabled flag). The arrays stay
    // owned by the kind.
    void SetParameterTable(const CEfx3DParameterInfo* infos, CEfx3DParameter* const* parameters,
                           int32_t count, const char* const* chunkOrder, int32_t chunkCount);
    // Makes every value parameter's current value its stored one (after the defaults).
    void ApplyStoredValues();
    // The table of a kind's arrays, which name every parameter once; then the stored values
    // made current.
    template <size_t Count, size_t Chunks>
    void InstallParameterTable(const CEfx3DParameterInfo (&infos)[Count],
                               CEfx3DParameter* const (&parameters)[Count],
                               const char* const (&chunkOrder)[Chunks])
    {
        SetParameterTable(infos, parameters, static_cast<int32_t>(Count), chunkOrder,
                          static_cast<int32_t>(Chunks));
        ApplyStoredValues();
    }

private:
    const CEfx3DParameterInfo* m_infos = nullptr;
    CEfx3DParameter* const* m_parameters = nullptr;
    int32_t m_parameterCount = 0;
    const char* const* m_chunkOrder = nullptr;
    int32_t m_chunkCount = 0;
};

// The element of a kind with its defaults; null for kinds without a class (4, 6, 10, 11,
// above 12 and negative).
std::unique_ptr<CEfx3DElement> CreateEfx3DElement(int32_t kind);
// The display name of a kind; null for 6, negative kinds and kinds above 12.
const char* GetEfx3DKindName(int32_t kind);
// The renderer's blend row of a "BlendFunc" value: 0 -> 0, 1 -> 1, 2 -> 4, 3 -> 2, others
// unchanged.
int32_t MapEfx3DBlendRow(int32_t blendFunc);

// --- The drawn primitives (Efx3DPrimitives.cpp) -----------------------------------------------

class CEfx3DCylinder : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 19;
    CEfx3DCylinder();
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;

    CEfx3DIntParameter Latitude;
    CEfx3DIntParameter Longitude;
    CEfx3DFloatParameter Radius;
    CEfx3DFloatParameter Height;
    CEfx3DBoolParameter CullFace;
    CEfx3DFloatParameter UTexRepeat;
    CEfx3DFloatParameter VTexRepeat;
    CEfx3DColorParameter BottomColor;
    CEfx3DColorParameter TopColor;
    CEfx3DTextureParameter Texture;
    CEfx3DEnumParameter BlendFunc;
    CEfx3DFloatParameter TopRadius;
    CEfx3DFloatParameter AlphaIntensity;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DSphere : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 18;
    CEfx3DSphere();
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;

    CEfx3DEnumParameter BlendFunc;
    CEfx3DColorParameter Color;
    CEfx3DIntParameter Latitude;
    CEfx3DIntParameter Longitude;
    CEfx3DFloatParameter SphereRadius;
    CEfx3DBoolParameter CullFace;
    CEfx3DTextureParameter Texture;
    CEfx3DFloatParameter UTexRepeat;
    CEfx3DFloatParameter VTexRepeat;
    CEfx3DFloatParameter YTopCut;
    CEfx3DFloatParameter AlphaIntensity;
    CEfx3DBoolParameter Hemisphere;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DRectangle : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 19;
    CEfx3DRectangle();
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;

    CEfx3DBoolParameter FaceToCamera;
    CEfx3DEnumParameter BlendFunc;
    CEfx3DColorParameter Color;
    CEfx3DTextureParameter Texture;
    CEfx3DFloatParameter UTexRepeat;
    CEfx3DFloatParameter VTexRepeat;
    CEfx3DBoolParameter AlphaTest;
    CEfx3DBoolParameter AlphaWrite;
    CEfx3DFloatParameter AlphaIntensity;
    CEfx3DFloatParameter SizeScale;
    CEfx3DBoolParameter ZBufferWrite;
    CEfx3DBoolParameter TwoSided;
    CEfx3DFloatParameter Offset;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DFlatTorus : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 16;
    CEfx3DFlatTorus();
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;

    CEfx3DFloatParameter InnerRadius;
    CEfx3DFloatParameter OuterRadius;
    CEfx3DIntParameter Segments;
    CEfx3DEnumParameter BlendFunc;
    CEfx3DColorParameter Color;
    CEfx3DTextureParameter Texture;
    CEfx3DFloatParameter UTexRepeat;
    CEfx3DFloatParameter VTexRepeat;
    CEfx3DBoolParameter AlphaTest;
    CEfx3DFloatParameter AlphaIntensity;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DTorus : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 17;
    // Vertices of the store one ring is built in.
    static constexpr int32_t kRingStore = 400;
    CEfx3DTorus();
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;

    CEfx3DFloatParameter InnerRadius;
    CEfx3DFloatParameter OuterRadius;
    CEfx3DIntParameter Longitude;
    CEfx3DIntParameter Latitude;
    CEfx3DTextureParameter Texture;
    CEfx3DFloatParameter UTexRepeat;
    CEfx3DFloatParameter VTexRepeat;
    CEfx3DColorParameter Color;
    CEfx3DEnumParameter BlendFunc;
    CEfx3DBoolParameter AlphaTest;
    CEfx3DFloatParameter AlphaIntensity;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

// --- The kinds that work through the world (Efx3DWorldElements.cpp) ----------------------------

class CEfx3DParticle : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 8;
    CEfx3DParticle();
    // Draws the emitter (lit by the scene's lights when the template asks) and takes the
    // template's default box.
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;
    void SerializeElement(ChunkSaver& file) override;
    void ResetElement() override;
    // Starts the emitter at the play time when "Generate" turns on, clears its particles
    // when it turns off.
    void UpdateElement(const Matrix& parent, bool quiet) override;

    CEfx3DParticleParameter Name;
    CEfx3DBoolParameter Generate;
    // The Generate state last applied to the emitter.
    uint8_t LastGenerate = 0;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DSound : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 11;
    CEfx3DSound();
    // Plays the wave when "Play sound" fired, except when quiet or while the draw filter
    // holds the no-sound bit.
    void UpdateElement(const Matrix& parent, bool quiet) override;
    void PreloadElementResources() override;

    CEfx3DSoundParameter Name;
    CEfx3DTriggerParameter PlaySound;
    CEfx3DFloatParameter SoundRange;
    CEfx3DFloatParameter SoundSmallRange;
    CEfx3DFloatParameter Volume;
    CEfx3DFloatParameter FrequencyRandomizer;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DLight : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 15;
    CEfx3DLight();
    // Draws the marker shapes (axis cross, far and near spheres) when asked.
    void DrawElement(const Matrix& parent, bool draw, float alpha) override;
    // Places the light source: range, flags, colour scaled by the attached object's fade.
    void UpdateElement(const Matrix& parent, bool quiet) override;

    CEfx3DColorParameter Color;
    CEfx3DBoolParameter TurnedOn;
    CEfx3DBoolParameter DynamicLight;
    CEfx3DBoolParameter AffectsCharacters;
    CEfx3DBoolParameter CastsDynamicShadow;
    CEfx3DFloatParameter StartFalloff;
    CEfx3DFloatParameter EndFalloff;
    CEfx3DBoolParameter DrawLight;
    CEfx3DBoolParameter SpecularModel;
    CEfx3DColorParameter SpecularColor;
    // Removed from the light grid with the element.
    CLightSource Light;

private:
    CEfx3DParameter* m_table[kParameterCount];
};

class CEfx3DSpotLight : public CEfx3DElement
{
public:
    static constexpr int32_t kParameterCount = 12;
    CEfx3DSpotLight();
    // Places the light source with its cone.
    void UpdateElement(const Matrix& parent, bool quiet) override;

    CEfx3DColorParameter Color;
    CEfx3DBoolParameter TurnedOn;
    CEfx3DFloatParameter StartFalloff;
    CEfx3DFloatParameter EndFalloff;
    CEfx3DBoolParameter DrawLight;
    CEfx3DFloatParameter SpreadAngle;
    CEfx3DFloatParameter SpotExponent;
    // Removed from the light grid with the element; flag bit 0 set from the start.
    CLightSource Light;

private:
    CEfx3DParameter* m_table[kParameterCount];
};
