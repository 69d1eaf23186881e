// CFeelManager: the registry of settings groups and the settings files. Saving renders the
// whole file first and hands it to a safe replacement, so a failed write (a full disk)
// leaves the previous file as it was instead of a truncated one.
#include "files/FeelManager.h"

#include "core/Console.h"
#include "files/Feel.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/IString.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyList.h"
#include "platform/SafeReplace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace FeelManagerText
{
// Longest word the reader keeps; longer words are cut (and never match a keyword).
constexpr size_t kWordSize = 64;
constexpr const char kFileHeader[] = "settings";
constexpr const char kBlockEnd[] = "end-variables";
constexpr const char kExtension[] = "feel";

// Where WriteGroups puts its text: an open output file, or a stdio stream.
struct OutputFileSink
{
    COutputFile& out;
    bool Variables(const CPropertyList& list, const CFeel& feel)
    {
        return list.WriteVariables(static_cast<const void*>(&feel), out);
    }
    bool Text(const char* text) { return out.Write(text, static_cast<uint32_t>(std::strlen(text))); }
};

struct StreamSink
{
    FILE* out;
    bool Variables(const CPropertyList& list, const CFeel& feel)
    {
        return list.WriteVariablesToStream(static_cast<const void*>(&feel), out);
    }
    bool Text(const char* text) { return std::fputs(text, out) >= 0; }
};

template <typename Sink> bool WriteGroupBlocks(const CFeel* first, int32_t scope, Sink& sink)
{
    bool ok = true;
    for (const CFeel* feel = first; feel != nullptr; feel = feel->GetNextFeel())
    {
        if (feel->GetScope() != scope)
        {
            continue;
        }
        const CPropertyList* list = feel->GetPropertyList();
        if (list == nullptr)
        {
            FileSystemLogColour(COLOR_RED, "Settings group %s has no variable list; it is not saved.\n",
                                feel->GetName());
            ok = false;
            continue;
        }
        ok = sink.Variables(*list, *feel) && ok;
        ok = sink.Text("end-variables\n\n") && ok;
    }
    return ok;
}

// The file's text in memory, with LF line ends; false when it could not be composed.
bool ComposeSettingsText(const CFeel* first, int32_t scope, std::string& text)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    if (stream == nullptr)
    {
        return false;
    }
    StreamSink sink{stream};
    bool ok = sink.Text(kFileHeader) && sink.Text("\n");
    ok = WriteGroupBlocks(first, scope, sink) && ok;
    ok = std::fclose(stream) == 0 && ok;
    if (data != nullptr)
    {
        text.assign(data, size);
        std::free(data);
    }
    return ok && data != nullptr;
}

// Settings files are text files with CR LF line ends on disk.
std::string ToDiskLineEnds(const std::string& text)
{
    std::string disk;
    disk.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
        {
            disk += '\r';
        }
        disk += c;
    }
    return disk;
}

// Reads the rest of the current line into line; false when it is longer than the room
// (the rest of the line is then read and dropped).
bool ReadRestOfLine(CInputFile& file, std::vector<char>& line)
{
    const int32_t room = static_cast<int32_t>(line.size());
    file.ReadLine(line.data(), room);
    if (std::strlen(line.data()) < line.size() - 1)
    {
        return true;
    }
    // A line that exactly fills the room leaves only its line end behind.
    std::vector<char> rest(line.size());
    bool fits = true;
    for (;;)
    {
        file.ReadLine(rest.data(), room);
        const size_t length = std::strlen(rest.data());
        if (length > 0)
        {
            fits = false;
        }
        if (length < rest.size() - 1)
        {
            break;
        }
    }
    return fits;
}

// Reads words until "end-variables" or the end of the input.
void SkipBlock(CInputFile& file)
{
    char word[kWordSize];
    while (!file.IsEof())
    {
        word[0] = 0;
        if (file.Scanf("%s", word) < 1)
        {
            return;
        }
        if (std::strcmp(word, kBlockEnd) == 0)
        {
            return;
        }
    }
}

class StateText
{
public:
    explicit StateText(const char* text)
    {
        if (gConsole != nullptr)
        {
            gConsole->PushStateString(text);
        }
    }
    ~StateText()
    {
        if (gConsole != nullptr)
        {
            gConsole->PopStateString();
        }
    }
    StateText(const StateText&) = delete;
    StateText& operator=(const StateText&) = delete;
};
} // namespace FeelManagerText

CFeelManager::~CFeelManager()
{
    DeleteAll();
}

void CFeelManager::AddFeel(CFeel* feel)
{
    if (feel == nullptr || feel->m_manager == this)
    {
        return;
    }
    if (feel->m_manager != nullptr)
    {
        feel->m_manager->RemoveFeel(feel);
    }
    feel->m_manager = this;
    feel->m_prev = m_last;
    feel->m_next = nullptr;
    if (m_last != nullptr)
    {
        m_last->m_next = feel;
    }
    else
    {
        m_first = feel;
    }
    m_last = feel;
}

void CFeelManager::RemoveFeel(CFeel* feel)
{
    if (feel == nullptr || feel->m_manager != this)
    {
        return;
    }
    if (feel->m_prev != nullptr)
    {
        feel->m_prev->m_next = feel->m_next;
    }
    else
    {
        m_first = feel->m_next;
    }
    if (feel->m_next != nullptr)
    {
        feel->m_next->m_prev = feel->m_prev;
    }
    else
    {
        m_last = feel->m_prev;
    }
    feel->m_prev = nullptr;
    feel->m_next = nullptr;
    feel->m_manager = nullptr;
}

