// The item lists: the item template's eleven entries with their kinds and defaults (a file
// without item keys leaves them), the item object's one written line and its block marker,
// which begins the saved "io_1" record and is never written to text.
#include "../mesh/ItemObjectFixture.h"

#include "characters/WeaponObject.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/WeaponModuleObject.h"
#include "schemas/PropertySchemas.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <string>

namespace itemschematest
{
// One expected list entry. The table serves twice: its kinds are compared with the descriptors,
// and its values are joined into the expected text.
struct Row
{
    const char* key;
    int32_t kind;
    // The default as written; null for a group header, which is never written.
    const char* value;
};

// The item template's own entries, after the mesh template's, in list order.
const Row kTemplateRows[] = {
    {"Item_statistics", PROPERTY_GROUP, nullptr},
    {"Uses_left_hand", PROPERTY_FLAG, "0"},
    {"Hand_offset", PROPERTY_VECTOR, "0 0 0 1"},
    {"Hand_rotation", PROPERTY_VECTOR, "0 0 0 1"},
    {"Item_inventory_icon", PROPERTY_TEXT, ""},
    {"Item_background_inventory_icon", PROPERTY_TEXT, ""},
    {"Item_inventory_priority", PROPERTY_FLOAT, "0.000000"},
    {"Item_groupable", PROPERTY_FLAG, "0"},
    {"Cannot_be_dropped", PROPERTY_FLAG, "0"},
    {"Virtual_item", PROPERTY_FLAG, "0"},
    {"Item_initializer", PROPERTY_TEXT, ""},
};

// Builds the text expected from a table. A row with value "0" gives "    Uses_left_hand 0" and a
// line end; an empty value still gives a line, ending in the space after the key; a null value
// gives no line.
std::string OwnLines(const Row* rows, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        if (rows[i].value)
            text += std::string("    ") + rows[i].key + " " + rows[i].value + "\n";
    }
    return text;
}

// The text an object's list writes up to (not including) the line of `key`.
std::string LinesBefore(const CItem& item, const char* key)
{
    // The indent and the space after the key keep a longer key from matching. When the key is
    // missing the whole text comes back, so a caller that appends its own lines gets a text that
    // cannot be equal.
    const std::string text = schematests::VariablesText(item);
    const size_t at = text.find(std::string("    ") + key + " ");
    return at == std::string::npos ? text : text.substr(0, at);
}

// The text the mesh object's list (the item object list's parent) writes for the object.
std::string MeshObjectText(const CItem& item)
{
    // open_memstream allocates the buffer and sets both variables when the stream is flushed or
    // closed, so they must not be used before fclose. The buffer belongs to the caller, who copies
    // it and then frees it.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    // Calls the parent list directly instead of asking the object for its own list, which leaves
    // out the lines the item object adds.
    GetClassPropertyList(SchemaClass::CMeshObject)->WriteVariablesToStream(&item, stream);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}
} // namespace itemschematest

using namespace itemschematest;

class ItemSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(ItemSchemaTest, TemplateEntriesHaveTheirKeysKindsAndDefaults)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CItemTemplate);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CMeshTemplate));
    // The count must be right before the walk below, which would not notice a list that ends
    // early.
    ASSERT_EQ(list->GetCount(), 11);
    size_t i = 0;
    // Walks the list and the table in step, so order is checked along with names.
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++i)
    {
        // Keeps the index inside the table should the chain of entries be longer than the count
        // says.
        ASSERT_LT(i, std::size(kTemplateRows));
        // The message gives the position counted from 1.
        EXPECT_STREQ(d->GetName(), kTemplateRows[i].key) << i + 1;
        EXPECT_EQ(d->GetKind(), kTemplateRows[i].kind) << kTemplateRows[i].key;
        EXPECT_EQ(d->GetFlags(), PROPERTY_FLAGS_NONE) << kTemplateRows[i].key;
    }
    BuildItemStatisticsSchema();
    EXPECT_EQ(list->GetCount(), 11) << "built once";

    CItemTemplate gem(7, "Gem", nullptr);
    gem.SetDefaults();
    const std::string own = OwnLines(kTemplateRows, std::size(kTemplateRows));
    // The inherited lines are taken from the same object, so this test fixes just the item's own
    // lines and that nothing follows them. Uses_left_hand is the cut point because the entry
    // before it, Item_statistics, is a group header and has no line.
    EXPECT_EQ(schematests::VariablesText(gem), LinesBefore(gem, "Uses_left_hand") + own);
}

