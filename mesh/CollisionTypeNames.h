// The names of the collision types a mesh template asks for (CMeshTemplate::Collision_Type),
// by number: the names scripts read back and the values the template text's enumeration
// offers. A null entry closes the list, as enumeration lists are closed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kCollisionTypeNames[] = {"Dynamic BBox",
                                                      "Static BBox",
                                                      "Static Convex",
                                                      "Static Face",
                                                      "None",
                                                      "Dynamic BBox Immovable",
                                                      "Dynamic Face Immovable",
                                                      "External Geometry",
                                                      "Dynamic Cylinder",
                                                      "Dynamic Sphere",
                                                      "Dynamic Aggregate",
                                                      "Dynamic Capsule",
                                                      nullptr};
// The named types, without the closing null.
inline constexpr int32_t kCollisionTypeCount =
    int32_t(sizeof(kCollisionTypeNames) / sizeof(kCollisionTypeNames[0])) - 1;
