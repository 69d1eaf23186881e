// AI map generation: links between neighbouring layers, the layer groups (biconnected
// components of the graph of layers and links) and the tile distances from walls.
#include "world/AIMap.h"

#include "core/Console.h"
#include "platform/CrtRandom.h"

#include <algorithm>
#include <cstddef>

namespace
{
// How far apart two layer boxes may lie and still be linked: horizontally, vertically.
constexpr float kLayerLinkReach = 8.0f;
constexpr float kLayerLinkRise = 6.0f;

CAIMapLayerLink& AppendNewLayerLink(CAIMapLayer& layer, CAIMapLayer* other, int32_t reverseIndex)
{
    CAIMapLayerLink& link = layer.LayerLinks.emplace_back();
    link.OtherLayer = other;
    link.Group = -1;
    std::fill(link.Color, link.Color + 4, 1.0f);
    link.ReverseIndex = reverseIndex;
    link.TileColumn = -1;
    link.TileRow = -1;
    link.OtherColumn = -1;
    link.OtherRow = -1;
    return link;
}

// The record a link's reverse index names in its other layer, null when there is none.
CAIMapLayerLink* ReverseLayerLink(const CAIMapLayerLink& link)
{
    if (link.OtherLayer == nullptr || link.ReverseIndex < 0 ||
        static_cast<size_t>(link.ReverseIndex) >= link.OtherLayer->LayerLinks.size())
        return nullptr;
    return &link.OtherLayer->LayerLinks[static_cast<size_t>(link.ReverseIndex)];
}

float LayerGroupRandomUnit()
{
    return static_cast<float>(platform::CrtRand()) / static_cast<float>(platform::kCrtRandMax);
}
} // namespace

void CAIMap::LinkOverlappingLayers()
{
    for (size_t i = 1; i < Layers.size(); ++i)
    {
        CAIMapLayer* a = Layers[i].get();
        if (a == nullptr)
            continue;
        for (size_t j = 0; j < i; ++j)
        {
            CAIMapLayer* b = Layers[j].get();
            if (b == nullptr)
                continue;
            const CBoundingBox& ab = a->Bounds;
            const CBoundingBox& bb = b->Bounds;
            const bool near = bb.min.x < ab.max.x + kLayerLinkReach && bb.min.y < ab.max.y + kLayerLinkRise &&
                              bb.min.z < ab.max.z + kLayerLinkReach &&
                              bb.max.x > ab.min.x - kLayerLinkReach && bb.max.y > ab.min.y - kLayerLinkRise &&
                              bb.max.z > ab.min.z - kLayerLinkReach;
            if (!near)
                continue;
            AppendNewLayerLink(*a, b, static_cast<int32_t>(b->LayerLinks.size()));
            AppendNewLayerLink(*b, a, static_cast<int32_t>(a->LayerLinks.size()) - 1);
        }
    }
}

void CAIMap::ComputeLayerGroups()
{
    for (const auto& layer : Layers)
        if (layer)
            layer->GenerationMark = 0;
    LayerGroupCount = 0;
    GroupEdgeStack.clear();
    for (const auto& layer : Layers)
    {
        GroupDiscoveryCounter = 0;
        if (layer && !layer->GenerationMark)
            VisitLayerGroups(layer.get(), nullptr);
    }
    ConsolePrint("Layer group no: %d\n", LayerGroupCount);
    // The search's marks and stack mean nothing once every link has its group.
    for (const auto& layer : Layers)
        if (layer)
            layer->GenerationMark = 0;
    GroupEdgeStack = std::vector<LayerGroupEdge>();
}

