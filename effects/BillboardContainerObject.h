// CBillboardContainerObject: one scene object standing for a whole hierarchy of billboard
// and billboard-system objects. It owns a copy of every billboard (a packed billboard: its
// placement, its billboard system and a colour scale), groups them into packs that share
// one material, draws each pack as one pool object sorted back to front when its blending
// needs it, keeps them in the scene's chunk data ("BlCt"), answers the lightmap computation's
// ray queries and lets scripts dim them by distance.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "effects/BillboardSystem.h"
#include "scene/BaseObject.h"

#include <list>
#include <memory>
#include <vector>

// One packed billboard: its placement in container space, its system and how much of its
// colour shows.
struct BillboardStub
{
    Matrix matrix = Matrix::IDENTITY;
    CBillboardSystem system;
    float colorScale = 1.0f;
};

// One entry of the ray list: the billboard's placement in the world and its box in
// container and world space.
struct BillboardRayNode
{
    Matrix world;
    CBoundingBox localBox;
    CBoundingBox worldBox;
    BillboardStub* stub = nullptr;
};

// The view-camera position of the last re-sort decision of any container.
extern CVector3 gBillboardSortPoint;

class CBillboardContainerObject : public CBaseObject
{
public:
    // How far the view direction from the container's centre may turn before the packs
    // are sorted again (cosines): past the first a quick insertion sort, past the second a
    // full sort.
    static constexpr float kResortCosine = 0.98f;
    static constexpr float kFullSortCosine = 0.65f;
    // Sort levels of CheckResort.
    static constexpr int32_t kSortNone = 0;
    static constexpr int32_t kSortInsertion = 1;
    static constexpr int32_t kSortFull = 2;
    // Billboards written into one pool object at most: their vertices stay within 16-bit
    // indices.
    static constexpr int32_t kMaxBillboardsPerObject = 16383;

    CBillboardContainerObject();
    ~CBillboardContainerObject() override;

    const char* GetClassName() const override { return "CBillboardContainerObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardContainerObject)); }
    // The base, then every packed billboard prepares itself again.
    void UpdateProperties() override;
    // The base; both flags cleared and the box -10..10 on every axis.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    void Render(int32_t passKind, int32_t flags) override;
    void GetMyBoundingBox(CBoundingBox& box) override { box = containerBox; }
    void AnimateAt(const CGameTime& now, bool) override;
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    void GameStop() override;
    // The base object's chunks, then the variable blocks of every packed billboard in
    // order (a savegame restores the billboards the scene's data made).
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;
    bool HasExtraData() const override { return true; }
    // The chunk "BlCt": the box, the packs and every packed billboard.
    void SerializeExtraData(ChunkSaver& file) override;
    bool SpecialBlendMode() override;

    // Takes a copy of the billboard of every billboard and billboard-system object in the
    // list (others are skipped), then builds the packs and the boxes.
    void Fill(const CDynArray<CBaseObject*>& objects);
    // Groups the billboards, keeping their order within each group, into packs of
    // billboards that can share one material.
    void BuildPacks();
    // The container box and one box per pack (none with a single pack).
    void ComputeBounds();
    // Whether two billboards can be drawn with one material (the leader's).
    static bool CanSharePack(CBillboardSystem& leader, CBillboardSystem& other);
    // 0 no sort, 1 an insertion sort, 2 a full sort, by how far the view has turned since
    // the last sort; additive containers never sort.
    int32_t CheckResort();
    // Orders a pack's billboards farthest from the sort point first.
    void SortPack(int32_t level, int32_t first, int32_t count);
    // One pack as pool objects at fade factor `alpha`, its material bounded by `box`.
    void DrawPack(int32_t first, int32_t count, float alpha, const CBoundingBox& box);

    // The share of light (0..1) that passes every billboard along a ray from start: ray.w
    // == 0 gives a direction, anything else an end point. A billboard that blocks the ray
    // is tested first by the next ray.
    float GetRayTransmission(const Vector& start, const Vector& ray);
    // Every packed billboard's box in container space, in ray-list order.
    void GetStubBoxes(CDynArray<CBoundingBox>& out);
    bool CastsLightmapShadow() const;

    // Scales every billboard's colour by its distance d from point: 1 + m (farScale - 1),
    // m 0 up to nearDistance (limited to farDistance), 1 from farDistance on and linear
    // between; m is 1 throughout when farDistance is not above 1e-6 and steps at
    // farDistance when the range is empty. With a unit normal the distance is measured
    // within the plane through point.
    void SetStubsColorScaleByPlaneRange(const CVector3& point, const CVector3& normal, float farDistance,
                                        float nearDistance = 0.0f, float farScale = 0.0f);

    int32_t GetStubCount() const { return static_cast<int32_t>(stubs.size()); }
    BillboardStub& GetStub(int32_t i) { return *stubs[size_t(i)]; }
    // Drops every billboard, pack and box.
    void Clear();
    // Appends a packed billboard (colour scale 1) and answers it.
    BillboardStub& AddStub();

    // Variables, in list order.
    int32_t Animated = 0;
    int32_t Special_blend_mode = 0;

    CBoundingBox containerBox;
    // The packs are consecutive runs of the billboards.
    std::vector<std::unique_ptr<BillboardStub>> stubs;
    std::vector<int32_t> packSizes;
    std::vector<CBoundingBox> packBoxes;
    CVector3 lastSortDirection{0.0f, 0.0f, 0.0f};

private:
    void BuildRayList();
    void SerializePacks(ChunkSaver& file);
    // Loading: keeps the stored packs and boxes when they fit the billboards read, else
    // builds them afresh.
    void AcceptStoredPacks(int32_t storedPackCount, bool packSizesRead, int32_t storedBoxCount);

    struct SortKey
    {
        float distance2;
        int32_t index;
    };
    // Kept between sorts so that sorting allocates nothing once the packs are known.
    std::vector<SortKey> m_sortKeys;
    std::vector<std::unique_ptr<BillboardStub>> m_sortScratch;
    // Built on the first ray query; dropped with the billboards it points at.
    std::list<BillboardRayNode> m_rayList;
    bool m_rayListBuilt = false;
};
