// The texture-drawing element kinds. CLEUserInterfacePicture shows a texture, a crop of it
// or one cell of an animation strip, and can stack up to four texture layers on the
// device's texture stages; CLEUserInterfaceProgressBar shows a bar layer over a background
// up to the fraction its value takes between a minimum and a maximum;
// CLEUserInterfaceRoundProgress shows that fraction as a pie opening clockwise from
// 3 o'clock.
#pragma once

#include "ui/UserInterfaceElement.h"

#include <cstdint>

class CBaseObject;

// Texture-coordinate modes of a layer.
constexpr int32_t UI_TEXCOORD_STANDARD = 0;
// The layer's texture is stretched over a rectangle fixed on the screen.
constexpr int32_t UI_TEXCOORD_SCREENMASK = 1;

class CLEUserInterfacePicture : public CLEUserInterfaceElement
{
public:
    static constexpr int32_t kLayers = 4;

    // At (x, y), showing the named texture of that kind in layer 0 (none without a name).
    explicit CLEUserInterfacePicture(const char* name = nullptr, float x = 0.0f, float y = 0.0f,
                                     int32_t kind = 7);
    // Resets every layer and releases its texture.
    ~CLEUserInterfacePicture() override;

    // Puts a texture index (-1 none) into a layer; layer 0 also gives the natural size.
    // False for a layer outside 0..3 (nothing changes).
    virtual bool SetLayerTexture(int32_t index, int32_t layer);
    // size = baseSize x scale x |crop extent|.
    virtual void UpdateSize();
    virtual int32_t CurrentFrame() const { return m_currentFrame; }
    virtual int32_t FrameCount() const { return m_frameCount; }
    // Layer 0 shows the item's inventory icon; an object that is no item empties it.
    virtual void SetItemIcon(CBaseObject* object, bool background);
    // Registers the named texture (a null name empties the layer) and puts it into the
    // layer; true when the layer's index is then above 0. A layer outside 0..3 changes
    // nothing (false, `layerValid` false).
    virtual bool SetTexture(const char* name, int32_t layer = 0, int32_t kind = 7, bool reload = false,
                            bool* layerValid = nullptr);
    // False for a layer outside 0..3 (nothing changes). alphaMode below 0 takes colourMode.
    virtual bool SetTexCoordMode(int32_t layer, int32_t mode = 0, float x0 = 0.0f, float y0 = 0.0f,
                                 float x1 = 1.0f, float y1 = 1.0f, int32_t colourMode = 2,
                                 int32_t alphaMode = -1, CLEUserInterfaceElement* source = nullptr);
    virtual void Crop(float x0, float y0, float x1, float y1);
    virtual void Crop(const Vector& crop);
    // Frame width or height of 0 (or below) is ignored.
    virtual void DefineAnimation(int32_t frameWidth, int32_t frameHeight, int32_t frameCount);
    // n modulo the frame count, into 0..count - 1; 0 without frames.
    virtual void SetAnimationFrame(int32_t n);
    virtual void OverridePictureSize(float w, float h);
    virtual void DrawLayer(int32_t layer);
    virtual void DrawLayers();

    void Draw() override;
    void ForgetLinks(CLEUserInterfaceElement* element) override;
    void SetScale(float scale) override;
    void UnacquireTextures(bool recursive) override;
    void AcquireTextures(bool recursive) override;

    int32_t GetLayerTexture(int32_t layer) const;
    const UIClipRect& GetCrop() const { return m_crop; }
    const UIClipRect& GetTextureRect() const { return m_textureRect; }
    bool IsAnimated() const { return m_animated; }
    int32_t FramesPerRow() const { return m_framesPerRow; }
    const CVector2& GetBaseSize() const { return m_baseSize; }
    bool TexturesReleased() const { return m_texturesReleased; }

protected:
    // Recomputes textureRect from the crop and the animation cell.
    void UpdateTextureRect();
    // Releases one layer's texture, keeping its index.
    static void ReleaseTexture(int32_t index);
    void LayerVertexCoords(int32_t layer, float uv[4][2]) const;

    int32_t m_layerTextures[kLayers] = {-1, -1, -1, -1};
    int32_t m_layerCoordModes[kLayers] = {};
    int32_t m_layerColourModes[kLayers] = {};
    int32_t m_layerAlphaModes[kLayers] = {};
    CLEUserInterfaceElement* m_layerSources[kLayers] = {};
    UIClipRect m_layerRects[kLayers] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    UIClipRect m_crop = {0.0f, 0.0f, 1.0f, 1.0f};
    bool m_animated = false;
    int32_t m_currentFrame = 0;
    int32_t m_frameCount = 0;
    int32_t m_framesPerRow = 0;
    CVector2 m_baseSize = CVector2(0.0f, 0.0f);
    float m_frameWidth = 0.0f;
    float m_frameHeight = 0.0f;
};

class CLEUserInterfaceProgressBar : public CLEUserInterfacePicture
{
public:
    // The background in layer 0, the bar in layer 1, both of the user-interface kind.
    CLEUserInterfaceProgressBar(const char* bar = nullptr, const char* background = nullptr, float x = 0.0f,
                                float y = 0.0f, float minValue = 0.0f, float maxValue = 100.0f);

    virtual void SetMaxValue(float value) { m_maxValue = value; }
    virtual float MaxValue() const { return m_maxValue; }
    virtual void SetMinValue(float value) { m_minValue = value; }
    virtual float MinValue() const { return m_minValue; }
    virtual void SetCurrentValue(float value) { m_currentValue = value; }
    virtual float CurrentValue() const { return m_currentValue; }
    virtual void SetBackgroundColor(float r, float g, float b, float a);
    virtual void SetBackgroundColor(const Vector& colour);

    void Draw() override;

    const Vector& GetBackgroundColor() const { return m_backgroundColour; }
    // The shown fraction: 0 (nothing shown) to 1. With max equal to min the bar is full
    // from max on and empty below.
    float Fraction() const;

protected:
    float m_minValue = 0.0f;
    float m_maxValue = 100.0f;
    float m_currentValue = 0.0f;
    Vector m_backgroundColour = Vector(1.0f, 1.0f, 1.0f, 1.0f);
};

class CLEUserInterfaceRoundProgress : public CLEUserInterfaceProgressBar
{
public:
    // The bar texture in layer 1, no background.
    CLEUserInterfaceRoundProgress(const char* bar = nullptr, float x = 0.0f, float y = 0.0f,
                                  float minValue = 0.0f, float maxValue = 100.0f);

    void Draw() override;
};
