// A weapon's saved chunks ("wbk1", "CuAm", "NrOt") round-trip byte for byte through a chunk
// file, with the loaded module resolved the way a savegame resolves it; damaged chunks and
// references of the wrong kind are logged and leave the weapon in a sound state. The
// ammunition letters of weapon and module templates keep all ten letters through the
// templates' text form.
#include "WeaponFixture.h"

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyList.h"
#include "tests/TestFiles.h"
#include "tests/files/ChunkBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace weaponchunkstest
{
// The whole chunk (tag, size and payload) with the tag; empty when there is none.
std::vector<uint8_t> WholeChunk(const std::vector<uint8_t>& bytes, const char* tag)
{
    // FindTag gives the offset of the tag's first byte; an offset at or past the end of the bytes
    // stands for a missing tag, which the next check relies on.
    const size_t at = chunkbytes::FindTag(bytes, tag);
    if (at >= bytes.size())
        return {};
    const size_t size = static_cast<size_t>(chunkbytes::SizeAt(bytes, at));
    // The stored size counts only the payload, so the 8 bytes of tag and size are added: a 4-byte
    // "CuAm" payload comes back as 12 bytes. The bytes must really hold that much, as the end is
    // not checked here.
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)};
}

// Copies the bytes instead of casting the pointer, because the times sit at odd payload offsets
// (7, 15, 23), where a direct int64_t read could be misaligned.
int64_t I64At(const uint8_t* at)
{
    int64_t value = 0;
    std::memcpy(&value, at, 8);
    return value;
}
} // namespace weaponchunkstest

using namespace weaponchunkstest;

// Adds two module templates that can be found by file name to the weapon fixture. m_clip is the
// one that gets saved; m_other serves as an old value that a load has to replace.
class WeaponChunksTest : public WeaponFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: AddNamedModuleTemplate stores into m_templates, which this class
        // does not set up itself.
        WeaponFixture::SetUp();
        m_clip = AddNamedModuleTemplate(90, "clip_saved");
        m_other = AddNamedModuleTemplate(91, "clip_other");
    }

    // A module template stored by a file name, as templates read from disk are: the chunk
    // file names it by that file.
    CWeaponModuleTemplate* AddNamedModuleTemplate(int32_t id, const char* name)
    {
        // This string is what a saved "NrOt" chunk holds, so "clip_saved" is written as
        // "clip_saved.tpl".
        const std::string file = std::string(name) + ".tpl";
        auto made = std::make_unique<CWeaponModuleTemplate>(id, name, file.c_str());
        made->SetDefaults();
        ReadGeometry(*made, name, {});
        std::snprintf(made->Ammo_type, sizeof(made->Ammo_type), "%s", "A");
        made->Size = 30;
        // Ownership moves into the template store, so made is empty from here on. The returned
        // index, not the id, is what GetTemplate takes, and the pointer handed back is only
        // borrowed.
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CWeaponModuleTemplate*>(m_templates->GetTemplate(at));
    }

    CWeaponModuleTemplate* m_clip = nullptr;
    CWeaponModuleTemplate* m_other = nullptr;
};

