// The game-string table: reading ".gamestr" files into key/value pairs, the lookup by key,
// and the code-page conversions that go with it.
#include "files/GameStringTable.h"

#include "core/Console.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "platform/CodePage.h"

#include <memory>

CGameStringTable gGameStringTable;

int32_t AnsiToWide(const char* ansi, char16_t* buffer, int32_t bufferSize)
{
    if (bufferSize < 2)
        return 0;
    return int32_t(platform::CodePageToUtf16(ansi, buffer, size_t(bufferSize) / 2));
}

int32_t WideToAnsi(char* buffer, const char16_t* wide, int32_t bufferSize)
{
    if (bufferSize < 1)
        return 0;
    return int32_t(platform::Utf16ToCodePage(wide, buffer, size_t(bufferSize)));
}

namespace gamestringtable
{

// A value line as stored: backslash followed by "n" is one line feed.
std::u16string UnescapeValue(const char16_t* line)
{
    std::u16string value;
    for (const char16_t* at = line; *at != 0; ++at)
    {
        if (at[0] == u'\\' && at[1] == u'n')
        {
            value += u'\n';
            ++at;
        }
        else
        {
            value += *at;
        }
    }
    return value;
}

// One line; the end of the input ends a last line that has no CR, so the file's last
// pair is kept. False when nothing is left to read.
bool ReadLine(CInputFile& file, char16_t* buffer, int32_t bufferBytes)
{
    if (file.ReadWideLine(buffer, bufferBytes))
        return true;
    return buffer[0] != 0;
}

} // namespace gamestringtable

bool CGameStringTable::Load(const char* fileName)
{
    CInputFile file;
    if (!fileName || !file.Open(fileName, true, nullptr, "globals"))
        return false;

    // Only a little-endian byte-order mark is skipped; a file without one starts with
    // its first key at once.
    unsigned char mark[2] = {};
    if (!file.Read(mark, 2) || mark[0] != 0xFF || mark[1] != 0xFE)
        file.Seek(0, 0);

    constexpr int32_t kKeyBytes = (kMaxKeyLength + 1) * 2;
    constexpr int32_t kValueBytes = (kMaxValueLength + 1) * 2;
    char16_t key[kMaxKeyLength + 1];
    auto value = std::make_unique<char16_t[]>(kMaxValueLength + 1);
    char ansiKey[kMaxKeyLength + 1];
    int32_t dropped = 0;
    for (;;)
    {
        key[0] = 0;
        value[0] = 0;
        if (!gamestringtable::ReadLine(file, key, kKeyBytes))
            break;
        if (!gamestringtable::ReadLine(file, value.get(), kValueBytes))
        {
            FileSystemLogColour(COLOR_RED, "%s: the last key has no value line; it is dropped.\n", fileName);
            break;
        }
        WideToAnsi(ansiKey, key, sizeof(ansiKey));
        if (ansiKey[0] == 0 || ansiKey[0] == '\n')
        {
            ++dropped;
            continue;
        }
        m_pairs.push_back(Pair{ansiKey, gamestringtable::UnescapeValue(value.get())});
    }
    if (dropped > 0)
        FileSystemLog("%s: %d pairs with an empty key skipped.\n", fileName, dropped);
    return true;
}

const char16_t* CGameStringTable::Find(const char* key) const
{
    if (!key)
        return nullptr;
    for (const Pair& pair : m_pairs)
    {
        if (platform::CodePageEqualsNoCase(pair.key, key))
            return pair.value.c_str();
    }
    return nullptr;
}

void CGameStringTable::Clear()
{
    m_pairs.clear();
    m_pairs.shrink_to_fit();
}

const char* CGameStringTable::GetKey(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_pairs[size_t(index)].key.c_str();
}
