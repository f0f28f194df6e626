#include "sources/VerrinLib/model/io/model_xml_container.h"

#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/crypto/hashes.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/model/io/model_container_features.h"

namespace Verrin {

using Detail::XmlModelManifest;
using Detail::XmlModelStreamEntry;
using Policy = XmlElementReader::ElementHandlingPolicy;

namespace {

constexpr const char16_t* kManifestRoot = u"model-manifest";
constexpr const char16_t* kStreamRoot = u"model-stream";

Io::Path streamsFolderOf(const Io::Path& manifestPath) {
    return manifestPath.parentDirectory() / String(u"streams");
}

void checkRoot(const XmlDeserializer& d, const char16_t* expected) {
    if (d.getRootElementName() == expected) return;
    String message(u"Unexpected root element ");
    message << d.getRootElementName().view().quoted() << ". Expected: " << StringView(expected).quoted()
            << ".";
    throw Exception(message);
}

const XmlModelStreamEntry* findEntry(const XmlModelManifest& manifest, const Io::Path& path) {
    for (const XmlModelStreamEntry& entry : manifest.streams)
        if (entry.name == path) return &entry;
    return nullptr;
}

// The file's path from the manifest's folder. Every file this writer names lies in the streams
// folder under that folder, whether the manifest path is absolute or relative.
Io::Path sourceOf(const Io::Path& file, const Io::Path& manifestPath) {
    const Io::Path folder = manifestPath.parentDirectory();
    if (folder.empty()) return file;
    const StringView text = file.genericStr().view();
    const StringView base = folder.genericStr().view();
    const int32_t skip = base.length() + (base[base.length() - 1] == u'/' ? 0 : 1);
    if (text.length() > skip && text[skip - 1] == u'/' &&
        Io::Path(String(text.sub(0, base.length()))) == folder)
        return Io::Path(String(text.sub(skip)));
    return file.getRelativeTo(manifestPath);
}

// The file this writer gives a stream; a name with a folder in it has none, since the stream
// files lie directly in the streams folder.
Optional<Io::Path> streamFileOf(const Io::Path& streamsFolder, const Io::Path& name) {
    const StringView text = name.genericStr().view();
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] == u'/' || text[i] == u'\\') return nullOptional;
    return Optional<Io::Path>(streamsFolder / (name.genericStr() + u".xml"));
}

// Brings staged files to their names, keeping each file it replaces aside until keep(); destroyed
// without keep, it puts every replaced file back and removes the new ones that had none, in
// reverse order, so that the previous manifest finds the files it lists.
class StreamFileSwap {
public:
    StreamFileSwap() = default;
    StreamFileSwap(const StreamFileSwap&) = delete;
    StreamFileSwap& operator=(const StreamFileSwap&) = delete;
    ~StreamFileSwap() {
        for (int32_t i = m_done.size() - 1; i >= 0; --i) {
            const Done& done = m_done[i];
            if (done.aside.hasValue())
                Io::moveFile(*done.aside, done.file, Io::CopyFile::ReplaceExisting);
            else if (!done.existed)
                Io::removeFile(done.file);
        }
    }

    void replace(Io::ReplacingFileOutputStream& staged, const Io::Path& file) {
        Done done{file, nullOptional, Io::fileExists(file)};
        // A link keeps its link and has its target replaced: there is nothing to set aside.
        if (done.existed && !Io::isLink(file)) {
            const Io::Path aside(file.genericStr() + u"." + generateUuidAsString() + u".old");
            if (!Io::moveFile(file, aside, {})) throw Exception::fileAccess(file);
            done.aside.emplace(aside);
        }
        m_done.add(std::move(done));
        staged.commit();
    }

    // The new manifest is in place: the files set aside go.
    void keep() {
        for (const Done& done : m_done)
            if (done.aside.hasValue()) Io::removeFile(*done.aside);
        m_done.clear();
    }

private:
    struct Done {
        Io::Path file;
        Optional<Io::Path> aside;
        bool existed = false;
    };
    Array<Done> m_done;
};

}  // namespace

