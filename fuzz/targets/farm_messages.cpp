// The lightmap farm's receive side: bytes from another computer go through one socket's
// frame reader in pieces cut where the first byte says, as receives would cut them. Every
// message that comes out must be laid out as its code requires, read back field by field
// within its bytes, and frame again into the same bytes.
#include "tools/LightmapFarm.h"
#include "tools/LightmapFarmMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    CFarmFrameReader reader;
    CThreadMessage message;
    std::string why;
    std::vector<uint8_t> frame;
    for (size_t at = 0; at < size; at += piece)
    {
        const size_t count = size - at < piece ? size - at : piece;
        reader.Append(data + at, count);
        for (;;)
        {
            const CFarmFrameReader::Result result = reader.Next(message, why);
            if (result == CFarmFrameReader::Result::NeedMore)
                break;
            if (result == CFarmFrameReader::Result::Bad)
            {
                if (why.empty() || reader.BufferedBytes() != 0)
                    std::abort();
                break;
            }
            if (message.size < 4 || message.size > kFarmMaxMessage || message.readPosition != 0 ||
                !CheckWireMessage(message, why))
                std::abort();
            const int32_t code = message.ReadInt();
            if (code == LOAD_SCENE)
            {
                const std::string name = message.ReadText();
                if (name.empty() || message.HasMore())
                    std::abort();
                IsPlainSceneName(name);
            }
            else if (code == NC2_ACTIVATE)
            {
                FarmActivation activation;
                if (!ReadActivateMessage(message, activation) || activation.serverHost.empty())
                    std::abort();
            }
            else
            {
                while (message.HasMore())
                    message.ReadInt();
                if (message.readPosition != message.size)
                    std::abort();
            }
            if (!EncodeFarmFrame(message, frame) || frame.size() != size_t(message.size) + 4 ||
                std::memcmp(frame.data() + 4, message.payload, size_t(message.size)) != 0)
                std::abort();
        }
    }
    return 0;
}
