// The text files of the dialog tooling: speech tables (UTF-16 little-endian, the translated
// text of each sound sample) and speech lists (narrow text, who speaks which line with which
// sample). Both come from outside the engine, so every line is checked before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CInputFile;

// Longest line of a speech table, in UTF-16 units, and of a speech list, in bytes.
constexpr int32_t kMaxSpeechTableLine = 5119;
constexpr int32_t kMaxSpeechListLine = 10240;

struct SpeechTableEntry
{
    // In the system code page; empty for none.
    std::string SampleName;
    std::u16string Text;
};
using SpeechTable = std::vector<SpeechTableEntry>;

// One line of a speech list: the three quoted texts.
struct SpeechListLine
{
    std::string ActorName;
    // Narrow; used when the speech table has no text for the sample.
    std::string Text;
    // Without extension.
    std::string SampleName;
};

// Whether `name` may be opened in `mount` as it is: a relative name that cannot climb out
// (no root, drive or ".." step), and a mount name of the same kind (or none, when the
// name's first folder is the mount). Names come from editor scripts and lists.
bool IsNameInsideMount(const char* name, const char* mount);

// Appends the (sample, text) pairs of a speech table: the file must begin with the
// byte-order mark; each line holds a text in double quotes and then the sample name as
// the next word; the table ends at the end of the file or at its first empty line. A
// malformed or over-long line logs the file and its line number and answers false with
// `table` as it was.
bool ReadSpeechTable(const char* file, const char* mount, SpeechTable& table);

// The text stored for a sample file: the part after its last separator, compared without
// regard to case. Enemy samples share their texts: in "Enemy_07_hit" the two characters
// after "Enemy_" are taken as "xx". Null when none.
const std::u16string* FindTextForSample(const SpeechTable& table, const char* sampleFile);

// Reads the rest of an open speech list (fileName names it in messages): three quoted texts
// a line, up to the end of the file or its first empty line. A line with a missing quote or
// longer than kMaxSpeechListLine logs the file and line number and answers false with
// `lines` as it was.
bool ReadSpeechList(CInputFile& file, const char* fileName, std::vector<SpeechListLine>& lines);

// The part of a path after its last '\' or '/'.
const char* SampleFileName(const char* path);
