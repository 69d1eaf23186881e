// Names that scripts hand to the ski layer's file operations. They are normalised
// lexically and must stay below the file system's base folder, whose first level holds
// the mounts ("Locals", "Scenes" ...): absolute names, drive letters and names whose ".."
// climbs out are refused with a logged line.
#pragma once

#include <string>

// The name with "/" turned into "\", empty and "." parts dropped and each ".." taking
// the part before it away. False (logged in red, naming `operation`) for a null or empty
// name, a name led by a separator, a name with a ":" and a name that leaves nothing or
// climbs above the base folder.
bool SkiConfinePath(const char* name, std::string& confined, const char* operation);

// Whether the name holds a ".." part.
bool SkiPathClimbs(const std::string& name);

// The first part of a confined name ("Locals" of "Locals\a.rpl").
std::string SkiPathFirstPart(const std::string& confined);

// Logs a red line of the ski data layer.
void SkiLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs a yellow warning line of the ski data layer.
void SkiLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
