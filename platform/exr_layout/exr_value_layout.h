// The layouts in which OpenEXR reads the values of the header attribute types it knows. It reads
// such a value by its own layout, not by the size the header states: a value whose size differs
// makes it read the rest of the header out of step with that size, so a check that walks the
// header by the stated sizes must first know that every value fits its type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kxexr {

inline int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// One entry of a channel list.
struct ChannelEntry {
    int32_t pixelType = 0;  // 0 uint, 1 half, 2 float
    int32_t xSampling = 1, ySampling = 1;
};

// The channel list as OpenEXR reads it: entries (a name, then 16 bytes) until an empty name.
// Calls f for each entry; true when the empty name is the value's last byte.
template <class F>
bool forEachChannel(const uint8_t* v, size_t n, F&& f) {
    size_t at = 0;
    while (at < n && v[at] != 0) {
        const void* end = std::memchr(v + at, 0, n - at);
        if (!end) return false;
        at = size_t(static_cast<const uint8_t*>(end) - v) + 1;
        if (at + 16 > n) return false;
        f(ChannelEntry{le32(v + at), le32(v + at + 8), le32(v + at + 12)});
        at += 16;
    }
    return at + 1 == n;
}

// Whether n bytes are a value of the type as OpenEXR reads it. Strings, float vectors and
// types OpenEXR does not know are read by their stated size: any size fits.
inline bool valueFitsType(std::string_view type, const uint8_t* v, size_t n) {
    static constexpr struct {
        std::string_view type;
        size_t size;
    } kFixed[] = {{"box2i", 16},
                  {"box2f", 16},
                  {"chromaticities", 32},
                  {"compression", 1},
                  {"deepImageState", 1},
                  {"double", 8},
                  {"envmap", 1},
                  {"float", 4},
                  {"int", 4},
                  {"keycode", 28},
                  {"lineOrder", 1},
                  {"m33f", 36},
                  {"m33d", 72},
                  {"m44f", 64},
                  {"m44d", 128},
                  {"rational", 8},
                  {"tiledesc", 9},
                  {"timecode", 8},
                  {"v2i", 8},
                  {"v2f", 8},
                  {"v2d", 16},
                  {"v3i", 12},
                  {"v3f", 12},
                  {"v3d", 24}};
    for (const auto& f : kFixed)
        if (type == f.type) return n == f.size;
    if (type == "chlist") return forEachChannel(v, n, [](const ChannelEntry&) {});
    if (type == "preview") {
        if (n < 8) return false;
        const uint64_t w = uint32_t(le32(v)), h = uint32_t(le32(v + 4));
        return w * h * 4 + 8 == n;
    }
    if (type == "stringvector") {
        for (size_t at = 0; at < n;) {
            if (at + 4 > n) return false;
            const int32_t size = le32(v + at);
            at += 4;
            if (size < 0 || size_t(size) > n - at) return false;
            at += size_t(size);
        }
        return true;
    }
    return true;
}

}  // namespace kxexr