void CAIMap::VisitLayerGroups(CAIMapLayer* layer, CAIMapLayer* parent)
{
    if (layer == nullptr || layer->GenerationMark)
        return;
    // The depth-first search keeps its own stack of layers, so a long chain of layers cannot
    // run the thread out of stack. Each frame is a layer being searched, the layer it was
    // reached from and the position of the link it looks at.
    struct Frame
    {
        CAIMapLayer* layer;
        CAIMapLayer* parent;
        size_t link;
    };
    auto enter = [this](CAIMapLayer* l)
    {
        l->GenerationMark = 1;
        l->GroupDiscovery = GroupDiscoveryCounter;
        l->GroupLow = GroupDiscoveryCounter;
        ++GroupDiscoveryCounter;
    };
    // Gives the links pushed since (l, k), that entry included, a new group and colour.
    auto closeGroup = [this](CAIMapLayer* l, int32_t k)
    {
        float colour[4];
        colour[0] = LayerGroupRandomUnit();
        colour[1] = LayerGroupRandomUnit();
        colour[2] = LayerGroupRandomUnit();
        colour[3] = 1.0f;
        while (!GroupEdgeStack.empty())
        {
            const LayerGroupEdge edge = GroupEdgeStack.back();
            GroupEdgeStack.pop_back();
            if (edge.layer != nullptr && edge.link >= 0 &&
                static_cast<size_t>(edge.link) < edge.layer->LayerLinks.size())
            {
                CAIMapLayerLink& link = edge.layer->LayerLinks[static_cast<size_t>(edge.link)];
                link.Group = LayerGroupCount;
                std::copy(colour, colour + 4, link.Color);
                if (CAIMapLayerLink* reverse = ReverseLayerLink(link))
                {
                    reverse->Group = LayerGroupCount;
                    std::copy(colour, colour + 4, reverse->Color);
                }
            }
            if (edge.layer == l && edge.link == k)
                break;
        }
        ++LayerGroupCount;
    };

    std::vector<Frame> frames;
    enter(layer);
    frames.push_back({layer, parent, 0});
    while (!frames.empty())
    {
        const Frame frame = frames.back();
        CAIMapLayer* l = frame.layer;
        if (frame.link >= l->LayerLinks.size())
        {
            // Back in the layer this one was reached from, after its link to this one.
            frames.pop_back();
            if (frames.empty())
                break;
            Frame& up = frames.back();
            CAIMapLayer* u = up.layer;
            if (l->GroupLow < u->GroupDiscovery)
                u->GroupLow = std::min(u->GroupLow, l->GroupLow);
            else
                closeGroup(u, static_cast<int32_t>(up.link));
            ++up.link;
            continue;
        }
        CAIMapLayer* other = l->LayerLinks[frame.link].OtherLayer;
        if (other != nullptr && !other->GenerationMark)
        {
            GroupEdgeStack.push_back({l, static_cast<int32_t>(frame.link)});
            enter(other);
            frames.push_back({other, l, 0});
            continue;
        }
        if (other != nullptr && other->GroupDiscovery < l->GroupDiscovery && other != frame.parent)
        {
            GroupEdgeStack.push_back({l, static_cast<int32_t>(frame.link)});
            l->GroupLow = std::min(l->GroupLow, other->GroupDiscovery);
        }
        ++frames.back().link;
    }
}

void CAIMap::ComputeLinkDistances()
{
    struct TileAddress
    {
        CAIMapLayer* layer;
        int32_t column;
        int32_t row;
    };
    std::vector<CAIMapTile*> marked;
    std::vector<TileAddress> queue;
    auto reach = [&](CAIMapLayer* layer, int32_t column, int32_t row, uint8_t distance)
    {
        CAIMapTile* tile = layer ? layer->GetTile(column, row) : nullptr;
        if (tile == nullptr || (tile->Word & AIMAP_TILE_CLOSED) != 0)
            return;
        tile->Distance = distance;
        tile->Word |= AIMAP_TILE_CLOSED;
        marked.push_back(tile);
        queue.push_back({layer, column, row});
    };

    for (const auto& layer : Layers)
    {
        if (!layer)
            continue;
        for (int32_t r = 0; r < layer->Rows; ++r)
            for (int32_t c = 0; c < layer->Columns; ++c)
            {
                const CAIMapTileExtra* extra = layer->GetTileExtra(layer->GetTile(c, r));
                if (extra != nullptr && extra->GetWallDirection() != 0)
                    reach(layer.get(), c, r, 0);
            }
    }

    // The queue grows while it is read; every tile enters it once at most.
    for (size_t at = 0; at < queue.size(); ++at)
    {
        const TileAddress address = queue[at];
        const CAIMapTile* tile = address.layer->GetTile(address.column, address.row);
        if (tile == nullptr || tile->Distance == AIMAP_NO_DISTANCE)
            continue;
        const uint8_t next = static_cast<uint8_t>(tile->Distance + 1);
        for (int32_t direction = 0; direction < 6; ++direction)
        {
            int32_t c = address.column;
            int32_t r = address.row;
            CAIMapLayer::StepToNeighbour(c, r, direction);
            reach(address.layer, c, r, next);
        }
        const CAIMapTileExtra* extra = address.layer->GetTileExtra(tile);
        // A chain is never longer than the layer's bridge block, which bounds the walk even
        // in a damaged map.
        int32_t left = address.layer->GetBridgeCount();
        for (const CAIMapBridge* bridge = extra ? extra->FirstBridge : nullptr; bridge != nullptr && left > 0;
             bridge = bridge->Next, --left)
            reach(bridge->TargetLayer, bridge->TargetColumn, bridge->TargetRow, next);
    }

    for (CAIMapTile* tile : marked)
        tile->Word &= ~AIMAP_TILE_SEARCH_BITS;
}
