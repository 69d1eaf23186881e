// ZIP archives: mount, list, open and read every entry.
#include "files/ZipDrive.h"
#include "fuzz/FuzzSupport.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("input.zip", data, size);
    CZipDrive drive(path.c_str());
    if (!drive.ok)
        return 0;
    std::vector<char> buffer(4096);
    for (const auto& [name, entry] : drive.GetIndex())
    {
        // Every stream a drive opens belongs to its caller, empty members and folders too.
        const std::unique_ptr<CFileStream> stream(drive.OpenFile(name, true));
        if (!stream)
            continue;
        while (stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size())))
        {
        }
    }
    return 0;
}