TEST_F(WeaponChunksTest, TheWeaponChunksFollowTheItemsAndRoundTripByteForByte)
{
    // The clip is a child of the hero, not of the weapon, so it outlives the deletion of the saved
    // weapon below and its id can still be resolved on loading.
    CWeaponModuleObject* clip = Place(new CWeaponModuleObject(), m_clip, m_hero, "Clip");
    CWeaponObject* saved = Weapon(m_hero, "Saved");
    // Eight different bytes make a truncated or reordered tick count visible; the negative
    // AttackTime below does the same for a lost sign.
    saved->ShotTime = CGameTime::FromTicks(0x0102030405060708);
    saved->AttackTime = CGameTime::FromTicks(-5);
    saved->IdleTargetingMark = CGameTime::FromTicks(99);
    saved->TimeToAimMultiplier = 1.5f;
    saved->CloseCombat = true;
    saved->SeriesShotsLeft = 7;
    saved->SetCurrentAmmo(clip);
    saved->NextReloadTemplate = m_clip;
    std::vector<uint8_t> bytes = Save([saved] { saved->Serialize(0); });

    const size_t record = chunkbytes::FindTag(bytes, "wbk1");
    ASSERT_LT(record, bytes.size());
    EXPECT_LT(chunkbytes::FindTag(bytes, "iNam"), record) << "the item's chunks come first";
    EXPECT_LT(record, chunkbytes::FindTag(bytes, "CuAm"));
    EXPECT_LT(chunkbytes::FindTag(bytes, "CuAm"), chunkbytes::FindTag(bytes, "NrOt"));
    // The 43 bytes are 7 zero bytes, three 8-byte times (from 7, 15 and 23), the 4-byte multiplier
    // at 31, the close-combat byte at 35, 3 zero bytes and the 4-byte shot count at 39.
    ASSERT_EQ(chunkbytes::SizeAt(bytes, record), 43);
    const uint8_t* payload = bytes.data() + record + 8;
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 7), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(I64At(payload + 7), 0x0102030405060708);
    EXPECT_EQ(I64At(payload + 15), -5);
    EXPECT_EQ(I64At(payload + 23), 99);
    float multiplier = 0.0f;
    std::memcpy(&multiplier, payload + 31, 4);
    EXPECT_EQ(multiplier, 1.5f);
    EXPECT_EQ(payload[35], 1);
    // The filler bytes are part of the record too: unless they are fixed, two saves of the same
    // state could differ and the comparison at the end would fail.
    EXPECT_EQ(std::vector<uint8_t>(payload + 36, payload + 39), std::vector<uint8_t>(3, 0));
    int32_t series = 0;
    std::memcpy(&series, payload + 39, 4);
    EXPECT_EQ(series, 7);

    const std::vector<uint8_t> ammo = WholeChunk(bytes, "CuAm");
    ASSERT_EQ(ammo.size(), 12u);
    int32_t id = 0;
    std::memcpy(&id, ammo.data() + 8, 4);
    EXPECT_EQ(id, clip->GetID());
    const std::vector<uint8_t> kind = WholeChunk(bytes, "NrOt");
    // The length 15 is given so that the expected string includes the terminating zero: 14
    // characters of "clip_saved.tpl" plus one byte that the chunk stores as well.
    EXPECT_EQ(std::string(kind.begin() + 8, kind.end()), std::string("clip_saved.tpl", 15));

    // Loaded into another weapon once the saved one is gone, as a savegame makes it afresh.
    gObjectManager->DeleteObject(saved);
    CWeaponObject* loaded = Weapon(m_hero, "Loaded");
    Load(loaded, bytes);
    EXPECT_EQ(loaded->ShotTime.GetTicks(), 0x0102030405060708);
    EXPECT_EQ(loaded->AttackTime.GetTicks(), -5);
    EXPECT_EQ(loaded->IdleTargetingMark.GetTicks(), 99);
    EXPECT_EQ(loaded->TimeToAimMultiplier, 1.5f);
    EXPECT_TRUE(loaded->CloseCombat);
    EXPECT_EQ(loaded->SeriesShotsLeft, 7);
    EXPECT_EQ(loaded->GetCurrentAmmo(), clip);
    EXPECT_EQ(loaded->NextReloadTemplate, m_clip);

    // Saving the loaded weapon again catches a field that is read wrongly but not checked above.
    // Only the weapon's own chunks are compared, since the two weapons carry different names.
    const std::vector<uint8_t> again = Save([loaded] { loaded->Serialize(0); });
    for (const char* tag : {"wbk1", "CuAm", "NrOt"})
        EXPECT_EQ(WholeChunk(again, tag), WholeChunk(bytes, tag)) << tag;
}

TEST_F(WeaponChunksTest, AnUnloadedWeaponSavesNoneAndLoadsNone)
{
    CWeaponObject* saved = Weapon(m_hero, "Saved");
    std::vector<uint8_t> bytes = Save([saved] { saved->Serialize(0); });
    const std::vector<uint8_t> ammo = WholeChunk(bytes, "CuAm");
    ASSERT_EQ(ammo.size(), 12u);
    int32_t id = 0;
    std::memcpy(&id, ammo.data() + 8, 4);
    // The "CuAm" chunk is written even with no module loaded; -1 is the id that means none.
    EXPECT_EQ(id, -1);

    gObjectManager->DeleteObject(saved);
    CWeaponObject* loaded = Weapon(m_hero, "Loaded");
    // The weapon starts with a module and a reload kind, so the null results below prove that
    // loading clears old values and does not merely leave them alone.
    loaded->SetCurrentAmmo(Place(new CWeaponModuleObject(), m_clip, m_hero, "Clip"));
    loaded->NextReloadTemplate = m_clip;
    Load(loaded, bytes);
    EXPECT_EQ(loaded->GetCurrentAmmo(), nullptr);
    EXPECT_EQ(loaded->NextReloadTemplate, nullptr);
    const std::vector<uint8_t> again = Save([loaded] { loaded->Serialize(0); });
    // WholeChunk gives an empty vector for a missing tag, so a chunk absent from both saves also
    // compares equal.
    for (const char* tag : {"wbk1", "CuAm", "NrOt"})
        EXPECT_EQ(WholeChunk(again, tag), WholeChunk(bytes, tag)) << tag;
}

