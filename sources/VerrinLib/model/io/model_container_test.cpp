/*
 * Tests the opening rules of a model container and the activation of its features, using a fake
 * container whose back ends write short entries into a log instead of keeping data. A typical test
 * adds features, opens a reader or writer, finalizes it and compares the log, which checks the
 * calls and their order together. The log lives in the fixture and is shared by reference with the
 * container and the step features. The context data and an empty feature list are tested directly,
 * without a container.
 */
#include "sources/VerrinLib/model/io/model_container.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sources/VerrinLib/io/path_serialization.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/io/model_container_features.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/verrin_test.h"

namespace model_container_test {

using kestrix::testing::messageOf;
using kestrix::testing::units;
using Verrin::IDeserializer;
using Verrin::ISerializer;
using Verrin::makeSharedPtr;
using Verrin::ModelReader;
using Verrin::ModelWriter;
using Verrin::Optional;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::StringView;
using Verrin::TaskProgress;
using Verrin::TypeIndex;
using Verrin::Detail::IModelContainerFeature;
using Verrin::Detail::IModelReaderBackend;
using Verrin::Detail::IModelWriterBackend;
using Verrin::Detail::ModelContainerFeatureContextData;
using Verrin::Detail::ModelContainerFeatureList;
using Verrin::Detail::ModelDescriptor;
using Verrin::Io::ContentType;
using Verrin::Io::Path;

using Log = std::vector<std::string>;

// Turns the library's UTF-16 text into a UTF-8 std::string, so that log entries can be joined with
// + and compared with plain literals.
std::string text(StringView v) { return kestrix::testing::utf8(String(v)); }

// A container over a fixed descriptor that keeps no streams: it records what its back ends are
// asked, so the state machine and the feature passes can be watched.
class RecordingContainer : public Verrin::ModelContainer {
public:
    // The log is held by reference and must outlive the container. The reading tests open against
    // the default descriptor, application/x at version 4; required holds the feature names the
    // stored model demands and is empty unless a test fills it.
    explicit RecordingContainer(Log& log, ModelDescriptor stored = {ContentType(String(u"application/x")), 4},
                                Verrin::FlatSet<String> required = {})
        : m_log(log), m_stored(std::move(stored)), m_required(std::move(required)) {}

    // Searched at each hasStream call, so a test may fill it after construction, but it has to do
    // so before opening, since features can ask for their streams while they initialize.
    std::vector<std::string> streamsPresent;

private:
    class Reader : public IModelReaderBackend {
    public:
        explicit Reader(RecordingContainer& c) : m_c(c) {}
        void initialize(ModelContainerFeatureList features) override {
            // Logged before the features run, so the entry is there even when initializeReading
            // throws over a required feature that is missing.
            m_c.m_log.push_back("descriptor read");
            // Kept as a member because finalize needs the same list again, with the features that
            // became active in it.
            m_features = std::move(features);
            m_features.initializeReading(*this, m_c.m_required);
        }
        // The features finish first, while the reader can still serve them, so "finalized A"
        // stands before "reader closed" in the log.
        void finalize() override {
            m_features.finalizeReading(*this);
            m_c.m_log.push_back("reader closed");
        }
        const ModelDescriptor& getModelDescriptor() const override { return m_c.m_stored; }
        // A fixed count that does not follow streamsPresent; the progress test relies on it to get
        // 2/3 after two reads.
        Optional<int64_t> getStreamCount() const override { return Optional<int64_t>(3); }
        // Ignores the content type: a request for a path with a particular type gets the same
        // answer as one for the path alone.
        bool hasStream(const Path& path, const Optional<ContentType>&) const override {
            for (const std::string& s : m_c.streamsPresent)
                if (s == text(path.genericStr())) return true;
            return false;
        }
        // Neither looks the path up nor runs the callback, so a read of any path succeeds and a
        // deserializing lambda passed by a test has no effect.
        void deserializeFromStream(const Path& path, const ContentType&, StreamFunction) override {
            m_c.m_log.push_back("read " + text(path.genericStr()));
        }
        Verrin::ArrayView<const std::byte> getPreviewData() const override { return {}; }

    private:
        RecordingContainer& m_c;
        ModelContainerFeatureList m_features;
    };

