// ".texture" files: the header, the pixel formats and the mip chain.
#include "fuzz/FuzzSupport.h"
#include "render/TextureImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTextureImage image;
    image.ReadCompressed(data, size, "fuzz.texture");
    return 0;
}
