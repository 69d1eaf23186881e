// The category table: the built-in categories and their entries, the default
// "Categories.set" that the editor creates, and the extra entries read from it.
#include "files/CategoryTable.h"

#include "core/Console.h"
#include "core/EngineStartup.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps lists of names grouped into categories, each known by an index and a letter. Load first
// copies in the built-in lists and then appends each usable line of "Categories.set" to the
// category whose letter it begins with, so built-in entries have the same index whatever the file
// holds. The look-ups check their indices against what was loaded, and before Load the table has
// no categories at all. Pointers from the getters lead into the table itself and must not be kept
// across another Load.
CCategoryTable gCategoryTable;

namespace categorytable
{

constexpr const char* kFileName = "Categories.set";
constexpr const char* kLocation = "globals";
// Neither ';' nor 'E' is the letter of a built-in category, so Load adds no entry from this
// content.
constexpr const char* kDefaultContent = "; E - attitudes\nE - Neutral";

// A name's place in its array is the index that FindEntry returns, so inserting or moving one
// shifts the index of those behind it.
const char* const kWeaponTypes[] = {
    "White-Unarmed-S", "White-Knife-S", "White-Knife-D", "White-NJ-S",  "White-NJ-D",  "Pistol-Brt-S",
    "Pistol-Brt-D",    "Gun-MP5-S",     "Gun-MP5-D",     "Sp1-Ghost-S", "Sp1-Ghost-D",
};

const char* const kWeaponPrototypes[] = {"White", "Pistol", "Gun", "Sp1"};

const char* const kWeaponClasses[] = {"Close combat", "Ranged"};

// FindEntry compares these names exactly, so mixed spellings such as "Lean-Left-fire-In" beside
// "Lean-Left-Fire" must be asked for as they stand here.
const char* const kStandardAnimations[] = {
    "Idle",
    "Walk-F",
    "Walk-B",
    "Walk-L",
    "Walk-R",
    "Walk-FL",
    "Walk-FR",
    "Walk-BL",
    "Walk-BR",
    "Run-F",
    "Run-B",
    "Run-L",
    "Run-R",
    "Run-FL",
    "Run-FR",
    "Run-BL",
    "Run-BR",
    "Turn-L",
    "Turn-R",
    "Fall",
    "Fall-End",
    "Fall-Short-End",
    "Jump-Up-Start",
    "Jump-Up-Middle",
    "Jump-Up-End",
    "Jump-F-Start",
    "Jump-F-Middle",
    "Jump-F-End",
    "Jump-B-Start",
    "Jump-B-Middle",
    "Jump-B-End",
    "Jump-L-Start",
    "Jump-L-Middle",
    "Jump-L-End",
    "Jump-R-Start",
    "Jump-R-Middle",
    "Jump-R-End",
    "Jump-Run-F-Start",
    "Jump-Run-F-Middle",
    "Jump-Run-F-End",
    "Jump-Run-B-Start",
    "Jump-Run-B-Middle",
    "Jump-Run-B-End",
    "Jump-Run-L-Start",
    "Jump-Run-L-Middle",
    "Jump-Run-L-End",
    "Jump-Run-R-Start",
    "Jump-Run-R-Middle",
    "Jump-Run-R-End",
    "Draw",
    "Hide",
    "Block",
    "Attack-Run",
    "Attack-Sneak",
    "Throw-Start",
    "Throw-Idle",
    "Throw-End",
    "ThrowLow-Start",
    "ThrowLow-Idle",
    "ThrowLow-End",
    "Idle-Targeting",
    "Sneak-Idle-Targeting",
    "Reload",
    "Reload-Sneak",
    "Reload-Fly",
    "Hit-F",
    "Hit-B",
    "Hit-R",
    "Hit-L",
    "Pickup-Ground",
    "Idle-Activity",
    "Attack-CC",
    "Sneak-Idle",
    "Sneak-F",
    "Sneak-B",
    "Sneak-L",
    "Sneak-R",
    "Sneak-FL",
    "Sneak-FR",
    "Sneak-BL",
    "Sneak-BR",
    "Sneak-Turn-L",
    "Sneak-Turn-R",
    "Roll-F",
    "Roll-B",
    "Roll-L",
    "Roll-R",
    "Roll-FR",
    "Roll-FL",
    "Roll-BR",
    "Roll-BL",
    "Ladder-Idle",
    "Ladder-Up",
    "Ladder-Down",
    "Ladder-Step-In-Down",
    "Ladder-Step-In-Up",
    "Ladder-Step-Out-Down",
    "Ladder-Step-Out-Up",
    "Ladder-Jump-Out",
    "Wall-In",
    "Wall-Out",
    "Wall-Right",
    "Wall-Left",
    "Wall-Lean-Left",
    "Wall-Lean-Left-Return",
    "Wall-Lean-Right",
    "Wall-Lean-Right-Return",
    "Wall-Idle",
    "Wall-Lean-Left-Idle",
    "Wall-Lean-Right-Idle",
    "Wall-Lean-Left-Idle-Crounch",
    "Wall-Lean-Right-Idle-Crounch",
    "Wall-Lean-Right-Shoot-In",
    "Wall-Lean-Right-Shoot-Out",
    "Wall-Lean-Right-Shoot",
    "Wall-Lean-Left-Shoot-In",
    "Wall-Lean-Left-Shoot-Out",
    "Wall-Lean-Left-Shoot",
    "Wall-In-Crouch",
    "Wall-Out-Crouch",
    "Wall-Crouch-Right",
    "Wall-Crouch-Left",
    "Wall-Crouch-Lean-Left",
    "Wall-Crouch-Left-Return",
    "Wall-Crouch-Lean-Right",
    "Wall-Crouch-Right-Return",
    "Wall-Crouch-Idle",
    "Wall-Right-Shoot-In-Crouch",
    "Wall-Right-Shoot-Out-Crouch",
    "Wall-Right-Shoot-Crouch",
    "Wall-Left-Shoot-In-Crouch",
    "Wall-Left-Shoot-Out-Crouch",
    "Wall-Left-Shoot-Crouch",
    "Wall-Left-CoverF",
    "Wall-Left-CoverF-Crouch",
    "Wall-Left-CoverF-In",
    "Wall-Left-CoverF-In-Crouch",
    "Wall-Left-CoverF-Out",
    "Wall-Left-CoverF-Out-Crouch",
    "Wall-Right-CoverF",
    "Wall-Right-CoverF-Crouch",
    "Wall-Right-CoverF-In",
    "Wall-Right-CoverF-In-Crouch",
    "Wall-Right-CoverF-Out",
    "Wall-Right-CoverF-Out-Crouch",
    "Wall-Gun-Reload",
    "Wall-Gun-Crouch-Reload",
    "Wall-Gun-Reload-Left",
    "Wall-Gun-Reload-Right",
    "Wall-Gun-Reload-Left-Crouch",
    "Wall-Gun-Reload-Right-Crouch",
    "Lean-Up",
    "Lean-Left-Idle",
    "Lean-Left-In",
    "Lean-Left-Out",
    "Lean-Right-Idle",
    "Lean-Right-In",
    "Lean-Right-Out",
    "Lean-Left-Fire",
    "Lean-Left-fire-In",
    "Lean-Left-Fire-Out",
    "Lean-Right-Fire",
    "Lean-Right-fire-In",
    "Lean-Right-Fire-Out",
    "Lean-Up-Fire",
    "Wall-Throw-Left-Start",
    "Wall-Throw-Right-Start",
    "Wall-Throw-Left-Idle",
    "Wall-Throw-Right-Idle",
    "Wall-Throw-Left-End",
    "Wall-Throw-Right-End",
    "Wall-Throw-Left-Start-Crouch",
    "Wall-Throw-Right-Start-Crouch",
    "Wall-Throw-Left-Idle-Crouch",
    "Wall-Throw-Right-Idle-Crouch",
    "Wall-Throw-Left-End-Crouch",
    "Wall-Throw-Right-End-Crouch",
    "Silent-Kill",
    "Ladder-Up-Phase2",
    "Ladder-Down-Phase2",
    "Ladder-Idle-Phase2",
    "Wall-Sneak-Fire-In",
    "Wall-Sneak-Fire",
    "Wall-Sneak-Fire-Out",
    "Wall-Sneak-Cover-Fire-In",
    "Wall-Sneak-Cover-Fire",
    "Wall-Sneak-Cover-Fire-Out",
    "Wall-Sneak-LeanUp-Idle",
    "Wall-Sneak-LeanUp-Idle-In",
    "Wall-Sneak-LeanUp-Idle-Out",
    "Wall-Throw-Up-Begin",
    "Wall-Throw-Up-Idle",
    "Wall-Throw-Up-End",
    "Wall-Sneak-LeanUp-Reload",
    "PlaceObject-Walk-High",
    "PlaceObject-Walk-Low",
    "PlaceObject-Sneak-High",
    "PlaceObject-Sneak-Low",
    "PlaceObject-Wall-Walk-L",
    "PlaceObject-Wall-Walk-R",
    "PlaceObject-Wall-Sneak-L",
    "PlaceObject-Wall-Sneak-R",
    "PlaceObject-Fence",
    "Fence-Idle",
    "Fence-Move-F",
    "Fence-Move-B",
    "Fence-Move-L",
    "Fence-Move-R",
    "Fence-Move-FL",
    "Fence-Move-FR",
    "Fence-Move-BL",
    "Fence-Move-BR",
    "Fence-In-Down",
    "Fence-In-Up",
    "Fence-In-Jump",
    "Fence-Out-Down",
    "Fence-Out-Up",
    "Fence-ChangeSide",
    "Fence-Jump-Out",
    "Pipe-Idle",
    "Pipe-Move-F",
    "Pipe-JumpIn",
    "Pipe-JumpOut",
    "Pipe-Reverse",
    "Teleport-obj-Idle",
    "Teleport-obj-sneak-f",
    "Teleport-obj-sneak-f-l",
    "Teleport-obj-sneak-f-r",
    "Teleport-obj-sneak-l",
    "Teleport-obj-sneak-r",
    "Teleport-obj-sneak-b",
    "Teleport-obj-sneak-b-l",
    "Teleport-obj-sneak-b-r",
    "Fly-Idle",
    "Fly-F",
    "Fly-B",
    "Fly-L",
    "Fly-R",
    "Fly-FL",
    "Fly-FR",
    "Fly-BL",
    "Fly-BR",
};

// Only points at the constant arrays above; Load copies the strings into the table.
struct BuiltInCategory
{
    char letter;
    const char* name;
    const char* const* entries;
    size_t entryCount;
};

// Taking the array by reference lets N follow from its length: kWeaponPrototypes gives an
// entryCount of 4, and a name added there needs no count changed.
template <size_t N>
constexpr BuiltInCategory MakeCategory(char letter, const char* name, const char* const (&entries)[N])
{
    return BuiltInCategory{letter, name, entries, N};
}

// The position of a row becomes the category index, from 0 for weapon types to 3 for standard
// animations. The letters must differ, as a line goes to the first category that has its letter,
// and there may be at most kMaxCategories rows, the size of the array that Load fills.
const BuiltInCategory kBuiltInCategories[] = {
    MakeCategory('W', "Weapon types", kWeaponTypes),
    MakeCategory('X', "Weapon prototypes", kWeaponPrototypes),
    MakeCategory('V', "Weapon classes", kWeaponClasses),
    MakeCategory('A', "Standard animations", kStandardAnimations),
};

void ExitProgram(int32_t exitCode)
{
    std::exit(exitCode);
}

CCategoryTable::ExitHandler gExitHandler = &ExitProgram;

// A fixed set of characters, so the answer depends neither on the locale nor on the sign of char,
// as it could with std::isspace.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The entry of a line: from its third character (after the letter and one separator)
// to its end, without surrounding blanks.
std::string EntryText(const char* line)
{
    // The line must have at least two characters, which Load checks first. "W Bow " starts at the
    // 'B' and gives "Bow".
    const char* begin = line + 2;
    const char* end = line + std::strlen(line);
    while (begin < end && IsBlank(*begin))
        ++begin;
    // Stops at begin, so a line with only blanks after its letter gives an empty text, which Load
    // drops.
    while (end > begin && IsBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

} // namespace categorytable

void CCategoryTable::SetExitHandler(ExitHandler handler)
{
    categorytable::gExitHandler = handler ? handler : &categorytable::ExitProgram;
}

bool CCategoryTable::CreateDefaultFile()
{
    COutputFile file;
    if (!file.Open(categorytable::kFileName, false, nullptr, categorytable::kLocation))
        return false;
    const bool written =
        file.Write(categorytable::kDefaultContent, uint32_t(std::strlen(categorytable::kDefaultContent)));
    // Close stands first so that it runs even after a failed write; the file counts as created
    // only when both succeeded.
    return file.Close() && written;
}

void CCategoryTable::AddEntry(Category& category, std::string text)
{
    // Room is doubled when the list is full or more than nine tenths full, in whole numbers to
    // avoid rounding. With a capacity of 20, 18 entries change nothing (180 is not above 180), but
    // 19 do (190 > 180) and 40 are reserved. An empty list without storage starts with room for 2.
    const size_t capacity = category.entries.capacity();
    if (category.entries.size() == capacity || category.entries.size() * 10 > capacity * 9)
        category.entries.reserve(capacity == 0 ? 2 : capacity * 2);
    category.entries.push_back(std::move(text));
}

bool CCategoryTable::Load()
{
    // The order of the tests matters: in the local game mode the file is neither looked for nor
    // created here, and otherwise it is created only when it is missing.
    if (gEngineMode != ENGINE_LOCAL_GAME &&
        !gFileSystem.FileExists(categorytable::kFileName, nullptr, categorytable::kLocation) &&
        !CreateDefaultFile())
    {
        // Without the file the editor would lose every category entry it saves later.
        platform::MessageBox("Error", "Cannot create Categories.set file. Press OK to abort program");
        // If a replaced handler returns, Load carries on: the built-in entries are filled and the
        // attempt to open the file decides the result.
        categorytable::gExitHandler(kCreateFailedExitCode);
    }

    m_count = 0;
    for (const categorytable::BuiltInCategory& builtIn : categorytable::kBuiltInCategories)
    {
        Category& category = m_categories[m_count++];
        category.name = builtIn.name;
        category.letter = builtIn.letter;
        // Without this a second Load would append the built-in names behind those of the first.
        category.entries.clear();
        for (size_t i = 0; i < builtIn.entryCount; ++i)
            AddEntry(category, builtIn.entries[i]);
    }

    CInputFile file;
    if (!file.Open(categorytable::kFileName, false, nullptr, categorytable::kLocation))
        return false;
    char line[kMaxLineLength + 1];
    while (!file.IsEof())
    {
        file.ReadLine(line, sizeof(line));
        // The letter and its separator already take two characters, so such a line holds no entry.
        // The test also keeps EntryText, which starts at the third character, inside the string.
        if (std::strlen(line) <= 2)
            continue;
        for (int32_t i = 0; i < m_count; ++i)
        {
            // Only the first character is compared, and case counts: a line beginning with 'a'
            // adds no standard animation. A line whose letter belongs to no category is passed
            // over.
            if (m_categories[i].letter == line[0])
            {
                // The text is not compared with the entries already there. A repeated name is
                // stored again, and FindEntry goes on returning the earlier one.
                std::string text = categorytable::EntryText(line);
                if (!text.empty())
                    AddEntry(m_categories[i], std::move(text));
                break;
            }
        }
    }
    return true;
}

int32_t CCategoryTable::FindEntry(int32_t category, const char* text) const
{
    if (category < 0 || category >= m_count || !text)
        return 0;
    const std::vector<std::string>& entries = m_categories[category].entries;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i] == text)
            return int32_t(i);
    }
    // 0 is also the index of the first entry, so a caller that must tell a miss from a match has
    // to compare the text of entry 0 itself.
    return 0;
}

