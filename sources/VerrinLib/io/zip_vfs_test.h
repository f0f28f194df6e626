// What the archive tests share: byte strings as views, whole streams as byte strings, and
// listings as comparable names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/verrin_test.h"

namespace kestrix::testing {

inline Verrin::Io::Path pathOf(const char16_t* text) { return Verrin::Io::Path(Verrin::String(text)); }

inline Verrin::ArrayView<const std::byte> byteView(const std::string& bytes) {
    return {reinterpret_cast<const std::byte*>(bytes.data()), static_cast<int64_t>(bytes.size())};
}

// Read in pieces of the given size until one comes back short.
inline std::string readToEnd(Verrin::Io::BinaryInputStream& in, int64_t piece = 4096) {
    std::string out;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        const int64_t n = in.read(buffer.data(), piece);
        out.append(buffer.data(), static_cast<size_t>(n));
        if (n < piece) return out;
    }
}

inline std::vector<std::u16string> namesOf(const Verrin::Stack<Verrin::Io::Path>& paths) {
    std::vector<std::u16string> out;
    for (const Verrin::Io::Path& path : paths) out.push_back(units(path.genericStr()));
    return out;
}

}  // namespace kestrix::testing