namespace Detail {

XmlModelManifest readXmlModelManifest(Io::BinaryInputStream& input, const Io::Path& manifestPath) {
    XmlDeserializer d(input);
    checkRoot(d, kManifestRoot);
    XmlModelManifest manifest;
    manifest.streamsFolder = streamsFolderOf(manifestPath);
    const Io::Path folder = manifestPath.parentDirectory();

    XmlElementReader model;
    model.addElementCallback(
        u"content-type",
        [&](XmlDeserializer& e) {
            String text;
            e.deserializeContent(text);
            manifest.descriptor.contentType = Io::ContentType(std::move(text));
        },
        Policy::ReadCompletely);
    model.addElementCallback(
        u"version", [&](XmlDeserializer& e) { e.deserializeContent(manifest.descriptor.version); },
        Policy::ReadCompletely);

    XmlElementReader root;
    root.addElementCallback(
        u"model", [&](XmlDeserializer& e) { model.process(e); }, Policy::ReadCompletely);
    root.addElementCallback(
        u"streams",
        [&](XmlDeserializer& e) {
            manifest.streams.clear();
            e.enterList(nullptr);
            while (!e.isEndOfList(nullptr)) {
                e.deserializeObject("stream", [&] {
                    String name, id, contentType, source;
                    e.deserializeAttribute(name, "name");
                    e.deserializeAttribute(id, "id");
                    e.deserializeAttribute(contentType, "content-type");
                    e.deserializeAttribute(source, "src");
                    const Io::Path src(std::move(source));
                    XmlModelStreamEntry entry{Io::Path(std::move(name)), std::move(id),
                                              Io::ContentType(std::move(contentType)),
                                              src.isAbsolute() ? src : folder / src};
                    manifest.streams.add(std::move(entry));
                });
            }
            e.endGroup(nullptr, IDeserializer::GroupType::List);
        },
        Policy::ReadCompletely);
    root.process(d);
    d.finalize();
    return manifest;
}

void readXmlModelStream(Io::BinaryInputStream& input, const XmlModelStreamEntry& entry, const Io::Path& path,
                        const Function<void(XmlDeserializer&)>& content) {
    XmlDeserializer d(input);
    checkRoot(d, kStreamRoot);
    String name, id, contentType;
    d.deserializeAttribute(name, "name");
    d.deserializeAttribute(id, "id");
    d.deserializeAttribute(contentType, "content-type");
    if (!(Io::Path(std::move(name)) == entry.name) || !(id.view() == entry.id.view()) ||
        !(Io::ContentType(std::move(contentType)) == entry.contentType)) {
        String message(u"Mismatched contents of stream ");
        message << path.genericStr().view().quoted() << ".";
        throw Exception(message);
    }
    content(d);
    d.finalize();
}

}  // namespace Detail

// ---- Reading

class ModelXmlContainer::ReaderBackend final : public Detail::IModelReaderBackend {
public:
    explicit ReaderBackend(Io::Path manifestPath) : m_manifestPath(std::move(manifestPath)) {}

    void initialize(Detail::ModelContainerFeatureList features) override {
        {
            Io::FileInputStream input(m_manifestPath);
            m_manifest.emplace(Detail::readXmlModelManifest(input, m_manifestPath));
            input.close();
        }
        m_features.emplace(std::move(features));
        ModelContainerFeature::addDefaultFeatures(*m_features);
        m_features->initializeReading(*this, {});
    }

    void finalize() override {
        if (m_features.hasValue()) m_features->finalizeReading(*this);
        m_features.reset();
        m_manifest.reset();
    }

    const Detail::ModelDescriptor& getModelDescriptor() const override { return m_manifest->descriptor; }

    Optional<int64_t> getStreamCount() const override {
        return Optional<int64_t>(m_manifest->streams.size());
    }

    bool hasStream(const Io::Path& path, const Optional<Io::ContentType>& contentType) const override {
        const XmlModelStreamEntry* entry = findEntry(*m_manifest, path);
        return entry && (!contentType.hasValue() || entry->contentType == *contentType);
    }