void CCategoryTable::GetEntryText(int32_t category, int32_t entry, char* output, size_t outputSize) const
{
    if (!output || outputSize == 0)
        return;
    const char* text = GetEntry(category, entry);
    // One byte is kept for the terminator: "Pistol" in an output of 5 bytes becomes "Pist" with
    // the zero at output[4]. The subtraction cannot wrap, since a size of 0 has already returned,
    // and a missing entry gives length 0.
    const size_t length = text ? std::min(std::strlen(text), outputSize - 1) : 0;
    if (length > 0)
        std::memcpy(output, text, length);
    output[length] = 0;
}

const char* CCategoryTable::GetCategoryName(int32_t category) const
{
    if (category < 0 || category >= m_count)
        return nullptr;
    return m_categories[category].name.c_str();
}

char CCategoryTable::GetCategoryLetter(int32_t category) const
{
    if (category < 0 || category >= m_count)
        return 0;
    return m_categories[category].letter;
}

int32_t CCategoryTable::GetEntryCount(int32_t category) const
{
    if (category < 0 || category >= m_count)
        return 0;
    return int32_t(m_categories[category].entries.size());
}

const char* CCategoryTable::GetEntry(int32_t category, int32_t entry) const
{
    // GetEntryCount gives 0 for an unknown category, so this one test covers both indices before
    // m_categories is read.
    if (entry < 0 || entry >= GetEntryCount(category))
        return nullptr;
    return m_categories[category].entries[size_t(entry)].c_str();
}