TEST_F(WeaponChunksTest, ARecordOfAnotherSizeIsSkippedWithOneLogLine)
{
    // One byte short of the 43-byte record, one byte over, and no payload at all.
    for (const int32_t size : {42, 44, 0})
    {
        // The filler is not zero, so any field taken from the rejected record would differ from
        // the values checked below.
        std::vector<uint8_t> payload(static_cast<size_t>(size), 0x5a);
        std::vector<uint8_t> bytes =
            Save([&] { gChunkSaver.Process(ChunkSaver::OP_WHOLE, "wbk1", size, payload.data()); });
        CWeaponObject* loaded = Weapon(m_hero, "Loaded");
        loaded->ShotTime = CGameTime::FromTicks(11);
        loaded->TimeToAimMultiplier = 2.0f;
        loaded->SeriesShotsLeft = 3;
        // Drops what was logged so far, so that the count after the load covers the load alone.
        NewLog();
        Load(loaded, bytes);
        EXPECT_EQ(Count(NewLog(), "wbk1"), 1u) << size;
        EXPECT_EQ(loaded->ShotTime.GetTicks(), 11) << size;
        EXPECT_EQ(loaded->TimeToAimMultiplier, 2.0f) << size;
        EXPECT_EQ(loaded->SeriesShotsLeft, 3) << size;
        EXPECT_FALSE(loaded->CloseCombat) << size;
        gObjectManager->DeleteObject(loaded);
    }
}

TEST_F(WeaponChunksTest, AnAimMultiplierThatIsNoNumberKeepsTheWeaponsOwn)
{
    std::vector<uint8_t> payload(43, 0);
    // Byte 7 is the lowest byte of ShotTime, so the record holds a shot time of 42 ticks.
    payload[7] = 42;
    // The bit pattern of a quiet NaN in a 32-bit float: all exponent bits set and a nonzero
    // fraction.
    const uint32_t notANumber = 0x7fc00000;
    std::memcpy(payload.data() + 31, &notANumber, 4);
    payload[35] = 1;
    std::vector<uint8_t> bytes =
        Save([&] { gChunkSaver.Process(ChunkSaver::OP_WHOLE, "wbk1", 43, payload.data()); });
    CWeaponObject* loaded = Weapon(m_hero, "Loaded");
    loaded->TimeToAimMultiplier = 2.0f;
    NewLog();
    Load(loaded, bytes);
    EXPECT_EQ(Count(NewLog(), "aim multiplier is not a number"), 1u);
    EXPECT_EQ(loaded->TimeToAimMultiplier, 2.0f);
    // The rest of the record is read.
    EXPECT_EQ(loaded->ShotTime.GetTicks(), 42);
    // This flag, at byte 35, lies behind the rejected multiplier, so it shows that reading went on
    // past it.
    EXPECT_TRUE(loaded->CloseCombat);
}

