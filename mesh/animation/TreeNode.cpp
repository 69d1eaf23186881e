// CTreeNode: linking, unlinking and the pre-order walk.
#include "mesh/animation/TreeNode.h"

#include <algorithm>

// Children form a doubly linked list threaded through the nodes, and a parent owns them, so they
// must be heap objects. The destructor's loop ends because each deleted child calls RemoveChild
// here, which moves firstChild on.
CTreeNode::~CTreeNode()
{
    while (firstChild)
        delete firstChild;
    if (parent)
        parent->RemoveChild(this);
}

void CTreeNode::AppendChild(CTreeNode* child)
{
    child->parent = this;
    child->nextSibling = nullptr;
    child->prevSibling = lastChild;
    if (lastChild)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

void CTreeNode::RemoveChild(CTreeNode* child)
{
    if (child->parent != this)
        return;
    // A missing neighbour means the child stood at that end of the list, so firstChild or
    // lastChild moves instead.
    if (child->prevSibling)
        child->prevSibling->nextSibling = child->nextSibling;
    else
        firstChild = child->nextSibling;
    if (child->nextSibling)
        child->nextSibling->prevSibling = child->prevSibling;
    else
        lastChild = child->prevSibling;
    // Cleared links let the child be appended again.
    child->parent = nullptr;
    child->prevSibling = nullptr;
    child->nextSibling = nullptr;
}

void CTreeNode::CollectSubtree(std::vector<CTreeNode*>& out)
{
    out.push_back(this);
    for (CTreeNode* child = firstChild; child; child = child->nextSibling)
        child->CollectSubtree(out);
}

void CTreeNode::CollectSubtreeUnique(std::vector<CTreeNode*>& out)
{
    if (std::find(out.begin(), out.end(), this) == out.end())
        out.push_back(this);
    for (CTreeNode* child = firstChild; child; child = child->nextSibling)
        child->CollectSubtreeUnique(out);
}