    void deserializeFromStream(const Io::Path& path, const Io::ContentType& contentType,
                               StreamFunction function) override {
        const XmlModelStreamEntry* entry = findEntry(*m_manifest, path);
        if (!entry) {
            String message(u"Stream ");
            message << path.genericStr().view().quoted() << " does not exist.";
            throw Exception(message);
        }
        if (!(entry->contentType == contentType)) {
            String message(u"Unexpected content type ");
            message << entry->contentType.str().view().quoted() << " of stream "
                    << path.genericStr().view().quoted()
                    << ". Expected: " << contentType.str().view().quoted() << ".";
            throw Exception(message);
        }
        Io::FileInputStream input(entry->file);
        Detail::readXmlModelStream(input, *entry, path, [&](XmlDeserializer& d) {
            m_features->decorateReader(d);
            function(d);
        });
        input.close();
    }

    ArrayView<const std::byte> getPreviewData() const override { return {}; }

private:
    Io::Path m_manifestPath;
    Optional<XmlModelManifest> m_manifest;
    Optional<Detail::ModelContainerFeatureList> m_features;
};

// ---- Writing

class ModelXmlContainer::WriterBackend final : public Detail::IModelWriterBackend {
public:
    WriterBackend(Io::Path manifestPath, Flags<XmlSerializer::Option> options)
        : m_manifestPath(std::move(manifestPath)), m_xmlOptions(options) {}

    // Without a finalize that succeeded, the staged files go, and a streams folder this writer
    // made goes with them when nothing else came into it.
    ~WriterBackend() override {
        m_staged.clear();
        if (m_madeStreamsFolder) Io::removeDir(streamsFolderOf(m_manifestPath));
    }

    void initialize(Detail::ModelContainerFeatureList features, Detail::ModelDescriptor descriptor) override {
        XmlModelManifest manifest;
        manifest.streamsFolder = streamsFolderOf(m_manifestPath);
        const bool existed = Io::dirExists(manifest.streamsFolder);
        if (!Io::createDirs(manifest.streamsFolder)) {
            String message(u"Cannot create directory ");
            message << manifest.streamsFolder.nativeStr().view().quoted() << ".";
            throw Exception(message);
        }
        m_madeStreamsFolder = !existed;
        manifest.descriptor = std::move(descriptor);
        m_manifest.emplace(std::move(manifest));
        m_features.emplace(std::move(features));
        ModelContainerFeature::addDefaultFeatures(*m_features);
        m_features->initializeWriting(*this);
    }

    // Every file, the new manifest included, is synced before any takes its name, so that a
    // failure writing one leaves the previous model readable. The stream files then reach their
    // names with the files they replace set aside, and the manifest that lists them replaces
    // the previous one last; a rename that fails puts the set-aside files back.
    void finalize() override {
        m_features->finalizeWriting(*this);
        m_features.reset();
        const Array<Io::Path> dropped = droppedStreamFiles();
        Io::ReplacingFileOutputStream output(m_manifestPath);
        {
            XmlSerializer s(output, String(kManifestRoot), m_xmlOptions);
            writeManifest(s);
            s.finalize();
        }
        output.prepareCommit();
        {
            StreamFileSwap swap;
            for (int32_t i = 0; i < m_staged.size(); ++i)
                swap.replace(*m_staged[i], m_manifest->streams[i].file);
            output.commit();
            swap.keep();
        }
        m_staged.clear();
        m_manifest.reset();
        m_madeStreamsFolder = false;
        for (const Io::Path& file : dropped) Io::removeFile(file);
    }