TEST_F(WeaponChunksTest, ALoadedModuleOfTheWrongKindIsNoneAndLogged)
{
    CWeaponModuleObject* clip = Place(new CWeaponModuleObject(), m_clip, m_hero, "Clip");
    CBaseObject* gem = Place(new CItemObject(), m_gem, m_hero, "Gem");
    CWeaponObject* pistol = Weapon(m_hero, "Pistol");
    struct Case
    {
        const char* what;
        int32_t id;
        // Only an id that finds an object of another class is reported; an id that finds nothing
        // gives no module without this log line.
        bool logged;
    } const cases[] = {
        {"an item", gem->GetID(), true},
        {"a weapon", pistol->GetID(), true},
        {"a missing object", 4000, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Save(
            [&]
            {
                int32_t id = c.id;
                gChunkSaver.Process(ChunkSaver::OP_WHOLE, "CuAm", 4, &id);
            });
        CWeaponObject* loaded = Weapon(m_hero, "Loaded");
        loaded->SetCurrentAmmo(clip);
        NewLog();
        Load(loaded, bytes);
        // The stored reference is checked as well as the getter, so a wrong object that is kept
        // but hidden by GetCurrentAmmo would still fail.
        EXPECT_EQ(loaded->CurrentAmmo.GetTarget(), nullptr) << c.what;
        EXPECT_EQ(loaded->GetCurrentAmmo(), nullptr) << c.what;
        EXPECT_EQ(Count(NewLog(), "is not an ammunition module"), c.logged ? 1u : 0u) << c.what;
        gObjectManager->DeleteObject(loaded);
    }
}

TEST_F(WeaponChunksTest, AReloadKindThatIsMissingOrNoModuleTemplateLeavesNone)
{
    struct Case
    {
        const char* what;
        const char* name;
        // The two failures are told apart by their text: the first name finds no template, the
        // second finds one of the wrong class.
        const char* logged;
    } const cases[] = {
        {"missing", "gone_clip.tpl", "Error - ChunkSaver cannot find template: gone_clip.tpl"},
        {"a weapon template", "rifle_int", "is not a module template"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Save(
            [&]
            {
                char name[64] = {};
                std::snprintf(name, sizeof(name), "%s", c.name);
                gChunkSaver.SerializeString("NrOt", name);
            });
        CWeaponObject* loaded = Weapon(m_hero, "Loaded");
        // Set beforehand, so a load that ignored the bad name would leave m_other here and fail
        // the null check.
        loaded->NextReloadTemplate = m_other;
        NewLog();
        Load(loaded, bytes);
        EXPECT_EQ(loaded->NextReloadTemplate, nullptr) << c.what;
        // Kept in a variable because it is used twice, for the count and for the failure message.
        const std::string log = NewLog();
        EXPECT_EQ(Count(log, c.logged), 1u) << c.what << ": " << log;
        gObjectManager->DeleteObject(loaded);
    }
}

TEST_F(WeaponChunksTest, TenAmmunitionLettersSurviveTheTemplateTextForm)
{
    // Ten letters need eleven bytes with the terminator. snprintf would cut them to fit a smaller
    // array, and the comparison at the end would then fail. The two templates share no letter, so
    // text left from the first round cannot pass for the second.
    std::snprintf(m_rifle->Ammo_types, sizeof(m_rifle->Ammo_types), "%s", "ABCDEFGHIJ");
    std::snprintf(m_clip->Ammo_type, sizeof(m_clip->Ammo_type), "%s", "KLMNOPQRST");
    struct Case
    {
        CBaseTemplate* from;
        CBaseTemplate* into;
        const char* field;
        const char* letters;
    };
    // Both copies are declared outside the loop because the cases point into them: field is the
    // address of the copy's own array and shows the new letters once ReadVariables has filled it.
    CWeaponTemplate weaponCopy;
    weaponCopy.SetDefaults();
    CWeaponModuleTemplate moduleCopy;
    moduleCopy.SetDefaults();
    const Case cases[] = {{m_rifle, &weaponCopy, weaponCopy.Ammo_types, "ABCDEFGHIJ"},
                          {m_clip, &moduleCopy, moduleCopy.Ammo_type, "KLMNOPQRST"}};
    for (const Case& c : cases)
    {
        COutputFile out;
        ASSERT_TRUE(out.Open("letters", false, "txt", "locals"));
        ASSERT_TRUE(c.from->GetPropertyList()->WriteVariables(c.from, out));
        // The file is closed before it is read back, so that everything written has reached it.
        ASSERT_TRUE(out.Close());
        const std::string text = ReadFileBytes(m_root / "locals" / "letters.txt");
        // Looking at the text itself shows whether letters were lost in writing; the comparison
        // after ReadVariables covers the reading.
        EXPECT_NE(text.find(c.letters), std::string::npos) << text;
        CInputFile in;
        ASSERT_TRUE(in.Open("letters", false, "txt", "locals"));
        c.into->GetPropertyList()->ReadVariables(c.into, in);
        in.Close();
        EXPECT_STREQ(c.field, c.letters);
    }
}
