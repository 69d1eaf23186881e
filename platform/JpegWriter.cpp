// The JPEG encoder of the screenshots, over libjpeg-turbo's one-call compressor.
#include "platform/ImageFiles.h"

#include <turbojpeg.h>

namespace platform
{

// Compresses a BGR picture, stored bottom row first, into a JPEG in `out`, which stays empty on
// failure while `error` gets the reason.
bool EncodeJpegBgr(const uint8_t* bgrBottomUp, uint32_t width, uint32_t height, int quality,
                   std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    if (bgrBottomUp == nullptr || width == 0 || height == 0 || width > 65535 || height > 65535)
    {
        error = "no picture or a size JPEG cannot hold";
        return false;
    }
    tjhandle encoder = tjInitCompress();
    if (encoder == nullptr)
    {
        error = tjGetErrorStr();
        return false;
    }
    // Starting from null lets the library allocate the output, so tjFree must release it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Rows carry no padding: a width of 5 means 15 bytes a row, not 16.
    const int result = tjCompress2(encoder, bgrBottomUp, int(width), int(width) * 3, int(height), TJPF_BGR, &jpeg,
                                   &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP);
    // The message is fetched while the encoder still exists.
    if (result != 0)
        error = tjGetErrorStr2(encoder);
    else
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return result == 0;
}

} // namespace platform
