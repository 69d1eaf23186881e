// The WAV-to-Ogg encoder driver: mono 16-bit PCM of a WAV file compressed into an Ogg Vorbis
// file at a given quality (-0.1 .. 1.0), tagged as generated speech.
#pragma once

class CInputFile;
class COutputFile;

// Encodes the WAV data of input into output; false (logged) when the input is not a mono
// 16-bit WAV whose data chunk follows its format chunk, the encoder refuses the rate or
// quality, or a write fails.
bool EncodeWaveToOgg(COutputFile& output, CInputFile& input, float quality);

// The same between two files of a mount. The output replaces an existing file only when
// every write and the close succeeded; on failure an existing file stays as it was.
bool EncodeWaveFileToOgg(const char* outputName, const char* inputName, float quality, const char* mount);
