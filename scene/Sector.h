// CSector: a compiled sector, one per sector box, chained behind the first sector the
// object manager holds. This holds the build from a box, the merge that refuses
// overlapping boxes (CSectorException), the objects filed in each sector and the point
// lookup.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

class CBaseObject;
class CTestBoxObject;

class CSectorException : public std::runtime_error
{
public:
    explicit CSectorException(const char* what) : std::runtime_error(what) {}
};

class CSector
{
public:
    // Takes the box's world bounds and records itself as the box's sector.
    CSector(CTestBoxObject* box, bool flag);
    // Deletes the sectors chained after this one.
    ~CSector();
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    // Chains the sector behind this one; throws CSectorException when its box overlaps
    // the box of a sector already in the chain (the sector is then not taken).
    void Merge(std::unique_ptr<CSector> sector);
    // Files the object in this sector (and with `following` in the ones chained after it)
    // when it can be seen, is not always visible and its world box overlaps the sector's.
    void AddObject(CBaseObject* object, bool following);
    // Takes the object out of every sector of the chain from this one on.
    void RemoveObject(CBaseObject* object);
    const CDynArray<CBaseObject*>& GetObjects() const { return m_objects; }
    // The sector of the chain whose box holds the point; null when none.
    CSector* FindSectorAtPoint(const CVector3& point);

    CTestBoxObject* GetBox() const { return m_box; }
    CSector* GetNext() const { return m_next.get(); }
    bool GetFlag() const { return m_flag; }

    // --- Told by the sector's box ---
    // The box is being destroyed: the sector no longer refers to it.
    void ForgetBox(const CTestBoxObject* box)
    {
        if (m_box == box)
            m_box = nullptr;
    }

private:
    CTestBoxObject* m_box;
    CBoundingBox m_bounds;
    bool m_flag;
    CDynArray<CBaseObject*> m_objects;
    std::unique_ptr<CSector> m_next;
};
