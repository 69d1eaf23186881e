// Small AI maps built in memory for the pathfinder tests, and a universal clock that the
// tests drive (1e9 ticks per second) and whose reads they count.
#pragma once

#include "core/GlobalTimer.h"
#include "scene/ObjectManager.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

class PathMapFixture : public ::testing::Test
{
public:
    static constexpr int64_t kTicksPerSecond = 1000000000;
    static constexpr int64_t kFarDeadline = INT64_MAX / 2;

protected:

    void SetUp() override
    {
        sNow = 0;
        sReads = 0;
        sAdvancePerRead = 0;
        CGlobalTimer::SetCounterSource(&ReadClock, kTicksPerSecond);
        savedReference = CPathSearch::sReference;
        owned = std::make_unique<CPathfinder>();
        pathfinder = owned.get();
    }

    void TearDown() override
    {
        owned.reset();
        pathfinder = nullptr;
        CPathSearch::sReference = savedReference;
        CGlobalTimer::SetCounterSource(nullptr, 0);
    }

    // A layer whose every place holds a tile at height 0 (the map spans heights 0 to 100).
    CAIMapLayer* FullLayer(int32_t columns, int32_t rows, float originX = 0.0f, float originZ = 0.0f)
    {
        CAIMapLayer* layer = pathfinder->AddLayer(columns, rows, originX, originZ);
        gAIMapMinHeight = 0.0f;
        gAIMapMaxHeight = 100.0f;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                layer->AddTile(c, r);
        return layer;
    }

    // Resets the search and begins one between two places the way a request start does:
    // S at the start tile's centre and D the unit direction to the goal tile's centre.
    void Begin(CAIMapLayer* from, int32_t c0, int32_t r0, CAIMapLayer* to, int32_t c1, int32_t r1,
               PathEvaluationSet set = PATH_SET_PATH, int32_t flags = 0)
    {
        CPathSearch& search = pathfinder->GetSearch();
        search.Reset();
        search.Stats() = PathSearchStats();
        const CVector3 s = from->GetTilePosition(c0, r0);
        CVector3 d = to->GetTilePosition(c1, r1) - s;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 1e-6f)
            d = d * (1.0f / length);
        CPathSearch::sReference.start = s;
        CPathSearch::sReference.direction = d;
        search.Begin(SearchNode(from, c0, r0, 6), SearchNode(to, c1, r1, 6), set, flags, 0);
    }

    // Every tile word of every layer has bits 16-31 clear.
    bool SearchBitsClear() const
    {
        for (int32_t l = 0; l < pathfinder->GetLayerCount(); ++l)
        {
            const CAIMapLayer* layer = pathfinder->GetLayer(l);
            for (int32_t r = 0; r < layer->Rows; ++r)
                for (int32_t c = 0; c < layer->Columns; ++c)
                    if (const CAIMapTile* tile = layer->GetTile(c, r); tile && (tile->Word & AIMAP_TILE_SEARCH_BITS))
                        return false;
        }
        return true;
    }

    static int64_t ReadClock()
    {
        ++sReads;
        const int64_t now = sNow;
        sNow += sAdvancePerRead;
        return now;
    }

    static inline int64_t sNow = 0;
    static inline int64_t sReads = 0;
    static inline int64_t sAdvancePerRead = 0;

    // Lays one octree node over every layer, so that FindTile sees them all, with each
    // layer's box around its tiles (heights 0 to 100 span the map).
    void FinishMap()
    {
        pathfinder->OctreeLayers.clear();
        pathfinder->Bounds.Reset();
        for (int32_t l = 0; l < pathfinder->GetLayerCount(); ++l)
        {
            CAIMapLayer* layer = pathfinder->GetLayer(l);
            layer->Bounds.Reset();
            for (int32_t r = 0; r < layer->Rows; ++r)
                for (int32_t c = 0; c < layer->Columns; ++c)
                    if (layer->GetTile(c, r))
                    {
                        const CVector3 p = layer->GetTilePosition(c, r);
                        layer->Bounds.Expand(p.x - 2.5f, p.y, p.z - 2.5f);
                        layer->Bounds.Expand(p.x + 2.5f, p.y, p.z + 2.5f);
                    }
            pathfinder->Bounds.Expand(layer->Bounds);
            pathfinder->OctreeLayers.push_back(layer);
        }
        pathfinder->OctreeNodes.assign(1, CAIMapOctreeNode());
        pathfinder->OctreeNodes[0].Count = pathfinder->GetLayerCount();
    }

    PathReference savedReference;
    std::unique_ptr<CPathfinder> owned;
    CPathfinder* pathfinder = nullptr;
};

// The same maps with the pathfinder owned by an object manager, as a scene holds it; the
// global manager is put back afterwards, whatever a test set it to.
class ManagedPathMapFixture : public PathMapFixture
{
protected:
    void SetUp() override
    {
        PathMapFixture::SetUp();
        savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        SceneWorld(*manager).pathfinder = std::move(owned);
    }
    void TearDown() override
    {
        owned = std::move(SceneWorld(*manager).pathfinder);
        manager.reset();
        gObjectManager = savedManager;
        PathMapFixture::TearDown();
    }

    CObjectManager* savedManager = nullptr;
    std::unique_ptr<CObjectManager> manager;
};
