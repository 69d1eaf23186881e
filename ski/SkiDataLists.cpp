// The hill, sponsor, equipment and random-name lists of the data container.
#include "ski/SkiDataContainer.h"

#include "platform/CrtRandom.h"
#include "ski/SkiListReader.h"
#include "ski/SkiPaths.h"

namespace
{
// Scans the list from the front and returns the first entry whose id matches, or null when there
// is none. The caller passes idOf because each entry type names its id field differently. The
// pointer is borrowed: the list keeps ownership, so it must not be deleted.
template <typename Entry, typename IdOf>
Entry* FindById(const std::vector<std::unique_ptr<Entry>>& entries, int32_t id, IdOf idOf)
{
    for (const std::unique_ptr<Entry>& entry : entries)
    {
        if (idOf(*entry) == id)
            return entry.get();
    }
    return nullptr;
}

// A missing entry gives null, while an entry with an empty text gives "", so callers can tell the
// two apart. The pointer leads into the string's own buffer and holds only until that string is
// changed or destroyed.
const char* TextOrNull(const std::string* text)
{
    return text ? text->c_str() : nullptr;
}

// A names token cut at ";": a ";" at the very end adds no name, a leading one or two in
// a row give an empty name, an empty token gives none.
void CutNames(const std::string& token, std::vector<std::string>& names)
{
    size_t start = 0;
    // For "a;b;" the passes cut "a" (start 0, end 1) and "b" (start 2, end 3); start is then 4,
    // the token's size, and the loop ends without a third name. For ";a" the first pass cuts an
    // empty name.
    while (start < token.size())
    {
        const size_t end = token.find(';', start);
        if (end == std::string::npos)
        {
            names.push_back(token.substr(start));
            return;
        }
        names.push_back(token.substr(start, end - start));
        start = end + 1;
    }
}

// GetFirstNames and GetSurnames return this by reference for a nationality out of range, so it has
// to live as long as the program and cannot be a local.
const std::vector<std::string> kNoNames;

// A spare entry's storage, or a new entry. Every field is set by the loader.
template <typename Entry> std::unique_ptr<Entry> TakeSpare(std::vector<std::unique_ptr<Entry>>& spares)
{
    if (spares.empty())
        return std::make_unique<Entry>();
    // Moved out before pop_back, which destroys the slot. The entry still carries the values of
    // its former record, so a loader that leaves a field unset would show old data.
    std::unique_ptr<Entry> entry = std::move(spares.back());
    spares.pop_back();
    return entry;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Hills

bool SkiDataContainer::LoadSkocznias()
{
    // Spares that no record takes up are freed when this local vector goes, so a shorter file
    // leaves no surplus entries behind.
    auto spares = RetireEntries(m_hills);
    std::string_view bytes;
    if (!ReadListThroughSlot(kHillsFile, bytes))
        return false;
    SkiListReader reader(bytes);
    // The id is not in the file. It is the record's place, counted from 1, so the third hill has
    // id 3 and moving records about in the file renumbers the hills.
    int32_t id = 1;
    while (reader.HasRecordLeft())
    {
        std::unique_ptr<SkoczniaInfo> hill = TakeSpare(spares);
        // The reads follow the record's field order, which SaveSkocznias writes: name, three
        // integers, holder, six floats, scene file. A field added or moved here has to be added or
        // moved there as well.
        reader.TextInto(hill->name, ';');
        // The cast keeps 16 bits, so this value and the next two must lie between -32768 and 32767
        // to survive loading.
        hill->size = static_cast<int16_t>(reader.Int());
        hill->punktL = static_cast<int16_t>(reader.Int());
        hill->recordLength = static_cast<int16_t>(reader.Int());
        reader.TextInto(hill->recordHolder, ';');
        hill->downhillCoeff = reader.Float();
        hill->takeoffCoeff = reader.Float();
        hill->flyingCoeff = reader.Float();
        hill->downhillZeroCoeff = reader.Float();
        hill->takeoffZeroCoeff = reader.Float();
        hill->flyingZeroCoeff = reader.Float();
        reader.TextInto(hill->sceneFile, ';');
        hill->skoczniaId = id++;
        m_hills.push_back(std::move(hill));
    }
    return true;
}

// Builds the whole text in memory and hands it over in one call. A hill becomes "name;size L
// length holder;", six floats each followed by a blank, then "scene;" and a line end. A ";" inside
// a text field would end that field early at the next load, shifting every field after it.
bool SkiDataContainer::SaveSkocznias()
{
    std::string text;
    for (const std::unique_ptr<SkoczniaInfo>& hill : m_hills)
    {
        text += hill->name;
        text += ';';
        for (const int32_t value : {int32_t(hill->size), int32_t(hill->punktL), int32_t(hill->recordLength)})
        {
            AppendListInt(text, value);
            text += ' ';
        }
        text += hill->recordHolder;
        text += ';';
        for (const float value : {hill->downhillCoeff, hill->takeoffCoeff, hill->flyingCoeff,
                                  hill->downhillZeroCoeff, hill->takeoffZeroCoeff, hill->flyingZeroCoeff})
        {
            AppendListFloat(text, value);
            text += ' ';
        }
        text += hill->sceneFile;
        text += ";\r\n";
    }
    return SkiReplaceListFile(kHillsFile, text, "SaveSkocznias");
}

// The hill at the cursor, which is an index from 0, unlike the ids, which start at 1. The negative
// test comes first because the cast to size_t would turn -1 into a huge number.
SkoczniaInfo* SkiDataContainer::GetSkocznia()
{
    if (m_hillCursor < 0 || static_cast<size_t>(m_hillCursor) >= m_hills.size())
        return nullptr;
    return m_hills[static_cast<size_t>(m_hillCursor)].get();
}

// Ids start at 1, so 0 or an id beyond the last hill gives null.
SkoczniaInfo* SkiDataContainer::GetSkocznia(int32_t id)
{
    return FindById(m_hills, id, [](const SkoczniaInfo& hill) { return hill.skoczniaId; });
}

// Reads the hill at the cursor without moving it; null once the cursor is past the last hill.
const char* SkiDataContainer::GetSkoczniaName()
{
    const SkoczniaInfo* hill = GetSkocznia();
    return TextOrNull(hill ? &hill->name : nullptr);
}

const char* SkiDataContainer::GetSkoczniaName(int32_t id)
{
    const SkoczniaInfo* hill = GetSkocznia(id);
    return TextOrNull(hill ? &hill->name : nullptr);
}

const char* SkiDataContainer::GetSkoczniaRecordHolder(int32_t id)
{
    const SkoczniaInfo* hill = GetSkocznia(id);
    return TextOrNull(hill ? &hill->recordHolder : nullptr);
}

const char* SkiDataContainer::GetSkoczniaSceneFile(int32_t id)
{
    const SkoczniaInfo* hill = GetSkocznia(id);
    return TextOrNull(hill ? &hill->sceneFile : nullptr);
}

// Hands out the scene file at the cursor, then steps on. With two hills the cursor goes 0, 1, 2,
// and further calls give null and leave it at 2. After a call GetSkoczniaName() without an id
// speaks of the following hill, so ask for the name first.
const char* SkiDataContainer::GetNextSkoczniaSceneFile()
{
    const SkoczniaInfo* hill = GetSkocznia();
    if (hill == nullptr)
        return nullptr;
    ++m_hillCursor;
    return hill->sceneFile.c_str();
}

// ---------------------------------------------------------------------------------------
// Sponsors

bool SkiDataContainer::LoadSponsors()
{
    auto spares = RetireEntries(m_sponsors);
    std::string_view bytes;
    if (!ReadListThroughSlot(kSponsorsFile, bytes))
        return false;
    SkiListReader reader(bytes);
    int32_t id = 1;
    while (reader.HasRecordLeft())
    {
        std::unique_ptr<SponsorInfo> sponsor = TakeSpare(spares);
        reader.TextInto(sponsor->name, ';');
        // Only 8 bits are kept, so a rank must lie between -128 and 127.
        sponsor->rank = static_cast<int8_t>(reader.Int());
        sponsor->sponsorId = id++;
        m_sponsors.push_back(std::move(sponsor));
    }
    return true;
}

// Writes one "name;rank" line per sponsor in list order. As LoadSponsors numbers by order, every
// sponsor gets its id back at the next load.
bool SkiDataContainer::SaveSponsors()
{
    std::string text;
    for (const std::unique_ptr<SponsorInfo>& sponsor : m_sponsors)
    {
        text += sponsor->name;
        text += ';';
        AppendListInt(text, sponsor->rank);
        text += "\r\n";
    }
    return SkiReplaceListFile(kSponsorsFile, text, "SaveSponsors");
}

SponsorInfo* SkiDataContainer::GetSponsor(int32_t id)
{
    return FindById(m_sponsors, id, [](const SponsorInfo& sponsor) { return sponsor.sponsorId; });
}

const char* SkiDataContainer::GetSponsorName(int32_t id)
{
    const SponsorInfo* sponsor = GetSponsor(id);
    return TextOrNull(sponsor ? &sponsor->name : nullptr);
}

// ---------------------------------------------------------------------------------------
// Equipment

namespace
{
// On load, kind 2 makes a suit and any other kind makes skis; on save, skis are written as 1.
constexpr int32_t kSuitKind = 2;
constexpr int32_t kSkisKind = 1;
} // namespace

bool SkiDataContainer::LoadStuff()
{
    auto spares = RetireEntries(m_stuff);
    // Both counters restart before the read, so ids begin afresh at each load and the counts are 0
    // when the file cannot be read.
    m_suitCount = 0;
    m_skiCount = 0;
    std::string_view bytes;
    if (!ReadListThroughSlot(kStuffFile, bytes))
        return false;
    SkiListReader reader(bytes);
    while (reader.HasRecordLeft())
    {
        std::unique_ptr<StuffInfo> item = TakeSpare(spares);
        reader.TextInto(item->name, ';');
        const int32_t kind = reader.Int();
        item->price = reader.Int();
        item->first = static_cast<int16_t>(reader.Int());
        item->second = static_cast<int16_t>(reader.Int());
        // Suits and skis are numbered separately. Kinds 2, 1, 2 in the file give the ids 1, 101,
        // 2, the first skis being 101 - 1 + 1. The two ranges stay apart for up to 100 suits.
        if (kind == kSuitKind)
            item->stuffId = ++m_suitCount;
        else
            item->stuffId = StuffInfo::kFirstSkiId - 1 + ++m_skiCount;
        m_stuff.push_back(std::move(item));
    }
    return true;
}

// Items are written in list order, suits and skis mixed as they were loaded. Each kind keeps its
// own sequence that way, so a reload gives the same ids.
bool SkiDataContainer::SaveStuff()
{
    std::string text;
    for (const std::unique_ptr<StuffInfo>& item : m_stuff)
    {
        text += item->name;
        text += ';';
        // The kind is not kept: skis are the items numbered from 101.
        AppendListInt(text, item->stuffId >= StuffInfo::kFirstSkiId ? kSkisKind : kSuitKind);
        // The elements of a braced list must share one type, so the two 16-bit fields are widened
        // to match the price.
        for (const int32_t value : {item->price, int32_t(item->first), int32_t(item->second)})
        {
            text += ' ';
            AppendListInt(text, value);
        }
        text += "\r\n";
    }
    return SkiReplaceListFile(kStuffFile, text, "SaveStuff");
}

// The list is searched because an id is no index here: skis 101 may well be the second item.
StuffInfo* SkiDataContainer::GetStuff(int32_t id)
{
    return FindById(m_stuff, id, [](const StuffInfo& item) { return item.stuffId; });
}

const char* SkiDataContainer::GetStuffName(int32_t id)
{
    const StuffInfo* item = GetStuff(id);
    return TextOrNull(item ? &item->name : nullptr);
}

// ---------------------------------------------------------------------------------------
// Random names

bool SkiDataContainer::LoadRandomNames()
{
    // CutNames only appends, so without this a second load would double the names. If the file
    // cannot be read, the lists stay empty and the random draws give null.
    for (int32_t i = 0; i < kNationalities; ++i)
    {
        m_firstNames[i].clear();
        m_surnames[i].clear();
    }
    std::string_view bytes;
    if (!ReadListThroughSlot(kNamesFile, bytes))
        return false;
    SkiListReader reader(bytes);
    int32_t pair = 0;
    while (reader.HasRecordLeft())
    {
        // A record is two blank-separated tokens, first names and then surnames. "A;B C;D" as the
        // first record gives nationality 1 the first names A and B and the surnames C and D.
        const std::string firstNames = reader.Text(SkiListReader::kBlank);
        const std::string surnames = reader.Text(SkiListReader::kBlank);
        if (pair < kNationalities)
        {
            CutNames(firstNames, m_firstNames[pair]);
            CutNames(surnames, m_surnames[pair]);
        }
        else if (pair == kNationalities)
        {
            // Logged only for the first surplus pair, as pair goes on counting past
            // kNationalities.
            SkiLogWarning("LoadRandomNames: %s holds more than %d pairs of name lists; the rest is skipped.",
                          kNamesFile, kNationalities);
        }
        ++pair;
    }
    return true;
}

namespace
{
// The nationality counts from 1, the lists from 0. Null is returned for a nationality out of range
// or an empty list, and in both cases no random number is used up.
const char* DrawName(const std::vector<std::string>* lists, int32_t nationality)
{
    if (nationality < 1 || nationality > SkiDataContainer::kNationalities)
        return nullptr;
    const std::vector<std::string>& names = lists[nationality - 1];
    if (names.empty())
        return nullptr;
    // r x c x f in double precision, f being 1/32767 as a 32-bit float (a little below
    // 1/32767), so that the largest draw still gives the last name.
    const double scale = static_cast<double>(1.0f / 32767.0f);
    const int r = platform::CrtRand();
    // With 10 names, a draw of 32767 gives just under 10 and so index 9; a draw of 3276 gives just
    // under 1 and so index 0, and 3277 gives index 1.
    size_t index = static_cast<size_t>(static_cast<double>(r) * static_cast<double>(names.size()) * scale);
    // Keeps the index inside the list should the product ever reach its size.
    if (index >= names.size())
        index = names.size() - 1;
    return names[index].c_str();
}
} // namespace

// Draws on its own, so the surname from GetRandomSurname is not tied to the first name: any first
// name of a nationality can meet any of its surnames.
const char* SkiDataContainer::GetRandomName(int32_t nationality)
{
    return DrawName(m_firstNames, nationality);
}

const char* SkiDataContainer::GetRandomSurname(int32_t nationality)
{
    return DrawName(m_surnames, nationality);
}

// A nationality out of range gives an empty list and not null, so a caller can loop over the
// result without a check.
const std::vector<std::string>& SkiDataContainer::GetFirstNames(int32_t nationality) const
{
    return nationality >= 1 && nationality <= kNationalities ? m_firstNames[nationality - 1] : kNoNames;
}

const std::vector<std::string>& SkiDataContainer::GetSurnames(int32_t nationality) const
{
    return nationality >= 1 && nationality <= kNationalities ? m_surnames[nationality - 1] : kNoNames;
}
