/*
 * Drives ModelBinaryContainer through ModelWriter and ModelReader, in memory and on files in a
 * scratch folder, and checks the messages, stream lists and bytes that result. MemoryModel keeps
 * the written bytes outside the container, so they can be examined even after a failed save, and
 * the MemoryTarget beneath it can throw at a chosen write. Containers that are damaged or odd are
 * put together by crafted, which bypasses ModelWriter. The round trips save a graph of entities,
 * load it and save it again, and map the serial numbers before they compare bytes. The test
 * entities have to be registered before any of this, which each fixture does once for its suite.
 */
#include "sources/VerrinLib/model/io/model_binary_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/scratch_tree_test.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/model/io/model_container_features.h"
#include "sources/VerrinLib/verrin_test.h"

namespace model_binary_container_test {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::Array;
using Verrin::AutoPtr;
using Verrin::BinaryContainer;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::IDeserializer;
using Verrin::ISerializer;
using Verrin::makeAutoPtr;
using Verrin::makeSharedPtr;
using Verrin::ModelBinaryContainer;
using Verrin::ModelReader;
using Verrin::ModelWriter;
using Verrin::Optional;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::TaskProgress;
using Verrin::Io::ContentType;
using Verrin::Io::Path;
using Verrin::Io::SeekableBinaryInputStream;
using Verrin::Io::SeekableBinaryOutputStream;
using Compression = BinaryContainer::Compression;
using Bytes = std::vector<uint8_t>;

const ContentType kModelType(String(u"application/vnd.test.pipeline"));
const ContentType kStreamType(String(u"application/vnd.test.stream"));
const std::u16string kNoModel = u"The binary container does not contain a model.";
// Names the stream "value", so the tests that expect this message have to write to that path.
const std::u16string kIncompleteValue = u"The stream \"value\" was not written completely.";

// Copies the bytes, so the result stays valid after the owner of the view is gone.
Bytes bytesOf(Verrin::ArrayView<const std::byte> v) {
    return Bytes(reinterpret_cast<const uint8_t*>(v.data()),
                 reinterpret_cast<const uint8_t*>(v.data()) + v.size());
}

// The stream owns its own copy of the bytes, which lets callers pass a temporary such as the
// result of bytes(). Ownership passes through release because the caller wants a pointer to the
// base type.
AutoPtr<SeekableBinaryInputStream> inputOf(const Bytes& bytes) {
    Array<std::byte> copy;
    for (uint8_t b : bytes) copy.add(static_cast<std::byte>(b));
    return AutoPtr<SeekableBinaryInputStream>(
        makeAutoPtr<Verrin::Io::ArrayInputStream>(std::move(copy)).release());
}

// Forwards into an array the test keeps; the chosen write call (counted from 1) throws once.
class MemoryTarget : public Verrin::Io::ForwardingSeekableBinaryOutputStream {
public:
    MemoryTarget(Verrin::Io::ArrayOutputStream& out, int failingWrite)
        : ForwardingSeekableBinaryOutputStream(out), m_failingWrite(failingWrite) {}
    void writeImpl(const void* source, int64_t size) override {
        // The counter is raised before the comparison, so its first value is 1 and a failingWrite
        // of 0 does not fail at all. With 2, the first call is forwarded, the second throws
        // without forwarding its data, and the third is forwarded again.
        if (++m_writes == m_failingWrite) throw Verrin::Exception(u"Injected write failure.");
        ForwardingSeekableBinaryOutputStream::writeImpl(source, size);
    }

private:
    int m_failingWrite;
    int m_writes = 0;
};

// A model container writing into memory.
struct MemoryModel {
    // Declared before the container, so it is constructed first and destroyed last. The
    // container's stream writes into it and must not outlive it.
    Verrin::Io::ArrayOutputStream out;
    ModelBinaryContainer container;
    explicit MemoryModel(int failingWrite = 0)
        : container(
              AutoPtr<SeekableBinaryOutputStream>(makeAutoPtr<MemoryTarget>(out, failingWrite).release())) {}
    // Returns what has reached the array so far, whether or not the model was finalized.
    Bytes bytes() const { return bytesOf(out.data()); }
};

// The value name "text" and the type kStreamType are the counterpart of readText; a change to one
// belongs in the other as well.
void writeText(ModelWriter& w, const char16_t* path, const char16_t* value) {
    w.serializeToStream(Path(String(path)), kStreamType,
                        [value](ISerializer& s) { s.serialize("text", String(value)); });
}

std::u16string readText(ModelReader& r, const char16_t* path) {
    String value;
    r.deserializeFromStream(Path(String(path)), kStreamType,
                            [&](IDeserializer& d) { d.deserialize("text", value); });
    return units(value.view());
}

// The data streams of a written container in the order written, with their content types.
std::vector<std::string> streamsOf(const Bytes& bytes) {
    // Opened as a plain binary container, so no descriptor is checked and the feature streams are
    // listed next to those of the caller. A stream without a name shows up as "?".
    BinaryContainer c(inputOf(bytes));
    std::vector<std::string> names;
    const auto list = c.getDataStreamList();
    for (int32_t i = 0; i < list->size(); ++i) {
        const auto name = list->at(i)->getName();
        names.push_back(name.hasValue() ? kestrix::testing::utf8(name->genericStr()) : "?");
    }
    return names;
}

// The model gets version 3, which a test has to pass again to open it. The compression is set
// before openForWriting because a writer takes it over when it is opened.
Bytes twoStreamModel(Optional<Compression> compression = {}) {
    MemoryModel m;
    if (compression.hasValue()) m.container.setCompression(*compression);
    ModelWriter w = m.container.openForWriting(kModelType, 3, TaskProgress());
    writeText(w, u"first", u"one");
    writeText(w, u"second", u"two");
    w.finalize();
    return m.bytes();
}

class ModelBinaryContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrix::testing::registerTestEntities(); }
};

