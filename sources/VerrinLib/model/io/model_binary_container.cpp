/*
 * Reads and writes a model as the data streams of one binary container. A backend takes the
 * container out of a source it shares with the ModelBinaryContainer that created it, and holds it
 * from initialize to finalize; the calls in between need it open. The reader checks the descriptor
 * stream before it starts the features, while the writer lets the features finish first and stores
 * the descriptor last. The features decorate the serializers of the model streams, but the
 * descriptor is written and read without them, because it has to be understood before a feature
 * can run.
 */
#include "sources/VerrinLib/model/io/model_binary_container.h"

#include <utility>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/io/model_container_features.h"

namespace Verrin {

using Compression = BinaryContainer::Compression;
using DataStream = BinaryContainer::DataStream;

// Where the binary container comes from. A stream is handed to the first container opened on
// it, after which nothing is left.
struct ModelBinaryContainer::Source {
    // A path stays a path after an opening, whereas Input and Output turn into Used at the moment
    // their stream is moved out.
    enum class Kind { Path, Input, Output, Used };
    Kind kind = Kind::Used;
    Io::Path path;
    AutoPtr<Io::SeekableBinaryInputStream> input;
    AutoPtr<Io::SeekableBinaryOutputStream> output;
};

namespace {

// The direction is checked before anything is taken, so a refused opening uses nothing up: an
// Input source asked to write throws and can still be read afterwards. A path source skips these
// checks and opens in either direction, as often as asked.
AutoPtr<BinaryContainer> openModelSource(ModelBinaryContainer::Source& source, bool writing) {
    using Kind = ModelBinaryContainer::Source::Kind;
    if (source.kind == Kind::Path)
        return makeAutoPtr<BinaryContainer>(
            source.path, writing ? BinaryContainer::Open::Write : BinaryContainer::Open::Read);
    if (writing) {
        if (source.kind != Kind::Output)
            throw Exception(u"The model container cannot be opened for writing.");
        // The kind changes before the container is constructed. If that constructor throws, the
        // source stays used and the next attempt gets the exception above instead of a moved-from
        // pointer.
        source.kind = Kind::Used;
        return makeAutoPtr<BinaryContainer>(std::move(source.output));
    }
    if (source.kind != Kind::Input) throw Exception(u"The model container cannot be opened for reading.");
    source.kind = Kind::Used;
    return makeAutoPtr<BinaryContainer>(std::move(source.input));
}

// Lets the format-version functions inside a stream reach the data stream being read or written.
SharedPtr<ISerializationContext> dataStreamContext(DataStream& stream) {
    // The context receives the bare address of the stream. Both callers hold the stream in a
    // SharedPtr declared before the serializer work, which keeps that address valid for as long as
    // the context is used.
    return makeSharedPtr<DecoratorWrapperContext<DataStream>>(&stream);
}

String quotedText(StringView text) { return text.quoted(); }

}  // namespace

// ---- Reading

class ModelBinaryContainer::ReaderBackend final : public Detail::IModelReaderBackend {
public:
    explicit ReaderBackend(SharedPtr<Source> source) : m_source(std::move(source)) {}

    // The descriptor comes first because its list of required features is what initializeReading
    // checks against. The features are stored in m_features before they start, since a feature
    // that reads its own stream through this backend ends up in deserializeFromStream, which uses
    // that member.
    void initialize(Detail::ModelContainerFeatureList features) override {
        m_container = openModelSource(*m_source, false);
        readDescriptor();
        m_features.emplace(std::move(features));
        ModelContainerFeature::addDefaultFeatures(*m_features);
        m_features->initializeReading(*this, m_descriptor->requiredFeatures);
    }

    // Also works after an initialize that threw halfway: without a descriptor there are no
    // features to finalize, and without a container there is nothing to close. A second call after
    // a successful one does nothing.
    void finalize() override {
        if (m_features.hasValue()) m_features->finalizeReading(*this);
        m_features.reset();
        m_descriptor.reset();
        // The container moves to a local first, so the member is already empty if its finalize
        // throws.
        AutoPtr<BinaryContainer> container = std::move(m_container);
        if (container) container->finalize();
    }

    // The reference points into m_descriptor, so it is usable only after initialize has succeeded
    // and until finalize.
    const Detail::ModelDescriptor& getModelDescriptor() const override { return m_descriptor->model; }

    // Counts the feature streams and the descriptor too: a model with two streams of its own and
    // the default features gives five.
    Optional<int64_t> getStreamCount() const override {
        return Optional<int64_t>(m_container->getDataStreamList()->size());
    }

    // Without a requested type it is enough that the stream exists. With one, a stream that has no
    // stored type does not match.
    bool hasStream(const Io::Path& path, const Optional<Io::ContentType>& contentType) const override {
        const SharedPtr<DataStream> stream = m_container->getDataStreamList()->getStream(path);
        if (!stream) return false;
        if (!contentType.hasValue()) return true;
        const Optional<Io::ContentType> stored = stream->getContentType();
        return stored.hasValue() && *stored == *contentType;
    }

