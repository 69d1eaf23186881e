// The shared null stream.
#include "files/FileDrive.h"

CNullStream& CNullStream::Instance()
{
    static CNullStream instance;
    return instance;
}