TEST_F(ModelBinaryContainerTest, TheStreamsTheirOrderAndTheRequiredFeatures) {
    const Bytes bytes = twoStreamModel();
    // The caller's streams come first, as they were written. The feature streams follow during
    // finalize, with the entities before the type definitions because writing entities can still
    // add types, and the descriptor closes the list.
    EXPECT_EQ(streamsOf(bytes), (std::vector<std::string>{"first", "second", ".entity-data",
                                                          ".type-definitions", ".model-descriptor"}));

    // The descriptor, read by hand.
    BinaryContainer c(inputOf(bytes));
    // The changed letter case checks that a stream is found regardless of case.
    const auto descriptor = c.getDataStreamList()->getStream(Path(String(u".MODEL-descriptor")));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(*descriptor->getContentVersion(), 20211214);
    EXPECT_EQ(units(descriptor->getContentType()->str().view()), u"application/vnd.morvek.model-descriptor");
    auto in = descriptor->openForReading();
    // A deserializer without any feature attached is enough for the descriptor, as it is for the
    // reader backend. The three values come in the order they were written.
    Verrin::BinaryDeserializer d(*in, descriptor->getSize());
    String type;
    int32_t version = 0;
    Verrin::Stack<String, Verrin::HeapAllocator> required;
    d.deserialize("contentType", type);
    d.deserialize("version", version);
    d.deserialize("requiredFeatures", required);
    EXPECT_EQ(units(type.view()), units(kModelType.str().view()));
    EXPECT_EQ(version, 3);
    // The caller added no features, so these two names come from the defaults.
    ASSERT_EQ(required.size(), 2);
    EXPECT_EQ(units(required[0].view()), u"EntityReferences");
    EXPECT_EQ(units(required[1].view()), u"TypeDefinitions");

    // The reader's task is the stream count.
    ModelBinaryContainer model(inputOf(bytes));
    Verrin::ProgressHandler handler(u"load");
    ModelReader r = model.openForReading(kModelType, 3, handler.makeTask());
    // Two streams of the caller, two of the features and the descriptor make five.
    EXPECT_EQ(handler.getDetailedProgress()[0].taskSize, 5);
    EXPECT_EQ(readText(r, u"SECOND"), u"two");
    EXPECT_TRUE(r.hasStream(Path(String(u"first")), kStreamType));
    // The stream exists, but under another type, and that counts as not there when a type is asked
    // for.
    EXPECT_FALSE(r.hasStream(Path(String(u"first")), ContentType(String(u"text/plain"))));
    EXPECT_FALSE(r.hasStream(Path(String(u"third"))));
}

