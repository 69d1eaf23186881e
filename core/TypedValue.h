// CTypedValue: a value of the scene's relation lists that holds either a scene object
// with an index or a number, and knows which of its kinds it is.
#pragma once

#include <cstdint>

class CBaseObject;

class CTypedValue
{
public:
    enum Kind : int32_t
    {
        KIND_OBJECT = 0,
        KIND_FLAG = 1,
        KIND_CHARACTER = 2,
        KIND_ITEM = 3,
        KIND_LIGHT = 4,
        KIND_CAMERA = 5,
        KIND_PATH = 6,
        KIND_NUMBER = 7,
        KIND_UNSET = 8,
        KIND_DEF_VALUE = 9,
        KIND_CONSTANT = 10,
        KIND_WEAPON = 11,
        KIND_WEAPON_MODULE = 12,
        KIND_TESTBOX = 13,
    };
    static constexpr int32_t kKindCount = 14;

    CTypedValue() = default;
    // Copies the kind, then the number alone for numbers and constants, nothing more
    // for unset, and object and index for the others.
    CTypedValue(const CTypedValue& other) { CopyFrom(other); }
    CTypedValue& operator=(const CTypedValue& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    void SetUnset() { kind = KIND_UNSET; }
    void SetNumber(int32_t n);
    // A null object logs "Runtime error #EVx01: invalid value set." and leaves the value
    // unset; otherwise the kind comes from the object's type bits.
    void SetObject(CBaseObject* newObject, int32_t newIndex);

    // The kind an object's type bits give, through the scene's hook; KIND_OBJECT while no
    // hook is set.
    static int32_t KindOfObject(const CBaseObject& object);
    // Scene objects live above this layer: the application installs the scene's rule
    // (SceneObjectValueKind) at start-up.
    using ObjectKindHook = int32_t (*)(const CBaseObject& object);
    static void SetObjectKindHook(ObjectKindHook hook);
    static ObjectKindHook GetObjectKindHook();
    // The name the engine prints for a kind ("object", "flag", ...); "unknown" outside
    // the table.
    static const char* KindName(int32_t kind);
    static bool IsObjectKind(int32_t kind);
    // False when either kind is unset or def-value; otherwise constant counts as number
    // and every object kind as object, and the two must then be equal.
    static bool KindsMatch(int32_t a, int32_t b);

    union
    {
        CBaseObject* object = nullptr;
        int32_t number;
    };
    int32_t index = 0;
    int32_t kind = KIND_UNSET;

private:
    void CopyFrom(const CTypedValue& other);
};
