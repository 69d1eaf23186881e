// CScene: the root object of every scene (id 0, name "#SCENE#"). It never moves, and it
// carries the sky switch, a light of its own and an alternative fog that the game cameras
// blend with the global fog.
#pragma once

#include "scene/GroupObject.h"
#include "scene/LightSource.h"

class CScene : public CGroupObject
{
public:
    // Size of the stored "blk1" chunk: three bytes, the light record and six floats.
    static constexpr int32_t kBlockSize = 3 + CLightSource::kSceneRecordSize + 6 * 4;

    CScene();
    // The scene's light leaves the light grid first.
    ~CScene() override;

    const char* GetClassName() const override { return "CScene"; }
    const CPropertyList* GetPropertyList() const override;
    // Binds the template, then becomes id 0 "#SCENE#" at the origin.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The root has no parent and never moves.
    void ChangeParent(CBaseObject*, bool, bool) override {}
    void ArrangeSchematicChildren() override {}
    void SetPosition(float, float, float) override {}
    void SetPosition(const CVector3&) override {}
    void SetRotation(float, float, float) override {}
    void SetRotation(const CVector3&) override {}
    void SetScale(const CVector3&) override {}
    using CGroupObject::SetScale;
    // Selects or unselects the tree below; the root itself never carries the selected bit.
    void Select(int32_t mode) override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t unused) override;
    void Render(int32_t, int32_t) override {}
    void DrawBoundingBox() override {}
    void GetMyBoundingBox(CBoundingBox& box) override;
    int32_t GetSizeOf() const override { return 920; }
    // The base object's chunks, then "blk1".
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;

    void SetAlternativeFogParams(float weight, const Vector& color, float start, float end);
    // The two global background colours P and Q blended as a x P + (1 - a) x Q by the
    // root's blend value a.
    void GetBackgroundColor(Vector& result) const;
    // The global fog blended with the alternative fog by fogWeight.
    void ComputeFog(Vector& color, float& start, float& end) const;
    // Sets the renderer's fog to ComputeFog's values with the scene's fog mode.
    void ApplyFog() const;
    // The blend value of channel 2: the product of both blend channels' current values.
    float GetBlendValue() const;

    // The stored "blk1" bytes and their reading back.
    void StoreBlock(uint8_t* out) const;
    void LoadBlock(const uint8_t* in);

    uint8_t flagA = 0;
    uint8_t flagB = 1;
    uint8_t SkyEnabled = 1;
    CLightSource light;
    float fogWeight = 0.0f;
    float fogColor[3] = {0.0f, 0.0f, 0.0f};
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
};
