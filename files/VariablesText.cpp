// The "variables" text form: one line per variable ("    " prefix name, a blank, the
// value) written through a class's descriptor list and read back up to "end-variables",
// and the lookup of a variable by name (with "reference:variable" for shader parameters).
#include "core/Console.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <cstring>
#include <memory>

namespace VariablesText
{
const char kEndWord[] = "end-variables";

// Block members drop the settings-group name their nested list inherits.
const char kNestedExclusion[] = "Name";

struct COutputFileSink
{
    COutputFile& out;
    bool Write(const char* data, size_t size) { return out.Write(data, static_cast<uint32_t>(size)); }
};

struct CStdioSink
{
    FILE* out;
    bool Write(const char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; }
};

inline bool IsWordSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Control characters do not occur in a variables text; a word holding one means the
// input is not such a text.
inline bool IsGarbage(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The next white-space separated word, NUL-terminated in word (room for keep characters
// and the NUL; longer words are counted in length but not kept). The character that ended
// it is given back to the input, so the rest of the line starts with it. False at the end
// of the input.
bool ReadWord(CInputFile& in, char* word, size_t keep, size_t& length, bool& garbage)
{
    length = 0;
    garbage = false;
    char c;
    do
    {
        if (!in.ReadChar(c))
            return false;
    } while (IsWordSpace(c));
    // Counted in locals and stored once: through the references every character would
    // be a store, and this loop runs for every key of every settings file.
    size_t count = 0;
    bool anyGarbage = IsGarbage(c);
    for (;;)
    {
        if (count < keep)
            word[count] = c;
        ++count;
        if (!in.ReadChar(c))
            break;
        // Blanks and control characters are all at or below the space or DEL, so one test
        // passes the ordinary characters of a word.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
        {
            if (IsWordSpace(c))
            {
                in.Unget(u);
                break;
            }
            anyGarbage = true;
        }
    }
    word[count < keep ? count : keep] = '\0';
    length = count;
    garbage = anyGarbage;
    return true;
}

// After a line read that filled its buffer: true when the line goes on (the rest is
// then dropped), false when it ended right there.
bool DropRestOfLine(CInputFile& in, size_t& dropped)
{
    dropped = 0;
    char c;
    if (!in.ReadChar(c) || c == '\n')
        return false;
    if (c == '\r')
    {
        char next;
        if (!in.ReadChar(next))
            return false;
        if (next == '\n')
            return false;
        in.Unget(static_cast<unsigned char>(next));
    }
    ++dropped;
    while (in.ReadChar(c) && c != '\n')
        ++dropped;
    return true;
}
} // namespace VariablesText

template <typename Sink>
bool CPropertyList::WriteLines(const void* object, Sink& sink, const char* prefix, const char* exclusion,
                               std::string& value, std::string& line) const
{
    if (m_parent && !m_parent->WriteLines(object, sink, prefix, exclusion, value, line))
        return false;
    for (const CPropertyDescriptor* descriptor = m_head; descriptor; descriptor = descriptor->m_next)
    {
        const char* name = descriptor->GetName();
        if (exclusion && std::strstr(exclusion, name))
            continue;
        const int32_t kind = descriptor->GetKind();
        const void* at = static_cast<const char*>(object) + descriptor->GetOffset();
        if (kind == PROPERTY_BLOCK)
        {
            const CPropertyList* nested = static_cast<const CBlockProperty*>(descriptor)->GetNestedList();
            if (nested &&
                !nested->WriteLines(at, sink, nullptr, VariablesText::kNestedExclusion, value, line))
                return false;
            continue;
        }
        if (kind == PROPERTY_GROUP || descriptor->GetFlags() == PROPERTY_FLAGS_NOT_SAVED)
            continue;

        descriptor->Print(object, value);
        if (value.find_first_of("\r\n") != std::string::npos)
        {
            // A value is the rest of its line: a line break inside it would start lines
            // of its own (other variables, "end-variables") on the next read.
            FileSystemLogColour(COLOR_YELLOW,
                                "Warning! Value of %s holds a line break; written with blanks in its place\n",
                                name);
            for (char& c : value)
            {
                if (c == '\r' || c == '\n')
                    c = ' ';
            }
        }
        line.assign("    ");
        if (prefix)
            line.append(prefix);
        line.append(name);
        line.push_back(' ');
        line.append(value);
        line.push_back('\n');
        if (!sink.Write(line.data(), line.size()))
            return false;

        if (kind == PROPERTY_SHADER)
        {
            // The shader's own variables follow its reference line under "reference:".
            const CPropertyList* variables = CShaderProperty::GetPackageVariables(at);
            if (variables)
            {
                const std::string shaderPrefix = std::string(name) + ":";
                if (!variables->WriteLines(at, sink, shaderPrefix.c_str(), nullptr, value, line))
                    return false;
            }
        }
    }
    return true;
}

bool CPropertyList::WriteVariables(const void* object, COutputFile& out, const char* prefix,
                                   const char* exclusion, std::string* scratch) const
{
    std::string ownValue;
    std::string line;
    VariablesText::COutputFileSink sink{out};
    return WriteLines(object, sink, prefix, exclusion, scratch ? *scratch : ownValue, line);
}

bool CPropertyList::WriteVariablesToStream(const void* object, FILE* out, const char* prefix,
                                           const char* exclusion, std::string* scratch) const
{
    if (out == nullptr)
        return false;
    std::string ownValue;
    std::string line;
    VariablesText::CStdioSink sink{out};
    return WriteLines(object, sink, prefix, exclusion, scratch ? *scratch : ownValue, line);
}

bool CPropertyList::ReadVariables(void* object, CInputFile& in) const
{
    // The line buffer's last byte tells whether a read filled it: the reader only writes
    // its terminator there when it stopped at the buffer's end.
    const size_t bufferSize = static_cast<size_t>(kMaxLineLength) + 1;
    std::unique_ptr<char[]> value(new char[bufferSize]);
    // A name longer than the limit is known to be one by its first kMaxNameLength + 1.
    char word[kMaxNameLength + 2];
    bool garbageReported = false;
    size_t wordLength = 0;
    bool garbage = false;

    while (VariablesText::ReadWord(in, word, kMaxNameLength + 1, wordLength, garbage))
    {
        if (wordLength == sizeof(VariablesText::kEndWord) - 1 &&
            std::memcmp(word, VariablesText::kEndWord, sizeof(VariablesText::kEndWord)) == 0)
            return true;

        value[kMaxLineLength] = 'x';
        in.ReadLine(value.get(), static_cast<int32_t>(bufferSize));
        size_t dropped = 0;
        if (value[kMaxLineLength] == '\0' && VariablesText::DropRestOfLine(in, dropped))
            FileSystemLogColour(
                COLOR_YELLOW, "Warning! Value of %.*s is longer than %d characters; %zu characters dropped\n",
                kMaxNameLength, word, kMaxLineLength, dropped);

        if (garbage)
        {
            if (!garbageReported)
                FileSystemLogColour(COLOR_RED, "Error! Variables text holds characters that are not text; "
                                               "such lines are skipped\n");
            garbageReported = true;
            continue;
        }
        if (wordLength > static_cast<size_t>(kMaxNameLength))
        {
            FileSystemLogColour(COLOR_YELLOW,
                                "Warning! Variable name %.*s... is longer than %d characters; line skipped\n",
                                kMaxNameLength, word, kMaxNameLength);
            continue;
        }

        void* base = object;
        const CPropertyDescriptor* descriptor =
            Find(word, CPropertyDescriptor::HashName(word, wordLength), base);
        if (descriptor)
            descriptor->Parse(base, value.get());
    }
    return false;
}

const CPropertyDescriptor* CPropertyList::FindProperty(const char* name, void*& base) const
{
    if (name == nullptr)
        return nullptr;
    return Find(name, CPropertyDescriptor::HashName(name, std::strlen(name)), base);
}

const CPropertyDescriptor* CPropertyList::FindOwnProperty(const char* name, void*& base) const
{
    if (name == nullptr)
        return nullptr;
    return FindOwn(name, CPropertyDescriptor::HashName(name, std::strlen(name)), base);
}

const CPropertyDescriptor* CPropertyList::Find(const char* name, uint32_t hash, void*& base) const
{
    // The chain is searched root first. It is walked in a loop rather than by recursion,
    // and a list without shader references or nested blocks is one probe of its index:
    // every key of a variables text is looked up in each list of its class's chain.
    constexpr int kMaxChain = 16;
    const CPropertyList* chain[kMaxChain];
    int depth = 0;
    const CPropertyList* list = this;
    for (; list && depth < kMaxChain; list = list->m_parent)
        chain[depth++] = list;
    if (list)
    {
        // A chain deeper than the array: the lists above it come first.
        if (const CPropertyDescriptor* found = list->Find(name, hash, base))
            return found;
    }
    while (depth > 0)
    {
        const CPropertyList* at = chain[--depth];
        const CPropertyDescriptor* found =
            at->m_hasShaders || at->m_hasBlocks ? at->FindOwn(name, hash, base) : at->FindIndexed(name, hash);
        if (found)
            return found;
    }
    return nullptr;
}

const CPropertyDescriptor* CPropertyList::FindIndexed(const char* name, uint32_t hash) const
{
    if (m_index.empty())
        return nullptr;
    const size_t mask = m_index.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        const IndexSlot& entry = m_index[slot];
        if (entry.descriptor == nullptr)
            return nullptr;
        if (entry.hash == hash && std::strcmp(entry.descriptor->GetName(), name) == 0)
            return entry.descriptor;
    }
}

const CPropertyDescriptor* CPropertyList::FindOwn(const char* name, uint32_t hash, void*& base) const
{
    const char* colon = m_hasShaders ? std::strchr(name, ':') : nullptr;
    if (colon == nullptr)
    {
        if (const CPropertyDescriptor* found = FindIndexed(name, hash))
            return found;
    }
    else
    {
        // Entries in list order: a shader reference named by the part before the colon
        // hands the rest to its shader's variables; any entry may have the whole name.
        const size_t referenceLength = static_cast<size_t>(colon - name);
        const uint32_t referenceHash = CPropertyDescriptor::HashName(name, referenceLength);
        for (const CPropertyDescriptor* descriptor = m_head; descriptor; descriptor = descriptor->m_next)
        {
            const uint32_t descriptorHash = descriptor->GetNameHash();
            if (descriptorHash == referenceHash && descriptor->GetKind() == PROPERTY_SHADER &&
                std::strncmp(descriptor->GetName(), name, referenceLength) == 0 &&
                descriptor->GetName()[referenceLength] == '\0')
            {
                void* package = descriptor->GetAddress(base);
                const CPropertyList* variables = CShaderProperty::GetPackageVariables(package);
                if (variables)
                {
                    void* packageBase = package;
                    const CPropertyDescriptor* found = variables->FindProperty(colon + 1, packageBase);
                    if (found)
                    {
                        base = packageBase;
                        return found;
                    }
                }
            }
            if (descriptorHash == hash && std::strcmp(descriptor->GetName(), name) == 0)
                return descriptor;
        }
    }

    if (!m_hasBlocks)
        return nullptr;
    // Embedded objects are searched after the list's own names, in list order, each with
    // its whole chain: their text holds their parents' variables too.
    for (const CPropertyDescriptor* descriptor = m_head; descriptor; descriptor = descriptor->m_next)
    {
        if (descriptor->GetKind() != PROPERTY_BLOCK)
            continue;
        const CPropertyList* nested = static_cast<const CBlockProperty*>(descriptor)->GetNestedList();
        if (nested == nullptr)
            continue;
        void* blockBase = descriptor->GetAddress(base);
        const CPropertyDescriptor* found = nested->Find(name, hash, blockBase);
        if (found)
        {
            base = blockBase;
            return found;
        }
    }
    return nullptr;
}
