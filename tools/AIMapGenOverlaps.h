// The overlap search between AI map generation shapes: its sort orders and the search over
// any list of shapes (the map runs it over its Shapes).
#pragma once

#include <cstdint>
#include <vector>

class CAIMapGenShape;

// One end of a shape's widened box on one axis: start 1 for the lower end, 0 for the upper.
struct CAIMapGenEndpoint
{
    float coordinate = 0.0f;
    CAIMapGenShape* shape = nullptr;
    uint8_t start = 0;
};

// Two shapes, the one with the lower address first.
struct CAIMapGenPair
{
    CAIMapGenShape* first = nullptr;
    CAIMapGenShape* second = nullptr;
};

// Smaller coordinate first; at equal coordinates a start before an end.
bool CompareShapeEndpoints(const CAIMapGenEndpoint& a, const CAIMapGenEndpoint& b);
// By the first address, then by the second.
bool CompareShapePairs(const CAIMapGenPair& a, const CAIMapGenPair& b);

// Clears every shape's Visited mark and records in both shapes' Overlaps each pair whose
// boxes, widened by 0.2 on every side, overlap (touching counts), pairs in address order.
void FindAIMapShapeOverlaps(const std::vector<CAIMapGenShape*>& shapes);
