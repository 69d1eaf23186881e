// COggDecoder: an Ogg Vorbis stream turned into 16-bit PCM blocks of at most 4096 samples,
// read from a file of the "sounds" mount or from a whole file held in memory, always in
// 4096-byte pieces. GetOggDuration gives the length of an Ogg file in seconds.
#pragma once

#include <cstdint>
#include <memory>

class CInputFile;

class COggDecoder
{
public:
    static constexpr int32_t kPieceBytes = 4096;
    static constexpr int32_t kOutputSamples = 4096;

    COggDecoder();
    virtual ~COggDecoder();
    COggDecoder(const COggDecoder&) = delete;
    COggDecoder& operator=(const COggDecoder&) = delete;

    // With a null memory pointer opens name in the "sounds" mount; otherwise reads the
    // memory block (not copied; it must outlive the decoder). True once the three Vorbis
    // headers were read.
    bool Open(const char* name, const uint8_t* memory, uint32_t memorySize);
    // The next block into the output block; false at the end of the data or when closed.
    bool Decode();
    void Close();
    // The next piece of input (at most n bytes) into the sync buffer; the bytes copied.
    int32_t ReadInput(uint8_t* target, int32_t n);

    // Channels of the output (a stream of more than two channels is mixed down to two) and
    // of the stream itself, and the rate; 0 before Open.
    int32_t GetChannels() const;
    int32_t GetStreamChannels() const;
    int32_t GetRate() const;

    // The PCM of the last Decode: bytes and the consumer's read position in them.
    const uint8_t* GetOutput() const { return reinterpret_cast<const uint8_t*>(m_output); }
    int32_t OutputBytes = 0;
    int32_t OutputRead = 0;

    // A decoded sample in -1..1 as a 16-bit value: times 32767, truncated, clamped.
    static int16_t ToSample16(float value);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::unique_ptr<CInputFile> m_file;
    const uint8_t* m_memory = nullptr;
    uint32_t m_memorySize = 0;
    uint32_t m_memoryRead = 0;
    int64_t m_fileBytesLeft = 0;
    bool m_endOfStream = false;
    bool m_blockPending = false;
    bool m_lastPageEnds = false;
    bool m_open = false;
    int16_t m_output[kOutputSamples];
};

// Length in seconds of an Ogg file of the "sounds" mount; 0 when it cannot be opened or read.
float GetOggDuration(const char* name);
// The same for an open file, read from its current start; 0 when it is not open.
float GetOggFileDuration(CInputFile& file);

// True when name may be opened in the "sounds" mount: no "..", no leading separator and no
// drive, so a wave name cannot leave the mount.
bool IsSafeSoundFileName(const char* name);
