// Inside the library: what the loaders of the two PRG data files share. Finding a file, reading
// it block by block, loading a configuration without letting a failure out, and the
// process-wide cache of loaded configurations.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin::Detail {

// Where a data file of the name is looked for, in order: the development workspace's installer
// resources, the sky data folder (or, without one, the installation's sky-model folder when
// there is one), the executable's resources.
TINTWORK_API Stack<Io::Path> prgDataFilePlaces(const String& name);

// The first of those places holding a file of the name whose size is exactly size bytes. A file
// of another size is passed over, with a debug record; none found gives notFound, with a debug
// record naming the places the first time after the file was last found (missingReported).
Expected<Io::Path, String> findPrgDataFile(const char16_t* name, int64_t size, const char16_t* notFound,
                                           std::atomic<bool>& missingReported);

// Where a loader's debug records say they come from.
struct PrgLoadOrigin {
    const char16_t* file;
    int32_t line;
    const char16_t* function;
};

// Runs load on file, or when file is empty on the file find gives. True when it ran through; a
// failure (find's error, anything load throws) gives false, with a debug record in the
// development environment, and leaves nothing escaping. After a failure every value of the
// tables is 1, whatever load had read, so the model renders neutral rather than half loaded.
bool loadPrgData(const Io::Path& file, Expected<Io::Path, String> (*find)(),
                 const std::function<void(const Io::Path&)>& load, const PrgLoadOrigin& origin,
                 std::initializer_list<std::vector<float>*> tables);

// A data file read in blocks at given offsets; every read must deliver all its bytes.
class PrgBlockReader {
public:
    explicit PrgBlockReader(const Io::Path& path) : m_stream(path) {}
    // Seeks relative to the current position.
    void skipTo(int64_t offset);
    // Throws "Could not load object from the stream." when the file ends first.
    void read(void* destination, int64_t bytes);

private:
    Io::FileInputStream m_stream;
    int64_t m_position = 0;
};

// Where a file's transmittance sections lie: the factors of each of its altitudes from
// factorsAt, then from coefficientsAt the coefficients of each visibility and altitude, the
// altitude running fastest.
struct PrgTransmittanceLayout {
    int64_t factorsAt;
    int64_t factorAltitudeBytes;
    int64_t coefficientsAt;
    int64_t coefficientAltitudeBytes;
    int32_t altitudes;
};

// The factors of altitudes (1 or 2) altitudes from altitude on, and their coefficients for
// visibilities (1 or 2) visibilities from visibility on; each visibility takes two altitudes'
// room in coefficients.
void readPrgTransmittance(PrgBlockReader& in, const PrgTransmittanceLayout& layout, int32_t visibility,
                          int visibilities, int32_t altitude, int altitudes, float* factors,
                          float* coefficients);

// The configurations of one data kind that some holder keeps alive, by configuration. A miss
// loads outside the lock; the thread that inserts first wins, and a later one drops its copy.
template <class Data>
class PrgDataCache {
public:
    using Configuration = typename Data::Configuration;

    PrgDataCache() : m_table(8) { m_table.max_load_factor(1.0f); }

    SharedPtr<const Data> get(const Configuration& configuration) {
        {
            Guard read(m_lock, false);
            const auto it = m_table.find(configuration);
            if (it != m_table.end())
                if (SharedPtr<const Data> data = it->second.lock()) return data;
        }
        SharedPtr<const Data> loaded(makeSharedPtr<Data>(configuration));
        Guard write(m_lock, true);
        WeakPtr<const Data>& slot = m_table[configuration];
        if (SharedPtr<const Data> other = slot.lock()) return other;
        slot = loaded;
        return loaded;
    }

private:
    struct Hash {
        size_t operator()(const Configuration& c) const noexcept {
            int32_t values[sizeof(Configuration) / sizeof(int32_t)];
            static_assert(sizeof values == sizeof(Configuration), "a configuration is its integers");
            std::memcpy(values, &c, sizeof values);
            uint64_t h = 1469598103934665603ull;
            for (int32_t v : values) h = (h ^ uint32_t(v)) * 1099511628211ull;
            return size_t(h);
        }
    };
    class Guard {
    public:
        Guard(ReaderWriterLock& lock, bool write) : m_lock(lock), m_write(write) {
            write ? lock.lockWrite() : lock.lockRead();
        }
        ~Guard() { m_write ? m_lock.unlockWrite() : m_lock.unlockRead(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ReaderWriterLock& m_lock;
        bool m_write;
    };

    ReaderWriterLock m_lock;
    std::unordered_map<Configuration, WeakPtr<const Data>, Hash> m_table;
};

}  // namespace Verrin::Detail
