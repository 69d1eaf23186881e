// CNodeHierarchy: the skin-matrix palette of a mesh object or template, with its node
// count and the upper- and lower-body nodes.
#pragma once

#include "core/Matrix.h"

#include <cstdint>
#include <memory>

class CNodeHierarchy
{
public:
    // A node count above the engine-wide arrays is logged; the palette gets capacity
    // entries.
    CNodeHierarchy(int32_t nodeCount, int32_t upperBodyNode, int32_t lowerBodyNode, int32_t capacity);
    ~CNodeHierarchy();
    CNodeHierarchy(const CNodeHierarchy&) = delete;
    CNodeHierarchy& operator=(const CNodeHierarchy&) = delete;

    Matrix3x4* GetPalette() const { return m_palette.get(); }
    int32_t GetCapacity() const { return m_capacity; }

    int32_t nodeCount = 0;
    int32_t upperBodyNode = 0;
    int32_t lowerBodyNode = 0;
    uint8_t flags = 0;

private:
    std::unique_ptr<Matrix3x4[]> m_palette;
    int32_t m_capacity = 0;
};