    void deserializeFromStream(const Io::Path& path, const Io::ContentType& contentType,
                               StreamFunction function) override {
        const SharedPtr<DataStream> stream = m_container->getDataStreamList()->getStream(path);
        if (!stream) {
            String message(u"Stream ");
            message << quotedText(path.genericStr()) << " does not exist.";
            throw Exception(message);
        }
        const Optional<Io::ContentType> stored = stream->getContentType();
        // A stream without a type is refused like one of another type, and the message then shows
        // "(none)". The check comes before the stream is opened, so the function is not run on
        // content of a kind it did not ask for.
        if (!stored.hasValue() || !(*stored == contentType)) {
            String message(u"Unexpected content type ");
            message << quotedText(stored.hasValue() ? stored->str().view() : StringView(u"(none)"))
                    << " of stream " << quotedText(path.genericStr())
                    << ". Expected: " << quotedText(contentType.str()) << ".";
            throw Exception(message);
        }
        AutoPtr<Io::BinaryInputStream> input = stream->openForReading();
        BinaryDeserializer deserializer(*input, stream->getSize());
        // The features and the stream context are both attached before the function runs, because
        // the function may need either from its first value on.
        m_features->decorateReader(deserializer);
        deserializer.addContext(dataStreamContext(*stream));
        function(deserializer);
    }

    ArrayView<const std::byte> getPreviewData() const override { return m_container->getPreviewImage(); }

private:
    struct Descriptor {
        Detail::ModelDescriptor model;
        Detail::ModelContainerFeatureList::RequiredFeatures requiredFeatures;
    };

    // Opens the stream directly instead of through deserializeFromStream, which needs m_features,
    // and those are not set yet.
    void readDescriptor() {
        const Detail::ModelStreamNames& names = Detail::modelStreamNames();
        const SharedPtr<DataStream> stream =
            m_container->getDataStreamList()->getStream(names.modelDescriptorPath);
        // A container without the stream and a stream without a type both give an empty type here,
        // so one test covers them and a foreign type. Past that test the stream is known to exist.
        const Optional<Io::ContentType> type =
            stream ? stream->getContentType() : Optional<Io::ContentType>();
        if (!type.hasValue() || !(*type == names.modelDescriptorType))
            throw Exception(u"The binary container does not contain a model.");
        // The version has to match exactly; a higher one is refused just like a lower one.
        const Optional<int> version = stream->getContentVersion();
        if (!version.hasValue() || *version != kDescriptorVersion)
            throw Exception(u"The binary container contains a model of unsupported version.");
        AutoPtr<Io::BinaryInputStream> input = stream->openForReading();
        BinaryDeserializer d(*input, stream->getSize());
        // The names, order and types read here mirror writeDescriptor, so the two change together.
        // Everything is collected in a local, and m_descriptor stays empty if a read throws.
        Descriptor descriptor;
        String contentType;
        Stack<String, HeapAllocator> required;
        d.deserialize("contentType", contentType);
        d.deserialize("version", descriptor.model.version);
        d.deserialize("requiredFeatures", required);
        descriptor.model.contentType = Io::ContentType(std::move(contentType));
        for (String& name : required) descriptor.requiredFeatures.insert(std::move(name));
        m_descriptor.emplace(std::move(descriptor));
    }

    SharedPtr<Source> m_source;
    AutoPtr<BinaryContainer> m_container;
    Optional<Descriptor> m_descriptor;
    // Empty until the descriptor has been accepted, which is how finalize knows whether there are
    // features to finish.
    Optional<Detail::ModelContainerFeatureList> m_features;
};

// ---- Writing

class ModelBinaryContainer::WriterBackend final : public Detail::IModelWriterBackend {
public:
    WriterBackend(SharedPtr<Source> source, Optional<Compression> compression)
        : m_source(std::move(source)), m_compression(compression) {}

    // The names returned by initializeWriting are kept with the descriptor until finalize, when
    // writeDescriptor stores them for the reader to check.
    void initialize(Detail::ModelContainerFeatureList features, Detail::ModelDescriptor descriptor) override {
        m_container = openModelSource(*m_source, true);
        m_features.emplace(std::move(features));
        ModelContainerFeature::addDefaultFeatures(*m_features);
        Detail::ModelContainerFeatureList::RequiredFeatures required = m_features->initializeWriting(*this);
        m_descriptor.emplace(Descriptor{std::move(descriptor), std::move(required)});
    }

    // The test for unfinished streams comes before any change, so after this exception the stream
    // can still be written in full and finalize called again. The features then finish while
    // m_features is still set, because the streams they write need it for their own decoration.
    // The descriptor follows as the last stream, and closing the container completes the model.
    void finalize() override {
        if (m_incomplete.size() > 0) {
            String message(u"The stream ");
            message << quotedText(m_incomplete[0].genericStr()) << " was not written completely.";
            throw Exception(message);
        }
        m_features->finalizeWriting(*this);
        m_features.reset();
        writeDescriptor();
        m_descriptor.reset();
        AutoPtr<BinaryContainer> container = std::move(m_container);
        container->finalize();
    }

