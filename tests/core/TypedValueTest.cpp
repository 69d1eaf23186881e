// CTypedValue: kinds from type bits in their test order, the kind comparison, names,
// copying rules and the logged refusal of a null object.
#include <gtest/gtest.h>

#include "core/TypedValue.h"
#include "scene/BaseObject.h"
#include "tests/core/ConsoleLogCapture.h"

TEST(TypedValueTest, KindsMatch)
{
    using V = CTypedValue;
    struct Case
    {
        int32_t a;
        int32_t b;
        bool match;
    };
    const Case cases[] = {
        {V::KIND_CAMERA, V::KIND_OBJECT, true},        {V::KIND_NUMBER, V::KIND_CONSTANT, true},
        {V::KIND_NUMBER, V::KIND_OBJECT, false},       {V::KIND_UNSET, V::KIND_UNSET, false},
        {V::KIND_DEF_VALUE, V::KIND_DEF_VALUE, false}, {V::KIND_TESTBOX, V::KIND_WEAPON, true},
        {V::KIND_CONSTANT, V::KIND_CONSTANT, true},    {V::KIND_UNSET, V::KIND_NUMBER, false},
        {V::KIND_FLAG, V::KIND_CONSTANT, false},       {V::KIND_WEAPON_MODULE, V::KIND_PATH, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(V::KindsMatch(c.a, c.b), c.match) << V::KindName(c.a) << " / " << V::KindName(c.b);
        EXPECT_EQ(V::KindsMatch(c.b, c.a), c.match) << "symmetric";
    }
}

TEST(TypedValueTest, SetObjectTakesTheKindFromTheTypeBits)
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
    for (const Case& c : cases)
    {
        CBaseObject object;
        object.typeBits = c.bits;
        CTypedValue value;
        value.SetObject(&object, 7);
        EXPECT_EQ(value.kind, c.kind) << "bits 0x" << std::hex << c.bits;
        EXPECT_EQ(value.object, &object);
        EXPECT_EQ(value.index, 7);
    }
}

TEST(TypedValueTest, SetObjectWithoutObjectLogsAndUnsets)
{
    ConsoleLogCapture capture;
    CTypedValue value;
    value.SetNumber(12);
    value.SetObject(nullptr, 3);
    EXPECT_EQ(value.kind, CTypedValue::KIND_UNSET);
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Runtime error #EVx01: invalid value set."), std::string::npos) << log;
}

TEST(TypedValueTest, CopyingCopiesWhatTheKindUses)
{
    CBaseObject object;
    object.typeBits = TYPE_CAMERA;

    CTypedValue number;
    number.SetNumber(-5);
    CTypedValue target;
    target.SetObject(&object, 9);
    target = number;
    EXPECT_EQ(target.kind, CTypedValue::KIND_NUMBER);
    EXPECT_EQ(target.number, -5);
    EXPECT_EQ(target.index, 9) << "a number does not carry an index";

    CTypedValue camera;
    camera.SetObject(&object, 4);
    CTypedValue copy(camera);
    EXPECT_EQ(copy.kind, CTypedValue::KIND_CAMERA);
    EXPECT_EQ(copy.object, &object);
    EXPECT_EQ(copy.index, 4);

    CTypedValue unset;
    copy = unset;
    EXPECT_EQ(copy.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(copy.object, &object) << "unset copies the kind alone";
}

TEST(TypedValueTest, KindNames)
{
    const char* expected[] = {"object",   "flag",   "character",     "item",   "light",
                              "camera",   "path",   "number",        "unset",  "def-value",
                              "constant", "weapon", "weapon-module", "testbox"};
    for (int32_t kind = 0; kind < CTypedValue::kKindCount; ++kind)
        EXPECT_STREQ(CTypedValue::KindName(kind), expected[kind]);
    EXPECT_STREQ(CTypedValue::KindName(14), "unknown");
    EXPECT_STREQ(CTypedValue::KindName(-1), "unknown");
}
