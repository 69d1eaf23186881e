// CTypedValue: kinds from type bits, kind names and the kind comparison.
#include "core/TypedValue.h"

#include "core/Console.h"

// Stores a number or an object with its index, and kind decides which of them may be read.
// SetNumber and SetObject write the payload and the kind together, since number and object share
// one union. SetObject gets its kind through KindOfObject, which asks the installed hook, so the
// hook must be in place before kinds finer than KIND_OBJECT appear.
void CTypedValue::CopyFrom(const CTypedValue& other)
{
    kind = other.kind;
    if (kind == KIND_NUMBER || kind == KIND_CONSTANT)
        number = other.number;
    else if (kind != KIND_UNSET)
    {
        object = other.object;
        index = other.index;
    }
}

void CTypedValue::SetNumber(int32_t n)
{
    number = n;
    kind = KIND_NUMBER;
}

void CTypedValue::SetObject(CBaseObject* newObject, int32_t newIndex)
{
    if (!newObject)
    {
        ConsolePrint(COLOR_RED, "Runtime error #EVx01: invalid value set.");
        // The old object and index stay in memory; only the kind marks them as invalid.
        kind = KIND_UNSET;
        return;
    }
    object = newObject;
    index = newIndex;
    kind = KindOfObject(*newObject);
}

namespace
{

CTypedValue::ObjectKindHook gObjectKindHook = nullptr;

} // namespace

void CTypedValue::SetObjectKindHook(ObjectKindHook hook)
{
    gObjectKindHook = hook;
}

CTypedValue::ObjectKindHook CTypedValue::GetObjectKindHook()
{
    return gObjectKindHook;
}

int32_t CTypedValue::KindOfObject(const CBaseObject& target)
{
    return gObjectKindHook != nullptr ? gObjectKindHook(target) : KIND_OBJECT;
}

const char* CTypedValue::KindName(int32_t kind)
{
    // Indexed by kind, so the order must follow the Kind enum.
    static const char* const kNames[kKindCount] = {
        "object", "flag",  "character", "item",     "light",  "camera",        "path",
        "number", "unset", "def-value", "constant", "weapon", "weapon-module", "testbox",
    };
    if (kind < 0 || kind >= kKindCount)
        return "unknown";
    return kNames[kind];
}

bool CTypedValue::IsObjectKind(int32_t kind)
{
    // Two ranges, because the non-object kinds 7 to 10 lie between them.
    return (kind >= KIND_OBJECT && kind <= KIND_PATH) || (kind >= KIND_WEAPON && kind <= KIND_TESTBOX);
}

bool CTypedValue::KindsMatch(int32_t a, int32_t b)
{
    // Tested before folding, so two unset values do not match each other either.
    if (a == KIND_UNSET || a == KIND_DEF_VALUE || b == KIND_UNSET || b == KIND_DEF_VALUE)
        return false;
    const auto fold = [](int32_t kind)
    {
        if (kind == KIND_CONSTANT)
            return static_cast<int32_t>(KIND_NUMBER);
        if (IsObjectKind(kind))
            return static_cast<int32_t>(KIND_OBJECT);
        return kind;
    };
    return fold(a) == fold(b);
}
