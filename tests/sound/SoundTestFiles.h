// Sound fixtures made in place: 16-bit WAV files (with headers that can be damaged on
// purpose) and Ogg Vorbis files encoded from the same tones.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace soundtest
{

// A sine tone of amplitude 0.5, interleaved.
inline std::vector<int16_t> Tone(int channels, int rate, double seconds, double hz = 440.0)
{
    // The fraction is cut off, so 0.5 seconds at 44100 gives exactly 22050 frames.
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    // The phase depends on the frame index alone, so every channel of a frame carries the same
    // value and each tone starts at zero.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(
                16000.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return pcm;
}

// The fields go into the file as given and are not checked against the samples. A caller whose
// samples have another rate or channel count must set it here, because Wav sees only the bare
// vector.
struct WavHeader
{
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint32_t byteRate = 0; // 0: rate * block align
    // 0 means channels * bits / 8, so 2 channels of 16 bits give 4.
    uint16_t blockAlign = 0;
    uint16_t bits = 16;
    // Above 16, Wav pads the chunk with zero bytes. Below 16 it still writes all sixteen, so the
    // stated size is then too small on purpose.
    uint32_t formatChunkSize = 16;
    bool listChunk = false;
    int64_t dataLength = -1; // -1: the real length
};

// Low byte first, as RIFF wants: 0x1234 becomes 34 12.
inline void Put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

inline void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline std::string Wav(const std::vector<int16_t>& pcm, WavHeader h = {})
{
    const uint16_t align = h.blockAlign ? h.blockAlign : static_cast<uint16_t>(h.channels * h.bits / 8);
    const uint32_t byteRate = h.byteRate ? h.byteRate : h.rate * align;
    // Two bytes a sample whatever h.bits says, so a false bit depth changes the header but not the
    // data.
    const auto bytes = static_cast<uint32_t>(pcm.size() * 2);
    std::string out = "RIFF";
    // 36 is the plain layout after this field: 4 for WAVE, 24 for the format chunk with its
    // header, 8 for the data chunk's header.
    Put32(out, 36 + bytes);
    out += "WAVE";
    out += "fmt ";
    Put32(out, h.formatChunkSize);
    Put16(out, h.formatTag);
    Put16(out, h.channels);
    Put32(out, h.rate);
    Put32(out, byteRate);
    Put16(out, align);
    Put16(out, h.bits);
    for (uint32_t i = 16; i < h.formatChunkSize; ++i)
        out.push_back('\0');
    // Puts a chunk between the format and the data, so a reader has to step over chunks it does
    // not know.
    if (h.listChunk)
    {
        out += "LIST";
        Put32(out, 4);
        out += "INFO";
    }
    out += "data";
    // Any value from 0 up is written as it stands, while the samples below are still appended in
    // full.
    Put32(out, h.dataLength < 0 ? bytes : static_cast<uint32_t>(h.dataLength));
    out.append(reinterpret_cast<const char*>(pcm.data()), bytes);
    return out;
}

// Ogg Vorbis of float samples (interleaved), quality 0.4.
inline std::string OggOfFloats(const std::vector<float>& samples, int channels, int rate)
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
        return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    // A Vorbis stream must begin with these three packets in this order.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // The page points into memory owned by the stream, so its bytes are copied out before the next
    // call on the stream.
    auto writePage = [&]
    {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    // Flushing forces the headers out even though they do not fill a page, so the audio starts on
    // a page of its own.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool eos = false;
    // The loop ends on the page marked as the last, not on the last sample, because the encoder
    // still holds blocks when the input runs out.
    while (!eos)
    {
        const size_t chunk = std::min<size_t>(1024, frames - done);
        if (chunk == 0)
        {
            // A count of zero tells the encoder that the input has ended, and it then marks its
            // final packet.
            vorbis_analysis_wrote(&dsp, 0);
        }
        else
        {
            // The encoder wants one array per channel, so the interleaved samples are split here.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
            for (size_t i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] =
                        samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
            done += chunk;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                // This hands out full pages and, at the end, the remainder. One packet may
                // complete several pages or none.
                while (!eos && ogg_stream_pageout(&stream, &page) != 0)
                {
                    writePage();
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
    }
    // The block and the encoder state go before the info, which the encoder state refers to.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Uses the sine of Tone as floats. 3 seconds at 22050 make 66150 frames, fed to the encoder as 64
// chunks of 1024 and one of 614.
inline std::string OggTone(int channels, int rate, double seconds, double hz = 440.0)
{
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                0.5f *
                static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return OggOfFloats(samples, channels, rate);
}

} // namespace soundtest
