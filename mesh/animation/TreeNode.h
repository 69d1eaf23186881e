// CTreeNode: the intrusive tree links of animation nodes and bones. Deleting a node deletes
// its children first, then unlinks it from its parent.
#pragma once

#include <vector>

class CTreeNode
{
public:
    CTreeNode() = default;
    virtual ~CTreeNode();
    CTreeNode(const CTreeNode&) = delete;
    CTreeNode& operator=(const CTreeNode&) = delete;

    // Links child as the last child (it must have no parent).
    void AppendChild(CTreeNode* child);
    // Unlinks a child, repairing the child and sibling links.
    void RemoveChild(CTreeNode* child);
    // Appends this node, then its descendants in depth-first pre-order.
    void CollectSubtree(std::vector<CTreeNode*>& out);
    // As CollectSubtree, but a node already in out is not appended again (its children
    // are still visited).
    void CollectSubtreeUnique(std::vector<CTreeNode*>& out);

    CTreeNode* parent = nullptr;
    CTreeNode* firstChild = nullptr;
    CTreeNode* lastChild = nullptr;
    CTreeNode* prevSibling = nullptr;
    CTreeNode* nextSibling = nullptr;
};
