// Hit-mark lists: batches per texture, the filing of marks, fading in and out by age, the
// removal of expired marks wherever they lie with their geometry, and drawing one pool
// object per batch.
#include "HitMarkFixture.h"

#include "render/Texture.h"

#include <gtest/gtest.h>

namespace
{
class HitMarkListTest : public HitMarkFixture
{
protected:
    // Appends a mark of `corners` vertices at x = id (a fan) to the batch and files it as
    // the projection does, made now.
    static void AddMark(CHitMarkList& list, int32_t batchIndex, float id, int32_t corners, float fadeIn,
                        float alpha)
    {
        CHitMarkBatch& batch = *list.GetBatch(batchIndex);
        const int32_t first = batch.vertices.GetCount();
        for (int32_t k = 0; k < corners; ++k)
        {
            HitMarkVertex v;
            v.x = id;
            v.y = float(k);
            v.colour = 0;
            batch.vertices.Append(v);
        }
        for (int32_t i = 1; i + 1 < corners; ++i)
        {
            batch.indices.Append(uint16_t(first));
            batch.indices.Append(uint16_t(first + i));
            batch.indices.Append(uint16_t(first + i + 1));
        }
        HitMarkEntry entry;
        entry.time = gGlobalTimer.GetGameTime();
        entry.fadeIn = fadeIn;
        entry.alpha = alpha;
        entry.vertexCount = corners;
        entry.indexCount = 3 * (corners - 2);
        list.AddEntry(batchIndex, entry);
    }

    static uint32_t AlphaOf(const CHitMarkBatch& batch, int32_t vertex)
    {
        return batch.vertices[vertex].colour >> 24;
    }

    // Every index addresses a vertex of its own mark, and each mark's fan is whole: the
    // corners the indices reach, as (mark id, corner) pairs in index order.
    static std::vector<std::pair<float, float>> Corners(const CHitMarkBatch& batch)
    {
        std::vector<std::pair<float, float>> corners;
        for (uint16_t index : batch.indices)
        {
            EXPECT_LT(index, batch.vertices.GetCount());
            if (index < batch.vertices.GetCount())
                corners.emplace_back(batch.vertices[index].x, batch.vertices[index].y);
        }
        return corners;
    }
};

TEST_F(HitMarkListTest, MarksFadeInOverTheirFadeInTimeAndStayFromItsEnd)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    ASSERT_EQ(batch, 0);
    AddMark(list, batch, 1.0f, 4, 0.25f, 0.8f);
    const CHitMarkBatch& b = *list.GetBatch(batch);
    struct Step
    {
        double at;
        uint32_t alpha;
        int32_t fadedIn;
    };
    const Step steps[] = {{100.0, 0, 0}, {100.125, 102, 0}, {100.25, 204, 1}, {110.0, 204, 1}};
    for (const Step& s : steps)
    {
        SetNow(s.at);
        list.UpdateFading();
        for (int32_t v = 0; v < 4; ++v)
            EXPECT_EQ(AlphaOf(b, v), s.alpha) << "at " << s.at;
        EXPECT_EQ(b.fadedInCount, s.fadedIn) << "at " << s.at;
    }
    // The stay counts from the pass that completed the fade-in (100.25): 10 s of full
    // alpha, then half way through the 10 s fade-out at 115.25.
    SetNow(110.25);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(b, 0), 204u);
    SetNow(115.25);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(b, 0), 102u);
}

TEST_F(HitMarkListTest, MarksAtTheEndOfTheirFadeOutAreDrawnClearAndRemovedOnTheNextPass)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 3, 0.0f, 1.0f);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(*list.GetBatch(batch), 0), 255u) << "no fade-in: full alpha at once";
    SetNow(120.0);
    std::vector<CapturedMarkObject>& drawn = Draw(list);
    ASSERT_EQ(drawn.size(), 1u) << "age exactly start + blend is still drawn";
    EXPECT_EQ(drawn[0].vertices[0].colour, 0x00FFFFFFu);
    SetNow(120.001);
    EXPECT_TRUE(Draw(list).empty());
    EXPECT_EQ(list.GetMarkCount(), 0);
    EXPECT_EQ(list.GetBatchCount(), 1) << "the emptied batch stays";
}

