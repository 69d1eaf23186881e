// The shared null stream and the empty stream of archives.
#include "files/FileDrive.h"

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
