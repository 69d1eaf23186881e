// Compressed stream files packed from and unpacked to local files.
#include "files/StreamFiles.h"

#include "core/Console.h"
#include "files/CzFile.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"

#include <cstdio>
#include <string>
#include <vector>

namespace streamfiles
{

// Block size of the packing and unpacking.
constexpr unsigned kStreamBlock = 20000;

} // namespace streamfiles

// Packs the source block by block into a replacement for the target, which is committed at the end
// whatever happened, after being marked failed if any step went wrong. Success is 0 here but 1 in
// DecompressStreamFile.
int32_t CompressToStreamFile(const char* source, const char* target)
{
    if (!source || !target)
        return 1;
    FILE* in = platform::OpenLocalFile(source, "rb");
    if (!in)
        return 1;
    platform::SafeReplacement replacement;
    czFile out = nullptr;
    if (replacement.Begin(target))
        out = czdopen(replacement.DuplicateDescriptor(), "wb");
    bool ok = out != nullptr;
    std::vector<char> block(streamfiles::kStreamBlock);
    while (ok)
    {
        const size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got > 0 && czwrite(out, block.data(), static_cast<unsigned>(got)) != static_cast<int>(got))
            ok = false;
        // A short read means end of file or an error, and ferror tells them apart. A source of
        // 40000 bytes takes a third read that returns 0 and writes nothing.
        if (got < block.size())
        {
            ok = ok && std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    // The close stands before the && so that it runs even after a failure, and its own result
    // still counts.
    if (out)
        ok = czclose(out) == 0 && ok;
    if (!ok)
        replacement.MarkFailed();
    ok = replacement.Commit() && ok;
    if (!ok)
        ConsolePrint(COLOR_RED, "CompressToStreamFile failed to pack %s into %s", source, target);
    return ok ? 0 : 1;
}

int32_t DecompressStreamFile(const char* source, const char* target)
{
    if (!source || !target)
        return 0;
    std::string real;
    czFile in = platform::ResolveLocalPath(source, real, false) ? czopen(real.c_str(), "rb") : nullptr;
    if (!in)
        return 0;
    platform::SafeReplacement replacement;
    bool ok = replacement.Begin(target);
    uint32_t left = czstoredsize(in);
    std::vector<char> block(streamfiles::kStreamBlock);
    while (ok && left > 0)
    {
        const unsigned want = left < streamfiles::kStreamBlock ? left : streamfiles::kStreamBlock;
        // Tests run in order, so a block that came back short is not written. A stored size of
        // 45000 is unpacked as 20000, 20000 and 5000 bytes.
        ok =
            czread(in, block.data(), want) == static_cast<int>(want) && replacement.Write(block.data(), want);
        left -= want;
    }
    // The member must end where its size said; reading on checks its CRC as well.
    if (ok)
    {
        char extra = 0;
        ok = czread(in, &extra, 1) == 0;
    }
    ok = czclose(in) == 0 && ok;
    if (!ok)
        replacement.MarkFailed();
    // Commit comes first in the expression so that it is reached after a failure as well.
    ok = replacement.Commit() && ok;
    if (!ok)
        ConsolePrint(COLOR_RED, "DecompressStreamFile failed to unpack %s into %s", source, target);
    return ok ? 1 : 0;
}
