// The relation-list value kind of a scene object, from its type bits.
#include "scene/TypedValueKinds.h"

#include "scene/BaseObject.h"

int32_t SceneObjectValueKind(const CBaseObject& target)
{
    struct Rule
    {
        uint32_t bit;
        int32_t kind;
    };
    // Tested in this order: an object may carry several of the bits.
    static const Rule kRules[] = {
        {TYPE_FLAG, CTypedValue::KIND_FLAG},
        {TYPE_PATH, CTypedValue::KIND_PATH},
        {TYPE_BASE_CHARACTER, CTypedValue::KIND_CHARACTER},
        {TYPE_WEAPON, CTypedValue::KIND_WEAPON},
        {TYPE_WEAPON_MODULE, CTypedValue::KIND_WEAPON_MODULE},
        {TYPE_ITEM, CTypedValue::KIND_ITEM},
        {TYPE_LIGHT, CTypedValue::KIND_LIGHT},
        {TYPE_CAMERA, CTypedValue::KIND_CAMERA},
        {TYPE_TEST_BOX, CTypedValue::KIND_TESTBOX},
    };
    const uint32_t bits = target.GetType();
    for (const Rule& rule : kRules)
    {
        if (bits & rule.bit)
            return rule.kind;
    }
    return CTypedValue::KIND_OBJECT;
}
