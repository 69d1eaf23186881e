// Building speech cutscenes from speech lists, finding and replacing speech texts, and the
// dialog text export.
#include "cutscene/SpeechCutscene.h"

#include "core/Console.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/SpeechList.h"
#include "files/GameStringTable.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{
// Longest line of a dialog text file, in UTF-16 units; longer ones are cut.
constexpr size_t kMaxDialogLine = 65535;
// Room an escaped line break needs (backslash and letter) before a blank takes its place.
constexpr size_t kEscapeRoom = 3;
// Ends a sample list line when WriteDialogText sorts by categories; those entries carry the length
// -1.00 instead of a real one. The quotes are part of the written text.
constexpr char kNoLengthCheckMarker[] = "\"NoLengthCheck\"";
constexpr char16_t kMiscCategoryTitle[] = u"Misc speeches";

// Null when the action is of another kind, which callers use as their filter. The action stays
// owned by whoever held it.
CCutsceneActionSpeech* AsSpeech(CCutsceneAction& action)
{
    return dynamic_cast<CCutsceneActionSpeech*>(&action);
}

// A null name and an empty one both count as having no file.
bool HasSpeechFile(const CCutsceneActionSpeech& action)
{
    return action.speech_file != nullptr && action.speech_file[0] != '\0';
}

// The number suffix is taken off the action's name but not off `actor`, so callers pass the bare
// name: "Guard" matches an action of "Guard-2". The actor is compared with case, the sample
// without. An action that has no speech file matches on the actor alone, whatever the sample. Null
// arguments count as empty texts.
bool SpeechActionMatches(const CCutsceneActionSpeech& action, const char* actor, const char* sample)
{
    if (StripNumberSuffix(action.ActorName) != (actor ? actor : ""))
        return false;
    return !HasSpeechFile(action) ||
           platform::CodePageEqualsNoCase(SampleFileName(action.speech_file), sample ? sample : "");
}

// Converts through a zero-filled buffer of one unit per byte plus the terminator, then cuts it at
// the first zero unit, since the converted text may be shorter than its bytes. `text` must not be
// null.
std::u16string ToWide(const char* text)
{
    const size_t length = std::strlen(text);
    std::u16string wide(length + 1, u'\0');
    AnsiToWide(text, wide.data(), int32_t(std::min(wide.size() * 2, size_t(INT32_MAX))));
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

// The line as a dialog text file holds it: line breaks written as "\n" and "\r" (a blank
// where the escape no longer fits), cut at the line limit. False when it had to be cut.
bool EscapeDialogLine(std::u16string_view text, std::u16string& line)
{
    line.clear();
    for (char16_t unit : text)
    {
        // Room is checked only when another unit arrives, so a text that fills the limit exactly
        // still counts as uncut.
        const size_t room = kMaxDialogLine - line.size();
        if (room == 0)
            return false;
        if (unit == u'\n' || unit == u'\r')
        {
            // With 65532 units in the line the room is 3 and the escape is written; with 65533 the
            // room is 2 and a blank stands in, so an escape is never split at the cut.
            if (room >= kEscapeRoom)
            {
                line += u'\\';
                line += unit == u'\n' ? u'n' : u'r';
            }
            else
            {
                line += u' ';
            }
        }
        else
        {
            line += unit;
        }
    }
    return true;
}

// A cut line is still written after the warning; the result tells only whether the file took it.
bool WriteWideDialogLine(COutputFile& file, std::u16string_view text)
{
    std::u16string line;
    if (!EscapeDialogLine(text, line))
        ConsolePrint(COLOR_YELLOW, "Warning: Single unicode line is too long.");
    return file.WriteWideLine(line);
}

// A narrow line, turned into UTF-16 with the system code page.
bool WriteNarrowDialogLine(COutputFile& file, const char* text)
{
    if (text == nullptr)
        text = "";
    if (std::strlen(text) >= kMaxDialogLine)
        ConsolePrint(COLOR_YELLOW, "Warning: Converted line %s is too long", text);
    std::u16string wide = ToWide(text);
    // After this cut the escaping below can overrun the limit only through line breaks, which grow
    // from one unit to two.
    if (wide.size() > kMaxDialogLine)
        wide.resize(kMaxDialogLine);
    std::u16string line;
    if (!EscapeDialogLine(wide, line))
        ConsolePrint(COLOR_YELLOW, "Warning: Single line %s is too long", text);
    return file.WriteWideLine(line);
}

// The sample file without its extension: cut at the last '.' of its file name.
std::string SampleStem(const char* file)
{
    // The dot is searched in the file name alone, so a dot in a folder name cuts nothing. `name`
    // points into `file`, which makes the difference below a length that includes the folder part.
    const char* name = SampleFileName(file);
    const char* dot = std::strrchr(name, '.');
    return std::string(file, dot ? size_t(dot - file) : std::strlen(file));
}

// One heading of the dialog text and the pattern that selects its speeches. The order of the
// categories matters: a speech goes to the first one that matches it.
struct DialogCategory
{
    std::string Pattern;
    // Without a pattern the category takes every action.
    bool HasPattern = true;
    std::u16string Title;
};

// The text goes through "%s" so that a percent sign in it, from a file name for instance, is not
// read as a format.
void LogCutsceneError(const std::string& error)
{
    ConsolePrint(COLOR_RED, "%s", error.c_str());
}
} // namespace