TEST_F(ModelBinaryContainerTest, CallerFeaturesChangeTheFeatureStreams) {
    {
        // With the references kept inline there is no ".entity-data" stream, while the type
        // definitions are still written.
        MemoryModel m;
        m.container.addFeature<Verrin::ModelContainerFeature::InlineEntityReferences>();
        ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"only", u"x");
        w.finalize();
        EXPECT_EQ(streamsOf(m.bytes()),
                  (std::vector<std::string>{"only", ".type-definitions", ".model-descriptor"}));
    }
    MemoryModel m;
    // This feature adds a stream of its own and leaves the default ones in place. The caller
    // writes no stream here, so the list holds only what the features and the descriptor
    // contribute.
    m.container.addFeature<Verrin::ModelContainerFeature::TypeMetadata>();
    ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
    // The preview is not a data stream: it is missing from the list below and comes back through
    // getPreviewData instead.
    w.setPreviewData(Array<std::byte>(3, std::byte{7}));
    w.finalize();
    const Bytes bytes = m.bytes();
    EXPECT_EQ(streamsOf(bytes), (std::vector<std::string>{".entity-data", ".type-metadata",
                                                          ".type-definitions", ".model-descriptor"}));
    ModelBinaryContainer model(inputOf(bytes));
    ModelReader r = model.openForReading(kModelType, 1, TaskProgress());
    EXPECT_EQ(bytesOf(r.getPreviewData()), (Bytes{7, 7, 7}));
}

TEST_F(ModelBinaryContainerTest, AStreamSourceOpensOnceInItsDirection) {
    const Bytes bytes = twoStreamModel();
    ModelBinaryContainer reading(inputOf(bytes));
    // The refused writer must leave the input untouched, because the next statement still reads
    // from it.
    EXPECT_EQ(messageOf([&] { reading.openForWriting(kModelType, 1, TaskProgress()); }),
              u"The model container cannot be opened for writing.");
    // The first reader is finalized before the second opening, so the error that follows comes
    // from the used-up stream and not from a reader that is still open.
    reading.openForReading(TaskProgress()).finalize();
    EXPECT_EQ(messageOf([&] { reading.openForReading(TaskProgress()); }),
              u"The model container cannot be opened for reading.");

    MemoryModel writing;
    EXPECT_EQ(messageOf([&] { writing.container.openForReading(TaskProgress()); }),
              u"The model container cannot be opened for reading.");
    // Works although a reader was refused just before: asking for the wrong direction does not use
    // up the output either.
    writing.container.openForWriting(kModelType, 1, TaskProgress()).finalize();
    EXPECT_EQ(messageOf([&] { writing.container.openForWriting(kModelType, 1, TaskProgress()); }),
              u"The model container cannot be opened for writing.");
}

// ---- Damaged and hostile files

struct Crafted {
    // The defaults describe a sound model, and a test changes just the field it is about. A null
    // descriptorType leaves the descriptor without a type, and an empty descriptorVersion leaves
    // it without a version.
    bool descriptor = true;
    const char16_t* descriptorType = u"application/vnd.morvek.model-descriptor";
    Optional<int> descriptorVersion = Optional<int>(20211214);
    std::vector<const char16_t*> required = {u"EntityReferences", u"TypeDefinitions"};
    bool typeDefinitions = true;
    bool entityData = true;
    bool untypedStream = false;
};

// A binary container made by hand, as another writer (or an attacker) might.
Bytes crafted(const Crafted& spec) {
    Verrin::Io::ArrayOutputStream out;
    {
        // The container lives in an inner scope, so it is finalized and destroyed before the bytes
        // are taken from the array, which has to outlive it.
        BinaryContainer c(AutoPtr<SeekableBinaryOutputStream>(
            makeAutoPtr<Verrin::Io::ForwardingSeekableBinaryOutputStream>(out).release()));
        const auto list = c.getDataStreamList();
        // Writes one complete stream and returns it, so that the caller can still change its
        // record. A null type leaves the stream without a content type.
        const auto add = [&](const char16_t* name, const char16_t* type, auto&& content) {
            const auto stream = list->addStream(Path(String(name)));
            if (type) stream->setContentType(ContentType(String(type)));
            auto o = stream->openForWriting();
            {
                // The serializer ends with this scope, before the stream it writes to is closed.
                Verrin::BinarySerializer s(*o);
                // The format-version functions store their version in the stream's record.
                s.addContext(makeSharedPtr<Verrin::DecoratorWrapperContext<BinaryContainer::DataStream>>(
                    stream.get()));
                content(s);
            }
            o->close();
            return stream;
        };
        const auto emptyList = [](ISerializer& s) { s.serialize("count", int32_t{0}); };
        if (spec.untypedStream) add(u"untyped", nullptr, emptyList);
        if (spec.typeDefinitions)
            add(u".type-definitions", u"application/vnd.morvek.type-definitions", [](ISerializer& s) {
                // An empty catalog gives a well-formed stream without any definitions, which is
                // enough for the feature to accept it.
                Verrin::DataObjects::TypeCatalog().serializeDefinitions(s, TaskProgress());
            });
        if (spec.entityData)
            add(u".entity-data", u"application/vnd.morvek.entity-data", [](ISerializer& s) {
                Verrin::EntityReferenceSaver saver;
                // Built on an empty SharedPtr, the context points at the local saver without
                // owning it, so nothing tries to delete an object on the stack. The context must
                // not be used once this function has returned.
                s.addContext(SharedPtr<Verrin::ISerializationContext>(
                    SharedPtr<Verrin::EntityReferenceSaver>(), &saver));
                saver.serializeReferencedEntities(s, TaskProgress());
            });
        if (spec.descriptor) {
            // The names and order of the values repeat what the writer backend stores, so a change
            // to the descriptor has to be made here too.
            const auto d = add(u".model-descriptor", spec.descriptorType, [&](ISerializer& s) {
                Verrin::Stack<String, Verrin::HeapAllocator> required;
                for (const char16_t* r : spec.required) required.add(String(r));
                s.serialize("contentType", kModelType.str());
                // The model version is 2, which is what the tests have to ask for when they open a
                // crafted model.
                s.serialize("version", int32_t{2});
                s.serialize("requiredFeatures", required);
            });
            // Setting the version after the stream was closed works because it belongs to the
            // stream's record, not to its content. It has to happen before the container is
            // finalized.
            if (spec.descriptorVersion.hasValue()) d->setContentVersion(*spec.descriptorVersion);
        }
        c.finalize();
    }
    return bytesOf(out.data());
}

