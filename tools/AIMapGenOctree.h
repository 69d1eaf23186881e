// CAIMapOctreeBuildNode: the temporary pointer tree of the AI map's layer octree. It is
// subdivided by the layer boxes and then flattened into the map's OctreeNodes (pre-order
// records, the root first) and OctreeLayers (the leaves' layer lists).
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAIMapLayer;
struct CAIMapOctreeNode;

class CAIMapOctreeBuildNode
{
public:
    // A region holding at most this many layers is a leaf.
    static constexpr int32_t kMaxLeafLayers = 8;
    // A region whose largest extent is at most this is a leaf.
    static constexpr float kMinSubdividedExtent = 40.0f;

    CAIMapOctreeBuildNode() = default;
    ~CAIMapOctreeBuildNode();
    CAIMapOctreeBuildNode(const CAIMapOctreeBuildNode&) = delete;
    CAIMapOctreeBuildNode& operator=(const CAIMapOctreeBuildNode&) = delete;

    // Fills the node and its subtree with the layers (not owned) over the box.
    void Build(const CDynArray<CAIMapLayer*>& layers, const CBoundingBox& box);
    // Appends the subtree's records to nodes and its leaf lists to pointers; answers the
    // index of this node's record.
    int32_t Flatten(std::vector<CAIMapOctreeNode>& nodes, std::vector<CAIMapLayer*>& pointers) const;

    const CAIMapOctreeBuildNode* GetChild(int32_t i) const { return Children[i].get(); }
    const CDynArray<CAIMapLayer*>& GetLayers() const { return Layers; }

    // The region a layer can matter to: its bounds grown by 20 in x and z, 5 below and
    // 40 above, so one leaf answers a point lookup.
    static CBoundingBox WidenedLayerBox(const CAIMapLayer& layer);

private:
    std::unique_ptr<CAIMapOctreeBuildNode> Children[8];
    CDynArray<CAIMapLayer*> Layers;
};
