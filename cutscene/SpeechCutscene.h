// The speech-cutscene builder: from a speech list file, a cutscene of ".ogg" samples,
// written out for the editor. This build knows the call only; building is not
// available yet, and every request reports failure.
#pragma once

// Builds and writes a speech cutscene from five texts, in the order the builder takes
// them. True when the cutscene was written; false (logged) otherwise, also for a null
// text.
bool CreateSpeechCutscene(const char* first, const char* second, const char* third, const char* fourth,
                          const char* fifth);

// Test seam: while set, CreateSpeechCutscene hands every request to `builder` and
// answers its result. Null restores the built-in behaviour. Returns the previous one.
using SpeechCutsceneBuilder = bool (*)(const char* first, const char* second, const char* third,
                                       const char* fourth, const char* fifth);
SpeechCutsceneBuilder SetSpeechCutsceneBuilder(SpeechCutsceneBuilder builder);