TEST_F(ModelBinaryContainerTest, DamagedAndHostileFilesGiveAClearError) {
    // The bytes come from a function, so they are built while the name of the row is in the trace.
    // A null read means that opening the model is the whole test, and an empty message means that
    // nothing may be thrown.
    struct Row {
        const char* what;
        std::function<Bytes()> bytes;
        std::function<void(ModelReader&)> read;  // after a successful opening
        std::u16string message;
    };
    // Turns a change into a function that builds the bytes. Each call starts from a fresh Crafted,
    // so no row sees the change of another.
    const auto with = [](auto&& change) {
        return [change] {
            Crafted c;
            change(c);
            return crafted(c);
        };
    };
    // The rows up to the unknown feature fail, if at all, while the model is opened; some of the
    // later ones open it and fail on a single stream. Without type definitions the message names
    // "EntityReferences", as the entities cannot be loaded before their types. In the row of
    // another model version the read function throws "unreached", so an opening that wrongly
    // succeeds shows up as a wrong message.
    const Row rows[] = {
        {"a sound model", with([](Crafted&) {}), nullptr, u""},
        {"no descriptor", with([](Crafted& c) { c.descriptor = false; }), nullptr, kNoModel},
        {"a foreign descriptor", with([](Crafted& c) { c.descriptorType = u"application/zip"; }), nullptr,
         kNoModel},
        {"an untyped descriptor", with([](Crafted& c) { c.descriptorType = nullptr; }), nullptr, kNoModel},
        {"a descriptor of another version",
         with([](Crafted& c) { c.descriptorVersion = Optional<int>(20211215); }), nullptr,
         u"The binary container contains a model of unsupported version."},
        {"a descriptor without version", with([](Crafted& c) { c.descriptorVersion = Optional<int>(); }),
         nullptr, u"The binary container contains a model of unsupported version."},
        {"no entity data while required", with([](Crafted& c) { c.entityData = false; }), nullptr,
         u"The required container feature \"EntityReferences\" is not supported."},
        {"no type definitions: the entities wait too", with([](Crafted& c) { c.typeDefinitions = false; }),
         nullptr, u"The required container feature \"EntityReferences\" is not supported."},
        {"a feature this library does not know", with([](Crafted& c) { c.required.push_back(u"Holograms"); }),
         nullptr, u"The required container feature \"Holograms\" is not supported."},
        {"a stream without content type", with([](Crafted& c) { c.untypedStream = true; }),
         [](ModelReader& r) {
             // The stream is found as long as no type is asked for. Asking for one fails, and so
             // does reading it, which throws before the empty function would run.
             EXPECT_TRUE(r.hasStream(Path(String(u"untyped"))));
             EXPECT_FALSE(r.hasStream(Path(String(u"untyped")), kStreamType));
             r.deserializeFromStream(Path(String(u"untyped")), kStreamType, [](IDeserializer&) {});
         },
         u"Unexpected content type \"(none)\" of stream \"untyped\". Expected: \"application/vnd.test.stream\"."},
        {"a stream of another content type", with([](Crafted&) {}),
         [](ModelReader& r) { readText(r, u".entity-data"); },
         u"Unexpected content type \"application/vnd.morvek.entity-data\" of stream \".entity-data\". Expected: "
         u"\"application/vnd.test.stream\"."},
        {"a stream that is not there", with([](Crafted&) {}), [](ModelReader& r) { readText(r, u"a/b"); },
         u"Stream \"a/b\" does not exist."},
        {"another model version", with([](Crafted&) {}),
         [](ModelReader&) { throw Verrin::Exception(u"unreached"); }, u"Unexpected model version \"2\"."},
        {"not a container at all", [] { return Bytes(300, 0x41); }, nullptr,
         u"This is not the container you are looking for."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes bytes = row.bytes();
        ModelBinaryContainer model(inputOf(bytes));
        // This row is recognized by its message. It opens with version 3 although crafted stores
        // 2, and all the others open with 2.
        const bool otherVersion = row.message == u"Unexpected model version \"2\".";
        // The reader lives inside the function, so it is gone by the time isOpenForReading is
        // checked. For a failed opening the same check shows that the container does not stay
        // marked as open.
        const std::u16string message = messageOf([&] {
            ModelReader r = model.openForReading(kModelType, otherVersion ? 3 : 2, TaskProgress());
            if (row.read) row.read(r);
        });
        EXPECT_EQ(message, row.message);
        EXPECT_FALSE(model.isOpenForReading());
    }
}

// ---- Safe saving

class ModelFileTest : public kestrix::testing::ScratchTree {
protected:
    static void SetUpTestSuite() { kestrix::testing::registerTestEntities(); }
    // All tests of this fixture use this one file, so each save replaces the model of the save
    // before it.
    Path modelFile() const { return path("pipeline.model"); }
    // Opens a new container each time, so the text comes from the file as it is now and not from
    // an object that took part in the save.
    std::u16string storedText(const char16_t* stream) {
        ModelBinaryContainer model(modelFile());
        ModelReader r = model.openForReading(kModelType, 1, TaskProgress());
        return readText(r, stream);
    }
    void save(const char16_t* value) {
        ModelBinaryContainer model(modelFile());
        ModelWriter w = model.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"value", value);
        w.finalize();
    }
};

