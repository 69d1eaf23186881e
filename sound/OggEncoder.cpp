// The WAV-to-Ogg encoder driver over libvorbisenc: the header checks, the Vorbis set-up, the
// analysis loop that hands 2048-byte pieces of the data to the encoder and the page writing.
#include "sound/OggEncoder.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "platform/SafeReplace.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>

namespace oggencoder
{

// Compresses mono 16-bit WAV samples into Ogg Vorbis pages and hands every page to a PageWriter
// callback, so one encoding loop serves both an open output file and a file replacement that is
// committed at the end. Encode checks the header, sends the Vorbis header pages, then feeds
// samples piece by piece; after each piece DrainBlocks moves finished blocks through packets to
// pages. VorbisState holds the library objects these steps share and releases them on every
// return. A failed run may already have written pages, so the caller decides what becomes of them.
constexpr uint32_t kWaveHeaderBytes = 44;
// An even number, so a full piece holds 1024 whole samples.
constexpr uint32_t kPieceBytes = 2048;

using PageWriter = std::function<bool(const void* data, size_t size)>;

void LogFailure(const char* what)
{
    if (gConsole)
        gConsole->print(COLOR_RED, "Ogg encoder: %s", what);
}

// Every state the encoder sets up, cleared in reverse whatever happens.
struct VorbisState
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Covers both dsp and block, which are set up back to back with no return between them.
    bool analysing = false;
    bool streaming = false;

    VorbisState()
    {
        // These two are set up unconditionally, so the destructor can clear them without a flag
        // even when the encoder set-up is refused.
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisState()
    {
        if (streaming)
            ogg_stream_clear(&stream);
        // The block goes before the dsp state it belongs to, and info goes last because the dsp
        // state refers to it.
        if (analysing)
        {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The library structures own memory and point at each other; a copy would release it twice.
    VorbisState(const VorbisState&) = delete;
    VorbisState& operator=(const VorbisState&) = delete;
};

bool WritePage(const ogg_page& page, const PageWriter& write)
{
    // Header and body lie in separate memory and must follow each other in the file; a failed
    // header skips the body.
    return write(page.header, size_t(page.header_len)) && write(page.body, size_t(page.body_len));
}

// Hands every finished block to the encoder and writes the pages it makes; sets ended at
// the page that closes the stream.
bool DrainBlocks(VorbisState& s, const PageWriter& write, bool& ended)
{
    // One piece of samples may complete no block, one or several, hence the loop.
    while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1)
    {
        // No packet is taken here: under bitrate management the packets come out of the flush
        // below.
        vorbis_analysis(&s.block, nullptr);
        vorbis_bitrate_addblock(&s.block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&s.dsp, &packet) == 1)
        {
            ogg_stream_packetin(&s.stream, &packet);
            ogg_page page;
            // Gives a page only once enough packets have gathered or the stream ends; until then
            // they wait in the stream state.
            while (!ended && ogg_stream_pageout(&s.stream, &page) != 0)
            {
                if (!WritePage(page, write))
                    return false;
                ended = ogg_page_eos(&page) != 0;
            }
        }
    }
    return true;
}

bool Encode(CInputFile& input, float quality, const PageWriter& write)
{
    uint8_t header[kWaveHeaderBytes];
    if (!input.Read(header, sizeof(header)))
    {
        LogFailure("the input is shorter than a WAV header");
        return false;
    }
    // Fixed offsets work only for a 16-byte format chunk: 12 bytes RIFF header, 8 + 16 format, so
    // the data chunk starts at 36 and its length stands at 40.
    const uint16_t channels = ReadLe16(header + 22);
    const uint32_t rate = ReadLe32(header + 24);
    const uint16_t bits = ReadLe16(header + 34);
    if (header[36] != 'd' || header[37] != 'a')
    {
        LogFailure("the WAV data chunk does not follow its format chunk");
        return false;
    }
    // The data is read as mono 16-bit samples: anything else would encode as noise.
    if (channels != 1 || bits != 16 || rate == 0)
    {
        LogFailure("only mono 16-bit WAV data is encoded");
        return false;
    }
    uint32_t dataLeft = ReadLe32(header + 40);

    VorbisState s;
    if (vorbis_encode_init_vbr(&s.info, 1, long(rate), std::clamp(quality, -0.1f, 1.0f)) != 0)
    {
        LogFailure("the encoder refuses the rate or the quality");
        return false;
    }
    vorbis_comment_add_tag(&s.comment, "ENCODER", "ttsgenerated_text");
    vorbis_analysis_init(&s.dsp, &s.info);
    vorbis_block_init(&s.dsp, &s.block);
    s.analysing = true;
    std::random_device seed;
    // The serial number identifies the logical stream; the mask keeps it non-negative as an int.
    ogg_stream_init(&s.stream, int(seed() & 0x7FFFFFFF));
    s.streaming = true;

    ogg_packet identification;
    ogg_packet comments;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&s.dsp, &s.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&s.stream, &identification);
    ogg_stream_packetin(&s.stream, &comments);
    ogg_stream_packetin(&s.stream, &codebooks);
    ogg_page page;
    // Flushing, not pageout, forces the headers out now, because Vorbis audio must begin on a
    // fresh page.
    while (ogg_stream_flush(&s.stream, &page) != 0)
    {
        if (!WritePage(page, write))
            return false;
    }

