// The Ogg Vorbis decoder over libogg and libvorbis, and the length of an Ogg file through
// vorbisfile.
#include "sound/OggDecoder.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "files/PathRules.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

// Keeps the libogg and libvorbis structures together. Each flag records that its structure was
// initialised, so Close can clear a decoder that Open left half built.
struct COggDecoder::State
{
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool syncInit = false;
    bool streamInit = false;
    bool infoInit = false;
    bool dspInit = false;
    bool blockInit = false;
};

namespace
{

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it is.
void LogOggError(const char* text)
{
    ConsolePrint(COLOR_YELLOW, "%s", text);
}

} // namespace

// The test for names that come from outside: Open and GetOggDuration both refuse a name that fails
// it before they touch a file.
bool IsSafeSoundFileName(const char* name)
{
    return IsConfinedRelativePath(name);
}

COggDecoder::COggDecoder() : m_state(std::make_unique<State>())
{
    std::memset(m_output, 0, sizeof(m_output));
}

COggDecoder::~COggDecoder()
{
    Close();
}

// Cuts toward zero: 0.5 gives 16383.5 and so 16383, and -1.0 gives -32767. Vorbis output can pass
// 1.0, so 1.2 is held at 32767. The limit is applied while the value is still a float, because
// converting one that is out of range is undefined.
int16_t COggDecoder::ToSample16(float value)
{
    const float scaled = std::trunc(value * 32767.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

int32_t COggDecoder::GetStreamChannels() const
{
    return m_state->infoInit ? m_state->info.channels : 0;
}

// The channels in the decoded output, not in the file: Decode mixes anything above two down to
// stereo, so a six-channel file reports 2 here.
int32_t COggDecoder::GetChannels() const
{
    return std::min(GetStreamChannels(), 2);
}

int32_t COggDecoder::GetRate() const
{
    return m_state->infoInit ? static_cast<int32_t>(m_state->info.rate) : 0;
}

// Feeds the decoder from memory if there is any, else from the file. It may return fewer bytes
// than asked for, and 0 stands for both the end and a failed read.
int32_t COggDecoder::ReadInput(uint8_t* target, int32_t n)
{
    if (target == nullptr || n <= 0)
        return 0;
    if (m_memory != nullptr)
    {
        // Limited to what is left: with 1000 bytes remaining, a request for 4096 gets 1000 and the
        // next one gets 0.
        const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(n), m_memorySize - m_memoryRead);
        std::memcpy(target, m_memory + m_memoryRead, count);
        m_memoryRead += count;
        return static_cast<int32_t>(count);
    }
    if (!m_file || m_fileBytesLeft <= 0)
        return 0;
    const auto count = static_cast<int32_t>(std::min<int64_t>(n, m_fileBytesLeft));
    // Taken off before the read, so a failed read uses up its bytes as well and is not tried
    // again.
    m_fileBytesLeft -= count;
    return m_file->Read(target, static_cast<uint32_t>(count)) ? count : 0;
}

// Safe to call repeatedly and after an Open that failed at any step, as it goes by the flags of
// State.
void COggDecoder::Close()
{
    State& s = *m_state;
    if (!m_file && m_memory == nullptr && !s.syncInit)
        return;
    // Cleared in the reverse order of their setup: the block belongs to the dsp state, and that
    // state refers to the info.
    if (s.blockInit)
        vorbis_block_clear(&s.block);
    if (s.dspInit)
        vorbis_dsp_clear(&s.dsp);
    if (s.streamInit)
        ogg_stream_clear(&s.stream);
    if (s.infoInit)
    {
        vorbis_comment_clear(&s.comment);
        vorbis_info_clear(&s.info);
    }
    if (s.syncInit)
        ogg_sync_clear(&s.sync);
    s.blockInit = s.dspInit = s.streamInit = s.infoInit = s.syncInit = false;
    m_file.reset();
    // Only the pointer is dropped. The memory stays the caller's, who must keep it alive for as
    // long as the decoder reads from it.
    m_memory = nullptr;
    m_memorySize = 0;
    m_memoryRead = 0;
    m_fileBytesLeft = 0;
    m_open = false;
    m_blockPending = false;
    m_endOfStream = true;
    OutputBytes = 0;
    OutputRead = 0;
}

// Reads the three Vorbis headers and gets the synthesis ready. On failure m_open stays false, and
// what was already set up remains until the next Close, which the destructor and the next Open
// both call. With memory given, the name is not used.
bool COggDecoder::Open(const char* name, const uint8_t* memory, uint32_t memorySize)
{
    Close();
    State& s = *m_state;
    m_memory = memory;
    m_memorySize = memory ? memorySize : 0;
    m_memoryRead = 0;
    if (memory == nullptr)
    {
        if (!IsSafeSoundFileName(name))
            return false;
        m_file = std::make_unique<CInputFile>();
        if (!m_file->Open(name, true, nullptr, "sounds"))
        {
            m_file.reset();
            return false;
        }
        m_fileBytesLeft = m_file->GetSize();
    }

    ogg_sync_init(&s.sync);
    s.syncInit = true;
    m_endOfStream = true;
    char* piece = ogg_sync_buffer(&s.sync, kPieceBytes);
    int32_t bytes = ReadInput(reinterpret_cast<uint8_t*>(piece), kPieceBytes);
    ogg_sync_wrote(&s.sync, bytes);
    // The first page has to lie whole at the start of the first piece. Both 0 (more data needed)
    // and -1 (bytes skipped) are refused.
    if (ogg_sync_pageout(&s.sync, &s.page) != 1)
    {
        // Only a full piece without a page is reported; a shorter input fails without a message.
        if (bytes >= kPieceBytes)
            LogOggError("Some kind of error in ogg stream (Must not be Vorbis data.).");
        return false;
    }
    m_lastPageEnds = ogg_page_eos(&s.page) != 0;
    // Binds the decoder to the serial number of the first page; libogg then refuses pages of other
    // streams in the same file.
    ogg_stream_init(&s.stream, ogg_page_serialno(&s.page));
    s.streamInit = true;
    vorbis_info_init(&s.info);
    vorbis_comment_init(&s.comment);
    s.infoInit = true;
    if (ogg_stream_pagein(&s.stream, &s.page) < 0)
    {
        LogOggError("Some kind of error in ogg stream (version mismatch perhaps).");
        return false;
    }
    if (ogg_stream_packetout(&s.stream, &s.packet) != 1)
    {
        LogOggError("Some kind of error in ogg stream (propably not vorbis file).");
        return false;
    }
    if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0)
    {
        LogOggError("Some kind of error in ogg stream (not a vorbis header).");
        return false;
    }
    // The identification header was the first; the comment and setup headers are still to come and
    // may share a page or span several.
    int headers = 1;
    while (headers < 3)
    {
        while (headers < 3)
        {
            const int result = ogg_sync_pageout(&s.sync, &s.page);
            // 0 asks for more input. A negative result means that bytes were skipped to find a
            // page, and the loop simply tries again.
            if (result == 0)
                break;
            if (result == 1)
            {
                m_lastPageEnds = ogg_page_eos(&s.page) != 0;
                ogg_stream_pagein(&s.stream, &s.page);
                // Stops at the third header, so audio packets already on the same page stay queued
                // for Decode.
                while (headers < 3)
                {
                    const int packet = ogg_stream_packetout(&s.stream, &s.packet);
                    if (packet == 0)
                        break;
                    if (packet < 0)
                    {
                        LogOggError("Some kind of error in ogg stream (Data at some point was corrupted or "
                                    "missing).");
                        return false;
                    }
                    if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0)
                    {
                        LogOggError("Some kind of error in ogg stream (Data at some point was corrupted or "
                                    "missing).");
                        return false;
                    }
                    ++headers;
                }
            }
        }
        piece = ogg_sync_buffer(&s.sync, kPieceBytes);
        bytes = ReadInput(reinterpret_cast<uint8_t*>(piece), kPieceBytes);
        // This read also runs once after the third header. Finding no more data is an error only
        // while headers are missing.
        if (bytes == 0 && headers < 3)
        {
            LogOggError("Some kind of error in ogg stream (End of file before finding all Vorbis headers).");
            return false;
        }
        ogg_sync_wrote(&s.sync, bytes);
    }
    // Decode divides by the channel count, so a stream without channels is turned away here.
    if (s.info.channels < 1 || vorbis_synthesis_init(&s.dsp, &s.info) != 0)
        return false;
    s.dspInit = true;
    vorbis_block_init(&s.dsp, &s.block);
    s.blockInit = true;
    OutputBytes = 0;
    OutputRead = 0;
    m_blockPending = false;
    m_endOfStream = false;
    m_open = true;
    return true;
}