// Builds one speech action for each line of the list and writes the cutscene once all of them are
// made, so a failure before that leaves the output file untouched. False, with a message logged
// here for most causes, when an argument is null, a name leaves its mount, or reading or writing
// fails.
bool CreateSpeechCutscene(const char* listFile, const char* tableFile, const char* inputMount,
                          const char* outputPath, const char* outputMount)
{
    if (!listFile || !tableFile || !inputMount || !outputPath || !outputMount)
    {
        ConsolePrint(COLOR_RED, "A speech cutscene needs five texts.");
        return false;
    }
    for (const char* name : {listFile, outputPath})
    {
        if (!IsNameInsideMount(name, name == listFile ? inputMount : outputMount))
        {
            ConsolePrint(COLOR_RED, "Speech cutscene file %s is not a file of its mount.", name);
            return false;
        }
    }
    CInputFile list;
    if (!list.Open(listFile, false, nullptr, inputMount))
    {
        ConsolePrint(COLOR_RED, "Can't open speech list %s.", listFile);
        return false;
    }
    SpeechTable table;
    if (!ReadSpeechTable(tableFile, inputMount, table))
        return false;
    std::vector<SpeechListLine> lines;
    if (!ReadSpeechList(list, listFile, lines))
        return false;

    CCutscene cutscene(false);
    int32_t track = 1;
    for (const SpeechListLine& line : lines)
    {
        // The pointer owns the action until AddAction takes it, so an early return frees it;
        // `speech` is a second view of the same object.
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction("Speech", &cutscene));
        CCutsceneActionSpeech* speech = action ? AsSpeech(*action) : nullptr;
        if (speech == nullptr)
        {
            ConsolePrint(COLOR_RED, "Speech actions cannot be made.");
            return false;
        }
        // A text from the table wins over the one in the list, which serves as the fallback.
        const std::u16string* found = FindTextForSample(table, line.SampleName.c_str());
        const std::u16string text = found ? *found : ToWide(line.Text.c_str());
        // All speeches start at 0 and are told apart by track: the first line gets track 1, the
        // second track 2.
        speech->SetStartTime(0.0f);
        speech->Track = std::max(track, 0);
        speech->SetupSpeech(line.ActorName.c_str(), text.c_str(), (line.SampleName + ".ogg").c_str());
        cutscene.AddAction(std::move(action));
        ++track;
    }
    const std::string error = cutscene.Write(outputPath, outputMount);
    if (!error.empty())
    {
        LogCutsceneError(error);
        return false;
    }
    return true;
}

// Removes trailing digits together with the dashes before them: "Guard-12" and "Guard--3" both
// give "Guard". A dash with no digits after it goes too. Null gives an empty text.
std::string StripNumberSuffix(const char* name)
{
    if (name == nullptr)
        return {};
    std::string text(name);
    size_t end = text.size();
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9')
        --end;
    // Digits that no dash precedes belong to the name: "Guard12" and "12" come back whole.
    if (end == 0 || text[end - 1] != '-')
        return text;
    while (end > 0 && text[end - 1] == '-')
        --end;
    text.resize(end);
    return text;
}

// `index` counts the speech actions that display subtitles, not positions in the action list: with
// a camera action, a shown speech, a hidden speech and a shown speech, index 1 is the fourth
// action. A negative index searches them all and takes the first match. The result still belongs
// to the cutscene.
CCutsceneActionSpeech* FindSpeechAction(const CCutscene& cutscene, int32_t index, const char* actor,
                                        const char* sample)
{
    int32_t number = 0;
    for (const std::unique_ptr<CCutsceneAction>& action : cutscene.GetActions())
    {
        CCutsceneActionSpeech* speech = AsSpeech(*action);
        if (speech == nullptr || speech->DisplaySubtitles == 0)
            continue;
        const int32_t current = number++;
        if (index >= 0 && current != index)
            continue;
        if (SpeechActionMatches(*speech, actor, sample))
            return speech;
        // The action at the requested index was the sole candidate; its mismatch ends the search.
        if (index >= 0)
            return nullptr;
    }
    return nullptr;
}