TEST_F(ItemSchemaTest, ATemplateFileWithoutItemKeysKeepsTheDefaults)
{
    CItemTemplate gem(7, "Gem", nullptr);
    gem.SetDefaults();
    // Values of an earlier reading are all replaced by the defaults before a file is read.
    ASSERT_TRUE(schematests::ReadVariablesText(
        gem, "    Uses_left_hand 1\n    Hand_offset 1 2 3 4\n    Hand_rotation 5 6 7 8\n"
             "    Item_inventory_icon icon.tga\n    Item_background_inventory_icon back.tga\n"
             "    Item_inventory_priority 2.5\n    Item_groupable 1\n    Cannot_be_dropped 1\n"
             "    Virtual_item 1\n    Item_initializer #P 0 red 1 0 blue\n"));
    // Shows that the first reading took effect; otherwise finding defaults later would prove
    // nothing.
    EXPECT_EQ(gem.Uses_left_hand, 1);
    ASSERT_NE(gem.Item_initializer, nullptr);
    // The value is the rest of the line, with its inner spaces kept.
    EXPECT_STREQ(gem.Item_initializer, "#P 0 red 1 0 blue");
    // Must come before the second reading: reading changes the keys it meets, so values set
    // earlier would otherwise stay.
    gem.SetDefaults();
    ASSERT_TRUE(schematests::ReadVariablesText(gem, "    Mass 5\n    Collision_Type 3\n"));

    EXPECT_EQ(gem.Uses_left_hand, 0);
    // Both vectors have four parts, and the last one defaults to 1, not 0.
    for (const float* v : {gem.Hand_offset, gem.Hand_rotation})
    {
        EXPECT_FLOAT_EQ(v[0], 0.0f);
        EXPECT_FLOAT_EQ(v[1], 0.0f);
        EXPECT_FLOAT_EQ(v[2], 0.0f);
        EXPECT_FLOAT_EQ(v[3], 1.0f);
    }
    EXPECT_EQ(gem.Item_groupable, 0);
    EXPECT_EQ(gem.Cannot_be_dropped, 0);
    EXPECT_EQ(gem.Virtual_item, 0);
    EXPECT_FLOAT_EQ(gem.Item_inventory_priority, 0.0f);
    // An unset text is null in the object, though it is written as a key with nothing after it.
    EXPECT_EQ(gem.Item_inventory_icon, nullptr);
    EXPECT_EQ(gem.Item_background_inventory_icon, nullptr);
    EXPECT_EQ(gem.Item_initializer, nullptr);
    // Proves that the second text was really read while the item values stayed at their defaults.
    EXPECT_FLOAT_EQ(gem.Mass, 5.0f);
    const std::string own = OwnLines(kTemplateRows, std::size(kTemplateRows));
    EXPECT_EQ(schematests::VariablesText(gem), LinesBefore(gem, "Uses_left_hand") + own);
}

TEST_F(ItemSchemaTest, UsesLeftHandIsAFlag)
{
    CItemTemplate shield(8, "Shield", nullptr);
    shield.SetDefaults();
    void* base = &shield;
    const CPropertyDescriptor* found = shield.GetPropertyList()->FindProperty("Uses_left_hand", base);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetKind(), PROPERTY_FLAG);
    // Ties the entry to the member itself, as a wrong offset would read and write some other part
    // of the object.
    EXPECT_EQ(found->GetOffset(), PROPERTY_OFFSET(CItemTemplate, Uses_left_hand));
    ASSERT_TRUE(schematests::ReadVariablesText(shield, "    Uses_left_hand 1\n"));
    EXPECT_EQ(shield.Uses_left_hand, 1);
    // Searching for both lines together also shows that the neighbouring entry was left at its
    // default.
    EXPECT_NE(schematests::VariablesText(shield).find("    Uses_left_hand 1\n    Hand_offset 0 0 0 1\n"),
              std::string::npos);
}

