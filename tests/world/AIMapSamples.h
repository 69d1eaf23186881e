// A small AI map holding every kind of record, built in memory for the map's file tests and
// the fuzz seeds: three layers (one without tiles), heights within y 10 to 20, extras with
// wall directions and wall-block runs, bridge chains between layers, layer links in two
// groups, an octree with an empty entry, and records no grid entry or chain reaches.
#pragma once

#include "world/AIMap.h"

namespace aimapsamples
{
// Tile (1, 0) of layer 0 is dropped from the grid after being made last, and the last
// bridge of layer 0 is cut from its chain: neither is written.
inline void FillEveryKind(CAIMap& map)
{
    map.Clear();
    map.Bounds.Set(CVector3(0.0f, 10.0f, 0.0f), CVector3(40.0f, 20.0f, 30.0f));
    gAIMapMinHeight = map.Bounds.min.y;
    gAIMapMaxHeight = map.Bounds.max.y;
    map.LayerGroupCount = 2;
    map.WallPathStates.assign(5, 0);

    CAIMapLayer* a = map.AddLayer(4, 3, 0.0f, 0.0f);
    CAIMapLayer* b = map.AddLayer(3, 3, 20.0f, 5.0f, 42);
    CAIMapLayer* empty = map.AddLayer(2, 2, 30.0f, 20.0f);
    a->Color[0] = 0.5f;
    b->Color[1] = 0.25f;
    empty->Color[3] = 0.75f;

    // Layer a: every place but (1, 0), which is made last and then dropped.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c)
            if (c != 1 || r != 0)
            {
                CAIMapTile* tile = a->AddTile(c, r);
                tile->SetHeight(10.0f + static_cast<float>(c + 4 * r) * 0.75f);
                tile->Distance = static_cast<uint8_t>(c + r);
            }
    a->GetTile(2, 1)->Word |= AIMAP_TILE_EDGE;
    a->GetTile(3, 2)->Word |= 0x00050000u;
    a->EnsureExtra(a->GetTile(0, 0)).SetWallDirection(EncodeDirectionByte(1.0f, 0.0f));
    a->SetWallBlocks(a->GetTile(1, 1), {{0, 3}, {4, 1}});
    a->SetWallBlocks(a->GetTile(3, 1), {{2, 0}});
    a->AddBridge(a->GetTile(3, 1), b, 0, 1);
    a->AddBridge(a->GetTile(3, 1), b, 0, 2);
    a->AddBridge(a->GetTile(3, 2), b, 1, 1);
    a->AddBridge(a->GetTile(3, 2), nullptr, 0, 0);
    a->GetTileExtra(a->GetTile(3, 2))->FirstBridge->Next = nullptr;
    CAIMapTile* dropped = a->AddTile(1, 0);
    dropped->SetHeight(19.0f);
    a->Grid[1] = nullptr;

    // Layer b: a ring of tiles around an empty middle.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            if (c != 1 || r != 1)
                b->AddTile(c, r)->SetHeight(20.0f - static_cast<float>(r));
    b->AddBridge(b->GetTile(0, 1), a, 3, 1);
    b->EnsureExtra(b->GetTile(2, 2)).SetWallDirection(EncodeDirectionByte(0.0f, -1.0f));

    // Links a <-> b in group 0 and a link of b to no layer in group 1.
    CAIMapLayerLink& ab = a->AddLayerLink(b, 0, 3, 1, 0, 1);
    ab.ReverseIndex = 0;
    ab.Color[2] = 0.5f;
    CAIMapLayerLink& ba = b->AddLayerLink(a, 0, 0, 1, 3, 1);
    ba.ReverseIndex = 0;
    b->AddLayerLink(nullptr, 1, -1, -1, -1, -1);

    for (const auto& layer : map.Layers)
        layer->FitBounds();
    empty->Bounds.Set(CVector3(30.0f, 12.0f, 20.0f), CVector3(40.0f, 14.0f, 30.0f));

    map.OctreeLayers = {a, b, nullptr, empty};
    map.OctreeNodes.assign(3, CAIMapOctreeNode());
    map.OctreeNodes[0].Children[0] = 1;
    map.OctreeNodes[0].Children[5] = 2;
    map.OctreeNodes[1].First = 0;
    map.OctreeNodes[1].Count = 2;
    map.OctreeNodes[2].First = 2;
    map.OctreeNodes[2].Count = 2;
}
} // namespace aimapsamples
