// Template text files (".tmpdata"): the four-line header the template manager registers a
// file by, and the reading and writing of a whole file (variables, then the optional
// grouping section) that the template classes share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CBaseTemplate;
class CInputFile;

// Reads a class's own sections of a template file: given the stream and the word read
// after the common sections, it reads on and leaves the next word unread or in word.
using TemplateSectionReader = std::function<void(CInputFile& in, std::string& word)>;

struct TemplateFileHeader
{
    // Old files' type numbers 3, 4 and 6 already read as 8, 24 and 72.
    uint32_t type = 0;
    // Cut to 60 characters.
    std::string name;
    int32_t version = 0;
};

// The lines "template", "Type <number>", "Name <word>", "Version <number>" (words, so the
// indentation does not matter). False when the file cannot be read or a line differs.
bool ReadTemplateFileHeader(const char* path, TemplateFileHeader& header);

// The type numbers of old template files and what they mean now.
uint32_t MapOldTemplateType(uint32_t type);

// Reads the template's file: its variables up to "end-variables", then a grouping section
// when the next word is exactly "begin-grouping-template"; marks it loaded and refreshes
// it. False (the template unchanged and not loaded) when the file cannot be opened. A
// section reader, when given, runs on the word after the grouping section before the
// template is marked loaded.
bool ReadTemplateFile(CBaseTemplate& item, const TemplateSectionReader& sections = {});

// Copies the old file into the "backup" mount, then writes "template", the variables
// with "Format_version" 3, "  end-variables" and the grouping section into a temporary
// file that replaces the old one only when whole. False (logged in red, the old file
// kept) when it cannot be written.
bool WriteTemplateFile(CBaseTemplate& item);