TEST_F(ItemSchemaTest, AnItemObjectWritesOnlyItsForcedInitializer)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CItemObject);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CMeshObject));
    // Two entries, though just one is written: the marker is in the list but carries the flag that
    // keeps it out of the text.
    ASSERT_EQ(list->GetCount(), 2);
    const CPropertyDescriptor* forced = list->GetHead();
    EXPECT_STREQ(forced->GetName(), "Forced_initializer");
    EXPECT_EQ(forced->GetKind(), PROPERTY_TEXT);
    EXPECT_EQ(forced->GetOffset(), PROPERTY_OFFSET(CItemObject, Forced_initializer));
    const CPropertyDescriptor* marker = forced->GetNext();
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->GetName(), "s_itemobject_blk1_begin");
    EXPECT_EQ(marker->GetKind(), PROPERTY_INT);
    // The flag governs writing only. Further down, a line naming the marker still sets it.
    EXPECT_EQ(marker->GetFlags(), PROPERTY_FLAGS_NOT_SAVED);
    EXPECT_EQ(marker->GetOffset(), PROPERTY_OFFSET(CItemObject, s_itemobject_blk1_begin));
    BuildItemObjectSchema();
    EXPECT_EQ(list->GetCount(), 2) << "built once";

    // The weapon and module objects describe themselves by the item object's list.
    CItemObject gem;
    CWeaponObject rifle;
    CWeaponModuleObject clip;
    // The casts give all three pointers one type, which the braced list needs. The same checks
    // then run on each class through the base pointer.
    for (CItemObject* item : {&gem, static_cast<CItemObject*>(&rifle), static_cast<CItemObject*>(&clip)})
    {
        const std::string text = schematests::VariablesText(*item);
        EXPECT_EQ(item->Forced_initializer, nullptr) << "a new object forces nothing";
        // The whole text is the parent list's text plus one line, so an extra entry from a weapon
        // or module would show up here.
        EXPECT_EQ(text, MeshObjectText(*item) + "    Forced_initializer \n") << item->GetClassName();

        ASSERT_TRUE(schematests::ReadVariablesText(
            *item, "    Forced_initializer red;*;big\n    s_itemobject_blk1_begin 77\n"));
        // Stops before the comparison below if the reading left no text.
        ASSERT_NE(item->Forced_initializer, nullptr);
        EXPECT_STREQ(item->Forced_initializer, "red;*;big");
        EXPECT_EQ(item->s_itemobject_blk1_begin, 77) << "the marker is read when named";
        const std::string set = schematests::VariablesText(*item);
        // The marker now holds 77, yet the text differs from the first one just in the
        // initializer.
        EXPECT_EQ(set, MeshObjectText(*item) + "    Forced_initializer red;*;big\n") << item->GetClassName();
        EXPECT_EQ(set.find("s_itemobject_blk1_begin"), std::string::npos);

        // A key without a value puts the text back to null, the state of a new object.
        ASSERT_TRUE(schematests::ReadVariablesText(*item, "    Forced_initializer\n"));
        EXPECT_EQ(item->Forced_initializer, nullptr);
    }
}

// The "io_1" record: the block marker and the two words after it, as laid out in the object.
class ItemRecordSchemaTest : public ItemObjectFixture
{
};

// Checks the record in both directions, saving and loading, and then with a payload of the wrong
// length.
TEST_F(ItemRecordSchemaTest, TheStateRecordBeginsAtTheBlockMarker)
{
    CItemObject* gem = Make(m_gemTemplate, nullptr, "Gem");
    // Four different bytes, so a swapped byte order or a shifted start would be seen.
    gem->s_itemobject_blk1_begin = 0x11223344;
    gem->flags = CItemObject::kItemHeld;
    gem->HandState = CItemObject::kInBackpack;
    const std::string file = Save(gem);
    const std::string record =
        Int32Bytes(0x11223344) + Int32Bytes(CItemObject::kItemHeld) + Int32Bytes(CItemObject::kInBackpack);
    // Three words of 4 bytes each: marker, flags and hand state.
    ASSERT_EQ(record.size(), 12u);
    // The comparison takes in the tag and the payload together, so a wrong header fails as well as
    // a wrong value.
    EXPECT_EQ(From(file, "io_1"), ChunkBytes("io_1", record));
    // The bytes are the object's own, from the marker on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&gem->s_itemobject_blk1_begin), 12), record);

    CItemObject* loaded = Make(m_gemTemplate, nullptr, "Loaded");
    Load(loaded, file);
    // These values come from the file, as the second object was made separately and never given
    // them.
    EXPECT_EQ(loaded->s_itemobject_blk1_begin, 0x11223344);
    EXPECT_EQ(loaded->flags, CItemObject::kItemHeld);
    EXPECT_EQ(loaded->HandState, CItemObject::kInBackpack);

    // A record of another size leaves all three as they were.
    const std::string head = file.substr(0, file.size() - From(file, "io_1").size());
    // Differs from the saved marker, so that a value left alone can be told from one loaded again.
    loaded->s_itemobject_blk1_begin = 5;
    // Eight bytes make two words instead of three. Had they been copied anyway, marker and flags
    // would both be 0x7f7f7f7f and the checks below would fail.
    Load(loaded, head + ChunkBytes("io_1", std::string(8, '\x7f')));
    EXPECT_EQ(loaded->s_itemobject_blk1_begin, 5);
    EXPECT_EQ(loaded->flags, CItemObject::kItemHeld);
    // The short payload would not reach this third word, so this check guards against it being
    // cleared when a record is refused.
    EXPECT_EQ(loaded->HandState, CItemObject::kInBackpack);
}
