// Speech cutscenes and the dialog tooling around them: building a cutscene of speech lines
// from a speech list and a speech table, finding and replacing the texts of its speech
// actions, and exporting its subtitles as a dialog text file (UTF-16 little-endian) with the
// sample list the sound converter reads. Only the building is reachable from scripts (the
// editor's "Editor" package); the rest serves the editor tooling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CCutscene;
class CCutsceneActionSpeech;
class COutputFile;

// Builds a speech cutscene: one "Speech" action per line of the speech list (both list and
// table read from inputMount), all starting at 0 on tracks 1, 2, 3 ..., each speaking its
// line's ".ogg" sample with the table's text for the sample (else the list's own text), and
// writes it to outputPath in outputMount. Nothing is written when a file cannot be read, a
// line is malformed or a name would leave its mount; false (logged) then.
bool CreateSpeechCutscene(const char* listFile, const char* tableFile, const char* inputMount,
                          const char* outputPath, const char* outputMount);

// The name without a trailing run of dashes and digits: "Guard-12" becomes "Guard"; a name
// whose trailing digits have no dash before them stays whole.
std::string StripNumberSuffix(const char* name);

// Among the speech actions that show subtitles, counted from 0 in list order: the first
// whose actor (number suffix stripped) is `actor` exactly and whose sample file (the part
// after its last separator, without regard to case) is `sample`, an action without a file
// matching any sample. index >= 0 tests only that action; a negative index tests them all.
CCutsceneActionSpeech* FindSpeechAction(const CCutscene& cutscene, int32_t index, const char* actor,
                                        const char* sample);
// Gives the matching action a copy of `text` (null for none): 0 when the action at `index`
// matched, 1 when another one was found by a search of all, 2 when none matched.
int32_t SetSpeechText(CCutscene& cutscene, int32_t index, const char* actor, const char* sample,
                      const char16_t* text);

// Whether the action's sample file (after its last separator) begins with `pattern`, letters
// compared without regard to case and '?' standing for any one character. An action without
// a file never matches; a null pattern matches every other.
bool MatchSamplePattern(const CCutsceneActionSpeech& action, const char* pattern);

// Writes one speech action that shows subtitles: its sample-list line (marker at its end)
// and its four dialog-text lines (sample, length or -1 without withLength, speaker, text).
// An action without a sample file or text is logged and writes nothing. Both files must be
// open in binary mode. False when a write failed.
bool WriteSpeechEntry(const CCutsceneActionSpeech& action, COutputFile& dialogText, COutputFile& sampleList,
                      const char* marker, bool withLength);

// Writes the dialog text of a cutscene: "DIALOG_BEGIN", the title, the speech actions that
// show subtitles, "DIALOG_END"; nothing when it has none. With a category file (a speech table
// of sample patterns and category titles, read from categoryMount) the actions are grouped
// under a "COMMENT" and title line each, every action under the first category whose pattern
// it matches and the rest under "Misc speeches". Empty on success, else the error text.
std::string WriteDialogText(const CCutscene& cutscene, COutputFile& dialogText, const char* title,
                            const char* categoryFile, const char* categoryMount, COutputFile& sampleList);

// The text of one speech action, by its index in the cutscene's action list.
struct SpeechText
{
    int32_t ActionIndex = 0;
    std::optional<std::u16string> Text;
};

// Lists the speech actions of a cutscene file that have a text (read with preparation).
// False (logged, `texts` empty) when the file cannot be read.
bool CollectSpeechTexts(const char* path, const char* mount, std::vector<SpeechText>& texts);
// Gives the listed speech actions of a cutscene file their texts and writes the file back.
// An entry that names no speech action is logged and passed over. Nothing is written when
// the file cannot be read whole; false then, and when the writing failed.
bool ApplySpeechTexts(const char* path, const char* mount, const std::vector<SpeechText>& texts);
// Reports the files every action of a cutscene file uses to the used-file record. False
// (logged) when the file cannot be read.
bool RegisterCutsceneFiles(const char* path, const char* mount);