void CFeelManager::DeleteAll()
{
    // Each group leaves the list as it is destroyed.
    while (m_first != nullptr)
    {
        delete m_first;
    }
}

void CFeelManager::MarkLastGroup()
{
    if (m_last != nullptr)
    {
        m_last->m_marked = true;
    }
}

CFeel* CFeelManager::FindFeel(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (CFeel* feel = m_first; feel != nullptr; feel = feel->m_next)
    {
        if (EqualsNoCase(feel->GetName(), name))
        {
            return feel;
        }
    }
    return nullptr;
}

bool CFeelManager::LoadSettings(const char* fileName, bool fromGlobals)
{
    using namespace FeelManagerText;
    if (fileName == nullptr)
    {
        return false;
    }
    StateText state("load settings");
    FileSystemLog("Loading file %s\n", fileName);

    CInputFile file;
    if (!file.Open(fileName, false, kExtension, fromGlobals ? "globals" : "locals"))
    {
        return false;
    }
    char word[kWordSize] = {};
    file.Scanf("%s", word);
    if (std::strcmp(word, kFileHeader) != 0)
    {
        FileSystemLogColour(
            COLOR_RED, "Settings file %s does not begin with the word settings; it is ignored.\n", fileName);
        return false;
    }
    ReadGroups(file);
    return true;
}

void CFeelManager::ReadGroups(CInputFile& file)
{
    using namespace FeelManagerText;
    std::vector<char> line(static_cast<size_t>(kMaxGroupLine) + 1);
    char word[kWordSize];
    while (!file.IsEof())
    {
        word[0] = 0;
        if (file.Scanf("%s", word) < 1)
        {
            return;
        }
        if (std::strcmp(word, "Name") != 0)
        {
            FileSystemLogColour(
                COLOR_RED,
                "Settings: a group block begins with %s instead of Name; the rest of the file "
                "is ignored.\n",
                word);
            return;
        }
        const bool fits = ReadRestOfLine(file, line);
        // The name follows the blank after the word Name.
        const char* name = line[0] != 0 ? line.data() + 1 : line.data();
        if (!fits)
        {
            FileSystemLogColour(COLOR_RED,
                                "Settings: a group name is longer than %d characters; its block is "
                                "skipped.\n",
                                kMaxGroupLine);
            SkipBlock(file);
            continue;
        }
        FileSystemLog("Loading settings %s\n", name);

        CFeel* feel = FindFeel(name);
        const CPropertyList* list = feel != nullptr ? feel->GetPropertyList() : nullptr;
        if (list == nullptr)
        {
            if (feel != nullptr)
            {
                FileSystemLogColour(COLOR_RED,
                                    "Settings group %s has no variable list; its block is skipped.\n", name);
            }
            SkipBlock(file);
            continue;
        }
        // The name is the group's key in the registry: a Name line inside the block must
        // not turn it into another group.
        char keptName[CFeel::kNameSize];
        std::memcpy(keptName, feel->Name, sizeof(keptName));
        const bool ended = list->ReadVariables(static_cast<void*>(feel), file);
        if (std::memcmp(keptName, feel->Name, sizeof(keptName)) != 0)
        {
            FileSystemLogColour(COLOR_YELLOW, "Warning! Settings group %s cannot be renamed by its block.\n",
                                keptName);
            std::memcpy(feel->Name, keptName, sizeof(keptName));
        }
        if (!ended)
        {
            FileSystemLogColour(COLOR_RED,
                                "Settings of group %s end without end-variables; the values read so far are "
                                "kept.\n",
                                feel->GetName());
        }
        feel->UpdateProperties();
    }
}

bool CFeelManager::WriteGroups(COutputFile& file, int32_t scope) const
{
    FeelManagerText::OutputFileSink sink{file};
    return FeelManagerText::WriteGroupBlocks(m_first, scope, sink);
}

bool CFeelManager::ComposeSettings(int32_t scope, std::string& text) const
{
    return FeelManagerText::ComposeSettingsText(m_first, scope, text);
}

bool CFeelManager::SaveSettings(const char* fileName, int32_t scope)
{
    using namespace FeelManagerText;
    if (fileName == nullptr)
    {
        return false;
    }
    const char* location = "locals";
    if (scope != FEEL_SCOPE_USER)
    {
        location = "globals";
        // The previous global file is kept as a backup; a first save has none to keep.
        if (gFileSystem.FileExists(fileName, kExtension, location) &&
            !gFileSystem.CopyFile(fileName, kExtension, location, fileName, kExtension, "backup\\globals",
                                  false, false))
        {
            FileSystemLogColour(COLOR_YELLOW, "Settings file %s could not be copied to backup\\globals.\n",
                                fileName);
        }
    }

    std::string text;
    if (!ComposeSettings(scope, text))
    {
        FileSystemLogColour(COLOR_RED, "Settings file %s could not be composed; the old file is kept.\n",
                            fileName);
        return false;
    }
    CIString localPath;
    if (!gFileSystem.GetLocalWritePath(gFileSystem.ResolvePath(fileName, kExtension, location), localPath))
    {
        return false;
    }
    const std::string disk = ToDiskLineEnds(text);
    if (!platform::ReplaceFileContents(localPath.str(), disk.data(), disk.size()))
    {
        FileSystemLogColour(COLOR_RED, "Settings file %s could not be written; the old file is kept.\n",
                            fileName);
        return false;
    }
    return true;
}