    void serializeToStream(const Io::Path& path, const Io::ContentType& contentType,
                           StreamFunction function) override {
        const SharedPtr<DataStream> stream = m_container->getDataStreamList()->addStream(path);
        stream->setContentType(contentType);
        // The binary container keeps a stream that fails halfway, with part of its content: it
        // stays marked until written again in full, and a marked stream fails the finalize.
        if (!isIncomplete(path)) m_incomplete.add(path);
        writeStream(*stream, [&](ISerializer& s) {
            m_features->decorateWriter(s);
            s.addContext(dataStreamContext(*stream));
            function(s);
        });
        // Reached only when the stream has been flushed and closed without an exception. Running
        // from the end keeps removeAt from shifting entries that are still to be visited.
        for (int32_t i = m_incomplete.size(); i-- > 0;)
            if (m_incomplete[i] == path) m_incomplete.removeAt(i);
    }

    void setPreviewData(Array<std::byte> bytes) override { m_container->setPreviewImage(std::move(bytes)); }

private:
    struct Descriptor {
        Detail::ModelDescriptor model;
        Detail::ModelContainerFeatureList::RequiredFeatures requiredFeatures;
    };

    // The front-end stream is closed explicitly, so that a file or deflate error reaches the
    // caller instead of a destructor, which could only log it.
    template <class F>
    void writeStream(DataStream& stream, F&& content) {
        AutoPtr<BinaryContainer::FrontendOutputStream> output = stream.openForWriting(m_compression);
        {
            // The scope destroys the serializer while the stream beneath it is still open. If the
            // content throws, close is skipped and the exception passes on to the caller.
            BinarySerializer serializer(*output);
            content(serializer);
            output->flush();
        }
        output->close();
    }

    bool isIncomplete(const Io::Path& path) const {
        for (const Io::Path& p : m_incomplete)
            if (p == path) return true;
        return false;
    }

    // Goes to writeStream directly, not through serializeToStream: finalize has already dropped
    // the features by now, and the descriptor must be readable without them.
    void writeDescriptor() {
        const Detail::ModelStreamNames& names = Detail::modelStreamNames();
        const SharedPtr<DataStream> stream =
            m_container->getDataStreamList()->addStream(names.modelDescriptorPath);
        stream->setContentType(names.modelDescriptorType);
        stream->setContentVersion(kDescriptorVersion);
        Stack<String, HeapAllocator> required;
        // The set is copied into a Stack, the same type that readDescriptor reads back.
        for (const String& name : m_descriptor->requiredFeatures) required.add(name);
        writeStream(*stream, [&](ISerializer& s) {
            s.serialize("contentType", m_descriptor->model.contentType.str());
            s.serialize("version", m_descriptor->model.version);
            s.serialize("requiredFeatures", required);
        });
    }

    SharedPtr<Source> m_source;
    // A copy taken when the backend is created, so a later setCompression on the container does
    // not reach this writer.
    Optional<Compression> m_compression;
    AutoPtr<BinaryContainer> m_container;
    Optional<Descriptor> m_descriptor;
    Optional<Detail::ModelContainerFeatureList> m_features;
    // Paths of streams begun but not finished, each listed once because serializeToStream looks
    // before it adds.
    Array<Io::Path> m_incomplete;
};

// ---- The container

ModelBinaryContainer::ModelBinaryContainer(AutoPtr<Io::SeekableBinaryInputStream> input)
    : m_source(makeSharedPtr<Source>()) {
    // A new Source starts as Used, so the kind has to be set together with the stream or path for
    // an opening to succeed.
    m_source->kind = Source::Kind::Input;
    m_source->input = std::move(input);
}

ModelBinaryContainer::ModelBinaryContainer(AutoPtr<Io::SeekableBinaryOutputStream> output)
    : m_source(makeSharedPtr<Source>()) {
    m_source->kind = Source::Kind::Output;
    m_source->output = std::move(output);
}

ModelBinaryContainer::ModelBinaryContainer(Io::Path path) : m_source(makeSharedPtr<Source>()) {
    m_source->kind = Source::Kind::Path;
    m_source->path = std::move(path);
}

ModelBinaryContainer::~ModelBinaryContainer() = default;

void ModelBinaryContainer::setCompression(Compression compression) { m_compression.emplace(compression); }

// The backend shares the source instead of copying it. A stream taken by one backend is therefore
// gone for the next, and the source lives on while a backend still holds it.
SharedPtr<Detail::IModelReaderBackend> ModelBinaryContainer::createReaderBackend() {
    return makeSharedPtr<ReaderBackend>(m_source);
}

SharedPtr<Detail::IModelWriterBackend> ModelBinaryContainer::createWriterBackend() {
    return makeSharedPtr<WriterBackend>(m_source, m_compression);
}

}  // namespace Verrin