TEST_F(ModelFileTest, AFailedSaveLeavesThePreviousModel) {
    save(u"first");
    // One container object written, finalized and read back.
    {
        // A path can be opened again in either direction, unlike a stream. Each temporary is
        // finalized before the next opening begins.
        ModelBinaryContainer model(modelFile());
        model.openForWriting(kModelType, 1, TaskProgress()).finalize();
        model.openForReading(kModelType, 1, TaskProgress()).finalize();
    }
    // The model just written has no "value" stream, so the one that the failures below must
    // preserve is saved again.
    save(u"first");
    const auto failingStream = [&] {
        ModelBinaryContainer model(modelFile());
        ModelWriter w = model.openForWriting(kModelType, 1, TaskProgress());
        // The value is written before the exception, so the new container already holds part of
        // the stream when the writer is destroyed during unwinding.
        w.serializeToStream(Path(String(u"value")), kStreamType, [](ISerializer& s) {
            s.serialize("text", String(u"half"));
            throw std::runtime_error("the stream failed");
        });
    };
    EXPECT_THROW(failingStream(), std::runtime_error);
    EXPECT_EQ(storedText(u"value"), u"first");
    // Here the stream is complete, so no unfinished mark stands in the way of a finalize. The old
    // model survives only if the destructor of the writer does not finalize while an exception is
    // passing through.
    const auto abandoned = [&] {
        ModelBinaryContainer model(modelFile());
        ModelWriter w = model.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"value", u"second");
        throw std::runtime_error("the caller gave up");
    };
    EXPECT_THROW(abandoned(), std::runtime_error);
    EXPECT_EQ(storedText(u"value"), u"first");
    // The model must be the only entry, so neither failure may leave a temporary file beside it.
    EXPECT_EQ(kxos::folderEntries(m_root), std::set<std::string>{"pipeline.model"});
}

// The binary container was never finalized: its index is missing, or it lacks the descriptor.
void expectNoModel(const Bytes& bytes) {
    ModelBinaryContainer model(inputOf(bytes));
    // No model type or version is asked for, so a mismatch of either cannot be what makes the
    // opening fail.
    const std::u16string message = messageOf([&] { model.openForReading(TaskProgress()); });
    // Any of the three messages will do, since the point of failure depends on how much was
    // written. A successful opening gives an empty message, which is not in the set and fails the
    // test.
    const std::set<std::u16string> incomplete = {kNoModel, u"The binary stream is corrupted.",
                                                 u"The container appears to be corrupted."};
    EXPECT_TRUE(incomplete.count(message)) << kestrix::testing::utf8(String(message.c_str()));
}

