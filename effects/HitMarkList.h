// CHitMarkList: the hit marks (decals of hits) laid on a surface, optionally owned by a
// scene object. Terrain tiles hold one without an owner.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CBoundingBox;

struct CHitMark
{
    float position[3] = {};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float size = 0.0f;
    int32_t kind = 0;
};

class CHitMarkList
{
public:
    explicit CHitMarkList(CBaseObject* owner = nullptr) : m_owner(owner) {}

    void Add(const CHitMark& mark) { m_marks.Append(mark); }
    // Drops every mark.
    void Clear() { m_marks.RemoveAll(); }
    int32_t GetCount() const { return m_marks.GetCount(); }
    // Draws the marks that lie inside the box (the owner's world box: marks left behind by
    // a moved or shrunk owner are not drawn) with the owner's alpha; each mark shows as a
    // wire square of its size across its normal. Answers the number drawn: none when
    // alpha is not above 0.
    int32_t Render(float alpha, const CBoundingBox& box) const;
    CBaseObject* GetOwner() const { return m_owner; }

private:
    CBaseObject* m_owner;
    CDynArray<CHitMark> m_marks;
};
