/*
 * Finds a PRG data file, reads chosen blocks of it and turns a failed load into neutral table
 * values. loadPrgData takes the given file or asks its find callback, then hands the path to its
 * load callback. findPrgDataFile tests the places of prgDataFilePlaces in order and suits such a
 * find callback. Failures inside loadPrgData travel as exceptions to its own handler, which
 * answers false. PrgBlockReader tracks the stream position itself, and readPrgTransmittance relies
 * on that to hop between sections.
 */
#include "sources/Tintwork/SkyMap/prg_data_loading.h"

#include <algorithm>
#include <exception>
#include <string>

#include "sources/Tintwork/SkyMap/sky_data_files.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"
#include "sources/VerrinLib/process_utils.h"

namespace Verrin::Detail {

Stack<Io::Path> prgDataFilePlaces(const String& name) {
    Stack<Io::Path> places;
    places.add(Io::StandardPaths::verrinWorkspaceDir() /
               (String(u"resources/BrevikCommonInstallerResources/prgSkyModel/") + name));
    const std::string folder = skyDataFolder();
    // The installed folder replaces an unset sky data folder and is no further fallback: a set
    // folder that lacks the file leads straight on to the executable's resources.
    if (!folder.empty()) {
        places.add(Io::Path(String::fromUtf8(folder.c_str(), '?')) / name);
    } else {
        const Io::StandardPaths::Result installed =
            Io::StandardPaths::prgSkyModelData(Io::StandardPaths::Type::Installed);
        if (installed) places.add(installed.value() / name);
    }
    places.add(getExecutableFilePath().parentDirectory() / (String(u"resources/") + name));
    return places;
}

Expected<Io::Path, String> findPrgDataFile(const char16_t* name, int64_t size, const char16_t* notFound,
                                           std::atomic<bool>& missingReported) {
    const Stack<Io::Path> places = prgDataFilePlaces(String(name));
    for (const Io::Path& place : places) {
        if (!Io::fileExists(place)) continue;
        const Optional<int64_t> found = Io::fileSize(place);
        if (found && *found == size) {
            // Rearms the report, so a file that disappears later is logged again.
            missingReported.store(false);
            return place;
        }
        // A truncated or foreign file: the sky does without it rather than run on bad data.
        DebugLogger(String(u"Tintwork/SkyMap/PrgDataLoading"), __LINE__,
                    String(u"Verrin::Detail::findPrgDataFile"), String(u"settings"))
            << place.genericStr() << String(u"has") << (found ? *found : int64_t(-1)) << String(u"bytes, not")
            << size << String(u"as the file must have: passed over");
    }
    // The exchange tests and sets the flag in one step, so of several threads failing together
    // only one writes the list.
    if (!missingReported.exchange(true)) {
        DebugLogger record(String(u"Tintwork/SkyMap/PrgDataLoading"), __LINE__,
                           String(u"Verrin::Detail::findPrgDataFile"), String(u"settings"));
        record << String(notFound) << String(u"Looked for:");
        for (const Io::Path& place : places) record << place.genericStr();
    }
    return makeUnexpected(String(notFound));
}

bool loadPrgData(const Io::Path& file, Expected<Io::Path, String> (*find)(),
                 const std::function<void(const Io::Path&)>& load, const PrgLoadOrigin& origin,
                 std::initializer_list<std::vector<float>*> tables) {
    try {
        if (file.empty()) {
            const Expected<Io::Path, String> found = find();
            if (!found) throw Exception(found.error());
            load(found.value());
        } else {
            load(file);
        }
        return true;
    } catch (...) {
        if (isDevelopmentEnviro()) {
            String text;
            // Rethrowing recovers the type of the exception; one not derived from std::exception
            // is logged without a description.
            try {
                throw;
            } catch (const std::exception& e) {
                text = exceptionToString(e);
            } catch (...) {
            }
            DebugLogger(String(origin.file), origin.line, String(origin.function), String(u"settings"))
                << String(u"Exception:") << text;
        }
        // Overwrites the elements present and keeps the size, so a table still empty at the
        // failure stays empty.
        for (std::vector<float>* table : tables) std::fill(table->begin(), table->end(), 1.0f);
        return false;
    }
}

void PrgBlockReader::skipTo(int64_t offset) {
    // At position 100, skipTo(40) moves by -60; adjoining blocks need no seek.
    if (offset != m_position) m_stream.seekg(offset - m_position, Io::SeekOrigin::Current);
    m_position = offset;
}

void PrgBlockReader::read(void* destination, int64_t bytes) {
    const int64_t n = m_stream.read(destination, bytes);
    // Advanced before the check, so the position still matches the stream after a short read.
    m_position += n;
    if (n != bytes) throw Exception(u"Could not load object from the stream.");
}

// altitude + altitudes must not exceed layout.altitudes, or the coefficient read runs on into the
// next visibility.
void readPrgTransmittance(PrgBlockReader& in, const PrgTransmittanceLayout& layout, int32_t visibility,
                          int visibilities, int32_t altitude, int altitudes, float* factors,
                          float* coefficients) {
    in.skipTo(layout.factorsAt + altitude * layout.factorAltitudeBytes);
    in.read(factors, altitudes * layout.factorAltitudeBytes);
    const int64_t visibilityBytes = layout.altitudes * layout.coefficientAltitudeBytes;
    // Room for two altitudes even when one is read, so the second visibility starts at a fixed
    // index: 48 bytes per altitude give 96 / 4 = 24 floats.
    const size_t visibilityValues = size_t(2 * layout.coefficientAltitudeBytes) / sizeof(float);
    for (int v = 0; v < visibilities; ++v) {
        in.skipTo(layout.coefficientsAt + (visibility + v) * visibilityBytes +
                  altitude * layout.coefficientAltitudeBytes);
        in.read(coefficients + size_t(v) * visibilityValues, altitudes * layout.coefficientAltitudeBytes);
    }
}

}  // namespace Verrin::Detail
