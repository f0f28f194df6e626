// A model stored as readable XML: a manifest holding the descriptor and the list of streams, and
// one XML file per stream in the folder "streams" beside it. Every stream file carries a new
// random id each time it is written, which ties it to the manifest listing it, so a file left
// from another writing of the model is refused instead of read.
//
// Saving is staged: stream files are written as temporaries beside their final names and reach
// those names only when the writer finalizes, the manifest last. A stream whose function throws
// leaves the previous entry and file, and a writer destroyed without finalizing removes its
// temporaries, so the previous model stays readable.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/model/io/model_container.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Io {
class BinaryInputStream;
}
class XmlDeserializer;

namespace Detail {

struct XmlModelStreamEntry {
    Io::Path name;
    String id;
    Io::ContentType contentType;
    // Absolute, or relative to the working folder.
    Io::Path file;
};

struct XmlModelManifest {
    Io::Path streamsFolder;
    ModelDescriptor descriptor;
    Array<XmlModelStreamEntry> streams;  // in manifest order
};

// The manifest's content from input; relative src values resolve against the folder of
// manifestPath, which is not opened.
VERRIN_API XmlModelManifest readXmlModelManifest(Io::BinaryInputStream& input, const Io::Path& manifestPath);
// Checks that input is the stream file of entry, requested as path, then runs content inside
// its root element and finishes the document.
VERRIN_API void readXmlModelStream(Io::BinaryInputStream& input, const XmlModelStreamEntry& entry,
                                   const Io::Path& path, const Function<void(XmlDeserializer&)>& content);

}  // namespace Detail

class VERRIN_API ModelXmlContainer : public ModelContainer {
public:
    // Nothing is touched on disk until an opening.
    explicit ModelXmlContainer(Io::Path manifestPath);
    ~ModelXmlContainer() override;

    // For writers opened afterwards; an open writer keeps the options it was created with.
    void setXmlOptions(Flags<XmlSerializer::Option> options);

    class ReaderBackend;
    class WriterBackend;

private:
    SharedPtr<Detail::IModelReaderBackend> createReaderBackend() override;
    SharedPtr<Detail::IModelWriterBackend> createWriterBackend() override;

    Io::Path m_manifestPath;
    Flags<XmlSerializer::Option> m_xmlOptions;
};

}  // namespace Verrin
