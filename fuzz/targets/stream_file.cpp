// Compressed stream files, unpacked into a local file as the file system does.
#include "files/StreamFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = fuzz::WriteFile("input.cz", data, size);
    const std::string target = fuzz::TempDir() + "/unpacked";
    DecompressStreamFile(source.c_str(), target.c_str());
    return 0;
}
