// Opens archives by file name: one file, or several layered into one archive (the first
// overriding the later ones). Ogawa files are read; HDF5-backed archives are not supported
// and count as unreadable, as do files that are missing or damaged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/alembic/abc_objects.h"

namespace kxabc {

class IFactory {
public:
    enum CoreType { kHDF5 = 0, kOgawa = 1, kLayer = 2, kUnknown = 3 };

    // The error policy given to the archives this factory returns.
    void setPolicy(ErrorHandlerPolicy policy) { m_policy = policy; }

    // No readable file: an archive that is not valid and kUnknown. One: that archive and its
    // core type. Several: one layered archive over them in the given order, kLayer.
    IArchive getArchive(const std::vector<std::string>& names, CoreType& coreType) const;
    IArchive getArchive(const std::string& name, CoreType& coreType) const;
    // An archive over bytes in memory (copied), named name.
    IArchive getArchiveFromBytes(const void* data, size_t size, const std::string& name,
                                 CoreType& coreType) const;

    // Whether a file begins with the signature of an HDF5 file.
    static bool isHdf5File(const std::string& name);

    // Why each file of the last getArchive that was left out could not be read, one line per
    // file ("name: reason"); empty when every file opened.
    const std::string& lastErrors() const { return m_lastErrors; }

private:
    ErrorHandlerPolicy m_policy = kThrowPolicy;
    mutable std::string m_lastErrors;
};

}  // namespace kxabc
