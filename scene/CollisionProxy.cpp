// CCollisionProxy's owner lookups by kind and CProxyList, the duplicate-free proxy gatherer.
#include "scene/CollisionProxy.h"

CBaseObject* CCollisionProxy::GetObject() const
{
    return GetKind() == PROXY_OBJECT ? static_cast<CBaseObject*>(owner) : nullptr;
}

CCollisionBody* CCollisionProxy::GetBody() const
{
    return GetKind() == PROXY_BODY ? static_cast<CCollisionBody*>(owner) : nullptr;
}

CCollisionQuery* CCollisionProxy::GetQuery() const
{
    return GetKind() == PROXY_QUERY ? static_cast<CCollisionQuery*>(owner) : nullptr;
}

CCollisionSensor* CCollisionProxy::GetSensor() const
{
    return GetKind() == PROXY_SENSOR ? static_cast<CCollisionSensor*>(owner) : nullptr;
}

CCollisionObjectPart* CCollisionProxy::GetPart() const
{
    return GetKind() == PROXY_OBJECT_PART ? static_cast<CCollisionObjectPart*>(owner) : nullptr;
}

bool CProxyList::Add(CCollisionProxy* proxy)
{
    if (proxy == nullptr || proxy->IsCollected())
        return false;
    proxy->flags |= CCollisionProxy::kCollected;
    m_proxies.Append(proxy);
    return true;
}

void CProxyList::Clear()
{
    for (CCollisionProxy* proxy : m_proxies)
        Unmark(proxy);
    m_proxies.Truncate(0);
}
