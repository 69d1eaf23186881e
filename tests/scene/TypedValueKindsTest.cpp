// The relation-list value kind of a scene object: the type bits in their test order,
// directly and through CTypedValue once the rule is its object kind hook.
#include <gtest/gtest.h>

#include "core/TypedValue.h"
#include "scene/BaseObject.h"
#include "scene/TypedValueKinds.h"

TEST(TypedValueKindsTest, SetObjectTakesTheKindFromTheTypeBits)
{
    struct Case
    {
        uint32_t bits;
        int32_t kind;
    };
    const Case cases[] = {
        {0, CTypedValue::KIND_OBJECT},
        {TYPE_MESH, CTypedValue::KIND_OBJECT},
        {TYPE_FLAG, CTypedValue::KIND_FLAG},
        {TYPE_BASE_CHARACTER, CTypedValue::KIND_CHARACTER},
        {TYPE_ITEM, CTypedValue::KIND_ITEM},
        {TYPE_LIGHT | TYPE_LIGHT_POINT, CTypedValue::KIND_LIGHT},
        {TYPE_CAMERA, CTypedValue::KIND_CAMERA},
        {TYPE_PATH, CTypedValue::KIND_PATH},
        {TYPE_WEAPON, 11},
        {TYPE_WEAPON_MODULE, CTypedValue::KIND_WEAPON_MODULE},
        {TYPE_TEST_BOX, CTypedValue::KIND_TESTBOX},
        // Several bits: the first in the test order wins.
        {TYPE_FLAG | TYPE_PATH, CTypedValue::KIND_FLAG},
        {TYPE_PATH | TYPE_BASE_CHARACTER, CTypedValue::KIND_PATH},
        {TYPE_WEAPON | TYPE_ITEM, CTypedValue::KIND_WEAPON},
        {TYPE_ITEM | TYPE_LIGHT, CTypedValue::KIND_ITEM},
        {TYPE_CAMERA | TYPE_TEST_BOX, CTypedValue::KIND_CAMERA},
    };
    const CTypedValue::ObjectKindHook saved = CTypedValue::GetObjectKindHook();
    CTypedValue::SetObjectKindHook(&SceneObjectValueKind);
    for (const Case& c : cases)
    {
        CBaseObject object;
        object.typeBits = c.bits;
        CTypedValue value;
        value.SetObject(&object, 7);
        EXPECT_EQ(value.kind, c.kind) << "bits 0x" << std::hex << c.bits;
        EXPECT_EQ(value.object, &object);
        EXPECT_EQ(value.index, 7);
        EXPECT_EQ(SceneObjectValueKind(object), c.kind);
    }
    CTypedValue::SetObjectKindHook(saved);
}
