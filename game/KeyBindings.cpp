// The key-binding table: its per-frame run, the command executor and "keybinds.bin".
#include "game/KeyBindings.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/FileDrive.h"
#include "files/FileSystem.h"
#include "platform/CodePage.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"
#include "script/LuaSystem.h"

#include <cstring>
#include <memory>

// Maps keyboard scan codes to command lines and runs a command when its key goes down. The table
// is loaded from a chunked binary file on creation and written back by Save; a file that fails
// decoding is moved aside and the table starts empty. RunBindings compares two keyboard snapshots
// and passes commands to ExecuteCommand, which switches Lua on or off, edits the table through
// Bind, or runs the line as a Lua chunk. The completion methods are separate: they step through a
// name list by prefix, with a position kept between calls.
CKeyBindings* gKeyBindings = nullptr;

namespace
{
// Owns the table; gKeyBindings is only a plain pointer to it, so CreateTable and DeleteTable must
// change the two together.
std::unique_ptr<CKeyBindings> gKeyBindingTable;

constexpr uint8_t kBindingKeyDown = 0x80;
constexpr int32_t kBindingScanCodes = 256;
// A file larger than this is no key-binding table; it is not read into memory.
constexpr uint32_t kMaxFileSize = 16u << 20;

// Scan codes of the letters in alphabetical order and of the digits 0 to 9.
constexpr uint8_t kLetterKeys[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kDigitKeys[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

void KeyBindingLog(int32_t colour, const char* format, const char* text)
{
    ConsolePrint(colour, format, text);
}

// Reads exactly four characters and writes no terminator, so the tag must be at least four long.
void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

// Walks the file's bytes; every size is checked against what is left.
class BindingReader
{
public:
    // Only a reference to the bytes is kept, so the vector must outlive the reader and `end` must
    // not exceed its size.
    BindingReader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
        : m_bytes(bytes), m_at(begin), m_end(end)
    {
    }

    size_t Left() const { return m_end - m_at; }

    // The next chunk's header: its tag must be `tag`, its payload must fit.
    bool Chunk(const char* tag, uint32_t& size)
    {
        // The length test comes first: it guarantees the four tag bytes compared here and the four
        // size bytes U32 reads next. On a wrong tag the position does not move.
        if (Left() < 8 || std::memcmp(&m_bytes[m_at], tag, 4) != 0)
            return false;
        m_at += 4;
        size = U32();
        return size <= Left();
    }

    // Little-endian, with no bounds check of its own. Callers must first know that four bytes are
    // left, which is why Decode insists on a chunk size of 4 before calling it.
    uint32_t U32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(m_bytes[m_at + size_t(i)]) << (8 * i);
        m_at += 4;
        return value;
    }

    // Also unchecked: the size must come from a successful Chunk call and be above zero, since at
    // the end of the file there is no byte to point at. The pointer aims into the reader's vector.
    const uint8_t* Take(size_t size)
    {
        const uint8_t* at = &m_bytes[m_at];
        m_at += size;
        return at;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at;
    size_t m_end;
};

CIString BindingFilePath(const char* suffix)
{
    return gFileSystem.ResolvePath((std::string(CKeyBindings::kFileName) + suffix).c_str(), nullptr,
                                   CKeyBindings::kFolder);
}

// The whole file, or false when it is not there or cannot be read.
bool ReadBindingFile(std::vector<uint8_t>& bytes, bool& tooLarge)
{
    tooLarge = false;
    std::unique_ptr<CFileStream> stream(gFileSystem.OpenRead(BindingFilePath(""), true));
    if (!stream)
        return false;
    if (stream->size > kMaxFileSize)
    {
        tooLarge = true;
        // Reporting success with the flag set lets Load treat an oversized file as damaged rather
        // than as absent.
        return true;
    }
    bytes.resize(stream->size);
    // An empty file counts as read; Decode then rejects it for lacking its first chunk.
    return bytes.empty() || stream->Read(bytes.data(), uint32_t(bytes.size()));
}
} // namespace

void CKeyBindings::CreateTable()
{
    if (gKeyBindingTable)
        return;
    gKeyBindingTable = std::make_unique<CKeyBindings>();
    gKeyBindings = gKeyBindingTable.get();
    gKeyBindings->Load();
}

void CKeyBindings::DeleteTable()
{
    // The plain pointer is cleared first, so it never points at a destroyed table. Nothing is
    // saved here.
    gKeyBindings = nullptr;
    gKeyBindingTable.reset();
}

int32_t CKeyBindings::KeyOfName(const std::string& name)
{
    if (name.size() != 1)
        return -1;
    // The letter or digit is an index into the scan code tables: 'k' and 'K' both give index 10,
    // which is 0x25.
    const char c = name[0];
    if (c >= 'a' && c <= 'z')
        return kLetterKeys[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return kLetterKeys[c - 'A'];
    if (c >= '0' && c <= '9')
        return kDigitKeys[c - '0'];
    return -1;
}

std::vector<uint8_t> CKeyBindings::Encode(const std::vector<Binding>& bindings)
{
    std::vector<uint8_t> out;
    PutTag(out, "kebd");
    // Placeholder for the payload size, filled in once everything has been appended.
    AppendLe32(out, 0);
    PutTag(out, "numO");
    AppendLe32(out, 4);
    AppendLe32(out, uint32_t(bindings.size()));
    for (const Binding& binding : bindings)
    {
        PutTag(out, "keyN");
        AppendLe32(out, 4);
        AppendLe32(out, uint32_t(binding.key));
        PutTag(out, "keyS");
        if (binding.hasCommand)
        {
            // The stored size includes the terminating zero: a command of 4 characters is written
            // with size 5. Size 0 is kept for a binding without a command.
            AppendLe32(out, uint32_t(binding.command.size() + 1));
            out.insert(out.end(), binding.command.begin(), binding.command.end());
            out.push_back(0);
        }
        else
        {
            AppendLe32(out, 0);
        }
    }
    // The outer size leaves out its own 8-byte header: an empty table is 20 bytes long and stores
    // 12 here.
    PutLe32(out.data() + 4, uint32_t(out.size() - 8));
    return out;
}

bool CKeyBindings::Decode(const std::vector<uint8_t>& bytes, std::vector<Binding>& bindings, std::string& error)
{
    bindings.clear();
    BindingReader file(bytes, 0, bytes.size());
    uint32_t tableSize = 0;
    if (!file.Chunk("kebd", tableSize))
    {
        error = "it does not hold a whole \"kebd\" chunk";
        return false;
    }
    uint32_t size = 0;
    if (!file.Chunk("numO", size) || size != 4)
    {
        error = "the binding count is missing";
        return false;
    }
    const uint32_t count = file.U32();
    // Every binding takes at least 24 bytes: a count beyond that cannot be right.
    if (count > tableSize / 24)
    {
        error = "the binding count is larger than the file";
        return false;
    }
    // Bindings collect in a local list, so a failure halfway leaves the caller's list empty
    // instead of partly filled.
    std::vector<Binding> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Binding binding;
        if (!file.Chunk("keyN", size) || size != 4)
        {
            error = "a key code is missing";
            return false;
        }
        const uint32_t key = file.U32();
        // RunBindings uses the key as an array index without checking it, so this test keeps
        // loaded keys within 0 to 255. Comparing unsigned also stops large values from turning
        // negative in the cast.
        if (key >= uint32_t(kBindingScanCodes))
        {
            error = "a key code is out of range";
            return false;
        }
        binding.key = int32_t(key);
        if (!file.Chunk("keyS", size))
        {
            error = "a command is missing or runs past the end";
            return false;
        }
        if (size > 0)
        {
            const uint8_t* text = file.Take(size);
            // The only zero must be the last byte: "ab" plus its zero has size 3 and passes, while
            // a zero any earlier is refused. Size 1 holding just a zero passes as an empty
            // command.
            if (text[size - 1] != 0 || std::memchr(text, 0, size - 1) != nullptr)
            {
                error = "a command is not one terminated text";
                return false;
            }
            binding.hasCommand = true;
            binding.command.assign(reinterpret_cast<const char*>(text), size - 1);
        }
        read.push_back(std::move(binding));
    }
    bindings = std::move(read);
    return true;
}

void CKeyBindings::Load()
{
    m_bindings.clear();
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    // A file that is absent or unreadable simply means no bindings, without a message.
    if (!ReadBindingFile(bytes, tooLarge))
        return;
    // This text stands when the size flag skips Decode; otherwise Decode replaces it with its own
    // reason on failure.
    std::string error = "it is too large";
    if (!tooLarge && Decode(bytes, m_bindings, error))
        return;
    m_bindings.clear();
    ConsolePrint(COLOR_RED, "Key bindings file %s is damaged (%s); starting without bindings.", kFileName,
                 error.c_str());
    // The damaged file is kept aside, so the next save does not destroy what may be mended.
    CIString damaged;
    CIString aside;
    // The steps short-circuit: the move is tried only once both local paths are known, and any
    // failure gives the same message.
    if (!gFileSystem.GetLocalWritePath(BindingFilePath(""), damaged) ||
        !gFileSystem.GetLocalWritePath(BindingFilePath(".bad"), aside) ||
        !platform::MoveLocalFile(damaged.str(), aside.str(), true))
        KeyBindingLog(COLOR_RED, "Key bindings file %s could not be renamed.", kFileName);
}

void CKeyBindings::Save() const
{
    CIString local;
    if (!gFileSystem.GetLocalWritePath(BindingFilePath(""), local))
        return;
    const std::vector<uint8_t> bytes = Encode(m_bindings);
    if (!platform::ReplaceFileContents(local.str(), bytes.data(), bytes.size()))
        KeyBindingLog(COLOR_RED, "Key bindings file %s could not be written.", kFileName);
}

// Both arrays need at least 256 entries, indexed by scan code. A command runs only on the change
// from up to down, so a held key fires once: previous 0x00 and current 0x80 runs it, 0x80 in both
// does not.
void CKeyBindings::RunBindings(const uint8_t* keyState, const uint8_t* previousKeyState)
{
    if (keyState == nullptr || previousKeyState == nullptr)
        return;
    // A command may change the table; walk a copy so no binding is skipped or run twice.
    const std::vector<Binding> bindings = m_bindings;
    for (const Binding& binding : bindings)
    {
        if (!binding.hasCommand)
            continue;
        if ((keyState[binding.key] & kBindingKeyDown) != 0 &&
            (previousKeyState[binding.key] & kBindingKeyDown) == 0)
            ExecuteCommand(binding.command.c_str());
    }
}

// Returns 0 for lines handled or refused here, and otherwise whatever the Lua call returns.
int32_t CKeyBindings::ExecuteCommand(const char* line)
{
    if (line == nullptr)
        return 0;
    if (std::strcmp(line, "-") == 0)
    {
        gLua.SetRunning(false);
        return 0;
    }
    if (std::strcmp(line, "+") == 0)
    {
        gLua.SetRunning(true);
        return 0;
    }
    const size_t length = std::strlen(line);
    // Tested before the length limit, so that limit does not apply to a bind line as a whole; the
    // bound command meets it when its key runs it.
    if (length > 4 && platform::CodePageStartsWithNoCase(line, "bind "))
    {
        Bind(line);
        return 0;
    }
    // A cut line would run a different chunk than the one typed or bound.
    if (length > kMaxCommandLine)
    {
        if (gConsole)
        {
            ConsolePrint(COLOR_RED, "Command of %zu characters refused: at most %zu are run.", length,
                         kMaxCommandLine);
            gConsole->gcprint("Command of %zu characters refused: at most %zu are run.", length, kMaxCommandLine);
        }
        return 0;
    }
    std::string chunk(line, length);
    // Lets a bare name work as a call: "quit" becomes "quit()", while "x=1" and "f(2)" run as
    // typed. Lines of kCallSuffixLimit characters or more are left alone.
    if (length < kCallSuffixLimit && chunk.find_first_of("=(") == std::string::npos)
        chunk += "()";
    return gLua.DoString(chunk.c_str());
}

// Skips the first five characters without checking them; ExecuteCommand has already matched the
// prefix. For "bind k quit" the rest is "k quit", the name is "k" and the command is "quit". The
// change stays in memory until Save is called.
void CKeyBindings::Bind(const char* line)
{
    if (line == nullptr || std::strlen(line) < 5)
        return;
    const std::string rest = line + 5;
    const size_t nameStart = rest.find_first_not_of(' ');
    if (nameStart == std::string::npos)
        return;
    const size_t nameEnd = rest.find(' ', nameStart);
    // A key name with nothing after it (not even the blank) changes nothing.
    if (nameEnd == std::string::npos)
        return;
    const int32_t key = KeyOfName(rest.substr(nameStart, nameEnd - nameStart));
    if (key < 0)
        return;
    // Just one blank is dropped after the name; further blanks stay in the command. "bind k "
    // yields an empty command, which replaces the old binding with one that RunBindings skips.
    const std::string command = rest.substr(nameEnd + 1);
    for (size_t i = 0; i < m_bindings.size(); ++i)
    {
        if (m_bindings[i].key == key)
        {
            m_bindings.erase(m_bindings.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    Binding binding;
    binding.key = key;
    binding.hasCommand = !command.empty();
    binding.command = command;
    m_bindings.push_back(std::move(binding));
}

// Starts a new completion round: null counts as an empty prefix, and the position returns to the
// first match.
void CKeyBindings::SetCompletionPrefix(const char* text)
{
    m_completionPrefix = text ? std::string(text).substr(0, kMaxCompletionText) : std::string();
    m_completionPosition = 0;
}

// Each call rescans the list and returns the match whose number equals the stored position: at
// position 1 the first match is passed over and the second returned. After the last match it keeps
// returning null until the prefix is set again. The pointer belongs to the list entry, so it holds
// only while that entry is unchanged.
const char* CKeyBindings::NextCompletion()
{
    int32_t matches = 0;
    for (const std::string& entry : m_completionList)
    {
        if (!platform::CodePageStartsWithNoCase(entry, m_completionPrefix))
            continue;
        if (matches++ == m_completionPosition)
        {
            ++m_completionPosition;
            return entry.c_str();
        }
    }
    return nullptr;
}
