// The computer players' result records and the scripts' own binary files.
#include "ski/SkiDataContainer.h"

#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "ski/SkiDataDetail.h"
#include "ski/SkiListReader.h"
#include "ski/SkiPaths.h"

#include <cstring>

using namespace skidata;

// ---------------------------------------------------------------------------------------
// Result records

namespace
{
// What one record of a record file sets: the number of its tokens before the id and where
// they go.
enum class RecordFile
{
    // The order must be that of kRecordFileNames, since LoadRecords casts a file's index to this
    // type: the file at index 3 is stored as Season.
    Wins,
    Podiums,
    Rows,
    Season,
    Longest,
    Highest,
};

// Sets only the fields that belong to the given file, so one entry is filled bit by bit from
// several files. When a file names the same id twice, the later record wins. tokens must hold at
// least ValuesOf(file) strings.
void StoreRecord(PlayerRecordsInfo& entry, RecordFile file, const std::string* tokens)
{
    switch (file)
    {
    case RecordFile::Wins:
        entry.wins = SkiListReader::ToInt(tokens[0]);
        break;
    case RecordFile::Podiums:
        entry.podiums = SkiListReader::ToInt(tokens[0]);
        break;
    case RecordFile::Rows:
        entry.rowFirst = SkiListReader::ToInt(tokens[0]);
        entry.rowSecond = SkiListReader::ToInt(tokens[1]);
        break;
    case RecordFile::Season:
        entry.seasonFirst = SkiListReader::ToInt(tokens[0]);
        entry.seasonSecond = SkiListReader::ToInt(tokens[1]);
        break;
    case RecordFile::Longest:
        entry.longestValue = SkiListReader::ToFloat(tokens[0]);
        entry.longestFirst = SkiListReader::ToInt(tokens[1]);
        entry.longestSecond = SkiListReader::ToInt(tokens[2]);
        break;
    case RecordFile::Highest:
        entry.highestValue = SkiListReader::ToFloat(tokens[0]);
        entry.highestFirst = SkiListReader::ToInt(tokens[1]);
        entry.highestSecond = SkiListReader::ToInt(tokens[2]);
        break;
    }
}

// Has to agree with the token indexes StoreRecord uses, and must not exceed 3, the size of the
// token array in LoadRecords.
int ValuesOf(RecordFile file)
{
    switch (file)
    {
    case RecordFile::Wins:
    case RecordFile::Podiums:
        return 1;
    case RecordFile::Rows:
    case RecordFile::Season:
        return 2;
    case RecordFile::Longest:
    case RecordFile::Highest:
        return 3;
    }
    // Reached only for a value outside the enum, for which StoreRecord stores nothing.
    return 1;
}
} // namespace

void SkiDataContainer::LoadRecords()
{
    // Done before any file is read, because ids are checked against the table's size. A player
    // whom no file names keeps the default values of a new record.
    m_records.resize(m_records.size() + m_players[1].entries.size());
    for (int32_t fileIndex = 0; fileIndex < kRecordFiles; ++fileIndex)
    {
        const char* fileName = kRecordFileNames[fileIndex];
        std::string_view bytes;
        // One unreadable file does not stop the others; its fields just stay as they are.
        if (!ReadListThroughSlot(fileName, bytes))
            continue;
        const RecordFile file = static_cast<RecordFile>(fileIndex);
        const int values = ValuesOf(file);
        SkiListReader reader(bytes);
        int32_t skipped = 0;
        while (reader.HasRecordLeft())
        {
            // Fresh strings for each record, so no token carries over from the one before.
            std::string tokens[3];
            for (int i = 0; i < values; ++i)
                reader.ReadToken(tokens[i], SkiListReader::kBlank);
            // The id comes last. A Rows record "3 7 12" sets rowFirst 3 and rowSecond 7 in
            // m_records[11]. The values are read before the id is judged, so that a skipped record
            // still leaves the reader at the start of the next one.
            const int32_t id = reader.Int();
            if (id < 1 || id > static_cast<int32_t>(m_records.size()))
            {
                // Only counted here, so that a file with many unknown ids gives one warning and
                // not one per record.
                ++skipped;
                continue;
            }
            StoreRecord(m_records[static_cast<size_t>(id - 1)], file, tokens);
        }
        if (skipped > 0)
            SkiLogWarning("LoadRecords: %d record(s) of %s name no computer player and are skipped.", skipped,
                          fileName);
    }
}

// The id counts from 1; anything outside the table gives null. The pointer leads into the table,
// so it should not be kept across LoadRecords, which resizes it.
const PlayerRecordsInfo* SkiDataContainer::GetRecords(int32_t id) const
{
    if (id < 1 || id > static_cast<int32_t>(m_records.size()))
        return nullptr;
    return &m_records[static_cast<size_t>(id - 1)];
}

// ---------------------------------------------------------------------------------------
// Script files