    class Writer : public IModelWriterBackend {
    public:
        explicit Writer(RecordingContainer& c) : m_c(c) {}
        // Marks the moment the last owner lets go of the writer. Together with the entry from
        // finalize it tells a finished writer from one that was merely dropped.
        ~Writer() override { m_c.m_log.push_back("writer released"); }
        // The descriptor is dropped. The names that initializeWriting returns are those of the
        // features a later reader must support, and each gets an entry: with B required and A not,
        // only "required B" is logged.
        void initialize(ModelContainerFeatureList features, ModelDescriptor) override {
            m_features = std::move(features);
            for (const String& name : m_features.initializeWriting(*this))
                m_c.m_log.push_back("required " + text(name));
        }
        // Features may still write streams in finalizeWriting, so their "write" entries must come
        // before "descriptor written".
        void finalize() override {
            m_features.finalizeWriting(*this);
            m_c.m_log.push_back("descriptor written");
        }
        // As on the reading side the callback is not run; the path alone is recorded.
        void serializeToStream(const Path& path, const ContentType&, StreamFunction) override {
            m_c.m_log.push_back("write " + text(path.genericStr()));
        }
        void setPreviewData(Verrin::Array<std::byte>) override {}

    private:
        RecordingContainer& m_c;
        ModelContainerFeatureList m_features;
    };

    // Makes a new reader on each call. Sharing one among several handles is therefore left to the
    // base class, and a surplus "descriptor read" in the log would show that it asked again.
    SharedPtr<IModelReaderBackend> createReaderBackend() override { return makeSharedPtr<Reader>(*this); }
    SharedPtr<IModelWriterBackend> createWriterBackend() override { return makeSharedPtr<Writer>(*this); }

    Log& m_log;
    ModelDescriptor m_stored;
    Verrin::FlatSet<String> m_required;
};

// A feature that activates once every name in waitFor is active, logs its steps and writes the
// stream "<name>.stream" at finalization.
class StepFeature : public IModelContainerFeature {
public:
    StepFeature(Log& log, std::u16string name, std::vector<std::u16string> waitFor = {},
                bool required = false)
        : m_log(log), m_name(std::move(name)), m_waitFor(std::move(waitFor)), m_required(required) {}

    // Counts attempts, not successes, and adds up over both entries when the same instance is
    // added twice.
    int initializations = 0;

private:
    // The view points into m_name and is valid only as long as the feature lives.
    StringView getName() const override {
        return StringView(m_name.data(), static_cast<int64_t>(m_name.size()));
    }
    bool isRequired() const override { return m_required; }
    // Does the work of both initialize methods. False leaves the feature pending, to be asked
    // again in a later pass; such an attempt raises the counter but logs nothing, so the log shows
    // activations only.
    bool ready(const ModelContainerFeatureList& list) {
        ++initializations;
        for (const std::u16string& w : m_waitFor)
            if (!list.hasActiveFeature(StringView(w.data(), static_cast<int64_t>(w.size())))) return false;
        m_log.push_back("active " + text(getName()));
        return true;
    }
    bool initializeReading(IModelReaderBackend&, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData&) override {
        return ready(list);
    }
    bool initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData&) override {
        return ready(list);
    }
    void finalizeWriting(IModelWriterBackend& backend) override {
        // The back end logs this as "write A.stream" for a feature named A. The name passes
        // through fromAscii, so test features need ASCII names.
        backend.serializeToStream(Path(String::fromAscii((text(getName()) + ".stream").c_str())),
                                  ContentType(String(u"application/x")), [](ISerializer&) {});
    }
    void finalizeReading(IModelReaderBackend&) override { m_log.push_back("finalized " + text(getName())); }
    bool hasDecoration(TypeIndex) const override { return false; }

    Log& m_log;
    std::u16string m_name;
    std::vector<std::u16string> m_waitFor;
    bool m_required;
};

class ModelContainerTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. The compound creator test
    // makes a test entity from its class name.
    static void SetUpTestSuite() { kestrix::testing::registerTestEntities(); }
    // GoogleTest builds a new fixture for each test, so the log starts empty, and it outlives the
    // containers and features declared in a test body.
    Log log;
};

