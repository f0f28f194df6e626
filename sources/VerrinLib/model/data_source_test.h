// Reading whole data sources in tests.
#pragma once

#include <cstdint>
#include <string>

#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/data_source.h"

namespace kestrix::testing {

// Appends chunks until read returns zero or less. With full reads, 600 bytes arrive as 256, 256
// and 88; shorter reads work too.
inline std::string bytesReadFrom(const Verrin::IDataSource& source) {
    auto stream = source.openForReading();
    std::string out;
    char chunk[256];
    for (int64_t n; (n = stream->read(chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    return out;
}

}  // namespace kestrix::testing
