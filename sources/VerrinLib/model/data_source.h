// A block of bytes with an optional MIME content type that a consumer reads (and mostly writes)
// without knowing where it lives. A source is an entity, so it is saved, referenced and copied
// with the model; its cache key lets decoded results be cached by content, its time stamp lets
// changes be noticed.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin {

namespace Io {
class SeekableBinaryInputStream;
class SeekableBinaryOutputStream;
}  // namespace Io

class VERRIN_API IDataSource : public Entity {
public:
    virtual Optional<String> getName() const = 0;
    virtual String getDescription() const = 0;
    // The "contentType" property of the data when its text is not empty.
    virtual Optional<Io::ContentType> getContentType() const;
    virtual AutoPtr<Io::SeekableBinaryInputStream> openForReading() const = 0;
    // A given content type becomes the source's once the stream is open.
    virtual AutoPtr<Io::SeekableBinaryOutputStream> openForWriting(
        const Optional<Io::ContentType>& contentType) = 0;
    virtual Optional<int64_t> getSize() const = 0;
    virtual Optional<Io::TimeStamp> getTimeStamp() const = 0;
    virtual Io::FileId getCacheKey() const = 0;

protected:
    // A new source's data: a data object of the group registered for the native type.
    static DataConstructor dataOfGroup(TypeIndex group);
    // An empty type changes nothing.
    void setContentTypeOfData(const Optional<Io::ContentType>& type);
};

namespace Detail {
// The source classes with the entity database, their groups queued.
void registerDataSourceClasses();
}  // namespace Detail

}  // namespace Verrin
