// Small rules the cutscene's audio actions share: file names in the "sounds" mount,
// volumes, the skip fade and the display-name text.
#pragma once

#include <string>

class CCutsceneAction;

// The mount sound and speech files are named in.
inline constexpr const char* kSoundsMount = "sounds";

// A name that is present and not empty.
inline bool HasName(const char* text)
{
    return text != nullptr && text[0] != '\0';
}
// Whether the name's last four characters are ".ogg", letter case ignored.
bool HasOggExtension(const char* name);
// The file a sound name stands for in the "sounds" mount: the name as it is when such a
// file exists, else with ".ogg", else with ".wav" appended; a name ending in ".ogg" is
// only taken as it is. False when none exists or the name would leave the mount.
bool FindSoundFile(const char* name, std::string& found);
// Kept within 0..1; anything that is not a number becomes 0.
float ClampVolume(float volume);
// The seconds an action fades out over when the cutscene is skipped at `time`: what the
// skip fade has left, and no more than what is left of the action (never negative).
float SkipFadeTime(const CCutsceneAction& action, float time);
// Formats into the action's own display-name text and answers it.
const char* FormatActionText(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
