/*
 * Turns file names or a block of bytes into an archive handle carrying this factory's error
 * policy. Names are tried in order, failures are noted as text and skipped, and the number of
 * readers left decides the core type. The const methods rewrite the stored error text without a
 * lock, so threads must not share one factory while opening.
 */
#include "platform/alembic/factory.h"

#include <cstring>
#include <fstream>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/detail/readers.h"

namespace kxabc {

bool IFactory::isHdf5File(const std::string& name) {
    static constexpr char kSignature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    std::ifstream in(name, std::ios::binary);
    char head[8];
    // A missing file or one under eight bytes fails the read and counts as not HDF5, so it goes on
    // to the Ogawa opener.
    return in.read(head, 8) && std::memcmp(head, kSignature, 8) == 0;
}

IArchive IFactory::getArchive(const std::vector<std::string>& names, CoreType& coreType) const {
    std::vector<detail::ArchiveReaderPtr> readers;
    m_lastErrors.clear();
    auto leftOut = [this](const std::string& name, const std::string& why) {
        if (!m_lastErrors.empty()) m_lastErrors += '\n';
        m_lastErrors += name + ": " + why;
    };
    for (const std::string& name : names) {
        if (isHdf5File(name)) {
            leftOut(name, "an HDF5 Alembic archive, which cannot be read (only Ogawa archives can)");
            continue;
        }
        try {
            readers.push_back(detail::openOgawaArchive(name));
        } catch (const Exception& e) {
            // Not readable: left out, as a file that is not there.
            leftOut(name, e.what());
        }
    }
    if (readers.empty()) {
        coreType = kUnknown;
        return IArchive();
    }
    // Counts the readers, not the names: three names of which two fail give a plain kOgawa
    // archive.
    if (readers.size() == 1) {
        coreType = kOgawa;
        return IArchive(std::move(readers.front()), m_policy);
    }
    coreType = kLayer;
    return IArchive(detail::layerArchives(std::move(readers)), m_policy);
}

IArchive IFactory::getArchive(const std::string& name, CoreType& coreType) const {
    return getArchive(std::vector<std::string>{name}, coreType);
}

IArchive IFactory::getArchiveFromBytes(const void* data, size_t size, const std::string& name,
                                       CoreType& coreType) const {
    // Set before the attempt, so a failed open reports kUnknown.
    coreType = kUnknown;
    m_lastErrors.clear();
    try {
        IArchive archive(detail::openOgawaArchive(data, size, name), m_policy);
        coreType = kOgawa;
        return archive;
    } catch (const Exception& e) {
        m_lastErrors = name + ": " + e.what();
        return IArchive();
    }
}

}  // namespace kxabc
