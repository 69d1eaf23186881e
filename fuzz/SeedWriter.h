// The seed corpora: small valid inputs made by the engine's own writers (so the seeds follow
// the formats as they change) and truncated copies of them. `fuzz_seeds <folder>` writes
// <folder>/<target>/ for every target that has a writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz
{
using Bytes = std::vector<uint8_t>;

// Seeds of one target, by file name.
struct SeedSet
{
    std::vector<std::pair<std::string, Bytes>> files;
    void Add(const std::string& name, Bytes bytes) { files.emplace_back(name, std::move(bytes)); }
    // Adds the seed and copies cut to a half and to all but its last byte.
    void AddWithTruncations(const std::string& name, const Bytes& bytes);
};

Bytes ReadWholeFile(const std::string& path);
} // namespace fuzz
