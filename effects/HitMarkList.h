// CHitMarkList: the hit marks (decals of hits) laid on a surface, optionally owned by a
// scene object. Terrain tiles hold one without an owner.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CBoundingBox;
class CVector3;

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

    // A mark of the size cut out of the owner's surface triangles that face the shot
    // (direction, towards the surface), centred on the world point across the normal, one
    // cell of a columns x rows texture atlas, fading in over fadeIn seconds
    // (HitMarkProjection.cpp). The mesh form works on a mesh object's template geometry,
    // the terrain form on the terrain cells around the point.
    void AddMeshHitMark(CBaseObject* owner, const CVector3& point, const CVector3& normal,
                        const CVector3& direction, float size, const char* texture,
                        int32_t columns, int32_t rows, float fadeIn);
    void AddTerrainHitMark(CBaseObject* owner, const CVector3& point, const CVector3& normal,
                           const CVector3& direction, float size, const char* texture,
                           int32_t columns, int32_t rows, float fadeIn);

private:
    CBaseObject* m_owner;
    CDynArray<CHitMark> m_marks;
};