TEST_F(ModelContainerTest, ReadersShareOneBackendAndTheLastFinalizeClosesIt) {
    RecordingContainer c(log);
    ModelReader first = c.openForReading(TaskProgress());
    // Type and version match the stored descriptor, so the opening is accepted; it is served by
    // the reader already open and adds no second "descriptor read".
    ModelReader second = c.openForReading(ContentType(String(u"application/x")), 4, TaskProgress());
    EXPECT_EQ(log, Log{"descriptor read"});
    first.finalize();
    EXPECT_TRUE(c.isOpenForReading());
    EXPECT_EQ(log.size(), 1u);
    second.finalize();
    // Finalizing the same handle again does nothing; a second "reader closed" would fail the
    // comparison below.
    second.finalize();
    EXPECT_EQ(log, (Log{"descriptor read", "reader closed"}));
    EXPECT_FALSE(c.isOpenForReading());
    // Closed, it opens again with a new back end.
    c.openForReading(TaskProgress()).finalize();
    // The reopening adds its own "descriptor read" and "reader closed": 2 + 2 = 4.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(ModelContainerTest, TheStatesRefuseTheConflictingOpenings) {
    RecordingContainer c(log);
    {
        // Not finalized on purpose of the scope: leaving the block destroys the handle, which
        // closes the reader, and only then can the opening for writing below succeed.
        ModelReader reader = c.openForReading(TaskProgress());
        EXPECT_EQ(messageOf([&] { c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress()); }),
                  u"The container is opened for reading!");
        // The refused opening must leave the existing reader untouched.
        EXPECT_TRUE(c.isOpenForReading());
    }
    ModelWriter writer = c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress());
    EXPECT_TRUE(c.isOpenForWriting());
    EXPECT_EQ(messageOf([&] { c.openForReading(TaskProgress()); }), u"The container is opened for writing!");
    EXPECT_EQ(messageOf([&] { c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress()); }),
              u"The container is already opened for writing!");
    writer.finalize();
    EXPECT_FALSE(c.isOpenForWriting());
    // Finalizing the writer returns the container to its closed state, from which reading is
    // allowed again.
    c.openForReading(TaskProgress()).finalize();
}

// A handle finalized or moved from holds no back end: its calls throw instead of reaching one.
TEST_F(ModelContainerTest, AHandleWithoutBackendRefusesItsCalls) {
    RecordingContainer c(log);
    const ContentType type(String(u"application/x"));
    const Path path(String(u"s"));
    const std::u16string readerClosed = u"The model reader is closed.";
    const std::u16string writerClosed = u"The model writer is closed.";
    // The two handles lose their back ends in different ways: the reader by finalize, the writer
    // by being moved from.
    ModelReader reader = c.openForReading(TaskProgress());
    reader.finalize();
    ModelWriter writer = c.openForWriting(type, 1, TaskProgress());
    ModelWriter moved = std::move(writer);
    // The lambdas capture by reference and run in the loop below, when both handles are already
    // empty.
    const std::pair<std::function<void()>, std::u16string> calls[] = {
        {[&] { reader.deserializeFromStream(path, type, [](IDeserializer&) {}); }, readerClosed},
        {[&] { (void)reader.hasStream(path); }, readerClosed},
        {[&] { (void)reader.getVersion(); }, readerClosed},
        {[&] { (void)reader.getContentType(); }, readerClosed},
        {[&] { (void)reader.getPreviewData(); }, readerClosed},
        {[&] { writer.serializeToStream(path, type, [](ISerializer&) {}); }, writerClosed},
        {[&] { writer.setPreviewData({}); }, writerClosed},
    };
    for (const auto& [call, message] : calls) EXPECT_EQ(messageOf(call), message);
    // The move carried the back end over, so this handle can still finalize and thereby close the
    // container.
    moved.finalize();
    EXPECT_FALSE(c.isOpenForWriting());
}

TEST_F(ModelContainerTest, TheDescriptorChecks) {
    RecordingContainer c(log);
    // Differs from the stored application/x in case only. The opening with the range 2 to 5
    // accepts it, so content types compare without regard to case.
    const ContentType type(String(u"application/X"));
    // The type matches, but exactly version 3 is asked for while 4 is stored; the message names
    // the stored version.
    EXPECT_EQ(messageOf([&] { c.openForReading(type, 3, TaskProgress()); }),
              u"Unexpected model version \"4\".");
    EXPECT_FALSE(c.isOpenForReading());
    // The bounds 2 and 5 enclose the stored 4. messageOf gives an empty text when nothing is
    // thrown.
    EXPECT_EQ(messageOf([&] { c.openForReading(type, 2, 5, TaskProgress()).finalize(); }), u"");
    EXPECT_EQ(messageOf([&] { c.openForReading(ContentType(String(u"application/y")), 4, TaskProgress()); }),
              u"Unexpected model content type \"application/x\". Expected: \"application/y\".");
}

