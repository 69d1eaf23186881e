// The speech-cutscene builder. Building needs the cutscene writer, which this version
// does not have, so requests are refused with a console line; tests install a builder.
#include "cutscene/SpeechCutscene.h"

#include "core/Console.h"

namespace
{
SpeechCutsceneBuilder gSpeechCutsceneBuilder = nullptr;
}

SpeechCutsceneBuilder SetSpeechCutsceneBuilder(SpeechCutsceneBuilder builder)
{
    SpeechCutsceneBuilder previous = gSpeechCutsceneBuilder;
    gSpeechCutsceneBuilder = builder;
    return previous;
}

bool CreateSpeechCutscene(const char* first, const char* second, const char* third, const char* fourth,
                          const char* fifth)
{
    if (!first || !second || !third || !fourth || !fifth)
    {
        ConsolePrint(COLOR_RED, "A speech cutscene needs five texts.");
        return false;
    }
    if (gSpeechCutsceneBuilder)
        return gSpeechCutsceneBuilder(first, second, third, fourth, fifth);
    ConsolePrint(COLOR_RED, "Speech cutscenes cannot be built in this version.");
    return false;
}
