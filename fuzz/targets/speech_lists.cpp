// Speech tables and speech lists of the dialog tooling: the same bytes read as a UTF-16
// table and as a narrow list, and every list sample looked up in the table.
#include "cutscene/SpeechList.h"
#include "files/InputFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("speech");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fuzz.txt", data, size);
    SpeechTable table;
    ReadSpeechTable("fuzz.txt", "speech", table);
    std::vector<SpeechListLine> lines;
    CInputFile list("fuzz.txt", false, nullptr, "speech");
    if (ReadSpeechList(list, "fuzz.txt", lines))
    {
        for (const SpeechListLine& line : lines)
            FindTextForSample(table, line.SampleName.c_str());
    }
    for (const SpeechTableEntry& entry : table)
        FindTextForSample(table, entry.SampleName.c_str());
    return 0;
}
