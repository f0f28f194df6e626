/*
 * Loads the sky's tables from a folder, checks them and arranges what is logged about those left
 * out. loadSkyData tries each table on its own and turns a failure into a note, which is either
 * logged at once or handed to the caller. The process-wide copy takes the second way: skyData
 * loads it on first use and keeps the notes, and noteSkyTablesUsed logs them once a scene uses the
 * tables concerned. After that load the tables are only read, while the pending notes stay behind
 * a mutex.
 */
#include "src/lights/sky_data.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "sdkutils/base/files.h"
#include "sdkutils/log/log.h"

namespace nebx {

namespace {

constexpr int kMaxSolarRows = 100000;
// Spelled as single characters so that there is no terminating zero: sizeof is 8, the length
// compared and skipped in the file.
constexpr char kPrgMagic[8] = {'K', 'X', 'P', 'R', 'G', 'S', 'K', 'Y'};
constexpr uint32_t kPrgVersion = 1;

std::string quoted(const char* path) { return std::string("\"") + path + "\""; }

// What stands in for each table.
constexpr char kSolarFallback[] = "the sun's colour follows a black-body spectrum";
constexpr char kHosekFallback[] = "the Hosek sky falls back to the Preetham sky";
constexpr char kPrgFallback[] = "the PRG sky falls back to the Preetham sky";

// An error outranks info when both are set.
void tell(const SkyDataNote& note) {
    if (note.error)
        logError("%s", note.text.c_str());
    else if (note.info)
        logInfo("%s", note.text.c_str());
    else
        logWarning("%s", note.text.c_str());
}

// Assembled byte by byte, so the file's little-endian order is read correctly on a host of either
// byte order and at unaligned addresses.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void readFloats(const uint8_t* p, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = readU32(p + 4 * i);
        std::memcpy(&out[i], &bits, 4);
    }
}

// Strictly ascending, so duplicates are refused. The negated comparison also refuses a NaN next to
// another value, but an infinity at either end passes, which is why readPrgBlock tests allFinite
// as well.
bool ascending(const std::vector<float>& v) {
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (!(v[i] < v[i + 1])) return false;
    return true;
}

bool allFinite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

bool readSolarSpectrum(const char* path, std::vector<SolarSpectrumRow>& out, std::string& error) {
    std::vector<double> numbers;
    // The limit counts numbers, not rows: 200,000 of them for 100,000 rows.
    if (!Verrin::readSkyTableNumbers(path, 2 * size_t(kMaxSolarRows), numbers, error)) return false;
    if (numbers.empty() || numbers.size() % 2 != 0) {
        error = "Sky data file " + quoted(path) + " holds " + std::to_string(numbers.size()) +
                " numbers, not pairs of wavenumber and value";
        return false;
    }
    std::vector<SolarSpectrumRow> rows(numbers.size() / 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The checks below look at the narrowed floats, because a finite double such as 1e39 is
        // beyond a float's range.
        rows[i] = {float(numbers[2 * i]), float(numbers[2 * i + 1])};
        // Written as a negated test so that a NaN wavenumber fails too.
        if (!(rows[i].wavenumber > 0.0f) || !std::isfinite(rows[i].wavenumber) ||
            !std::isfinite(rows[i].value)) {
            error = "Sky data file " + quoted(path) + ": row " + std::to_string(i + 1) +
                    " has no positive wavenumber";
            return false;
        }
    }
    // Handed over only once each row has passed, so a refused file leaves the caller's table as it
    // was.
    out = std::move(rows);
    return true;
}

