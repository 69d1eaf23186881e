// CNodeHierarchy: the palette holder.
#include "mesh/geometry/NodeHierarchy.h"

#include "core/Console.h"
#include "mesh/geometry/MeshNode.h"

CNodeHierarchy::CNodeHierarchy(int32_t nodeCount_, int32_t upperBodyNode_, int32_t lowerBodyNode_,
                               int32_t capacity)
    : nodeCount(nodeCount_), upperBodyNode(upperBodyNode_ < 0 ? 0 : upperBodyNode_),
      lowerBodyNode(lowerBodyNode_ < 0 ? 0 : lowerBodyNode_)
{
    // Posing never indexes past the engine-wide arrays: the count is kept within them.
    if (nodeCount > MAX_HIERARCHY_SIZE)
    {
        ConsolePrint(COLOR_RED, "MAX_HIERARCHY_SIZE too low!\n");
        nodeCount = MAX_HIERARCHY_SIZE;
    }
    if (capacity > 0)
    {
        m_palette = std::make_unique<Matrix3x4[]>(size_t(capacity));
        m_capacity = capacity;
    }
}

CNodeHierarchy::~CNodeHierarchy()
{
    nodeCount = 0;
}
