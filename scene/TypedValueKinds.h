// The rule that gives a scene object's kind as a relation-list value (CTypedValue): the
// application installs it as CTypedValue's object kind hook at start-up.
#pragma once

#include "core/TypedValue.h"

#include <cstdint>

class CBaseObject;

// The kind an object's type bits give; an object may carry several of the bits, the
// first rule that matches wins, and no match is KIND_OBJECT.
int32_t SceneObjectValueKind(const CBaseObject& object);