// Checks run from the outside in: size limit, magic, version, counts, exact size, then the values.
// Each step relies on the one before, and the error names the first that fails. The block is built
// locally and moved to out at the end, so a failure leaves out untouched.
bool readPrgBlock(const char* path, PrgBlock& out, std::string& error) {
    const uint32_t counts[5] = {PrgBlock::kGammaBreaks, PrgBlock::kAlphaBreaks, PrgBlock::kZeroBreaks,
                                2 * PrgBlock::kSegmentCount, PrgBlock::kTransmittanceCount};
    size_t floats = 0;
    for (uint32_t c : counts) floats += c;
    // 8 bytes of magic and six uint32 make 32. With 1,746,564 floats after them, the whole file
    // has to be 6,986,288 bytes.
    const size_t header = sizeof kPrgMagic + 4 * 6;
    const size_t expected = header + 4 * floats;
    std::string bytes;
    if (!Verrin::readSkyDataFile(path, int64_t(expected), bytes, error)) {
        // Recognised by the wording of the reader's message. If that wording changes, the reader's
        // own error is passed on instead of this one.
        if (error.find("too large") != std::string::npos)
            error = "Sky data file " + quoted(path) + " is larger than the clear-sky data";
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The size test comes first: the magic, version and counts are read without further bounds
    // checks.
    if (bytes.size() < header || std::memcmp(p, kPrgMagic, sizeof kPrgMagic) != 0) {
        error = "Sky data file " + quoted(path) + " is not a clear-sky data file";
        return false;
    }
    if (readU32(p + 8) != kPrgVersion) {
        error = "Sky data file " + quoted(path) + " has version " + std::to_string(readU32(p + 8)) +
                ", 1 expected";
        return false;
    }
    // The counts stand at bytes 12, 16, 20, 24 and 28, in the order of the array above.
    for (int i = 0; i < 5; ++i)
        if (readU32(p + 12 + 4 * i) != counts[i]) {
            error = "Sky data file " + quoted(path) + " does not have the clear-sky layout (count " +
                    std::to_string(i + 1) + " is " + std::to_string(readU32(p + 12 + 4 * i)) + ", " +
                    std::to_string(counts[i]) + " expected)";
            return false;
        }
    // Only a shorter file gets this far, as a longer one was refused while reading. Testing after
    // the header lets a foreign file be reported as such and not as truncated.
    if (bytes.size() != expected) {
        error = "Sky data file " + quoted(path) + " is truncated";
        return false;
    }
    p += header;
    PrgBlock block;
    std::vector<float>* breaks[3] = {&block.gammaBreaks, &block.alphaBreaks, &block.zeroBreaks};
    for (int i = 0; i < 3; ++i) {
        breaks[i]->resize(counts[i]);
        readFloats(p, counts[i], breaks[i]->data());
        p += 4 * size_t(counts[i]);
        if (!ascending(*breaks[i]) || !allFinite(breaks[i]->data(), counts[i])) {
            error = "Sky data file " + quoted(path) + ": the breakpoints are not ascending";
            return false;
        }
    }
    block.segments.resize(PrgBlock::kSegmentCount);
    static_assert(sizeof(PrgSegment) == 8, "segments are pairs of floats");
    // Fills the whole segment array as one run of floats from the first slope on, which works only
    // while a segment is exactly two floats without padding; the assertion above holds that.
    readFloats(p, counts[3], &block.segments[0].slope);
    p += 4 * size_t(counts[3]);
    block.transmittance.resize(counts[4]);
    readFloats(p, counts[4], block.transmittance.data());
    if (!allFinite(&block.segments[0].slope, counts[3]) ||
        !allFinite(block.transmittance.data(), counts[4])) {
        error = "Sky data file " + quoted(path) + " holds numbers that are not finite";
        return false;
    }
    out = std::move(block);
    return true;
}

std::vector<SolarSpectrumRow> blackBodySolarSpectrum() {
    // Planck's law per wavenumber: 2 h c^2 v^3 / (exp(h c v / k T) - 1), W/m^2/sr per m^-1, times
    // pi (the disc's irradiance), the solid-angle factor (R_sun / AU)^2, and 100 per cm^-1.
    const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23, t = 5778.0;
    const double ratio = 6.957e8 / 1.495978707e11;
    std::vector<SolarSpectrumRow> rows;
    rows.reserve(2496);
    for (int i = 0; i < 2496; ++i) {
        const double v = 60.0 + 20.0 * i;  // cm^-1
        const double vm = v * 100.0;
        // expm1 keeps its precision where the exponent is small: at 60 cm^-1 it is only about
        // 0.015, and exp(x) - 1 would lose digits.
        const double radiance = 2.0 * h * c * c * vm * vm * vm / std::expm1(h * c * vm / (k * t));
        rows.push_back({float(v), float(radiance * 3.14159265358979 * ratio * ratio * 100.0)});
    }
    return rows;
}

// The result is not null even when no table could be read; callers test the members.
std::unique_ptr<SkyData> loadSkyData(const char* folder, std::vector<SkyDataNote>* notes) {
    auto data = std::make_unique<SkyData>();
    // Logged at once, or kept for the caller to tell where the tables are used.
    auto note = [notes](uint32_t tables, bool error, std::string text, bool info = false) {
        SkyDataNote n{tables, error, std::move(text), info};
        if (notes)
            notes->push_back(std::move(n));
        else
            tell(n);
    };
    const bool haveFolder = folder && *folder;
    if (!haveFolder) {
        const std::string none = std::string("No sky data folder (") + kSkyDataVariable + " is not set): ";
        note(kSolarSpectrumTable, false, none + kSolarFallback, true);
        note(kHosekTable, false, none + kHosekFallback);
        // The PRG sun's own table goes with its sky's: only the PRG model reads it.
        note(kPrgTable | kPrgSunTable, false, none + kPrgFallback);
    }
    auto pathOf = [&](const char* name) { return std::string(folder) + "/" + name; };
    // Reads one table; a missing or broken file is told with what replaces it.
    auto load = [&](uint32_t table, const char* name, const char* fallback, auto&& reader) {
        // The notes for a folder that is not set are already written, and pathOf would build a
        // string from a null pointer.
        if (!haveFolder) return false;
        const std::string path = pathOf(name);
        // Told apart from a failed read: a file that is absent gives a warning, one that is
        // present but refused gives an error.
        if (!TsUtils::fileExists(path.c_str())) {
            note(table, false, "Sky data file \"" + path + "\" not found: " + fallback);
            return false;
        }
        std::string error;
        if (reader(path.c_str(), error)) return true;
        note(table, true, error + ": " + fallback);
        return false;
    };

    data->solarSpectrumMeasured = load(kSolarSpectrumTable, kSolarSpectrumFile, kSolarFallback,
                                       [&](const char* path, std::string& error) {
                                           return readSolarSpectrum(path, data->solarSpectrum, error);
                                       });
    // Replaces whatever the failed read left, so solarSpectrum has rows in either case.
    if (!data->solarSpectrumMeasured) data->solarSpectrum = blackBodySolarSpectrum();

    // Read into a separate object that is attached only on success, because a null pointer is how
    // the rest of the code knows the table is missing. The PRG block below follows the same
    // pattern.
    auto hosek = std::make_unique<HosekDatasets>();
    if (load(kHosekTable, kHosekDatasetFile, kHosekFallback,
             [&](const char* path, std::string& error) { return readHosekDatasets(path, *hosek, error); }))
        data->hosek = std::move(hosek);

    auto prg = std::make_unique<PrgBlock>();
    if (load(kPrgTable, kPrgBlockFile, kPrgFallback,
             [&](const char* path, std::string& error) { return readPrgBlock(path, *prg, error); }))
        data->prg = std::move(prg);

    // The result is not needed: hasPrgSun goes by the number of values.
    load(kPrgSunTable, kPrgSunRadianceFile, "the PRG sun's colour follows the solar spectrum",
         [&](const char* path, std::string& error) {
             return readPrgSunRadiance(path, data->prgSunRadiance, error);
         });
    return data;
}

// Model 4 without a usable sun table gives 4 + 8 + 1 = 13, with one 12. Model 3 gives 1 for the
// sun alone and 3 with its sky.
uint32_t skyTablesUsed(const SkyData& data, int32_t skyModel, bool sky) {
    // The PRG sun takes its colour from its own table where it has it, else from the spectrum.
    uint32_t tables = skyModel == 4 ? kPrgTable | kPrgSunTable : 0;
    if (skyModel != 4 || !data.hasPrgSun()) tables |= kSolarSpectrumTable;
    if (sky && skyModel == 3) tables |= kHosekTable;
    return tables;
}

namespace {

// once guards the load that fills data, lock guards untold, and told is a summary of untold that
// can be read without the lock.
struct ProcessSkyData {
    std::once_flag once;
    std::unique_ptr<SkyData> data;
    std::mutex lock;
    std::vector<SkyDataNote> untold;
    // The tables of which nothing is left to tell: checked without the lock.
    std::atomic<uint32_t> told{0};
};

// The tables none of these notes speaks of.
uint32_t tablesWithoutNotes(const std::vector<SkyDataNote>& notes) {
    // Notes for 1 and for 4 + 8 leave 15 - 1 - 12 = 2, the Hosek table.
    uint32_t tables = kAllSkyTables;
    for (const SkyDataNote& n : notes) tables &= ~n.tables;
    return tables;
}

ProcessSkyData& processSkyData() {
    static ProcessSkyData process;
    // Threads that arrive during the first load wait here until data, untold and told are all
    // filled.
    std::call_once(process.once, [] {
        process.data = loadSkyData(Verrin::skyDataFolder().c_str(), &process.untold);
        process.told.store(tablesWithoutNotes(process.untold));
    });
    return process;
}

}  // namespace

const SkyData& skyData() { return *processSkyData().data; }

void noteSkyTablesUsed(uint32_t tables) {
    ProcessSkyData& process = processSkyData();
    // The common case once everything is told: each requested bit is already set, so the mutex is
    // not taken.
    if ((process.told.load() & tables) == tables) return;
    std::vector<SkyDataNote> now;
    {
        std::lock_guard<std::mutex> guard(process.lock);
        for (auto it = process.untold.begin(); it != process.untold.end();) {
            // One shared bit is enough to take the whole note: the line for the PRG sky and its
            // sun goes out when either is asked for, and then not again.
            if (it->tables & tables) {
                now.push_back(std::move(*it));
                it = process.untold.erase(it);
            } else {
                ++it;
            }
        }
        // Stored while the lock is held, so a thread with an older view of untold can't overwrite
        // a newer mask.
        process.told.store(tablesWithoutNotes(process.untold));
    }
    // Logged after the lock is released, so slow logging does not hold up other threads. Each note
    // was moved out of untold under the lock, so one thread alone logs it.
    for (const SkyDataNote& n : now) tell(n);
}

}  // namespace nebx
