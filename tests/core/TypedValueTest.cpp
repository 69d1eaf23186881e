// CTypedValue: the kind comparison, names, copying rules, the logged refusal of a null
// object, and object kinds through the hook (none set: every object is a plain object).
#include <gtest/gtest.h>

#include "core/TypedValue.h"
#include "tests/core/ConsoleLogCapture.h"

namespace typedvaluetest
{

// Objects are opaque to this layer; the hook below never looks inside.
struct Dummy
{
    int unused = 0;
};

// Only the address is meaningful: nothing may read a CBaseObject through the result, since a Dummy
// lies behind it.
CBaseObject* AsObject(Dummy& dummy)
{
    return reinterpret_cast<CBaseObject*>(&dummy);
}

int32_t EveryObjectIsACamera(const CBaseObject&)
{
    return CTypedValue::KIND_CAMERA;
}

// Installs a kind hook for its lifetime and puts back the one it found.
class KindHookScope
{
public:
    // The old hook is stored in the initialiser, before the body replaces it; the other way round
    // the destructor would put back the new one.
    explicit KindHookScope(CTypedValue::ObjectKindHook hook) : m_saved(CTypedValue::GetObjectKindHook())
    {
        CTypedValue::SetObjectKindHook(hook);
    }
    ~KindHookScope() { CTypedValue::SetObjectKindHook(m_saved); }
    // A copy would restore the saved hook a second time, possibly while another scope is still
    // active.
    KindHookScope(const KindHookScope&) = delete;
    KindHookScope& operator=(const KindHookScope&) = delete;

private:
    CTypedValue::ObjectKindHook m_saved;
};

} // namespace typedvaluetest

using typedvaluetest::AsObject;

TEST(TypedValueTest, KindsMatch)
{
    using V = CTypedValue;
    struct Case
    {
        int32_t a;
        int32_t b;
        bool match;
    };
    // Unset and def-value do not match even themselves. Number and constant match each other, and
    // so do differing object kinds such as testbox and weapon, while a flag does not match a
    // constant.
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

TEST(TypedValueTest, SetObjectWithoutObjectLogsAndUnsets)
{
    // Has to exist before the call that logs, or the line would be missed.
    ConsoleLogCapture capture;
    CTypedValue value;
    // Gives the value a valid kind first, so that the change to unset is visible.
    value.SetNumber(12);
    value.SetObject(nullptr, 3);
    EXPECT_EQ(value.kind, CTypedValue::KIND_UNSET);
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Runtime error #EVx01: invalid value set."), std::string::npos) << log;
}

TEST(TypedValueTest, WithoutTheSceneHookEveryObjectIsAPlainObject)
{
    // Clears a hook that other code may have installed, so the result does not depend on what ran
    // before.
    typedvaluetest::KindHookScope none(nullptr);
    typedvaluetest::Dummy dummy;
    CTypedValue value;
    value.SetObject(AsObject(dummy), 5);
    EXPECT_EQ(value.kind, CTypedValue::KIND_OBJECT);
    EXPECT_EQ(value.object, AsObject(dummy));
    EXPECT_EQ(value.index, 5);
    EXPECT_EQ(CTypedValue::KindOfObject(*AsObject(dummy)), CTypedValue::KIND_OBJECT);
}

TEST(TypedValueTest, CopyingCopiesWhatTheKindUses)
{
    // SetObject asks this hook for the kind, so the objects set below become cameras.
    typedvaluetest::KindHookScope cameras(&typedvaluetest::EveryObjectIsACamera);
    typedvaluetest::Dummy dummy;
    CBaseObject* const object = AsObject(dummy);

    CTypedValue number;
    number.SetNumber(-5);
    CTypedValue target;
    // The target starts as an object with index 9. Assigning the number replaces kind and number
    // only, so the old index stays behind: check the kind before reading the other fields.
    target.SetObject(object, 9);
    target = number;
    EXPECT_EQ(target.kind, CTypedValue::KIND_NUMBER);
    EXPECT_EQ(target.number, -5);
    EXPECT_EQ(target.index, 9) << "a number does not carry an index";

    CTypedValue camera;
    camera.SetObject(object, 4);
    // This goes through the copy constructor, while the checks before and after use assignment.
    CTypedValue copy(camera);
    EXPECT_EQ(copy.kind, CTypedValue::KIND_CAMERA);
    EXPECT_EQ(copy.object, object);
    EXPECT_EQ(copy.index, 4);

    CTypedValue unset;
    copy = unset;
    EXPECT_EQ(copy.kind, CTypedValue::KIND_UNSET);
    EXPECT_EQ(copy.object, object) << "unset copies the kind alone";
}

TEST(TypedValueTest, KindNames)
{
    const char* expected[] = {"object",   "flag",   "character",     "item",   "light",
                              "camera",   "path",   "number",        "unset",  "def-value",
                              "constant", "weapon", "weapon-module", "testbox"};
    // The table is in the order of the kinds' numbers and has 14 entries. A new kind needs its
    // name here too, or the loop reads past the end of the table.
    for (int32_t kind = 0; kind < CTypedValue::kKindCount; ++kind)
        EXPECT_STREQ(CTypedValue::KindName(kind), expected[kind]);
    // One past the last kind and one before the first: both get a name instead of a read outside
    // the table.
    EXPECT_STREQ(CTypedValue::KindName(14), "unknown");
    EXPECT_STREQ(CTypedValue::KindName(-1), "unknown");
}
