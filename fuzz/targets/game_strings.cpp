// Text tables (".gamestr"): UTF-16 key and value lines of any length and ending.
#include "files/GameStringTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("globals");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("fuzz.gamestr", data, size);
    CGameStringTable table;
    if (table.Load("fuzz.gamestr") && table.GetCount() > 0)
    {
        table.Find(table.GetKey(0));
        table.Find(table.GetKey(table.GetCount() - 1));
    }
    return 0;
}