    const int32_t size = input.GetSize();
    // A size of 44 or less gives 0 instead of wrapping round; the loop then tells the end at once.
    uint32_t fileLeft = size > int32_t(kWaveHeaderBytes) ? uint32_t(size) - kWaveHeaderBytes : 0;
    uint8_t piece[kPieceBytes];
    bool ended = false;
    while (!ended)
    {
        // The data chunk's own length ends the data, even when more chunks follow it; a
        // last piece shorter than the others is encoded as well.
        const uint32_t want = std::min({kPieceBytes, fileLeft, dataLeft}) & ~1u;
        if (want > 0 && !input.Read(piece, want))
        {
            LogFailure("the WAV data cannot be read");
            return false;
        }
        // With 5001 bytes of data the pieces are 2048, 2048 and 904; the odd byte left over rounds
        // to 0, which ends the data.
        fileLeft -= want;
        dataLeft -= want;
        const int samples = int(want / 2);
        if (samples > 0)
        {
            float** buffer = vorbis_analysis_buffer(&s.dsp, samples);
            // Scales to -1 up to just below 1: -32768 gives -1.0 and 16384 gives 0.5.
            for (int i = 0; i < samples; ++i)
                buffer[0][i] = float(int16_t(ReadLe16(piece + 2 * i))) / 32768.0f;
        }
        // Zero samples tell the encoder the data has ended.
        vorbis_analysis_wrote(&s.dsp, samples);
        if (!DrainBlocks(s, write, ended))
            return false;
        // The end was told: whatever the stream still holds is its last page.
        if (samples == 0 && !ended)
        {
            while (ogg_stream_flush(&s.stream, &page) != 0)
            {
                if (!WritePage(page, write))
                    return false;
            }
            ended = true;
        }
    }
    return true;
}

} // namespace oggencoder

bool EncodeWaveToOgg(COutputFile& output, CInputFile& input, float quality)
{
    const oggencoder::PageWriter write = [&output](const void* data, size_t size)
    { return size == 0 || output.Write(data, uint32_t(size)); };
    const bool ok = oggencoder::Encode(input, quality, write);
    if (!ok)
        oggencoder::LogFailure("the Ogg file was not written whole");
    return ok;
}

bool EncodeWaveFileToOgg(const char* outputName, const char* inputName, float quality, const char* mount)
{
    if (outputName == nullptr || inputName == nullptr)
        return false;
    CInputFile input;
    // The input is opened before the replacement begins, so a missing input never touches the
    // output.
    if (!input.Open(inputName, true, nullptr, mount))
        return false;
    CIString localPath;
    platform::SafeReplacement replacement;
    if (!gFileSystem.GetLocalWritePath(gFileSystem.ResolvePath(outputName, nullptr, mount), localPath) ||
        !replacement.Begin(localPath.str()))
        return false;
    const oggencoder::PageWriter write = [&replacement](const void* data, size_t size)
    { return size == 0 || replacement.Write(data, size); };
    // The failure is only marked; Commit then reports it, so encoding and closing errors share one
    // exit.
    if (!oggencoder::Encode(input, quality, write))
        replacement.MarkFailed();
    if (!replacement.Commit())
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "Ogg encoder: %s was not written", outputName);
        return false;
    }
    return true;
}
