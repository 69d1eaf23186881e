// The layer octree of a generated AI map: built as a pointer tree over the layer boxes,
// stored as flat records for the pathfinder's lookups and the file.
#include "tools/AIMapGenOctree.h"

#include "core/Console.h"
#include "world/AIMap.h"

#include <algorithm>
#include <cmath>

namespace
{
// Appends one record the way the engine grows arrays of records: when full, the block
// becomes count + 1 + max(count / 2, 2).
void AppendOctreeRecord(std::vector<CAIMapOctreeNode>& nodes, const CAIMapOctreeNode& record)
{
    if (nodes.size() == nodes.capacity())
        nodes.reserve(nodes.size() + 1 + std::max<size_t>(nodes.size() / 2, 2));
    nodes.push_back(record);
}

// Pointer arrays double (2 from empty) once full or more than nine tenths used.
void AppendOctreePointer(std::vector<CAIMapLayer*>& pointers, CAIMapLayer* layer)
{
    const size_t count = pointers.size();
    const size_t capacity = pointers.capacity();
    if (count == capacity || static_cast<double>(count) > static_cast<double>(capacity) * 0.9f)
        pointers.reserve(capacity == 0 ? 2 : capacity * 2);
    pointers.push_back(layer);
}

bool OverlapsStrictly(const CBoundingBox& a, const CBoundingBox& b)
{
    return b.min.x < a.max.x && b.max.x > a.min.x && b.min.y < a.max.y && b.max.y > a.min.y &&
           b.min.z < a.max.z && b.max.z > a.min.z;
}
} // namespace

CAIMapOctreeBuildNode::~CAIMapOctreeBuildNode()
{
    // Children first, depth first, then the list.
    for (auto& child : Children)
        child.reset();
    Layers.RemoveAll();
}

CBoundingBox CAIMapOctreeBuildNode::WidenedLayerBox(const CAIMapLayer& layer)
{
    const CBoundingBox& b = layer.Bounds;
    return CBoundingBox(CVector3(b.min.x - 20.0f, b.min.y - 5.0f, b.min.z - 20.0f),
                        CVector3(b.max.x + 20.0f, b.max.y + 40.0f, b.max.z + 20.0f));
}

void CAIMapOctreeBuildNode::Build(const CDynArray<CAIMapLayer*>& layers, const CBoundingBox& box)
{
    const int32_t n = layers.GetCount();
    const float largest = std::max({std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                                    std::fabs(box.max.z - box.min.z)});
    // A NaN extent compares false and makes a leaf, as does any small region.
    if (n > kMaxLeafLayers && largest > kMinSubdividedExtent)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            const CBoundingBox octant = box.GetOctant(i);
            CDynArray<CAIMapLayer*> inside;
            for (CAIMapLayer* layer : layers)
                if (layer != nullptr && OverlapsStrictly(WidenedLayerBox(*layer), octant))
                    inside.Append(layer);
            if (inside.GetCount() == 0)
                continue;
            Children[i] = std::make_unique<CAIMapOctreeBuildNode>();
            Children[i]->Build(inside, octant);
        }
        return;
    }
    for (CAIMapLayer* layer : layers)
        Layers.Append(layer);
}

int32_t CAIMapOctreeBuildNode::Flatten(std::vector<CAIMapOctreeNode>& nodes,
                                       std::vector<CAIMapLayer*>& pointers) const
{
    const int32_t index = static_cast<int32_t>(nodes.size());
    CAIMapOctreeNode record;
    record.First = static_cast<int32_t>(pointers.size());
    record.Count = Layers.GetCount();
    AppendOctreeRecord(nodes, record);
    for (CAIMapLayer* layer : Layers)
        AppendOctreePointer(pointers, layer);
    for (int32_t i = 0; i < 8; ++i)
    {
        if (!Children[i])
            continue;
        const int32_t child = Children[i]->Flatten(nodes, pointers);
        // The vector may have moved: index again.
        nodes[static_cast<size_t>(index)].Children[i] = child;
    }
    return index;
}

void CAIMap::BuildOctree()
{
    if (!Bounds.IsValid())
        return;
    CDynArray<CAIMapLayer*> layers;
    for (const std::unique_ptr<CAIMapLayer>& layer : Layers)
        layers.Append(layer.get());
    auto root = std::make_unique<CAIMapOctreeBuildNode>();
    root->Build(layers, Bounds);
    root->Flatten(OctreeNodes, OctreeLayers);
    ConsolePrint("Octree stats: %d nodes, %d layer pointers\n", static_cast<int32_t>(OctreeNodes.size()),
                 static_cast<int32_t>(OctreeLayers.size()));
}
