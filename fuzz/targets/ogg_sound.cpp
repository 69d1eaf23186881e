// Ogg Vorbis sounds: decoded whole from memory as the sample loader does, and measured as a
// file of the "sounds" mount as the wave table does.
#include "fuzz/FuzzSupport.h"
#include "sound/OggDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("sounds");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        COggDecoder decoder;
        if (decoder.Open(nullptr, data, static_cast<uint32_t>(size)))
        {
            // A block holds at least one sample per channel, so the input bounds the blocks.
            for (size_t blocks = 0; blocks < 4096 && decoder.Decode(); ++blocks)
                decoder.OutputRead = decoder.OutputBytes;
        }
    }
    fuzz::WriteFile("fuzz.ogg", data, size);
    GetOggDuration("fuzz.ogg");
    return 0;
}