// Each call delivers one buffer of interleaved 16-bit samples. m_blockPending carries over between
// calls: while it is set, the synthesis may still hold samples, and these are taken before another
// packet is read. False means that nothing more will come.
bool COggDecoder::Decode()
{
    std::memset(m_output, 0, sizeof(m_output));
    if (!m_open)
        return false;
    State& s = *m_state;
    OutputBytes = 0;
    OutputRead = 0;
    bool needPacket = !m_blockPending;
    // Tested only when no samples are pending, so what was decoded before the end is still
    // delivered.
    if (needPacket && m_endOfStream)
        return false;
    for (;;)
    {
        if (needPacket)
        {
            // Packet loop, with the page loop behind it.
            for (;;)
            {
                const int packet = ogg_stream_packetout(&s.stream, &s.packet);
                if (packet > 0)
                {
                    // A packet that can't be decoded is skipped, and the loop takes the next one.
                    if (vorbis_synthesis(&s.block, &s.packet) == 0)
                    {
                        vorbis_synthesis_blockin(&s.dsp, &s.block);
                        break;
                    }
                    continue;
                }
                // A negative result marks a gap in the data; libogg has moved past it, so asking
                // again goes on with the next packet.
                if (packet < 0)
                    continue;
                // The page's bytes live in the sync buffer, which later reads move; its end
                // flag was taken when it was read.
                if (m_lastPageEnds)
                    m_endOfStream = true;
                // Page loop.
                bool gotPage = false;
                while (!gotPage)
                {
                    // Reached after the last page's packets are used up or the input ran dry;
                    // OutputBytes is still 0 then.
                    if (m_endOfStream)
                        return false;
                    const int page = ogg_sync_pageout(&s.sync, &s.page);
                    if (page < 0)
                    {
                        LogOggError("Corrupt or missing data in bitstream; continuing...\n");
                        continue;
                    }
                    if (page == 0)
                    {
                        char* piece = ogg_sync_buffer(&s.sync, kPieceBytes);
                        const int32_t bytes = ReadInput(reinterpret_cast<uint8_t*>(piece), kPieceBytes);
                        ogg_sync_wrote(&s.sync, bytes);
                        // Ends the stream for inputs that break off without a page marked as the
                        // last.
                        if (bytes == 0)
                            m_endOfStream = true;
                        continue;
                    }
                    m_lastPageEnds = ogg_page_eos(&s.page) != 0;
                    ogg_stream_pagein(&s.stream, &s.page);
                    gotPage = true;
                }
            }
        }
        float** pcm = nullptr;
        // Can be 0 after a good packet: the first audio packet only primes the overlap with the
        // next. The outer loop then fetches another.
        const int samples = vorbis_synthesis_pcmout(&s.dsp, &pcm);
        if (samples > 0)
        {
            const int streamChannels = s.info.channels;
            const int channels = std::min(streamChannels, 2);
            // Counts samples per channel, so that k times the channels fits m_output. A stereo
            // stream gets at most kOutputSamples / 2 per call.
            const int k = std::min(samples, kOutputSamples / channels);
            if (streamChannels == 2)
            {
                const float* left = pcm[0];
                const float* right = pcm[1];
                for (int i = 0; i < k; ++i)
                {
                    m_output[i * 2] = ToSample16(left[i]);
                    m_output[i * 2 + 1] = ToSample16(right[i]);
                }
            }
            else if (streamChannels == 1)
            {
                const float* mono = pcm[0];
                for (int i = 0; i < k; ++i)
                    m_output[i] = ToSample16(mono[i]);
            }
            else
            {
                for (int i = 0; i < k; ++i)
                {
                    // More than two channels: even channels to the left, odd to the right.
                    float mix[2] = {0.0f, 0.0f};
                    int counts[2] = {0, 0};
                    // Each side is averaged over its own count. With three channels the left is
                    // the mean of channels 0 and 2 and the right is channel 1 alone; neither count
                    // can be 0 from three channels up.
                    for (int c = 0; c < streamChannels; ++c)
                    {
                        mix[c & 1] += pcm[c][i];
                        ++counts[c & 1];
                    }
                    m_output[i * 2] = ToSample16(mix[0] / static_cast<float>(counts[0]));
                    m_output[i * 2 + 1] = ToSample16(mix[1] / static_cast<float>(counts[1]));
                }
            }
            // Two bytes per sample: 1024 samples in stereo make 4096 bytes.
            OutputBytes = 2 * k * channels;
            m_blockPending = true;
            // Tells libvorbis that only k samples were used; the rest stay for the next call. It
            // comes after the copying, as the pcm pointers refer to the samples before this step.
            vorbis_synthesis_read(&s.dsp, k);
            return true;
        }
        // The synthesis is drained, so the next turn must bring a packet.
        m_blockPending = false;
        needPacket = true;
    }
}