// Answers 0 when the action at `index` fits the actor and sample, 1 when the text went to the
// first fitting action elsewhere, and 2 when none fits and nothing changed. With a negative index
// the first search already covers all actions, so a hit answers 0.
int32_t SetSpeechText(CCutscene& cutscene, int32_t index, const char* actor, const char* sample,
                      const char16_t* text)
{
    int32_t result = 0;
    CCutsceneActionSpeech* speech = FindSpeechAction(cutscene, index, actor, sample);
    if (speech == nullptr)
    {
        result = 1;
        speech = FindSpeechAction(cutscene, -1, actor, sample);
    }
    if (speech == nullptr)
        return 2;
    speech->SetText(text);
    return result;
}

// The pattern is matched against the start of the file name, without case, and '?' stands for one
// character: "gu?_" matches "GUA_01.ogg". What follows in the name is ignored, so an empty
// pattern, like a null one, takes each action that has a file.
bool MatchSamplePattern(const CCutsceneActionSpeech& action, const char* pattern)
{
    if (!HasSpeechFile(action))
        return false;
    if (pattern == nullptr)
        return true;
    const char* name = SampleFileName(action.speech_file);
    for (; *pattern != '\0'; ++pattern, ++name)
    {
        // A name shorter than the pattern does not match, not even against '?'.
        if (*name == '\0')
            return false;
        // Without the casts, bytes above 127 could become negative where char is signed.
        if (*pattern != '?' && platform::CodePageToLower(static_cast<unsigned char>(*pattern)) !=
                                   platform::CodePageToLower(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

// Writes one line to the sample list and four to the dialog text: file name, length, actor without
// its number, and text. Hidden and incomplete speeches write nothing and still answer true, so
// false means a failed write.
bool WriteSpeechEntry(const CCutsceneActionSpeech& action, COutputFile& dialogText, COutputFile& sampleList,
                      const char* marker, bool withLength)
{
    if (action.DisplaySubtitles == 0)
        return true;
    const char16_t* text = action.GetText();
    const bool hasFile = HasSpeechFile(action);
    const bool hasText = text != nullptr && text[0] != 0;
    if (!hasFile || !hasText)
    {
        ConsolePrint(COLOR_RED, "Incomplete speech action: has speech file (%d), has text message (%d)",
                     hasFile ? 1 : 0, hasText ? 1 : 0);
        return true;
    }
    const std::string stem = SampleStem(action.speech_file);
    // For the file "hello.ogg" the line pairs "sounds\hello.wav" with "hello.ogg".
    const std::string sampleLine =
        "\"sounds\\" + stem + ".wav\"\t=\t\"" + stem + ".ogg\"\t " + (marker ? marker : "") + "\n";
    bool written = sampleList.Write(sampleLine.data(), uint32_t(sampleLine.size()));

    if (withLength && action.Length == 0.0f)
        ConsolePrint(COLOR_RED, "Warning: sample %s has ZERO length ?", action.speech_file);
    char length[64];
    std::snprintf(length, sizeof(length), "%0.2f", withLength ? double(action.Length) : -1.0);
    // The call stands before `&& written` so that it runs even after an earlier write failed.
    written = WriteNarrowDialogLine(dialogText, SampleFileName(action.speech_file)) && written;
    written = WriteNarrowDialogLine(dialogText, length) && written;
    written = WriteNarrowDialogLine(dialogText, StripNumberSuffix(action.ActorName).c_str()) && written;
    written = WriteWideDialogLine(dialogText, text) && written;
    return written;
}

// Answers an empty text on success, and also when the cutscene shows no speech, in which case
// neither file is touched. Without a category file the speeches follow in action order with their
// lengths; with one they are grouped under category titles.
std::string WriteDialogText(const CCutscene& cutscene, COutputFile& dialogText, const char* title,
                            const char* categoryFile, const char* categoryMount, COutputFile& sampleList)
{
    // Borrowed pointers into the cutscene's actions, valid while `cutscene` keeps them.
    std::vector<const CCutsceneActionSpeech*> pending;
    for (const std::unique_ptr<CCutsceneAction>& action : cutscene.GetActions())
    {
        const CCutsceneActionSpeech* speech = AsSpeech(*action);
        if (speech != nullptr && speech->DisplaySubtitles != 0)
            pending.push_back(speech);
    }
    if (pending.empty())
        return {};

    // The categories are read before anything is written, so a bad file writes nothing.
    std::vector<DialogCategory> categories;
    if (categoryFile != nullptr)
    {
        SpeechTable table;
        if (!ReadSpeechTable(categoryFile, categoryMount, table))
            return "Error while building category array";
        for (SpeechTableEntry& entry : table)
            categories.push_back({std::move(entry.SampleName), true, std::move(entry.Text)});
        // Must stay last: it takes whatever speeches with a file are left over, and would empty
        // the categories placed after it.
        categories.push_back({std::string(), false, kMiscCategoryTitle});
    }

    bool written = WriteNarrowDialogLine(dialogText, "DIALOG_BEGIN");
    written = WriteNarrowDialogLine(dialogText, title) && written;
    if (categoryFile == nullptr)
    {
        for (const CCutsceneActionSpeech* speech : pending)
            written = WriteSpeechEntry(*speech, dialogText, sampleList, "", true) && written;
    }
    for (const DialogCategory& category : categories)
    {
        written = WriteNarrowDialogLine(dialogText, "COMMENT") && written;
        written = WriteWideDialogLine(dialogText, category.Title) && written;
        const char* pattern = category.HasPattern ? category.Pattern.c_str() : nullptr;
        // A reference to the slot, so that clearing it below changes the list itself.
        for (const CCutsceneActionSpeech*& speech : pending)
        {
            // A speech without a file matches no category, the last one included, so it is left
            // out here without the message WriteSpeechEntry logs for it in the plain export.
            if (speech == nullptr || !MatchSamplePattern(*speech, pattern))
                continue;
            written =
                WriteSpeechEntry(*speech, dialogText, sampleList, kNoLengthCheckMarker, false) && written;
            // Clearing the slot keeps a speech that fits several patterns from being written
            // twice.
            speech = nullptr;
        }
    }
    written = WriteNarrowDialogLine(dialogText, "DIALOG_END") && written;
    return written ? std::string() : std::string("Error while writing the dialog text.");
}

// The stored index is the position among all actions, as ApplySpeechTexts expects it, not the
// count of shown speeches that FindSpeechAction uses. An empty text is collected, a null one is
// not. After a failed read `texts` is empty.
bool CollectSpeechTexts(const char* path, const char* mount, std::vector<SpeechText>& texts)
{
    texts.clear();
    CCutscene cutscene(false);
    const std::string error = cutscene.Read(path, mount, true);
    if (!error.empty())
    {
        LogCutsceneError(error);
        return false;
    }
    const auto& actions = cutscene.GetActions();
    for (size_t i = 0; i < actions.size(); ++i)
    {
        const CCutsceneActionSpeech* speech = AsSpeech(*actions[i]);
        const char16_t* text = speech ? speech->GetText() : nullptr;
        if (text != nullptr)
            texts.push_back({int32_t(i), std::u16string(text)});
    }
    return true;
}

// Writes the cutscene back to the file it came from. An entry whose index is out of range or names
// another kind of action is logged and skipped; the others are still applied and saved. The
// indices hold as long as the file's actions keep their order since CollectSpeechTexts.
bool ApplySpeechTexts(const char* path, const char* mount, const std::vector<SpeechText>& texts)
{
    CCutscene cutscene(false);
    std::string error = cutscene.Read(path, mount, false);
    if (!error.empty())
    {
        // Writing back what was read would drop the rest of the file.
        LogCutsceneError(error);
        return false;
    }
    const auto& actions = cutscene.GetActions();
    for (const SpeechText& entry : texts)
    {
        CCutsceneActionSpeech* speech = entry.ActionIndex >= 0 && size_t(entry.ActionIndex) < actions.size()
                                            ? AsSpeech(*actions[size_t(entry.ActionIndex)])
                                            : nullptr;
        if (speech == nullptr)
        {
            ConsolePrint(COLOR_RED, "Action %d of %s is no speech action.", entry.ActionIndex, path);
            continue;
        }
        // An entry without a text passes null on, which is distinct from passing an empty text.
        speech->SetText(entry.Text ? entry.Text->c_str() : nullptr);
    }
    error = cutscene.Write(path, mount);
    if (!error.empty())
    {
        LogCutsceneError(error);
        return false;
    }
    return true;
}

// Loads the cutscene just to let each action register the files it uses; the cutscene is dropped
// on return. When the read fails, no action gets to register.
bool RegisterCutsceneFiles(const char* path, const char* mount)
{
    CCutscene cutscene(false);
    const std::string error = cutscene.Read(path, mount, false);
    if (!error.empty())
    {
        LogCutsceneError(error);
        return false;
    }
    for (const std::unique_ptr<CCutsceneAction>& action : cutscene.GetActions())
        action->RegisterUsedFiles();
    return true;
}
