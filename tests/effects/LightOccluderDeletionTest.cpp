// A light's occluder list and the deletion of the objects it names: an occluder deleted
// while listed (by a script handler, the editor, a level change) leaves every light's list
// at once, so the next shadow or lightmap pass never reaches freed memory; the light's own
// deletion or a cleared list leaves nothing behind in the objects' chains of holders.
#include "LightGridFixture.h"
#include "effects/LightObject.h"

#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "scene/ObjectLink.h"
#include "scene/SceneMainFeel.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lightoccluderdeletiontest
{
// A mesh-typed object with a box of its own.
class OccluderBox : public CBaseObject
{
public:
    explicit OccluderBox(const CVector3& centre)
        : m_box(centre - CVector3(4.0f, 4.0f, 4.0f), centre + CVector3(4.0f, 4.0f, 4.0f))
    {
        typeBits = TYPE_MESH;
        Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        locationMatrix = renderMatrix = inverseLocationMatrix = inverseRenderMatrix = Matrix::IDENTITY;
    }
    void GetMyBoundingBox(CBoundingBox& box) override { box = m_box; }

private:
    CBoundingBox m_box;
};

class LightOccluderDeletionTest : public LightGridFixture
{
protected:
    void SetUp() override
    {
        LightGridFixture::SetUp();
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_scene;
        m_scene.Lightmap_dust = 0;
        m_scene.Lightmap_soft_shadowing = 0;
        Terrain().FindGridCell(0, 0)->bounds = CBoundingBox(CVector3(10, 0, 10), CVector3(30, 10, 30));
        PlaceLight(light, 300.0f, 50.0f, 300.0f, 1.0f);
        // Four occluders on the line from the receiver cell's centre to the light.
        for (float t : {0.2f, 0.4f, 0.6f, 0.8f})
            Add(CVector3(20, 5, 20) + CVector3(280, 45, 280) * t);
    }
    void TearDown() override
    {
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
                Terrain().FindGridCell(x, z)->objects.RemoveAll();
        light.ClearOccluders();
        for (OccluderBox* box : boxes)
            delete box;
        boxes.clear();
        gSceneMainFeel = m_savedScene;
        LightGridFixture::TearDown();
    }

    // An occluder listed in the grid cell its centre lies in.
    OccluderBox* Add(const CVector3& centre)
    {
        boxes.push_back(new OccluderBox(centre));
        const float size = Terrain().GetTileSize();
        Terrain()
            .FindGridCell(std::min(static_cast<int32_t>(centre.x / size), 2),
                          std::min(static_cast<int32_t>(centre.z / size), 2))
            ->objects.Append(boxes.back());
        return boxes.back();
    }

    // Deletes a box as the scene does: out of the grid, then destroyed.
    void Delete(OccluderBox* box)
    {
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
            {
                CDynArray<CBaseObject*>& listed = Terrain().FindGridCell(x, z)->objects;
                for (int32_t at = listed.Find(box); at >= 0; at = listed.Find(box))
                    listed.RemoveAt(at);
            }
        boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
        delete box;
    }

    static void PlaceLight(CLightObject& target, float x, float y, float z, float w)
    {
        float* position = target.GetLightSource().position;
        position[0] = x;
        position[1] = y;
        position[2] = z;
        position[3] = w;
    }

    // What a shadow pass does with the list: reads every occluder's box.
    static int ReadEveryOccluder(const CLightObject& from)
    {
        int read = 0;
        for (CBaseObject* occluder : from.GetOccluders())
        {
            CBoundingBox box;
            occluder->GetMyBoundingBox(box);
            read += box.IsValid() ? 1 : 0;
        }
        return read;
    }

    CPointLightObject light;
    std::vector<OccluderBox*> boxes;

private:
    CSceneMainFeel m_scene{"Current scene"};
    CSceneMainFeel* m_savedScene = nullptr;
};
} // namespace lightoccluderdeletiontest

using lightoccluderdeletiontest::LightOccluderDeletionTest;
using lightoccluderdeletiontest::OccluderBox;