TEST_F(ModelContainerTest, AWaitingFeatureBecomesActiveThePassAfterTheOneItWaitsFor) {
    RecordingContainer c(log);
    auto waiting = makeSharedPtr<StepFeature>(log, u"B", std::vector<std::u16string>{u"A"}, true);
    auto first = makeSharedPtr<StepFeature>(log, u"A");
    c.addFeature(waiting);
    c.addFeature(first);
    // Added twice: it runs twice.
    c.addFeature(first);
    // The features are asked in the order B, A, A. In the first pass B finds no active A and
    // waits, then both entries of A activate; in the second pass B activates.
    ModelWriter writer = c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress());
    EXPECT_EQ(waiting->initializations, 2);
    // One attempt for each of the two entries: a feature that is active is not initialized again
    // in the second pass.
    EXPECT_EQ(first->initializations, 2);
    writer.finalize();
    // Activated A, A, B; finalized last first; the required set names B alone.
    EXPECT_EQ(log, (Log{"active A", "active A", "active B", "required B", "write B.stream", "write A.stream",
                        "write A.stream", "descriptor written", "writer released"}));
}

TEST_F(ModelContainerTest, AFeatureThatNeverActivatesStaysOutUnlessTheModelRequiresIt) {
    {
        RecordingContainer c(log);
        auto never = makeSharedPtr<StepFeature>(log, u"N", std::vector<std::u16string>{u"missing"});
        c.addFeature(never);
        c.openForReading(TaskProgress()).finalize();
        // A pass that activates nothing ends the search, so a feature that waits in vain is asked
        // once and the opening still succeeds.
        EXPECT_EQ(never->initializations, 1);
    }
    Verrin::FlatSet<String> required;
    required.insert(String(u"Zeta"));
    required.insert(String(u"Alpha"));
    RecordingContainer c(log, {ContentType(String(u"application/x")), 4}, required);
    c.addFeature(makeSharedPtr<StepFeature>(log, u"Zeta"));
    // Zeta is added and activates, which leaves Alpha as the one required name without an active
    // feature. The failed opening must also leave the container closed.
    EXPECT_EQ(messageOf([&] { c.openForReading(TaskProgress()); }),
              u"The required container feature \"Alpha\" is not supported.");
    EXPECT_FALSE(c.isOpenForReading());
}

TEST_F(ModelContainerTest, AWriterDestroyedDuringUnwindingDoesNotFinalize) {
    RecordingContainer c(log);
    try {
        ModelWriter writer = c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress());
        writer.serializeToStream(Path(String(u"s")), ContentType(String(u"a/b")), [](ISerializer&) {});
        // Destroys the writer while the exception is in flight. The log must then lack "descriptor
        // written", so a half-written model is not completed, yet the back end is released and the
        // container is closed.
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(log, (Log{"write s", "writer released"}));
    EXPECT_FALSE(c.isOpenForWriting());
}

TEST_F(ModelContainerTest, TheReaderTaskSizeIsTheStreamCount) {
    RecordingContainer c(log);
    Verrin::ProgressHandler handler(u"load");
    {
        // The task takes its size from getStreamCount, here 3, so each stream read advances it by
        // one third.
        ModelReader reader = c.openForReading(handler.makeTask());
        for (const char16_t* s : {u"a", u"b"})
            reader.deserializeFromStream(Path(String(s)), ContentType(String(u"a/b")), [](IDeserializer&) {});
        ASSERT_TRUE(handler.getProgress().taskProgress.hasValue());
        EXPECT_NEAR(*handler.getProgress().taskProgress, 2.0f / 3.0f, 1e-4);
    }
    ModelReader reader = c.openForReading(handler.makeTask());
    // Cancelled after the opening, so that it is the read, not the opening, that reports it.
    handler.cancel();
    // The stream is read completely, then the cancellation is reported.
    EXPECT_EQ(messageOf([&] {
                  reader.deserializeFromStream(Path(String(u"a")), ContentType(String(u"a/b")),
                                               [](IDeserializer&) {});
              }),
              u"Task cancelled.");
    // The entry proves that the back end was reached before the exception.
    EXPECT_EQ(log.back(), "read a");
}

// The context data: one value per type, by identity up to 12 entries and by sorted name after.
template <int N>
struct Tag {
    // The default carries the type's own number, so a value handed out for the wrong type can be
    // recognized.
    int value = N;
};

