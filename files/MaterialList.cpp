// The material list: reading "Material.set" and linking child names (parent:child) with
// their parents in whichever order the two arrive.
#include "files/MaterialList.h"

#include "core/Console.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "platform/CodePage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

CMaterialList gMaterialList;

namespace materiallist
{
constexpr const char* kFileName = "Material.set";
constexpr const char* kLocation = "globals";
constexpr const char* kEndWord = "*end";
} // namespace materiallist

bool CMaterialList::Load()
{
    // The old names go before the file is looked for, so a failed load leaves the list empty and
    // still moves the generation on.
    m_records.clear();
    ++m_generation;
    m_changed = false;
    // Taken before the open: if the file is replaced between the two steps, the time kept is that
    // of the earlier file.
    m_fileTime = gFileSystem.GetFileTime(materiallist::kFileName, nullptr, materiallist::kLocation);

    CInputFile file;
    if (!file.Open(materiallist::kFileName, false, nullptr, materiallist::kLocation))
        return false;

    int32_t count = 0;
    // A count of 0 is accepted: the loop below is skipped and only the end word is expected.
    if (file.Scanf("%d", &count) != 1 || count < 0)
    {
        FileSystemLogColour(COLOR_RED, "%s: the first line holds no count of names; no materials read.\n",
                            materiallist::kFileName);
        return false;
    }
    // The count is only a promise: the names end at "*end" or at the end of the file,
    // whichever comes first.
    std::string word;
    int32_t read = 0;
    bool ended = false;
    while (read < count)
    {
        if (file.Scanf("%s", &word) != 1)
            break;
        if (word == materiallist::kEndWord)
        {
            ended = true;
            break;
        }
        Add(word.c_str());
        // Counts words read, not records stored: Add ignores a word starting with ":", so GetCount
        // can end up lower.
        ++read;
    }
    // A mismatch is logged but is no failure: with 5 announced and the end word after 3, those
    // three names stay and Load returns true.
    if (read < count)
    {
        FileSystemLogColour(COLOR_RED, "%s: %d names announced, %d found.\n", materiallist::kFileName, count,
                            read);
    }
    else if (!ended && (file.Scanf("%s", &word) != 1 || word != materiallist::kEndWord))
    {
        FileSystemLogColour(COLOR_RED, "%s: \"%s\" missing after %d names.\n", materiallist::kFileName,
                            materiallist::kEndWord, count);
    }
    // Must follow the last Add, which raises the flag even for names that came from the file
    // itself.
    m_changed = false;
    return true;
}

void CMaterialList::Add(const char* name)
{
    if (!name || name[0] == ':')
        return;

    Record record = {};
    const size_t length = std::strlen(name);
    if (length >= size_t(kNameSize))
    {
        FileSystemLogColour(COLOR_RED, "Material name \"%s\" is longer than %d characters; it is cut.\n",
                            name, kNameSize - 1);
    }
    // The name is copied before the list can grow, so it may point into one of this list's own
    // records, as a result of GetName does.
    std::snprintf(record.name, sizeof(record.name), "%s", name);
    record.parent = -1;
    const size_t capacity = m_records.capacity();
    // Room starts at 2 and doubles once the list is full or over nine tenths full: with room for
    // 20 and 19 records, 190 > 180 makes it 40.
    if (m_records.size() == capacity || m_records.size() * 10 > capacity * 9)
        m_records.reserve(capacity == 0 ? 2 : capacity * 2);
    m_records.push_back(record);
    ++m_generation;

    const int32_t added = int32_t(m_records.size()) - 1;
    // Taken from the stored record after push_back, because growing moves the records and would
    // leave an earlier view dangling. It also sees the name as cut.
    const std::string_view newName(m_records.back().name);
    const size_t colon = newName.find(':');
    if (colon != std::string_view::npos)
    {
        const std::string_view parentName = newName.substr(0, colon);
        for (int32_t i = 0; i < added; ++i)
        {
            // Only the text before the first ':' is looked up, so "a:b:c" searches for "a". The
            // loop runs on after a match, so of several equal names the last becomes the parent;
            // with no match, parent stays -1.
            if (platform::CodePageEqualsNoCase(m_records[size_t(i)].name, parentName))
                m_records[size_t(added)].parent = i;
        }
    }
    else
    {
        for (int32_t i = 0; i < added; ++i)
        {
            const std::string_view other(m_records[size_t(i)].name);
            // Finds children that arrived before their parent. A new "Metal" claims "Metal:Rust",
            // whose character 5 is ':', but not "Metallic". The length test comes first to keep
            // that index inside the view.
            if (other.size() > newName.size() && other[newName.size()] == ':' &&
                platform::CodePageStartsWithNoCase(other, newName))
            {
                m_records[size_t(i)].parent = added;
            }
        }
    }
    m_changed = true;
}

const char* CMaterialList::GetName(int32_t index) const
{
    if (index < 0 || index >= GetCount() || m_records[size_t(index)].name[0] == 0)
        return nullptr;
    // Points into the record itself, so it must not be kept across an Add or a Load.
    return m_records[size_t(index)].name;
}

int32_t CMaterialList::GetParent(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return -1;
    return m_records[size_t(index)].parent;
}

int32_t CMaterialList::FindIndex(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < GetCount(); ++i)
    {
        if (platform::CodePageEqualsNoCase(m_records[size_t(i)].name, name))
            return i;
    }
    return -1;
}