bool SkiDataContainer::OpenFile(const char* fileName, int32_t mode)
{
    // Mode 1 reads and mode 2 writes. Each has its own slot, so one file of each kind can be open
    // at once. Any other mode is refused before a slot is touched.
    if (mode != 1 && mode != 2)
        return false;
    // The slot is emptied before the name is checked, so after a failed open the scripts cannot go
    // on working with the earlier file by mistake.
    if (mode == 1)
        m_readSlot.reset();
    else
        m_writeSlot.reset();
    std::string confined;
    if (!SkiConfinePath(fileName, confined, "OpenFile"))
        return false;
    if (mode == 1)
    {
        auto file = std::make_unique<CInputFile>();
        if (!file->Open(confined.c_str(), true))
            return false;
        // Stored only after Open succeeded, so a failed open leaves the slot empty.
        m_readSlot = std::move(file);
        return true;
    }
    auto file = std::make_unique<COutputFile>();
    if (!file->Open(confined.c_str(), true))
        return false;
    m_writeSlot = std::move(file);
    return true;
}

// Closing an empty slot counts as success in both modes. Only a write file whose Close fails, or
// an unknown mode, gives false.
bool SkiDataContainer::CloseFile(int32_t mode)
{
    if (mode == 1)
    {
        m_readSlot.reset();
        return true;
    }
    if (mode == 2)
    {
        // The file replaces an older one only when every byte reached it.
        const bool written = !m_writeSlot || m_writeSlot->Close();
        if (!written)
            SkiLogError("CloseFile: the written file did not reach the disk; the previous file is kept.");
        // Comes after Close, whose result has to be taken before the object is destroyed.
        m_writeSlot.reset();
        return written;
    }
    return false;
}

bool SkiDataContainer::IsReadSlotOpen() const
{
    return m_readSlot && m_readSlot->IsOpen();
}

bool SkiDataContainer::IsWriteSlotOpen() const
{
    // OpenFile fills this slot only with a file that opened, so the pointer alone is the answer.
    return m_writeSlot != nullptr;
}

namespace
{
// Bytes of the open read file not yet read.
int64_t BytesLeft(CInputFile& file)
{
    const int32_t at = file.Tell();
    // A failed Tell counts as nothing left, which makes the readers refuse.
    if (at < 0)
        return 0;
    return static_cast<int64_t>(file.GetSize()) - at;
}

// All or nothing: the size is checked before the read, so with 3 bytes left a request for 4 fails
// and the position does not move. It also covers a missing or closed file for its callers.
bool ReadExactly(CInputFile* file, void* out, uint32_t n)
{
    if (file == nullptr || !file->IsOpen() || BytesLeft(*file) < n)
        return false;
    return file->Read(out, n);
}
} // namespace

// Low byte first: the bytes 2C 01 give 300. On failure value is left untouched.
bool SkiDataContainer::ReadShort(int16_t& value)
{
    uint8_t bytes[2];
    if (!ReadExactly(m_readSlot.get(), bytes, sizeof(bytes)))
        return false;
    value = GetLe16(bytes);
    return true;
}

bool SkiDataContainer::ReadFloat(float& value)
{
    uint8_t bytes[4];
    if (!ReadExactly(m_readSlot.get(), bytes, sizeof(bytes)))
        return false;
    value = GetLeFloat(bytes);
    return true;
}

bool SkiDataContainer::ReadString(std::string& text)
{
    uint8_t bytes[4];
    if (!ReadExactly(m_readSlot.get(), bytes, sizeof(bytes)))
        return false;
    const int32_t length = static_cast<int32_t>(GetLe32(bytes));
    // The length comes from the file, so it is checked against the bytes left before memory is
    // taken for it. The slot cannot be null here, as ReadExactly has just read from it. On a
    // refusal the four length bytes are already consumed.
    if (length < 0 || length > BytesLeft(*m_readSlot))
        return false;
    text.resize(static_cast<size_t>(length));
    return length == 0 || m_readSlot->Read(text.data(), static_cast<uint32_t>(length));
}

// Keeps the low 16 bits only: 70000 is stored as 4464.
bool SkiDataContainer::WriteShort(int32_t value)
{
    if (!m_writeSlot)
        return false;
    uint8_t bytes[2];
    PutLe16(bytes, static_cast<int16_t>(value));
    return m_writeSlot->Write(bytes, sizeof(bytes));
}

// Writes the same four little-endian bytes that ReadFloat expects.
bool SkiDataContainer::WriteFloat(float value)
{
    if (!m_writeSlot)
        return false;
    uint8_t bytes[4];
    PutLeFloat(bytes, value);
    return m_writeSlot->Write(bytes, sizeof(bytes));
}

// Writes a 32-bit length and then the bytes, without a closing zero: "abc" takes 4 + 3 = 7 bytes.
// A null text is stored as length 0, so ReadString gives it back as an empty string.
bool SkiDataContainer::WriteString(const char* text)
{
    if (!m_writeSlot)
        return false;
    const uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    uint8_t bytes[4];
    PutLe32(bytes, length);
    if (!m_writeSlot->Write(bytes, sizeof(bytes)))
        return false;
    return length == 0 || m_writeSlot->Write(text, length);
}

// The name is confined first; when that is refused, the file system is not asked and the answer is
// false.
bool SkiDataContainer::CheckDir(const char* path)
{
    std::string confined;
    return SkiConfinePath(path, confined, "CheckDir") &&
           gFileSystem.FileExists(confined.c_str(), nullptr, nullptr);
}

// Gives false both for a refused name and for a folder the file system could not make.
bool SkiDataContainer::CreateDir(const char* path)
{
    std::string confined;
    return SkiConfinePath(path, confined, "CreateDir") &&
           gFileSystem.MakeDirectory(confined.c_str(), nullptr, nullptr);
}
