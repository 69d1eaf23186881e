// Packing a local file into a compressed stream file (files/CzFile.h) and unpacking it
// again, each through a temporary file that replaces the target only when every read,
// write and close succeeded.
#pragma once

#include <cstdint>

// Packs the source into a new compressed stream file: 0, or 1 on any failure, in which
// case an existing target is left as it was.
int32_t CompressToStreamFile(const char* source, const char* target);

// Unpacks a compressed stream file: 1 on success, 0 on any failure (a short or damaged
// stream among them), in which case an existing target is left as it was.
int32_t DecompressStreamFile(const char* source, const char* target);