namespace
{

// vorbisfile reads an open file through these. Reads report failure as 0 with errno set,
// which is what vorbisfile takes as a read error.
size_t OggRead(void* buffer, size_t size, size_t count, void* source)
{
    // CInputFile's Read answers only yes or no, so the amount is limited to what the file still
    // holds before the call, and the count returned is worked out from that.
    auto* file = static_cast<CInputFile*>(source);
    if (buffer == nullptr || size == 0 || count == 0)
        return 0;
    const int64_t position = file->Tell();
    const int64_t remaining = static_cast<int64_t>(file->GetSize()) - position;
    if (position < 0 || remaining <= 0)
        return 0;
    const auto wanted = static_cast<int64_t>(size * count);
    // Only whole items are read: with a size of 4 and 10 bytes left, 8 are taken and 2 returned as
    // the count.
    const int64_t take = std::min(wanted, remaining - remaining % static_cast<int64_t>(size));
    if (take <= 0)
        return 0;
    if (!file->Read(buffer, static_cast<uint32_t>(take)))
    {
        errno = EIO;
        return 0;
    }
    return static_cast<size_t>(take) / size;
}

int OggSeek(void* source, ogg_int64_t offset, int origin)
{
    auto* file = static_cast<CInputFile*>(source);
    // The file seeks with 32-bit offsets; a larger one is refused, since narrowing it would land
    // at a wrong position.
    if (offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    return file->Seek(static_cast<int32_t>(offset), origin) ? 0 : -1;
}

// ov_clear calls this, but the file belongs to the caller of GetOggFileDuration and has to stay
// open.
int OggClose(void*)
{
    return 0;
}

long OggTell(void* source)
{
    return static_cast<CInputFile*>(source)->Tell();
}

} // namespace

// Gives the length in seconds, or 0 for whatever can't be read. The file stays open, but its
// position has moved afterwards.
float GetOggFileDuration(CInputFile& file)
{
    if (!file.IsOpen())
        return 0.0f;
    const ov_callbacks callbacks = {OggRead, OggSeek, OggClose, OggTell};
    OggVorbis_File vorbis;
    // A failed open leaves nothing for ov_clear to free, so returning at once is enough.
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0)
        return 0.0f;
    // -1 asks for the whole file, chained streams included. An error comes back as a negative
    // number and is turned into 0 below.
    const double total = ov_time_total(&vorbis, -1);
    // ov_clear stands first in the condition so that it runs whatever the total is.
    if (ov_clear(&vorbis) != 0 || total < 0.0)
        return 0.0f;
    return static_cast<float>(total);
}

// A refused name and a file that won't open both give 0, the same as an unreadable one.
float GetOggDuration(const char* name)
{
    if (!IsSafeSoundFileName(name))
        return 0.0f;
    CInputFile file;
    if (!file.Open(name, true, nullptr, "sounds"))
        return 0.0f;
    return GetOggFileDuration(file);
}