TEST_F(ModelBinaryContainerTest, AnAbandonedWriterOnACallersStreamLeavesNoModel) {
    // Declared outside the try block, so the bytes can still be read after the writer has been
    // destroyed.
    MemoryModel m;
    try {
        ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"value", u"lost");
        throw std::runtime_error("the caller gave up");
    } catch (const std::runtime_error&) {
    }
    expectNoModel(m.bytes());
}

// The container writes its header room first; the second write is the first stream's content.
constexpr int kFailingWrite = 2;

// A write error of a stream reaches the caller of the call that wrote it, rather than being
// logged by a destructor and leaving a damaged model that finalizes without complaint.
TEST_F(ModelBinaryContainerTest, AnInjectedWriteFailureReachesTheCaller) {
    // Both ways of storing are covered because a compressor may hold data back and pass it on only
    // when the stream is flushed or closed, so the error can arise at another step.
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflate" : "stored");
        MemoryModel m(kFailingWrite);
        if (deflate) m.container.setCompression(Compression::Deflate);
        ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
        // Finalizing belongs to the measured calls, so a failure that the stream write let slip
        // could still be reported here. The next check then shows that it was the stream that
        // failed.
        const std::u16string message = messageOf([&] {
            writeText(w, u"value", u"written");
            w.finalize();
        });
        EXPECT_EQ(message, u"Injected write failure.");
        // The target throws just once and accepts writes again by now. This finalize therefore
        // fails only because "value" is still marked as unfinished.
        EXPECT_EQ(messageOf([&] { w.finalize(); }), kIncompleteValue);
    }
}

// A stream that failed halfway stays in the binary container with part of its content: the
// writer refuses to finalize such a model rather than report it saved. Writing the stream
// again in full clears it.
TEST_F(ModelBinaryContainerTest, AStreamThatFailedHalfwayFailsTheFinalize) {
    // Writes half of the stream "value" and then throws, whatever that stream held before.
    const auto failing = [](ModelWriter& w) {
        w.serializeToStream(Path(String(u"value")), kStreamType, [](ISerializer& s) {
            s.serialize("text", String(u"half"));
            throw std::runtime_error("the stream failed");
        });
    };
    MemoryModel m;
    {
        ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"value", u"whole");
        // An earlier complete write does not protect the stream: beginning it again marks it, and
        // the exception leaves the mark in place.
        EXPECT_THROW(failing(w), std::runtime_error);
        EXPECT_EQ(messageOf([&] { w.finalize(); }), kIncompleteValue);
    }
    // Checked after the scope, when the writer is destroyed. Its destructor must release the
    // container without completing the refused model, which the next line confirms from the bytes.
    EXPECT_FALSE(m.container.isOpenForWriting());
    expectNoModel(m.bytes());

    MemoryModel retried;
    {
        ModelWriter w = retried.container.openForWriting(kModelType, 1, TaskProgress());
        EXPECT_THROW(failing(w), std::runtime_error);
        // The same path is written again in full, which takes the mark away and lets the finalize
        // below succeed.
        writeText(w, u"value", u"again");
        w.finalize();
    }
    ModelBinaryContainer model(inputOf(retried.bytes()));
    ModelReader r = model.openForReading(kModelType, 1, TaskProgress());
    EXPECT_EQ(readText(r, u"value"), u"again");
}

// The destructor finalizes a writer the caller did not, and a failure there reaches the caller.
TEST_F(ModelBinaryContainerTest, AWriterLeftToItsDestructorFinalizes) {
    // The writer is destroyed as soon as it is created, and no stream was written by the caller.
    // The feature streams and the descriptor alone still make a model that opens.
    MemoryModel sound;
    { ModelWriter w = sound.container.openForWriting(kModelType, 1, TaskProgress()); }
    EXPECT_FALSE(sound.container.isOpenForWriting());
    ModelBinaryContainer model(inputOf(sound.bytes()));
    EXPECT_EQ(messageOf([&] { model.openForReading(kModelType, 1, TaskProgress()).finalize(); }), u"");

    // The first stream written is then a feature's, inside the destructor.
    MemoryModel failing(kFailingWrite);
    // The header is write 1 and passes, so opening the writer succeeds and the failure comes from
    // its destructor. It can reach messageOf only because that destructor is allowed to throw; a
    // destructor that is not would end the program.
    EXPECT_EQ(
        messageOf([&] { ModelWriter w = failing.container.openForWriting(kModelType, 1, TaskProgress()); }),
        u"Injected write failure.");
    // The container counts as closed even though the destructor left with an exception.
    EXPECT_FALSE(failing.container.isOpenForWriting());
}

