// CCollisionProxy: the small record every collidable thing embeds (scene objects, collision
// bodies, queries, sensors, object parts), which leads a contact back to its owner through
// its kind; CProxyList, the temporary list that gathers proxies over several grid cells
// without duplicates; and the contact data a physics engine hands to the filters.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"

#include <cstdint>

class CBaseObject;
class CCollisionBody;
class CCollisionQuery;

// Owner kinds (bits 0-14 of CCollisionProxy::kind).
enum ECollisionProxyKind : uint16_t
{
    PROXY_OBJECT = 0,
    PROXY_BODY = 1,
    PROXY_QUERY = 2,
    PROXY_SENSOR = 3,
    PROXY_OBJECT_PART = 5,
};

struct CCollisionProxy
{
    static constexpr uint16_t kKindMask = 0x7fff;
    static constexpr uint8_t kCollected = 0x01;

    CCollisionProxy() = default;
    CCollisionProxy(uint16_t proxyKind, void* proxyOwner) : kind(proxyKind), owner(proxyOwner) {}

    uint16_t GetKind() const { return kind & kKindMask; }
    // Keeps bit 15.
    void SetKind(uint16_t newKind)
    {
        kind = static_cast<uint16_t>((kind & ~kKindMask) | (newKind & kKindMask));
    }
    bool IsCollected() const { return (flags & kCollected) != 0; }

    // The owner by kind; null when the proxy is of another kind.
    CBaseObject* GetObject() const;
    CCollisionBody* GetBody() const;
    CCollisionQuery* GetQuery() const;
    class CCollisionSensor* GetSensor() const;
    struct CCollisionObjectPart* GetPart() const;

    uint16_t kind = PROXY_OBJECT;
    uint8_t flags = 0;
    void* owner = nullptr;
    int16_t cell = -1;
};

// The owner of a sensor proxy (kind 3). Types 0 and 1 report every contact to the sensor
// itself; types 2 and 3 belong to a test box, which takes in the objects that touch it.
class CCollisionSensor
{
public:
    CCollisionSensor() = default;
    CCollisionSensor(int32_t type, CBaseObject* sensorObject) : sensorType(type), object(sensorObject) {}
    virtual ~CCollisionSensor() = default;

    // Types 0 and 1: the contact of another proxy.
    virtual void OnSensorContact(CCollisionProxy* other) { (void)other; }
    // Types 2 and 3: an object entered the test box the sensor belongs to.
    virtual void TakeIn(CBaseObject* entering) { (void)entering; }
    // Types 2 and 3: only the player's character may enter.
    virtual bool IsPlayerOnly() const { return playerOnly; }

    int32_t sensorType = 0;
    // The scene object the sensor belongs to (a test box for types 2 and 3), or null.
    CBaseObject* object = nullptr;
    // The box counts only the player's character.
    bool playerOnly = false;
};

// The owner of an object-part proxy (kind 5): a part of a scene object that queries note
// by the object's number, with a byte of its own.
struct CCollisionObjectPart
{
    CBaseObject* object = nullptr;
    uint8_t value = 0;
};

// One contact point as a physics engine reports it: the normal first, then the point.
struct CCollisionContact
{
    CVector3 normal;
    CVector3 point;
};

// The contacts of one pair. `swapped` tells which side the normals face: set, they point
// the other way and are negated by the one the contacts are handed to; a filter that
// exchanges the pair inverts it. A character standing on a moving body marks the contacts
// as carrying it, with the velocity (seen from the same side as the normals) the physics
// engine adds to its own.
struct CCollisionContacts
{
    int32_t count = 0;
    const CCollisionContact* records = nullptr;
    bool swapped = false;
    bool carrying = false;
    CVector3 carrierVelocity{0.0f, 0.0f, 0.0f};
};

// Collects proxies without duplicates through their collected marks. Only one list may
// be in use at a time, and its marks must be cleared before another list walks the same
// proxies.
class CProxyList
{
public:
    CProxyList() = default;
    ~CProxyList() { Clear(); }
    CProxyList(const CProxyList&) = delete;
    CProxyList& operator=(const CProxyList&) = delete;

    // Appends the proxy unless it is already marked; true when it was appended.
    bool Add(CCollisionProxy* proxy);
    // Clears the mark of one proxy (it stays listed).
    static void Unmark(CCollisionProxy* proxy)
    {
        proxy->flags &= static_cast<uint8_t>(~CCollisionProxy::kCollected);
    }
    // Clears every listed proxy's mark and empties the list, keeping its buffer.
    void Clear();

    int32_t GetCount() const { return m_proxies.GetCount(); }
    CCollisionProxy* operator[](int32_t i) const { return m_proxies[i]; }

private:
    CDynArray<CCollisionProxy*> m_proxies;
};
