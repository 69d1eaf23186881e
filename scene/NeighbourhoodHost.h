// INeighbourhoodHost: what an object asks of the characters and boxes around it: that the
// characters near a point hear a noise, that characters and test boxes forget an object
// that is deleted, and which characters stand within range of a point. world/ installs it
// at start-up; until then there is nobody around: no noise is heard, nothing is forgotten
// and no character is in range.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBaseObject;

class INeighbourhoodHost
{
public:
    virtual ~INeighbourhoodHost() = default;

    // Every living, hearing non-player character within radius of the point (source
    // excepted) hears the noise, weighted by its distance; with nearestOnly only the one
    // that hears it best. Each reaction may run scripts that delete characters or the
    // source.
    virtual void SpreadNoise(CBaseObject* source, int32_t kind, const CVector3& point, float radius,
                             bool nearestOnly) const = 0;
    // The characters drop their references to the object and the test boxes let it go.
    virtual void ForgetObject(CBaseObject* object) const = 0;
    // The characters whose line-of-sight end lies within range of the centre (from
    // excepted), each once, with that distance; with needLineOfSight only those the centre
    // sees.
    virtual void CollectCharactersInRange(CBaseObject* from, const CVector3& centre, float range,
                                          bool needLineOfSight,
                                          std::vector<std::pair<CBaseObject*, float>>& found) const = 0;
};

// The host objects ask; null uninstalls it. Not owned.
void SetNeighbourhoodHost(const INeighbourhoodHost* host);
const INeighbourhoodHost* GetNeighbourhoodHost();

// The host's work, or nobody around when none is installed.
namespace neighbourhood
{
inline void SpreadNoise(CBaseObject* source, int32_t kind, const CVector3& point, float radius,
                        bool nearestOnly)
{
    if (const INeighbourhoodHost* host = GetNeighbourhoodHost())
        host->SpreadNoise(source, kind, point, radius, nearestOnly);
}

inline void ForgetObject(CBaseObject* object)
{
    if (const INeighbourhoodHost* host = GetNeighbourhoodHost())
        host->ForgetObject(object);
}

inline void CollectCharactersInRange(CBaseObject* from, const CVector3& centre, float range,
                                     bool needLineOfSight, std::vector<std::pair<CBaseObject*, float>>& found)
{
    if (const INeighbourhoodHost* host = GetNeighbourhoodHost())
        host->CollectCharactersInRange(from, centre, range, needLineOfSight, found);
}
} // namespace neighbourhood
