// TGA pictures: every image type, run-length rows, row order and the 24-bit conversion.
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
    image.ReadTGA(data, size, "fuzz.tga", (size & 1) != 0);
    return 0;
}
