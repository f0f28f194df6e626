// A model stored in one binary container: every model stream is a data stream written with the
// compact binary serializer, and the descriptor is one more data stream, ".model-descriptor".
// On a path, every opening opens the file anew, and writing replaces the file only when the
// writer finalizes: an abandoned or failed save leaves the previous model. A seekable input
// stream can be opened for reading once, a seekable output stream for writing once.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/binary_container.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/io/model_container.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Io {
class SeekableBinaryInputStream;
class SeekableBinaryOutputStream;
}  // namespace Io

class VERRIN_API ModelBinaryContainer : public ModelContainer {
public:
    static constexpr int32_t kDescriptorVersion = 20211214;

    explicit ModelBinaryContainer(AutoPtr<Io::SeekableBinaryInputStream> input);
    explicit ModelBinaryContainer(AutoPtr<Io::SeekableBinaryOutputStream> output);
    explicit ModelBinaryContainer(Io::Path path);
    ~ModelBinaryContainer() override;

    // For the streams of writers opened afterwards; an open writer keeps its own.
    void setCompression(BinaryContainer::Compression compression);

    struct Source;
    class ReaderBackend;
    class WriterBackend;

private:
    SharedPtr<Detail::IModelReaderBackend> createReaderBackend() override;
    SharedPtr<Detail::IModelWriterBackend> createWriterBackend() override;

    SharedPtr<Source> m_source;
    Optional<BinaryContainer::Compression> m_compression;
};

}  // namespace Verrin