// A writer assigned over finalizes as its destructor would, rather than dropping its model.
TEST_F(ModelBinaryContainerTest, AWriterAssignedOverFinalizesItsModel) {
    MemoryModel first, second;
    {
        ModelWriter w = first.container.openForWriting(kModelType, 1, TaskProgress());
        writeText(w, u"value", u"kept");
        // The assignment has to finalize the first model before the writer takes over the second
        // container. The check right after it shows that this does not wait for the end of the
        // scope.
        w = second.container.openForWriting(kModelType, 1, TaskProgress());
        EXPECT_FALSE(first.container.isOpenForWriting());
        // Goes to the second container, whose model is finalized when the scope ends.
        writeText(w, u"value", u"second");
    }
    // Each container must hold its own text: "kept" in the first and "second" in the other. If the
    // writer had dropped the first model on assignment, opening it would give a message here.
    for (MemoryModel* m : {&first, &second}) {
        ModelBinaryContainer model(inputOf(m->bytes()));
        std::u16string text;
        EXPECT_EQ(messageOf([&] {
                      ModelReader r = model.openForReading(kModelType, 1, TaskProgress());
                      text = readText(r, u"value");
                  }),
                  u"");
        EXPECT_EQ(text, m == &first ? u"kept" : u"second");
    }
}

TEST_F(ModelBinaryContainerTest, SetCompressionAppliesToWritersOpenedAfterwards) {
    MemoryModel m;
    ModelWriter w = m.container.openForWriting(kModelType, 1, TaskProgress());
    // Comes after the opening, so the writer keeps the setting it copied then and its streams stay
    // uncompressed, including those written during finalize.
    m.container.setCompression(Compression::Deflate);
    writeText(w, u"value", u"plain");
    w.finalize();
    BinaryContainer c(inputOf(m.bytes()));
    const auto list = c.getDataStreamList();
    for (int32_t i = 0; i < list->size(); ++i) EXPECT_EQ(list->at(i)->getCompression(), Compression::None);

    BinaryContainer deflated(inputOf(twoStreamModel(Compression::Deflate)));
    const auto all = deflated.getDataStreamList();
    // The setting reaches the streams of the features and the descriptor as well, not just the two
    // that the caller wrote.
    for (int32_t i = 0; i < all->size(); ++i) EXPECT_EQ(all->at(i)->getCompression(), Compression::Deflate);
}

// ---- Round trips

const Verrin::EntityReferenceTypeInfo& rootReference() {
    // Created once on first use, so saving and loading work with the same description.
    static const Verrin::EntityReferenceTypeInfo info = Verrin::anyEntityReferenceInfo(0);
    return info;
}

// A diamond of scenes, each with its type in the definitions.
using Graph = kestrix::testing::TestDiamond;

// The version 7 and the stream names "title" and "graph" are the counterpart of loadModel. An
// empty compression leaves the container as it was constructed.
Bytes saveModel(const EntityHolder<Entity>& root, Optional<Compression> compression) {
    MemoryModel m;
    if (compression.hasValue()) m.container.setCompression(*compression);
    ModelWriter w = m.container.openForWriting(kModelType, 7, TaskProgress());
    writeText(w, u"title", u"pipeline");
    // This stream holds the reference to the root. The entities themselves go to ".entity-data"
    // when the writer is finalized.
    w.serializeToStream(Path(String(u"graph")), kStreamType, [&](ISerializer& s) {
        Verrin::Detail::serializeEntityReference(s, root, rootReference());
    });
    w.finalize();
    return m.bytes();
}

EntityHolder<Entity> loadModel(const Bytes& bytes) {
    ModelBinaryContainer model(inputOf(bytes));
    ModelReader r = model.openForReading(kModelType, 7, TaskProgress());
    EXPECT_EQ(readText(r, u"title"), u"pipeline");
    EntityHolder<Entity> root;
    // The streams are read by path, so their order in the container does not matter here.
    r.deserializeFromStream(Path(String(u"graph")), kStreamType, [&](IDeserializer& d) {
        root = Verrin::Detail::deserializeEntityReference(d, rootReference());
    });
    // Finalized before the root is returned, so an error while the load is completed is thrown
    // from here. The graph is then used after the reader and its container are gone.
    r.finalize();
    return root;
}

