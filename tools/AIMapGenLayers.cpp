// AI map generation: the overlaps between generation shapes (a sweep and prune over their
// boxes widened by 0.2) and the layers that connected shapes of one group form.
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

#include "tools/AIMapGenOverlaps.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
// How far every shape's box reaches out to meet its neighbours.
constexpr float kAIMapGenOverlapMargin = 0.2f;

bool AIMapGenBoxIsFinite(const CBoundingBox& box)
{
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) &&
           std::isfinite(box.max.x) && std::isfinite(box.max.y) && std::isfinite(box.max.z);
}
} // namespace

bool CompareShapeEndpoints(const CAIMapGenEndpoint& a, const CAIMapGenEndpoint& b)
{
    if (a.coordinate != b.coordinate)
        return a.coordinate < b.coordinate;
    // At one coordinate a start comes before an end, so boxes that only touch overlap.
    return a.start > b.start;
}

bool CompareShapePairs(const CAIMapGenPair& a, const CAIMapGenPair& b)
{
    const auto a0 = reinterpret_cast<uintptr_t>(a.first);
    const auto b0 = reinterpret_cast<uintptr_t>(b.first);
    if (a0 != b0)
        return a0 < b0;
    return reinterpret_cast<uintptr_t>(a.second) < reinterpret_cast<uintptr_t>(b.second);
}

void FindAIMapShapeOverlaps(const std::vector<CAIMapGenShape*>& shapes)
{
    // Widened boxes, one per shape; a shape whose box is not finite (a broken matrix) meets
    // nothing, so it cannot disturb the order the sweep relies on.
    struct Widened
    {
        CVector3 min;
        CVector3 max;
    };
    std::unordered_map<const CAIMapGenShape*, Widened> boxes;
    boxes.reserve(shapes.size());
    std::vector<CAIMapGenEndpoint> endpoints;
    endpoints.reserve(shapes.size() * 2);
    for (CAIMapGenShape* shape : shapes)
    {
        if (shape == nullptr)
            continue;
        shape->Visited = 0;
        if (!AIMapGenBoxIsFinite(shape->Bounds))
            continue;
        const CVector3 margin(kAIMapGenOverlapMargin, kAIMapGenOverlapMargin, kAIMapGenOverlapMargin);
        const Widened w{shape->Bounds.min - margin, shape->Bounds.max + margin};
        if (!boxes.emplace(shape, w).second)
            continue;
        endpoints.push_back({w.min.x, shape, 1});
        endpoints.push_back({w.max.x, shape, 0});
    }
    if (endpoints.size() >= 2)
        std::sort(endpoints.begin(), endpoints.end(), CompareShapeEndpoints);

    // Sweep along x: every shape that starts meets the shapes still open on x; of those,
    // the ones whose widened boxes also meet on y and z (bounds included) overlap.
    std::vector<CAIMapGenShape*> active;
    std::vector<CAIMapGenPair> pairs;
    for (const CAIMapGenEndpoint& e : endpoints)
    {
        if (!e.start)
        {
            const auto at = std::find(active.begin(), active.end(), e.shape);
            if (at != active.end())
                active.erase(at);
            continue;
        }
        const Widened& s = boxes[e.shape];
        for (CAIMapGenShape* other : active)
        {
            const Widened& a = boxes[other];
            if (a.min.y <= s.max.y && s.min.y <= a.max.y && a.min.z <= s.max.z && s.min.z <= a.max.z)
            {
                const bool lower = reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(e.shape);
                pairs.push_back(lower ? CAIMapGenPair{other, e.shape} : CAIMapGenPair{e.shape, other});
            }
        }
        active.push_back(e.shape);
    }

    // In address order, each overlapping pair once: each shape learns the other.
    if (pairs.size() >= 2)
        std::sort(pairs.begin(), pairs.end(), CompareShapePairs);
    for (const CAIMapGenPair& pair : pairs)
    {
        pair.first->AddOverlap(pair.second);
        pair.second->AddOverlap(pair.first);
    }
}

void CAIMap::FindShapeOverlaps()
{
    std::vector<CAIMapGenShape*> shapes;
    shapes.reserve(Shapes.size());
    for (const auto& shape : Shapes)
        shapes.push_back(shape.get());
    FindAIMapShapeOverlaps(shapes);
}

void CAIMapLayer::AddShape(std::unique_ptr<CAIMapGenShape> shape)
{
    if (!shape)
        return;
    // Every shape of a layer ends with the colour of its first shape.
    if (Shapes.empty())
        std::copy(shape->Color, shape->Color + 4, Color);
    else
        std::copy(Color, Color + 4, shape->Color);
    Bounds.min.x = std::min(Bounds.min.x, shape->Bounds.min.x);
    Bounds.min.y = std::min(Bounds.min.y, shape->Bounds.min.y);
    Bounds.min.z = std::min(Bounds.min.z, shape->Bounds.min.z);
    Bounds.max.x = std::max(Bounds.max.x, shape->Bounds.max.x);
    Bounds.max.y = std::max(Bounds.max.y, shape->Bounds.max.y);
    Bounds.max.z = std::max(Bounds.max.z, shape->Bounds.max.z);
    shape->SetLayer(this);
    Shapes.push_back(std::move(shape));
}

void CAIMap::FormLayers()
{
    // Where each shape sits in Shapes, so that it can be handed to its layer.
    std::unordered_map<const CAIMapGenShape*, size_t> places;
    places.reserve(Shapes.size());
    for (size_t i = 0; i < Shapes.size(); ++i)
        if (Shapes[i])
        {
            Shapes[i]->Visited = 0;
            places.emplace(Shapes[i].get(), i);
        }

    std::vector<CAIMapGenShape*> queue;
    for (size_t i = 0; i < Shapes.size(); ++i)
    {
        CAIMapGenShape* first = Shapes[i].get();
        if (first == nullptr || first->Visited)
            continue;
        first->Visited = 1;
        Layers.push_back(std::make_unique<CAIMapLayer>(first->ForceId));
        CAIMapLayer* layer = Layers.back().get();

        // Breadth first through the overlaps; a shape is marked when it enters the queue,
        // so each joins exactly one layer.
        queue.clear();
        queue.push_back(first);
        for (size_t at = 0; at < queue.size(); ++at)
        {
            CAIMapGenShape* shape = queue[at];
            layer->AddShape(std::move(Shapes[places[shape]]));
            for (CAIMapGenShape* other : shape->Overlaps)
            {
                const auto place = other ? places.find(other) : places.end();
                // Only shapes of this map's list join; a stray pointer is not followed.
                if (place == places.end() || other->Visited)
                    continue;
                if (shape->IsSameGroup(*other) && other->IsSameGroup(*shape))
                {
                    other->Visited = 1;
                    queue.push_back(other);
                }
            }
        }
    }
    // Every shape now belongs to its layer.
    std::vector<std::unique_ptr<CAIMapGenShape>>().swap(Shapes);
}
