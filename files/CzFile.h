// Compressed stream files: one gzip member preceded by two little-endian 32-bit words,
// the uncompressed size and the member's length, so a reader knows the size before it
// inflates and never reads past the member. The functions follow the classic gzip file
// API; the return codes are zlib's (0 OK, 1 stream end, -1 file error, -2 stream error,
// -3 data error, -5 buffer error).
#pragma once

#include <cstdint>

typedef struct czFile_s* czFile;

// mode: 'r' reads; 'w' (or 'a') writes; a digit sets the compression level, 'f' the
// filtered and 'h' the Huffman-only strategy; the other characters go to fopen.
czFile czopen(const char* path, const char* mode);
// Attaches to an open descriptor at its current position; the stream then owns it. A
// negative descriptor gives null.
czFile czdopen(int descriptor, const char* mode);

// Bytes delivered; 0 at the end of the member; -1 after a data or file error (a CRC
// mismatch among them, reported by the very call that finds it); -2 for a null stream or
// one not opened for reading.
int czread(czFile file, void* buffer, unsigned length);
// Bytes taken; -2 when not writing.
int czwrite(czFile file, const void* buffer, unsigned length);
int czprintf(czFile file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int czputs(czFile file, const char* text);
int czputc(czFile file, int character);
char* czgets(czFile file, char* buffer, int length);
int czgetc(czFile file);

// flush is a zlib flush mode (Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH ...).
int czflush(czFile file, int flush);
// Changes the level and strategy of the data written from now on.
int czsetparams(czFile file, int level, int strategy);

// whence is SEEK_SET or SEEK_CUR; returns the new uncompressed position or -1. Writing
// streams seek forward only, by writing zeros; reading streams inflate forward and start
// again from the member's first byte to go back.
long czseek(czFile file, long offset, int whence);
long cztell(czFile file);
int czrewind(czFile file);
int czeof(czFile file);

// Finishes a written member and fills in its two words; frees the stream.
int czclose(czFile file);

// The text of the stream's last error ("name: message"), the empty text when there is
// none; the stream keeps it until the next call or czclose. errorCode may be null.
const char* czerror(czFile file, int* errorCode);

// The uncompressed size the member's first word announces (reading streams).
uint32_t czstoredsize(czFile file);