// Each entity's serial number, where its 8 bytes occur, replaced by its order of first
// appearance: serial numbers are new after every load.
Bytes withMappedSerials(Bytes bytes, const EntityHolder<Entity>& root) {
    std::set<uint64_t> serials;
    const EntityHolder<Entity> roots[] = {root};
    for (const auto& e : Verrin::getAllEntityReferences(roots)) serials.insert(e->serialNumber);
    std::map<uint64_t, uint64_t> order;
    // The window moves one byte at a time because a number can start at any offset, and memcpy
    // reads it without regard to alignment. Adding 8 to i, instead of subtracting it from the
    // size, keeps a buffer shorter than 8 bytes from wrapping around.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        uint64_t value = 0;
        std::memcpy(&value, bytes.data() + i, 8);
        if (!serials.count(value)) continue;
        // A number seen before keeps its place, because emplace does not replace an existing
        // entry. For a new one the size is taken before the insertion, so the first gets 1.
        const uint64_t id = order.emplace(value, order.size() + 1).first->second;
        std::memcpy(bytes.data() + i, &id, 8);
        // Together with the increment of the loop this skips all 8 bytes, so the number just
        // written is not examined again.
        i += 7;
    }
    return bytes;
}

// The names follow the order in which the graph is walked, so comparing two lists checks the order
// as well as the names.
std::vector<std::u16string> namesOf(const EntityHolder<Entity>& root) {
    std::vector<std::u16string> names;
    const EntityHolder<Entity> roots[] = {root};
    for (const auto& e : Verrin::getAllEntityReferences(roots))
        names.push_back(units(Verrin::getEntityInstanceUiName(e).view()));
    return names;
}

TEST_F(ModelBinaryContainerTest, AnUncompressedRoundTripIsByteStable) {
    Graph g;
    const Bytes first = saveModel(g.a, {});
    // No feature was added by the caller, so the two default feature streams follow the two
    // written by saveModel.
    EXPECT_EQ(streamsOf(first), (std::vector<std::string>{"title", "graph", ".entity-data",
                                                          ".type-definitions", ".model-descriptor"}));
    // The scenes' type went to the definitions while the entities were written.
    {
        BinaryContainer c(inputOf(first));
        const auto definitions = c.getDataStreamList()->getStream(Path(String(u".type-definitions")));
        auto in = definitions->openForReading();
        Verrin::BinaryDeserializer d(*in, definitions->getSize());
        // The definitions carry a format version that is kept in the stream's record, so the
        // deserializer needs access to the stream, just as the reader backend provides it.
        d.addContext(
            makeSharedPtr<Verrin::DecoratorWrapperContext<BinaryContainer::DataStream>>(definitions.get()));
        Verrin::DataObjects::TypeCatalog catalog;
        catalog.deserializeDefinitions(d, TaskProgress());
        EXPECT_TRUE(catalog.lookupTypeDefinition(u"TestScene"));
    }
    const EntityHolder<Entity> loaded = loadModel(first);
    ASSERT_TRUE(loaded);
    // The loaded root must be a new object; comparing the original graph with itself would prove
    // nothing.
    EXPECT_NE(loaded.get(), g.a.get());
    const Bytes second = saveModel(loaded, {});
    // The sizes are compared first, and a difference stops the test before it prints two long byte
    // lists.
    ASSERT_EQ(second.size(), first.size());
    // Each side is mapped with its own root, as the loaded entities have other serial numbers than
    // the originals.
    EXPECT_EQ(withMappedSerials(second, loaded), withMappedSerials(first, g.a));
    EXPECT_EQ(namesOf(loaded), namesOf(g.a));
}

TEST_F(ModelBinaryContainerTest, ADeflatedRoundTripOverASeekableStream) {
    Graph g;
    const Bytes stored = saveModel(g.a, Optional<Compression>(Compression::Deflate));
    const EntityHolder<Entity> loaded = loadModel(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(namesOf(loaded), namesOf(g.a));
    // The diamond stays one: both paths reach the same C.
    const EntityHolder<Entity> roots[] = {loaded};
    // The graph has four entities. Had the load made a separate C for each path, there would be
    // more.
    EXPECT_EQ(Verrin::getAllEntityReferences(roots).size(), 4);
    // Both graphs are saved uncompressed for this comparison, because the serial numbers cannot be
    // found in deflated bytes.
    EXPECT_EQ(withMappedSerials(saveModel(loaded, {}), loaded), withMappedSerials(saveModel(g.a, {}), g.a));
}

}  // namespace model_binary_container_test