    // The file is staged under a temporary name; only a stream that completes takes its entry,
    // in place of an earlier one of the same name.
    void serializeToStream(const Io::Path& path, const Io::ContentType& contentType,
                           StreamFunction function) override {
        XmlModelStreamEntry entry{path, generateUuidAsString(), contentType,
                                  m_manifest->streamsFolder / (path.genericStr() + u".xml")};
        auto file = makeAutoPtr<Io::ReplacingFileOutputStream>(entry.file);
        {
            XmlSerializer s(*file, String(kStreamRoot), m_xmlOptions);
            s.serializeAttribute(path.genericStr(), "name");
            s.serializeAttribute(entry.id, "id");
            s.serializeAttribute(contentType.str(), "content-type");
            m_features->decorateWriter(s);
            function(s);
            s.finalize();
        }
        // Synced and closed now: finalize only renames, and no file stays open meanwhile.
        file->prepareCommit();
        Array<XmlModelStreamEntry>& streams = m_manifest->streams;
        for (int32_t i = 0; i < streams.size(); ++i) {
            if (streams[i].name == path) {
                streams[i] = std::move(entry);
                m_staged[i] = std::move(file);
                return;
            }
        }
        streams.add(std::move(entry));
        m_staged.add(std::move(file));
    }

    void setPreviewData(Array<std::byte>) override {}

private:
    // The stream files of the manifest being replaced that the new one no longer lists: only
    // those at the name this writer gives a stream, so that nothing else in the folder is
    // touched. A manifest that does not read gives none.
    Array<Io::Path> droppedStreamFiles() const {
        Array<Io::Path> dropped;
        if (!Io::fileExists(m_manifestPath)) return dropped;
        try {
            Io::FileInputStream input(m_manifestPath);
            const XmlModelManifest previous = Detail::readXmlModelManifest(input, m_manifestPath);
            input.close();
            for (const XmlModelStreamEntry& entry : previous.streams) {
                const Optional<Io::Path> file = streamFileOf(m_manifest->streamsFolder, entry.name);
                if (!file.hasValue() || !(entry.file.genericStr().view() == file->genericStr().view()))
                    continue;
                bool listed = false;
                for (const XmlModelStreamEntry& kept : m_manifest->streams)
                    listed = listed || kept.file.genericStr().view() == file->genericStr().view();
                if (!listed) dropped.add(*file);
            }
        } catch (const Exception&) {
            dropped.clear();
        }
        return dropped;
    }

    void writeManifest(XmlSerializer& s) const {
        s.serializeObject("model", [&] {
            s.serialize("content-type", m_manifest->descriptor.contentType.str());
            s.serialize("version", m_manifest->descriptor.version);
        });
        s.serializeObject("streams", [&] {
            s.enterList(nullptr, m_manifest->streams.size());
            for (const XmlModelStreamEntry& entry : m_manifest->streams) {
                s.serializeObject("stream", [&] {
                    s.serializeAttribute(entry.name.genericStr(), "name");
                    s.serializeAttribute(entry.id, "id");
                    s.serializeAttribute(entry.contentType.str(), "content-type");
                    s.serializeAttribute(sourceOf(entry.file, m_manifestPath).genericStr(), "src");
                });
            }
            s.endGroup(nullptr, ISerializer::GroupType::List);
        });
    }

    Io::Path m_manifestPath;
    Flags<XmlSerializer::Option> m_xmlOptions;
    Optional<XmlModelManifest> m_manifest;
    Optional<Detail::ModelContainerFeatureList> m_features;
    // Beside each manifest entry, in the same order, its staged file; destroying one removes it.
    Array<AutoPtr<Io::ReplacingFileOutputStream>> m_staged;
    bool m_madeStreamsFolder = false;
};

// ---- The container

ModelXmlContainer::ModelXmlContainer(Io::Path manifestPath) : m_manifestPath(std::move(manifestPath)) {}

ModelXmlContainer::~ModelXmlContainer() = default;

void ModelXmlContainer::setXmlOptions(Flags<XmlSerializer::Option> options) { m_xmlOptions = options; }

SharedPtr<Detail::IModelReaderBackend> ModelXmlContainer::createReaderBackend() {
    return makeSharedPtr<ReaderBackend>(m_manifestPath);
}

SharedPtr<Detail::IModelWriterBackend> ModelXmlContainer::createWriterBackend() {
    return makeSharedPtr<WriterBackend>(m_manifestPath, m_xmlOptions);
}

}  // namespace Verrin
