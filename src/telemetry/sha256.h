// A small streaming SHA-256: the machine identifier is a digest of the hardware UUID text, and
// the statistics sender should not need a crypto library for one hash a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix {

struct Sha256Context {
    uint32_t state[8];
    uint64_t totalBytes;
    uint8_t block[64];
    int32_t blockFill;
    bool finalized;

    Sha256Context() { init(); }
    void init();
    void update(const void* bytes, size_t count);
    // The digest, big-endian words; the first call pads the message, a later one only repeats it.
    std::array<uint8_t, 32> finish();
    // Compresses the full block into state and empties it.
    void transform();
};

}  // namespace kestrix
