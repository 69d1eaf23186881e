// Template text files: header registration reads and the shared whole-file read and write.
#include "scene/TemplateFile.h"

#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyList.h"
#include "scene/BaseTemplate.h"
#include "scene/SceneLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace templatefile
{
// A whole word that is a decimal number fitting 32 bits (a type word may use all of them).
bool ParseNumber(const std::string& word, int64_t& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < INT32_MIN || parsed > UINT32_MAX)
        return false;
    value = parsed;
    return true;
}

bool ReadKeyAndWord(CInputFile& in, const char* key, std::string& value)
{
    std::string word;
    return in.Scanf("%s", &word) == 1 && word == key && in.Scanf("%s", &value) == 1;
}
} // namespace templatefile

uint32_t MapOldTemplateType(uint32_t type)
{
    switch (type)
    {
    case 3:
        return 8;
    case 4:
        return 24;
    case 6:
        return 72;
    default:
        return type;
    }
}

bool ReadTemplateFileHeader(const char* path, TemplateFileHeader& header)
{
    if (path == nullptr)
        return false;
    CInputFile in;
    if (!in.Open(path, false))
        return false;
    std::string word;
    std::string value;
    int64_t type = 0;
    int64_t version = 0;
    if (in.Scanf("%s", &word) != 1 || word != "template")
        return false;
    if (!templatefile::ReadKeyAndWord(in, "Type", value) || !templatefile::ParseNumber(value, type))
        return false;
    std::string name;
    if (!templatefile::ReadKeyAndWord(in, "Name", name))
        return false;
    if (!templatefile::ReadKeyAndWord(in, "Version", value) || !templatefile::ParseNumber(value, version))
        return false;
    header.type = MapOldTemplateType(static_cast<uint32_t>(type));
    header.name = name.substr(0, static_cast<size_t>(kTemplateNameSize - 1));
    header.version = static_cast<int32_t>(version);
    return true;
}

bool ReadTemplateFile(CBaseTemplate& item, const TemplateSectionReader& sections)
{
    gFileSystem.RecordFileUse(item.fileName, true, nullptr, nullptr);
    CInputFile in;
    if (!in.Open(item.fileName, false))
        return false;
    item.Format_version = 0;
    if (const CPropertyList* list = item.GetPropertyList())
        list->ReadVariables(&item, in);
    // An old file's "Type" is read as its present number, so comparisons between templates
    // and the next save see only the present numbers.
    item.Type = MapOldTemplateType(item.Type);
    std::string word;
    if (in.Scanf("%s", &word) == 1 && word == "begin-grouping-template")
    {
        item.ReadGroupingSection(in);
        word.clear();
        in.Scanf("%s", &word);
    }
    if (sections)
        sections(in, word);
    item.SetLoaded(true);
    item.UpdateProperties();
    in.Close();
    return true;
}

bool WriteTemplateFile(CBaseTemplate& item)
{
    const char* path = item.fileName;
    if (gFileSystem.FileExists(path, nullptr, nullptr))
    {
        // The copy keeps the file's path inside the "backup" mount.
        const std::string folder = TemplateFolderOfFile(path);
        if (!folder.empty() && !gFileSystem.FileExists(folder.c_str(), nullptr, "backup"))
            gFileSystem.MakeDirectory(folder.c_str(), nullptr, "backup");
        gFileSystem.CopyFile(path, nullptr, nullptr, path, nullptr, "backup", false, false);
    }
    // The output file replaces the old text only when whole, so a failed write leaves the
    // previous file as it was.
    bool written = false;
    {
        COutputFile out;
        if (out.Open(path, false))
        {
            item.Format_version = 3;
            out.Printf("template\n");
            if (const CPropertyList* list = item.GetPropertyList())
                list->WriteVariables(&item, out);
            out.Printf("  end-variables\n");
            item.WriteGroupingSection(out);
            written = out.Close();
        }
    }
    if (!written)
    {
        SceneLog(COLOR_RED, "Unable to save template: %s\n", path);
    }
    return written;
}