TEST_F(HitMarkListTest, WithoutAFadeOutLengthMarksKeepFullAlphaUntilTheyExpire)
{
    globals.Hit_mark_blend_time = 0.0f;
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 3, 0.0f, 0.6f);
    list.UpdateFading();
    SetNow(110.0);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(*list.GetBatch(batch), 0), 153u);
    SetNow(110.001);
    list.UpdateFading();
    EXPECT_EQ(list.GetMarkCount(), 0);
}

TEST_F(HitMarkListTest, RemovingTheFirstMarksLowersTheOthersIndicesToTheSameCorners)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 4, 0.0f, 1.0f);
    AddMark(list, batch, 2.0f, 5, 0.0f, 1.0f);
    list.UpdateFading();
    SetNow(105.0);
    AddMark(list, batch, 3.0f, 6, 0.0f, 1.0f);
    list.UpdateFading();
    const CHitMarkBatch& b = *list.GetBatch(batch);
    const std::vector<std::pair<float, float>> before = Corners(b);
    SetNow(120.5);
    list.UpdateFading();
    ASSERT_EQ(list.GetMarkCount(), 1);
    EXPECT_EQ(b.vertices.GetCount(), 6);
    ASSERT_EQ(b.indices.GetCount(), 12);
    EXPECT_EQ(b.indices[0], 0) << "lowered by 4 + 5 vertices";
    const std::vector<std::pair<float, float>> after = Corners(b);
    const std::vector<std::pair<float, float>> third(before.end() - 12, before.end());
    EXPECT_EQ(after, third);
}

// A mark shown at once, filed while an older one still fades in, stays with its own
// geometry: its removal takes its own vertices, and the fading mark keeps its corners.
TEST_F(HitMarkListTest, AnInstantMarkFiledBehindAFadingOneKeepsItsGeometry)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 4, 3.0f, 1.0f);
    AddMark(list, batch, 2.0f, 3, 0.0f, 1.0f);
    const CHitMarkBatch& b = *list.GetBatch(batch);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(b, 0), 0u) << "the first fades in";
    EXPECT_EQ(AlphaOf(b, 4), 255u) << "the second shows at once";
    EXPECT_EQ(b.fadedInCount, 1);
    SetNow(103.0);
    list.UpdateFading();
    EXPECT_EQ(b.fadedInCount, 2);
    // The second expires first (made at 100), the first at 123.
    SetNow(120.5);
    list.UpdateFading();
    ASSERT_EQ(list.GetMarkCount(), 1);
    EXPECT_EQ(b.entries[0].vertexCount, 4);
    ASSERT_EQ(b.vertices.GetCount(), 4);
    for (const HitMarkVertex& v : b.vertices)
        EXPECT_EQ(v.x, 1.0f) << "the fading mark's own vertices remain";
    for (const std::pair<float, float>& corner : Corners(b))
        EXPECT_EQ(corner.first, 1.0f);
    SetNow(123.5);
    list.UpdateFading();
    EXPECT_EQ(list.GetMarkCount(), 0);
    EXPECT_EQ(b.vertices.GetCount(), 0);
    EXPECT_EQ(b.indices.GetCount(), 0);
}

// A mark that expires behind one still fading in is removed all the same, and the batch
// gets its room back.
TEST_F(HitMarkListTest, MarksExpiringBehindALiveMarkAreRemoved)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 3, 100.0f, 1.0f);
    AddMark(list, batch, 2.0f, 4, 0.0f, 1.0f);
    AddMark(list, batch, 3.0f, 3, 0.0f, 1.0f);
    list.UpdateFading();
    SetNow(125.0);
    list.UpdateFading();
    const CHitMarkBatch& b = *list.GetBatch(batch);
    ASSERT_EQ(list.GetMarkCount(), 1);
    EXPECT_EQ(b.entries[0].fadeIn, 100.0f);
    EXPECT_EQ(b.vertices.GetCount(), 3);
    EXPECT_EQ(b.indices.GetCount(), 3);
    EXPECT_EQ(AlphaOf(b, 0), 63u) << "still a quarter faded in";
    EXPECT_EQ(b.fadedInCount, 0);
}