template <int... N>
void fillContext(ModelContainerFeatureContextData& data, std::integer_sequence<int, N...>) {
    (data.getOrCreate<Tag<N>>(), ...);
}

// Returns true when each Tag<N> is found with its value N. After the first failure, made
// short-circuits the remaining lookups.
template <int... N>
bool contextHoldsAll(ModelContainerFeatureContextData& data, std::integer_sequence<int, N...>) {
    // A second getOrCreate must find the stored value rather than make a new one.
    bool made = false;
    ((made = made || data.getOrCreate<Tag<N>>([&] {
                             // The factory runs only when the value is absent. Its -1 differs from
                             // each N in use, which start at 0, so the comparison yields true and
                             // the outer assignment to made cannot reset it to false.
                             made = true;
                             return Tag<N>{-1};
                         }).value != N),
     ...);
    return !made;
}

TEST_F(ModelContainerTest, TheContextDataKeepsOneValuePerType) {
    // 5 stays below the limit of 12 entries and 20 goes beyond it, so both ways of lookup are
    // covered, including the change from one to the other while filling.
    for (const int count : {5, 20}) {
        SCOPED_TRACE(count);
        ModelContainerFeatureContextData data;
        if (count == 5) {
            fillContext(data, std::make_integer_sequence<int, 5>());
            EXPECT_TRUE(contextHoldsAll(data, std::make_integer_sequence<int, 5>()));
        } else {
            fillContext(data, std::make_integer_sequence<int, 20>());
            EXPECT_TRUE(contextHoldsAll(data, std::make_integer_sequence<int, 20>()));
        }
        EXPECT_EQ(data.size(), count);
    }
    ModelContainerFeatureContextData data;
    // The second call passes no factory and must return the pointer stored here; a newly made
    // value would not refer to the same catalog.
    const auto catalog = data.getOrCreate<SharedPtr<Verrin::DataObjects::TypeCatalog>>(
        [] { return makeSharedPtr<Verrin::DataObjects::TypeCatalog>(); });
    EXPECT_EQ(data.getOrCreate<SharedPtr<Verrin::DataObjects::TypeCatalog>>().get(), catalog.get());
}

TEST_F(ModelContainerTest, TheCompoundCreatorAndFilter) {
    ModelContainerFeatureList empty;
    // With no features in the list, the creator must still make an entity from the class name
    // alone.
    const auto made = empty.getCompoundEntityCreator()(kestrix::testing::TestLayerEntity::className);
    ASSERT_TRUE(made);
    EXPECT_EQ(units(made->getClassName()), units(kestrix::testing::TestLayerEntity::className));
    const Verrin::EntityHolder<const Verrin::Entity> given(made);
    // Without features the filter has to hand back the very same entity, hence the comparison of
    // pointers.
    EXPECT_EQ(empty.getCompoundEntityFilter()(given).get(), given.get());
}

// Which built-in features become active, for reading and for writing, in the order added.
struct FeatureCase {
    const char* what;
    std::vector<std::string> added;  // feature names, made by makeFeature
    bool writing;
    // Only the reader looks at these, so the writing cases leave them empty.
    std::vector<std::string> streams;  // present when reading
    // Listed in order of activation, which can differ from the order added: TypeMetadata added
    // before TypeDefinitions is expected after it.
    std::vector<std::string> active;
};

// The names must equal what each feature's getName returns, since the expectations compare the
// two. Any name not matched above the last return gives ResolveOpaqueHandles, so a new feature
// needs a branch of its own.
SharedPtr<IModelContainerFeature> makeFeature(const std::string& name) {
    namespace F = Verrin::ModelContainerFeature;
    if (name == "TypeDefinitions") return makeSharedPtr<F::TypeDefinitions>();
    if (name == "TypeMetadata") return makeSharedPtr<F::TypeMetadata>();
    if (name == "EntityReferences") return makeSharedPtr<F::EntityReferences>();
    if (name == "InlineEntityReferences") return makeSharedPtr<F::InlineEntityReferences>();
    if (name == "PathSerializationFormat")
        return makeSharedPtr<F::PathSerializationFormat>(Verrin::Io::PathFormat::Generic);
    if (name == "ResolveRelativePaths")
        return makeSharedPtr<F::ResolveRelativePaths>(Path(String(u"/base/")));
    if (name == "CollectAssets")
        return makeSharedPtr<F::CollectAssets>(makeSharedPtr<Verrin::Io::AssetCollector>(
            Path(String(u"/target/")), [](const Path&, const Path&) { return false; }, Optional<Path>()));
    return makeSharedPtr<F::ResolveOpaqueHandles>(makeSharedPtr<Verrin::OpaqueHandleResolver>());
}