TEST_F(LightOccluderDeletionTest, ADeletedOccluderLeavesEveryWayTheListIsFilled)
{
    const CBoundingBox receiver(CVector3(10, 0, 10), CVector3(30, 10, 30));
    // The cell search appends, the box search keeps the list sorted: either way the
    // survivors keep their order.
    struct Case
    {
        const char* fill;
        void (*collect)(CLightObject&, const CBoundingBox&);
    };
    const Case cases[] = {
        {"CollectOccluders", [](CLightObject& l, const CBoundingBox&) { l.CollectOccluders(0, 0); }},
        {"CollectOccludersForBox",
         [](CLightObject& l, const CBoundingBox& r) { l.CollectOccludersForBox(nullptr, r); }},
    };
    for (const Case& c : cases)
    {
        light.ClearOccluders();
        c.collect(light, receiver);
        ASSERT_EQ(light.GetOccluders().size(), boxes.size()) << c.fill;
        std::vector<CBaseObject*> kept(light.GetOccluders());
        OccluderBox* doomed = boxes[1];
        kept.erase(std::find(kept.begin(), kept.end(), doomed));

        Delete(doomed);
        EXPECT_EQ(light.GetOccluders(), kept) << c.fill << ": the others stay, in their order";
        EXPECT_EQ(ReadEveryOccluder(light), static_cast<int>(kept.size())) << c.fill;

        // Collecting again finds the survivors once each, and a new object in the deleted
        // one's place is found as the new object it is.
        OccluderBox* newcomer = Add(CVector3(20, 5, 20) + CVector3(280, 45, 280) * 0.4f);
        c.collect(light, receiver);
        EXPECT_EQ(light.GetOccluders().size(), kept.size() + 1) << c.fill;
        EXPECT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), newcomer), 1)
            << c.fill;
    }
}

TEST_F(LightOccluderDeletionTest, EveryLightListingTheObjectDropsItAndOtherHoldersAreCleared)
{
    CDirectionalLightObject sun;
    PlaceLight(sun, 1.0f, 1.0f, 1.0f, 0.0f);
    light.CollectOccluders(0, 0);
    sun.CollectObjectsNearBox(boxes[0]);
    OccluderBox* doomed = boxes[0];
    ASSERT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), doomed), 1);
    ASSERT_EQ(std::count(sun.GetOccluders().begin(), sun.GetOccluders().end(), doomed), 1);
    CObjectPointer handle;
    handle.Attach(doomed);

    Delete(doomed);
    EXPECT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), doomed), 0);
    EXPECT_EQ(std::count(sun.GetOccluders().begin(), sun.GetOccluders().end(), doomed), 0);
    EXPECT_EQ(handle.GetTarget(), nullptr) << "the object's other holders hear of it as before";
    EXPECT_EQ(ReadEveryOccluder(light), static_cast<int>(light.GetOccluders().size()));
    EXPECT_EQ(ReadEveryOccluder(sun), static_cast<int>(sun.GetOccluders().size()));
    sun.ClearOccluders();
}

TEST_F(LightOccluderDeletionTest, ARenumberedOccluderIsWatchedUnderItsNewName)
{
    light.CollectOccludersForBox(nullptr, CBoundingBox(CVector3(10, 0, 10), CVector3(30, 10, 30)));
    OccluderBox* replaced = boxes[2];
    OccluderBox* replacement = Add(CVector3(900, 0, 900));
    light.RenumberReferences(replaced, replacement);
    ASSERT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), replacement), 1);
    EXPECT_EQ(replaced->linkTail, nullptr) << "the replaced object is no longer watched";

    Delete(replacement);
    EXPECT_EQ(std::count(light.GetOccluders().begin(), light.GetOccluders().end(), replacement), 0);
    EXPECT_EQ(light.GetOccluders().size(), boxes.size() - 1) << "all but the replaced one";
    EXPECT_TRUE(std::is_sorted(light.GetOccluders().begin(), light.GetOccluders().end()));
    Delete(replaced);
    EXPECT_EQ(ReadEveryOccluder(light), static_cast<int>(light.GetOccluders().size()));
}

TEST_F(LightOccluderDeletionTest, AClearedListOrADeletedLightLeavesTheObjectsUnwatched)
{
    light.CollectOccluders(0, 0);
    for (OccluderBox* box : boxes)
        EXPECT_NE(box->linkTail, nullptr);
    light.ClearOccluders();
    for (OccluderBox* box : boxes)
        EXPECT_EQ(box->linkTail, nullptr) << "the cleared list holds no link";

    // A light deleted with a full list: its occluders' deletion afterwards reaches no
    // part of it.
    auto doomedLight = std::make_unique<CPointLightObject>();
    PlaceLight(*doomedLight, 300.0f, 50.0f, 300.0f, 1.0f);
    doomedLight->CollectOccluders(0, 0);
    ASSERT_EQ(doomedLight->GetOccluders().size(), boxes.size());
    doomedLight.reset();
    for (OccluderBox* box : boxes)
        EXPECT_EQ(box->linkTail, nullptr) << "the deleted light's links went with it";
    while (!boxes.empty())
        Delete(boxes.back());
}
