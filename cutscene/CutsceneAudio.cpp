// Shared rules of the cutscene's audio actions.
#include "cutscene/CutsceneAudio.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAction.h"
#include "files/FileSystem.h"
#include "sound/OggDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace
{
// Display names are cut to this many bytes, the terminator included.
constexpr size_t kDisplayNameSize = 1024;
} // namespace

bool HasOggExtension(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // The length test keeps the pointer from starting before the text. A bare ".ogg" passes.
    return length >= 4 && strcasecmp(name + length - 4, ".ogg") == 0;
}

bool FindSoundFile(const char* name, std::string& found)
{
    // Cleared first, so a false answer leaves an empty text and not an earlier result.
    found.clear();
    if (!HasName(name) || !IsSafeSoundFileName(name))
        return false;
    const char* const extensions[] = {nullptr, "ogg", "wav"};
    // "door" is tried as door, door.ogg and door.wav; "door.ogg" only as itself.
    const size_t tried = HasOggExtension(name) ? 1 : std::size(extensions);
    for (size_t i = 0; i < tried; ++i)
        if (gFileSystem.FileExists(name, extensions[i], kSoundsMount))
        {
            found = name;
            if (extensions[i] != nullptr)
                found += std::string(".") + extensions[i];
            return true;
        }
    return false;
}

float ClampVolume(float volume)
{
    // The test against 0 comes first because it fails for a value that is not a number. So -0.2
    // gives 0 and 1.7 gives 1.
    return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
}

float SkipFadeTime(const CCutsceneAction& action, float time)
{
    const CCutscene* cutscene = action.GetCutscene();
    const float skip =
        cutscene != nullptr ? (1.0f - cutscene->GetSkipFactor()) * cutscene->SkipFadeDuration : 0.0f;
    const float left = action.GetStartTime() + action.GetLength() - time;
    // With skip factor 0.25 and a fade of 2 seconds, 1.5 remain; an action from 10 to 15 has 1
    // left at time 14, so the answer is 1.
    return std::max(std::min(skip, left), 0.0f);
}

const char* FormatActionText(std::string& text, const char* format, ...)
{
    char buffer[kDisplayNameSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    // Assigned after formatting, so an argument may point into the old text.
    text = buffer;
    return text.c_str();
}
