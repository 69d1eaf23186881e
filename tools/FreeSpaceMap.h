// CFreeSpaceMap: the editor's map of free space in the scene, held by the object manager.
// This holds its clearing, the renumbering of the object ids it refers to, and the
// line-of-sight questions it passes on to the physics world.
#pragma once

#include "world/LOSData.h"

#include <cstdint>

class CBaseObject;
class CTestBoxObject;
class CVector3;

class CFreeSpaceMap
{
public:
    // Forgets every cell entry.
    void Clear();
    // Kind 1 rebuilds the map from the scene's static models and logs how many joined the
    // physics side; any other kind does nothing. Returns the models added.
    int32_t Build(int32_t kind, int32_t first, int32_t second);
    // After the object ids were renumbered; (-1, -1) renumbers every reference.
    void RenumberObjectReferences(int32_t oldId, int32_t newId);

    // True when nothing stops the line; the query carries bit 0 on top of `flags`.
    bool IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
               CBaseObject* objectB);
    // The whole answer for the line.
    LOSData DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                        CBaseObject* objectB);
    // The answer for a line that must not stop at anything inside `box`.
    LOSData IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags, CTestBoxObject* box);
    // Copies the answer into `result`; true when nothing stops the line.
    bool IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result, CBaseObject* object);

    // How often the references were renumbered; the map keeps no cells in this build.
    int32_t renumberCount = 0;
};
