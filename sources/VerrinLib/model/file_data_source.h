// A file reached through a virtual file system as a data source. The file system is not part of
// the saved data: the real disk unless a constructor or the loading context says otherwise.
#pragma once

#include <utility>

#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/data_source.h"

namespace Verrin {

namespace Io {
class IVirtualFileSystem;
}  // namespace Io

class VERRIN_API FileDataSource : public IDataSource {
public:
    // The group: "path", "contentType".
    struct Data;

    static EntityHolder<FileDataSource> create();
    static EntityHolder<FileDataSource> create(const Io::Path& path,
                                               const Optional<Io::ContentType>& contentType = {});
    static EntityHolder<FileDataSource> create(const Io::Path& path,
                                               SharedPtr<Io::IVirtualFileSystem> fileSystem,
                                               const Optional<Io::ContentType>& contentType = {});

    // Use create: the constructors run inside the entity construction protocol.
    FileDataSource();
    FileDataSource(const Io::Path& path, SharedPtr<Io::IVirtualFileSystem> fileSystem,
                   const Optional<Io::ContentType>& contentType);
    ~FileDataSource() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The path's last component.
    Optional<String> getName() const override;
    String getDescription() const override;
    AutoPtr<Io::SeekableBinaryInputStream> openForReading() const override;
    // Only files on the real disk can be written.
    AutoPtr<Io::SeekableBinaryOutputStream> openForWriting(
        const Optional<Io::ContentType>& contentType) override;
    Optional<int64_t> getSize() const override;
    Optional<Io::TimeStamp> getTimeStamp() const override;
    // The file system's identity of the file; else a hash of the path, based on the file
    // system's identity unless the file is on the real disk.
    Io::FileId getCacheKey() const override;

    std::pair<Io::Path, SharedPtr<Io::IVirtualFileSystem>> getPath() const;
    // The path when the file system is the real disk and the path is not empty.
    Optional<Io::Path> getPhysicalPath() const;

protected:
    void copyStateFrom(const Entity& other) override;
    void loadInternalData(IDeserializer& d) override;

private:
    Io::Path path() const;

    SharedPtr<Io::IVirtualFileSystem> m_fileSystem;
};

namespace Detail {
void registerFileDataSourceClass();
}  // namespace Detail

}  // namespace Verrin