// Records which features activated, through the names the list reports.
class ActiveNames : public IModelContainerFeature {
public:
    // The vector is written while a container opens and must still exist then.
    explicit ActiveNames(std::vector<std::string>& out) : m_out(out) {}

private:
    StringView getName() const override { return u"ActiveNames"; }
    bool isRequired() const override { return false; }
    // Added last and never active: it runs last in every pass, the final pass among them, in
    // which nothing changes any more.
    bool record(const ModelContainerFeatureList& list) {
        // Cleared on each call so that only the view of the final pass remains. As record returns
        // false, this feature never appears in its own result.
        m_out.clear();
        for (const auto& f : list.activeFeatures()) m_out.push_back(text(f->getName()));
        return false;
    }
    bool initializeReading(IModelReaderBackend&, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData&) override {
        return record(list);
    }
    bool initializeWriting(IModelWriterBackend&, const ModelContainerFeatureList& list,
                           ModelContainerFeatureContextData&) override {
        return record(list);
    }
    bool hasDecoration(TypeIndex) const override { return false; }
    std::vector<std::string>& m_out;
};

TEST_F(ModelContainerTest, WhichFeaturesBecomeActive) {
    // The pair that the cases with the comment "default" and the plain reading cases add.
    const std::vector<std::string> defaults = {"TypeDefinitions", "EntityReferences"};
    // Several cases differ only in the order added, because the first of two conflicting features
    // wins: CollectAssets before ResolveRelativePaths keeps the latter out, while the reverse
    // order activates both.
    const FeatureCase cases[] = {
        {"writing, default", defaults, true, {}, {"TypeDefinitions", "EntityReferences"}},
        {"reading, all streams",
         defaults,
         false,
         {".type-definitions", ".entity-data"},
         {"TypeDefinitions", "EntityReferences"}},
        {"reading, no definitions: the entities wait", defaults, false, {".entity-data"}, {}},
        {"writing, inline keeps the list out",
         {"InlineEntityReferences", "TypeDefinitions", "EntityReferences"},
         true,
         {},
         {"InlineEntityReferences", "TypeDefinitions"}},
        {"writing, metadata waits for definitions",
         {"TypeMetadata", "TypeDefinitions", "EntityReferences"},
         true,
         {},
         {"TypeDefinitions", "TypeMetadata", "EntityReferences"}},
        {"reading, metadata without definitions stays pending",
         {"TypeMetadata"},
         false,
         {".type-metadata"},
         {}},
        {"writing, a second path format stays out",
         {"PathSerializationFormat", "PathSerializationFormat"},
         true,
         {},
         {"PathSerializationFormat"}},
        {"writing, collector before relative paths",
         {"CollectAssets", "ResolveRelativePaths"},
         true,
         {},
         {"CollectAssets"}},
        {"writing, relative paths before collector",
         {"ResolveRelativePaths", "CollectAssets"},
         true,
         {},
         {"ResolveRelativePaths", "CollectAssets"}},
        {"reading, writing-only features stay out",
         {"CollectAssets", "ResolveOpaqueHandles", "ResolveRelativePaths"},
         false,
         {},
         {"ResolveRelativePaths"}},
        {"writing, opaque handles", {"ResolveOpaqueHandles"}, true, {}, {"ResolveOpaqueHandles"}},
    };
    for (const FeatureCase& fc : cases) {
        SCOPED_TRACE(fc.what);
        log.clear();
        RecordingContainer c(log);
        // Set before the opening below, during which the built-in features look for their streams.
        c.streamsPresent = fc.streams;
        std::vector<std::string> active;
        for (const std::string& name : fc.added) c.addFeature(makeFeature(name));
        // Must stay the last feature added; one added after it could activate unseen in the same
        // pass.
        c.addFeature(makeSharedPtr<ActiveNames>(active));
        if (fc.writing) {
            // Finalizing at once closes the container within the case and also runs the closing
            // steps of the real features against the recording back end.
            c.openForWriting(ContentType(String(u"a/b")), 1, TaskProgress()).finalize();
        } else {
            c.openForReading(TaskProgress()).finalize();
        }
        EXPECT_EQ(active, fc.active);
    }
}

}  // namespace model_container_test
