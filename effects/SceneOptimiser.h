// CSceneOptimiser: the level tool that merges a scene's static hierarchies into generated
// objects (a mesh hierarchy into one mesh of a generated template, a billboard hierarchy
// into one billboard container) and undoes it. The merged objects stay in the scene,
// marked, so that the merge can be removed and made again.
#pragma once

#include <cstdint>

class CBaseObject;
class CBaseTemplate;
class CObjectManager;

class CSceneOptimiser
{
public:
    // How a template takes part in merging: its optimisation mode (0 never; 2 and 4 also
    // objects that need updates; other values only objects that do not) and its material
    // count. The default source reads the template's "Optimizable_hierarchy" and counts the
    // materials of its geometry; null restores it.
    struct OptimizationTraits
    {
        int32_t mode;
        int32_t materials;
    };
    using OptimizationTraitsSource = OptimizationTraits (*)(const CBaseTemplate* objectTemplate);
    static void SetOptimizationTraitsSource(OptimizationTraitsSource source);
    static OptimizationTraits GetOptimizationTraits(const CBaseTemplate* objectTemplate);

    explicit CSceneOptimiser(CObjectManager& manager);

    // Merges every eligible top-level hierarchy and logs the counts this optimiser gathered.
    void OptimizeScene(bool selectedOnly);
    // False (warned) when the hierarchy cannot be merged; nothing changes then.
    bool OptimizeMeshHierarchy(CBaseObject* root);
    bool OptimizeBillboardHierarchy(CBaseObject* root);
    // Restores merged objects and deletes the generated ones (and their runtime templates).
    void RemoveOptimization(bool selectedOnly);

private:
    CObjectManager& manager;
    // Objects and materials before the merges, objects and materials (billboards for a
    // container) after them.
    int32_t objectsBefore = 0;
    int32_t materialsBefore = 0;
    int32_t objectsAfter = 0;
    int32_t materialsAfter = 0;
};
