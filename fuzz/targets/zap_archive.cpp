// ZAP archives: mounted through the file system, every folder listed and every file read.
#include "files/FileSystem.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("input.zap", data, size);
    if (gFileSystem.MountArchive("fuzzzap", path.c_str()))
        fuzz::ReadMountedTree("fuzzzap");
    gFileSystem.UnmountArchive("fuzzzap");
    return 0;
}