// A batch whose marks have all faded in and are younger than the fade-out start is passed
// over; a new mark, or the clock reaching the oldest mark's fade-out, makes it repaint.
TEST_F(HitMarkListTest, ASettledBatchRepaintsForANewMarkAndWhenItsOldestMarkFades)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 3, 0.0f, 1.0f);
    list.UpdateFading();
    const CHitMarkBatch& b = *list.GetBatch(batch);
    EXPECT_TRUE(b.settled);
    SetNow(102.0);
    AddMark(list, batch, 2.0f, 3, 0.0f, 0.5f);
    EXPECT_FALSE(b.settled);
    list.UpdateFading();
    EXPECT_EQ(AlphaOf(b, 3), 127u) << "the mark filed into a settled batch is painted";
    EXPECT_EQ(b.fadedInCount, 2);
    struct Step
    {
        double at;
        uint32_t first;
        uint32_t second;
    };
    // Fade-out from 110 for the first mark and from 112 for the second, 10 s long.
    const Step steps[] = {{109.0, 255, 127}, {115.0, 127, 89}, {117.0, 76, 63}, {120.5, 0, 19}};
    for (const Step& s : steps)
    {
        SetNow(s.at);
        list.UpdateFading();
        ASSERT_EQ(b.vertices.GetCount(), s.first == 0 ? 3 : 6) << "at " << s.at;
        EXPECT_EQ(AlphaOf(b, b.vertices.GetCount() - 3), s.second) << "at " << s.at;
        if (s.first != 0)
        {
            EXPECT_EQ(AlphaOf(b, 0), s.first) << "at " << s.at;
        }
    }
}

TEST_F(HitMarkListTest, BatchesDrawInTheirOrderAsBlendedPoolObjectsPulledTowardsTheViewer)
{
    CHitMarkList list;
    EXPECT_EQ(list.FindOrAddBatch("first.tga"), 0);
    EXPECT_EQ(list.FindOrAddBatch("second.tga"), 1);
    EXPECT_EQ(list.FindOrAddBatch("FIRST.TGA"), 0) << "one batch per texture";
    EXPECT_EQ(list.FindOrAddBatch(nullptr), -1);
    AddMark(list, 1, 2.0f, 3, 0.0f, 1.0f);
    AddMark(list, 0, 1.0f, 4, 0.0f, 1.0f);
    const CBoundingBox box(CVector3(-1, -1, -1), CVector3(1, 1, 1));
    const std::vector<CapturedMarkObject>& drawn = Draw(list, 0.5f, &box);
    ASSERT_EQ(drawn.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const CapturedMarkObject& o = drawn[i];
        EXPECT_EQ(o.format, 0x45);
        EXPECT_EQ(o.blendRow, 4);
        EXPECT_EQ(o.sortTieBreak, 2);
        EXPECT_EQ(o.depthBias, -1.0f);
        EXPECT_EQ(o.flags & MATERIAL_DEPTH_WRITE, 0);
        EXPECT_EQ(o.alphaTest, MATERIAL_ALPHA_TEST_OFF);
        EXPECT_EQ(o.alphaScale, 0.5f);
        EXPECT_EQ(o.world, nullptr) << "a terrain tile's marks lie in world space";
        EXPECT_EQ(o.bounds.max.x, 1.0f);
    }
    EXPECT_EQ(drawn[0].vertices.size(), 4u) << "the first texture's batch first";
    EXPECT_EQ(drawn[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(drawn[1].vertices[0].x, 2.0f);

    // An emptied batch keeps its texture and is skipped.
    const int32_t texture = list.GetBatch(0)->texture;
    CTexture* entry = gTextureManager->GetTexture(texture);
    ASSERT_NE(entry, nullptr);
    const int32_t binds = entry->GetBindRefs();
    SetNow(121.0);
    EXPECT_TRUE(Draw(list).empty());
    EXPECT_EQ(list.GetBatchCount(), 2);
    EXPECT_EQ(entry->GetBindRefs(), binds);
    list.Clear();
    EXPECT_EQ(list.GetBatchCount(), 0);
    EXPECT_EQ(entry->GetBindRefs(), binds - 1) << "the batch's reference goes back";
}

TEST_F(HitMarkListTest, WithDecalsOffNothingFadesOrDraws)
{
    CHitMarkList list;
    const int32_t batch = list.FindOrAddBatch("mark.tga");
    AddMark(list, batch, 1.0f, 3, 1.0f, 1.0f);
    rendering.Enable_decal_textures = 0;
    SetNow(100.5);
    EXPECT_TRUE(Draw(list).empty());
    EXPECT_EQ(AlphaOf(*list.GetBatch(batch), 0), 0u) << "colours stay as they were";
    rendering.Enable_decal_textures = 1;
    ASSERT_EQ(Draw(list).size(), 1u);
    EXPECT_EQ(AlphaOf(*list.GetBatch(batch), 0), 127u);
}
} // namespace
