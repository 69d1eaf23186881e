// CFreeSpaceMap: the editor's map of free space in the scene, held by the object manager.
// This holds its clearing and the renumbering of the object ids it refers to.
#pragma once

#include <cstdint>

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

    // How often the references were renumbered; the map keeps no cells in this build.
    int32_t renumberCount = 0;
};
