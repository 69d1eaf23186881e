// The stream's block read by characters, the shared null stream and the empty stream of
// archives.
#include "files/FileDrive.h"

uint32_t CFileStream::ReadSome(void* buffer, uint32_t n)
{
    char* out = static_cast<char*>(buffer);
    uint32_t delivered = 0;
    while (delivered < n && ReadChar(out[delivered]))
        ++delivered;
    return delivered;
}

CNullStream& CNullStream::Instance()
{
    static CNullStream instance;
    return instance;
}

CEmptyStream::CEmptyStream(int32_t directory, uint32_t dateTime)
{
    isDirectory = directory;
    dosDateTime = dateTime;
}
