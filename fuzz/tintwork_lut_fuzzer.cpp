// Fuzzes the shading library's .cube and .3dl readers. The first byte picks the reader ('3'
// .3dl, anything else .cube) and the options of the table built from what it read (bit 7 the log
// encoding); the rest is the file. A file that reads gives tables of at least two points per side
// whose entry counts match their sizes; their inverses are built and a few colours, in and out of
// the domain and not numbers at all, are mapped and unmapped through them.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/colorMappingOperators/lut_readers.h"
#include "sources/VerrinLib/io/stream.h"

namespace {

using namespace Verrin;

void require(bool condition) {
    if (!condition) std::abort();
}

template <class Table>
void requireWhole(const Optional<Table>& table, int dimensions) {
    if (!table) return;
    const int64_t n = table->pointsPerSide;
    require(n >= 2);
    require(table->entries.size() == (dimensions == 1 ? n : n * n * n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Io::MemoryInputStream stream(data + 1, int64_t(size - 1));
    Lut lut;
    int32_t result;
    if (data[0] == '3') {
        result = read3dlFile(stream, lut.table1D, lut.table3D);
    } else {
        CubeReaderState state;
        result = readCubeFile(stream, state, lut.table1D, lut.table3D, lut.title);
    }
    require(result == 0 || result == 3);
    if (result != 0) return 0;
    require(lut.table1D || lut.table3D);
    requireWhole(lut.table1D, 1);
    requireWhole(lut.table3D, 3);
    if (lut.table3D) lut.inverse3D.emplace(*lut.table3D, false);
    if (lut.table1D) lut.inverse1D.emplace(*lut.table1D, false);
    lut.flags = Flags<Lut::Params>(Lut::Params::Enabled) | Lut::Params::BuildInverse;
    if (data[0] & 0x80) lut.flags.set(Lut::Params::ConvertToLog);
    if (data[0] & 0x40) lut.flags.set(Lut::Params::ApplyGamma);
    lut.opacity = 0.75f;
    const Rgb probes[] = {{0, 0, 0, 0},
                          {1, 1, 1, 0},
                          {0.5f, 0.25f, 0.75f, 0},
                          {-5, 7, 1e30f, 0},
                          {NAN, INFINITY, -INFINITY, 0}};
    for (const Rgb& c : probes) {
        lut.map(c);
        lut.unmap(c);
        lut.unmap(lut.map(c));
    }
    return 0;
}
