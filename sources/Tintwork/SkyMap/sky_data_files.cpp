/*
 * Turns text tables of sky numbers into fixed-size records, or gives the reason in words when a
 * file does not fit. A path goes through readSkyDataFile, which bounds the size, to
 * readSkyTableNumbers, which parses doubles, and for the fixed tables on to readExactly, which
 * insists on the count. The record readers then split the flat list by position alone, so the
 * order of the blocks in a file is part of its format. They parse into a local vector and write to
 * out after the checks have passed.
 */
#include "sources/Tintwork/SkyMap/sky_data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/os/environment.h"
#include "platform/os/safe_open.h"
#include "sources/Tintwork/SkyMap/sky_table_report.h"
#include "sources/VerrinLib/common/debug_logger.h"

namespace Verrin {

namespace {

std::string quoted(const char* path) { return std::string("\"") + path + "\""; }

// Hands count to the parser as its limit, so a surplus number fails there and the comparison below
// is left with the short tables.
bool readExactly(const char* path, size_t count, std::vector<double>& out, std::string& error) {
    if (!readSkyTableNumbers(path, count, out, error)) return false;
    if (out.size() != count) {
        error = "Sky data file " + quoted(path) + " holds " + std::to_string(out.size()) + " numbers, " +
                std::to_string(count) + " expected";
        return false;
    }
    return true;
}

// Copies count numbers into each of the rows, in order; returns the position after them.
template <size_t Rows, size_t Count>
const double* copyRows(const double* p, double (&rows)[Rows][Count]) {
    for (auto& row : rows) {
        // sizeof row covers all Count doubles, because row is a reference to an array, not a
        // pointer.
        std::memcpy(row, p, sizeof row);
        p += Count;
    }
    return p;
}

}  // namespace

namespace Detail {

bool fitSingleFloats(const char* path, const double* values, size_t count, std::string& error) {
    // Magnitudes are compared, so -1e39 fails as 1e39 does. A NaN would pass here, but the parser
    // refuses it earlier.
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > double(std::numeric_limits<float>::max())) {
            error = "Sky data file " + quoted(path) + ": number " + std::to_string(i + 1) +
                    " lies beyond single precision";
            return false;
        }
    return true;
}

void reportSkyTable(const char16_t* function, const std::string& text) {
    // The recorded line is this one whoever calls; function is what tells the callers apart.
    DebugLogger(String(u"Tintwork/SkyMap/SkyDataFiles"), __LINE__, String(function), String(u"settings"))
        << String::fromUtf8(text.c_str(), '?');
}

bool skyTableExists(const std::string& path) {
    struct stat info {};
    // A folder of that name also counts as existing, and a path that stat cannot examine counts as
    // missing.
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace Detail

std::string skyDataFolder() {
    std::string folder;
    kxos::getEnvironmentVariable(kSkyDataVariable, folder);
    return folder;
}

bool readSkyDataFile(const char* path, int64_t maxBytes, std::string& bytes, std::string& error) {
    const int fd = kxos::openRegularFile(path, 0);
    if (fd < 0) {
        error = "Sky data file " + quoted(path) + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Refuses an oversized file before loading it. If fstat itself fails, reading goes on and the
    // check on bytes.size() decides.
    if (::fstat(fd, &info) == 0 && int64_t(info.st_size) > maxBytes) {
        ::close(fd);
        error = "Sky data file " + quoted(path) + " is too large";
        return false;
    }
    bytes.clear();
    const bool read = kxos::readAllBytes(fd, bytes);
    // Saved at once, because close may overwrite errno before the message is built.
    const int readError = errno;
    ::close(fd);
    if (!read) {
        error = "Sky data file " + quoted(path) + " cannot be read: " + std::strerror(readError);
        return false;
    }
    // Needed besides the fstat check, since the file can grow between that call and the read.
    if (int64_t(bytes.size()) > maxBytes) {
        error = "Sky data file " + quoted(path) + " is too large";
        return false;
    }
    return true;
}

bool readSkyTableNumbers(const char* path, size_t maxCount, std::vector<double>& out, std::string& error) {
    std::string text;
    if (!readSkyDataFile(path, kSkyTableMaxBytes, text, error)) return false;
    out.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    int line = 1;
    while (p < end) {
        const char c = *p;
        if (c == '\n') {
            // The comment branch below stops at the line end without consuming it, so lines that
            // end in a comment are counted here too.
            ++line;
            ++p;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
        } else if (c == '#') {
            while (p < end && *p != '\n') ++p;
        } else {
            const char* start = p;
            // from_chars takes no plus sign; after one, no other sign may follow.
            const bool plus = *p == '+';
            if (plus) ++p;
            double value = 0;
            // from_chars ignores the locale and accepts inf and nan, which isfinite refuses below.
            // In 1,5 it stops at the comma, and separated then turns the token down.
            auto [next, ec] = std::from_chars(p, end, value);
            if (plus && p < end && *p == '-') ec = std::errc::invalid_argument;
            const bool separated = next == end || *next == ' ' || *next == '\t' || *next == '\r' ||
                                   *next == '\n' || *next == '#';
            if (ec != std::errc() || !separated || !std::isfinite(value)) {
                const char* stop = start;
                while (stop < end && *stop != ' ' && *stop != '\t' && *stop != '\r' && *stop != '\n') ++stop;
                error = "Sky data file " + quoted(path) + ": \"" + std::string(start, size_t(stop - start)) +
                        "\" on line " + std::to_string(line) + " is not a number";
                return false;
            }
            // Tested before the append: with maxCount 10 the tenth number is stored and an
            // eleventh fails.
            if (out.size() == maxCount) {
                error = "Sky data file " + quoted(path) + " holds more than " + std::to_string(maxCount) +
                        " numbers";
                return false;
            }
            out.push_back(value);
            p = next;
        }
    }
    return true;
}

bool readHosekDatasets(const char* path, HosekDatasets& out, std::string& error) {
    constexpr size_t kCount = 3 * (HosekDatasets::kCoefficientCount + HosekDatasets::kRadianceCount);
    std::vector<double> numbers;
    if (!readExactly(path, kCount, numbers, error)) return false;
    copyRows(copyRows(numbers.data(), out.coefficients), out.radiance);
    return true;
}

bool readHosekSpectralDatasets(const char* path, HosekSpectralDatasets& out, std::string& error) {
    std::vector<double> numbers;
    if (!readExactly(path, size_t(HosekSpectralDatasets::kTotalCount), numbers, error)) return false;
    // The blocks start at 0, 11,880 (11 x 1,080), 13,200 (plus 11 x 120) and 33,000 (plus 11 x
    // 1,800); the last 66 numbers are the limb darkening.
    const double* p = copyRows(numbers.data(), out.coefficients);
    p = copyRows(p, out.radiance);
    copyRows(copyRows(p, out.solar), out.limbDarkening);
    return true;
}

bool readPrgSunRadiance(const char* path, std::vector<float>& out, std::string& error) {
    std::vector<double> numbers;
    // The range check has to come before assign, which narrows to float and has no valid result
    // for a double beyond float's range.
    if (!readExactly(path, size_t(kPrgSunRadianceCount), numbers, error) ||
        !Detail::fitSingleFloats(path, numbers.data(), numbers.size(), error))
        return false;
    out.assign(numbers.begin(), numbers.end());
    return true;
}

}  // namespace Verrin
