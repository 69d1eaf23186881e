// JPEG pictures, whole and header only, plain and with extra bytes per pixel.
#include "fuzz/FuzzSupport.h"
#include "render/TextureImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        CTextureImage image;
        image.DecodeJPEG(data, size, false);
    }
    {
        CTextureImage header;
        header.DecodeJPEG(data, size, true);
    }
    {
        CTextureImage extra;
        extra.DecodeJPEGWithExtraBytes(data, size, 1);
    }
    return 0;
}
