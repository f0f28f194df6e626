#include "sources/VerrinLib/model/file_data_source.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/virtual_file_system.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/io_value_types.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/byte_hash.h"

namespace Verrin {

struct FileDataSource::Data {
    DataObjects::DataObject<Data> group;
    DataObjects::Property<Io::Path> path{u"path"};
    DataObjects::Property<Io::ContentType> contentType{u"contentType"};
};

namespace {

StringView s_fileClassName;

// Over the text's UTF-16 units as little-endian bytes, up to the first zero.
uint64_t hashOfPathText(const Io::Path& path) {
    uint64_t h = byteHashBasis;
    for (const char16_t* c = path.genericStr().text(); *c; ++c) {
        const char units[2] = {static_cast<char>(*c & 0xff), static_cast<char>(*c >> 8)};
        h = hashBytes(units, 2, h);
    }
    return h;
}

}  // namespace

EntityHolder<FileDataSource> FileDataSource::create() {
    return Entity::construct<FileDataSource>(dataOfGroup(TypeIndex::of<Data>()));
}

EntityHolder<FileDataSource> FileDataSource::create(const Io::Path& path,
                                                    const Optional<Io::ContentType>& contentType) {
    return create(path, Io::getSystemVfs(), contentType);
}

EntityHolder<FileDataSource> FileDataSource::create(const Io::Path& path,
                                                    SharedPtr<Io::IVirtualFileSystem> fileSystem,
                                                    const Optional<Io::ContentType>& contentType) {
    return Entity::construct<FileDataSource>(dataOfGroup(TypeIndex::of<Data>()), path, std::move(fileSystem),
                                             contentType);
}

FileDataSource::FileDataSource() : m_fileSystem(Io::getSystemVfs()) {}

FileDataSource::FileDataSource(const Io::Path& path, SharedPtr<Io::IVirtualFileSystem> fileSystem,
                               const Optional<Io::ContentType>& contentType)
    : m_fileSystem(std::move(fileSystem)) {
    getData()->mutateProperty(String(u"path"), [&](GenericProperty& p) { p.setValue(path); });
    setContentTypeOfData(contentType);
}

FileDataSource::~FileDataSource() = default;

StringView FileDataSource::getClassName() const { return s_fileClassName; }

EntityHolder<Entity> FileDataSource::createInstance() const { return EntityHolder<Entity>(create()); }

Optional<String> FileDataSource::getName() const { return String(path().fileName()); }

String FileDataSource::getDescription() const {
    String text(u"file \"");
    return text << path().nativeStr() << u"\"";
}

AutoPtr<Io::SeekableBinaryInputStream> FileDataSource::openForReading() const {
    return m_fileSystem->openForReading(path());
}

AutoPtr<Io::SeekableBinaryOutputStream> FileDataSource::openForWriting(
    const Optional<Io::ContentType>& contentType) {
    const Optional<Io::Path> physical = getPhysicalPath();
    if (!physical) throw Exception(u"Writing to virtual file system is not supported.");
    auto stream = makeAutoPtr<Io::FileOutputStream>(*physical, Io::FileOutputStream::Open::Overwrite);
    setContentTypeOfData(contentType);
    return AutoPtr<Io::SeekableBinaryOutputStream>(stream.release());
}

Optional<int64_t> FileDataSource::getSize() const { return m_fileSystem->fileSize(path()); }

Optional<Io::TimeStamp> FileDataSource::getTimeStamp() const {
    return m_fileSystem->getFileTimeStamp(path(), Io::TimeStampType::LastWrite);
}

Io::FileId FileDataSource::getCacheKey() const {
    const Io::Path file = path();
    if (const Optional<Io::FileId> id = m_fileSystem->fileId(file)) return *id;
    if (getPhysicalPath()) return Io::FileId::createPseudoId(hashOfPathText(file), {});
    return Io::FileId::createPseudoId(hashOfPathText(file), m_fileSystem->getVfsId());
}

std::pair<Io::Path, SharedPtr<Io::IVirtualFileSystem>> FileDataSource::getPath() const {
    return {path(), m_fileSystem};
}

Optional<Io::Path> FileDataSource::getPhysicalPath() const {
    Io::Path file = path();
    if (m_fileSystem.get() != Io::getSystemVfs().get() || file.empty()) return {};
    return file;
}

void FileDataSource::copyStateFrom(const Entity& other) {
    IDataSource::copyStateFrom(other);
    m_fileSystem = static_cast<const FileDataSource&>(other).m_fileSystem;
}

void FileDataSource::loadInternalData(IDeserializer& d) {
    IDataSource::loadInternalData(d);
    // The path was resolved against the resolver's file system: the file is read through it.
    // A resolver without one leaves the current file system (never a null one).
    if (const Io::IPathResolver* resolver = d.getDecorator<Io::IPathResolver>())
        if (SharedPtr<Io::IVirtualFileSystem> fileSystem = resolver->getFileSystem())
            m_fileSystem = std::move(fileSystem);
}

Io::Path FileDataSource::path() const {
    Io::Path file;
    if (const GenericDataObject* object = getData())
        object->visitProperty(String(u"path"),
                              [&](const GenericProperty& p) { file = p.getValueAs<Io::Path>(); });
    return file;
}

void Detail::registerFileDataSourceClass() {
    static const DataObjects::GroupRegistration<FileDataSource::Data> s_data;
    s_fileClassName = EntityClassRegistration<FileDataSource>::registerConcrete(
        [] { return EntityHolder<Entity>(FileDataSource::create()); });
}

}  // namespace Verrin
