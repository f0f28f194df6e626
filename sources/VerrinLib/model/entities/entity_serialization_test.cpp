/*
 * Checks that entity graphs survive saving and loading in the binary and the XML encoding. Most
 * tests go through save and load, which put a root reference in one stream and the entity list in
 * another and share one saver or loader between the two. Serial numbers differ between an entity
 * and its copy, so streams are compared only after withMappedIds has renumbered them. Further
 * tests fix the exact bytes, count and cancel the hooks, damage the streams and run the inline
 * pair. Graphs with a strong cycle have to be cut by hand, or their entities would keep each other
 * alive.
 */
#include "sources/VerrinLib/model/entities/entity_serialization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/xml_deserialization.h"
#include "sources/VerrinLib/io/xml_serialization.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition_loader.h"
#include "sources/VerrinLib/utility/task_progress.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_serialization_test {

using kestrix::testing::makeNamedScene;
using kestrix::testing::messageOf;
using kestrix::testing::registerTestEntities;
using kestrix::testing::setTestTargets;
using kestrix::testing::TestLayerEntity;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::EntityReferenceLoader;
using Verrin::EntityReferenceSaver;
using Verrin::GenericProperty;
using Verrin::IDeserializer;
using Verrin::ISerializer;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::WeakEntityHolder;
using Bytes = std::vector<uint8_t>;

class EntitySerializationTest : public ::testing::Test {
protected:
    // Once for the suite, before its first test: loading makes entities by class name, which needs
    // the classes registered.
    static void SetUpTestSuite() { registerTestEntities(); }
};

Verrin::EntityReferenceTypeInfo referenceInfo(int32_t kind) { return Verrin::anyEntityReferenceInfo(kind); }

// Runs the callback on a fresh serializer and returns the bytes. The serializer lives in the inner
// block, so it is gone, with anything it writes on destruction done, before the bytes are taken.
template <class F>
Bytes written(bool xml, F&& write) {
    Verrin::Io::ArrayOutputStream out;
    if (xml) {
        Verrin::XmlSerializer s(out, String(u"r"));
        write(s);
    } else {
        Verrin::BinarySerializer s(out);
        write(s);
    }
    const auto data = out.data();
    return Bytes(reinterpret_cast<const uint8_t*>(data.data()),
                 reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

// The counterpart of written: the same flag must be given for both, as nothing here detects the
// encoding.
template <class F>
void readBack(bool xml, const Bytes& bytes, F&& read) {
    Verrin::Io::MemoryInputStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (xml) {
        Verrin::XmlDeserializer d(in);
        read(d);
    } else {
        Verrin::BinaryDeserializer d(in, static_cast<int64_t>(bytes.size()));
        read(d);
    }
}

// A model of two streams: one with the root reference, then the entity list.
struct Model {
    Bytes rootStream, entityStream;
};

// `types`, when given, is installed on every stream besides the entity-reference decoration.
Model save(bool xml, const EntityHolder<Entity>& root, EntityReferenceSaver::Filter filter = nullptr,
           const SharedPtr<Verrin::ISerializationContext>& types = {}) {
    // One saver for both streams. Writing the root reference registers the root, and the second
    // stream starts its walk from there; in the opposite order the list would be empty.
    const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>(std::move(filter));
    Model model;
    model.rootStream = written(xml, [&](ISerializer& s) {
        s.addContext(saver);
        if (types) s.addContext(types);
        Verrin::Detail::serializeEntityReference(s, root, referenceInfo(0));
    });
    model.entityStream = written(xml, [&](ISerializer& s) {
        s.addContext(saver);
        if (types) s.addContext(types);
        saver->serializeReferencedEntities(s, Verrin::TaskProgress());
    });
    return model;
}

EntityHolder<Entity> load(bool xml, const Model& model, EntityReferenceLoader& loader,
                          const SharedPtr<Verrin::ISerializationContext>& types = {}) {
    // Not owned: the loader outlives the streams.
    const SharedPtr<Verrin::ISerializationContext> context(SharedPtr<EntityReferenceLoader>(), &loader);
    // The entity list comes first, the reverse of the order of saving: it fills the loader's id
    // table, in which the root record is then looked up.
    readBack(xml, model.entityStream, [&](IDeserializer& d) {
        d.addContext(context);
        if (types) d.addContext(types);
        loader.deserializeReferencedEntities(d, Verrin::TaskProgress());
    });
    EntityHolder<Entity> root;
    readBack(xml, model.rootStream, [&](IDeserializer& d) {
        d.addContext(context);
        if (types) d.addContext(types);
        root = Verrin::Detail::deserializeEntityReference(d, referenceInfo(0));
    });
    return root;
}

// The serial numbers of the entities, replaced by their order of first appearance: as 8 bytes in
// the binary encoding, as decimal text in XML.
Bytes withMappedIds(Bytes bytes, bool xml, const std::set<uint64_t>& serials) {
    // Numbers given so far. If 1000005 appears first and 1000003 second, they become 1 and 2,
    // whatever their size, so two saves of equal graphs map to equal bytes.
    std::map<uint64_t, uint64_t> order;
    const auto mapped = [&](uint64_t serial) {
        // The new number is computed before the insertion, so the first serial gets 1; for a known
        // serial emplace changes nothing and returns the old number.
        return order.emplace(serial, static_cast<uint64_t>(order.size() + 1)).first->second;
    };
    if (!xml) {
        // Tries every offset, since an id may start anywhere between values of varying length.
        // After a hit the 7 here and the loop's own step pass over all 8 bytes, so the number just
        // written is not examined again.
        for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
            uint64_t value = 0;
            std::memcpy(&value, bytes.data() + i, 8);
            if (!serials.count(value)) continue;
            const uint64_t id = mapped(value);
            std::memcpy(bytes.data() + i, &id, 8);
            i += 7;
        }
        return bytes;
    }
    std::string text(bytes.begin(), bytes.end()), out;
    // Splits the text into runs of digits and everything else. With 1000001 among the serials,
    // "<id>1000001</id>" becomes "<id>#1</id>"; other numbers are copied unchanged. The "#" keeps
    // a mapped id distinct from an ordinary 1 in the text.
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j == i) {
            out += text[i++];
            continue;
        }
        // Throws for a run of digits that does not fit into 64 bits.
        const uint64_t value = std::stoull(text.substr(i, j - i));
        out += serials.count(value) ? "#" + std::to_string(mapped(value)) : text.substr(i, j - i);
        i = j;
    }
    return Bytes(out.begin(), out.end());
}

// The serials to be mapped: everything the walk from the root finds, and the entities the caller
// names in addition. Duplicates collapse in the set.
std::set<uint64_t> serialsOf(const EntityHolder<Entity>& root,
                             const std::vector<EntityHolder<Entity>>& more) {
    std::set<uint64_t> serials;
    const EntityHolder<Entity> roots[] = {root};
    for (const auto& e : Verrin::getAllEntityReferences(roots))
        serials.insert(static_cast<uint64_t>(e->serialNumber));
    for (const auto& e : more) serials.insert(static_cast<uint64_t>(e->serialNumber));
    return serials;
}

std::u16string nameOf(const EntityHolder<Entity>& e) {
    return units(Verrin::getEntityInstanceUiName(e).view());
}

// Stays null if the visitor is not called or the property holds null.
EntityHolder<Entity> targetOf(const Entity& e) {
    EntityHolder<Entity> target;
    e.getData()->visitProperty(
        String(u"target"), [&](const GenericProperty& p) { target = p.getValueAs<EntityHolder<Entity>>(); });
    return target;
}

// Returns a strong holder: while the caller keeps it, the watched entity cannot die. A test for
// its death must therefore let go of it first.
EntityHolder<Entity> watcherOf(const Entity& e) {
    EntityHolder<Entity> watched;
    e.getData()->visitProperty(String(u"watcher"), [&](const GenericProperty& p) {
        watched = p.getValueAs<WeakEntityHolder<Entity>>().lock();
    });
    return watched;
}

void setTarget(Entity& e, const EntityHolder<Entity>& target) {
    e.getData()->mutateProperty(String(u"target"), [&](GenericProperty& p) { p.setValue(target); });
}

// The cast is unchecked, so this works only on an entity whose "watcher" property really is a weak
// holder of this type.
void setWatcher(Entity& e, const EntityHolder<Entity>& watched) {
    e.getData()->mutateProperty(String(u"watcher"), [&](GenericProperty& p) {
        *static_cast<WeakEntityHolder<Entity>*>(p.getMutableValue()) = WeakEntityHolder<Entity>(watched);
    });
}

// R lists A and B, which both refer to C (a diamond); C refers back to R (a cycle); R watches W,
// which nothing holds strongly.
struct Graph {
    EntityHolder<Entity> r = makeNamedScene(u"R"), a = makeNamedScene(u"A"), b = makeNamedScene(u"B"),
                         c = makeNamedScene(u"C"), w = makeNamedScene(u"W");
    // The last strong link, from C to R, closes the cycle. W gets no strong link, so only the
    // member w keeps it alive.
    Graph() {
        setTestTargets(*r, {a, b});
        setTarget(*a, c);
        setTarget(*b, c);
        setTarget(*c, r);
        setWatcher(*r, w);
    }
    // Without this cut R, A and C would hold each other after the members are released, and would
    // not die.
    ~Graph() { setTarget(*c, nullptr); }
};

// Loads a copy, checks its shape and saves it again. The shape is checked by pointers, since a
// name alone would not tell one shared C from two copies of it.
TEST_F(EntitySerializationTest, AGraphRoundTripsToTheSameStream) {
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        Graph g;
        const Model first = save(xml, g.r);
        EntityHolder<Entity> root;
        {
            EntityReferenceLoader loader;
            root = load(xml, first, loader);
            ASSERT_TRUE(root);
            EXPECT_NE(root.get(), g.r.get());
            // The watched entity first (the data's order), then A and B.
            const auto targets = Verrin::getDirectEntityReferences(root);
            ASSERT_EQ(targets.size(), 3);
            EXPECT_EQ(nameOf(targets[1]), u"A");
            EXPECT_EQ(nameOf(targets[2]), u"B");
            const EntityHolder<Entity> c = targetOf(*targets[1]);
            // The diamond: both branches must lead to one object, as the id table gives out the
            // same entity for the same id.
            EXPECT_EQ(c.get(), targetOf(*targets[2]).get());
            // The cycle: C's reference leads back to the loaded root, not to another copy.
            EXPECT_EQ(targetOf(*c).get(), root.get());
            // Held by the loader alone.
            const EntityHolder<Entity> w = watcherOf(*root);
            ASSERT_TRUE(w);
            EXPECT_EQ(nameOf(w), u"W");
            // Saved while the loader still lives. Afterwards W would be gone and the second stream
            // would lack its item.
            const Model second = save(xml, root);
            EXPECT_EQ(withMappedIds(second.entityStream, xml, serialsOf(root, {w})),
                      withMappedIds(first.entityStream, xml, serialsOf(g.r, {g.w})));
            EXPECT_EQ(withMappedIds(second.rootStream, xml, serialsOf(root, {w})),
                      withMappedIds(first.rootStream, xml, serialsOf(g.r, {g.w})));
        }
        // The weakly held entity died with the loader.
        EXPECT_FALSE(watcherOf(*root));
        // Cuts the cycle in the loaded copy as Graph does in its own. W has died, so the direct
        // references are now only A and B: index 0 is A, its target is C, and C's link to the root
        // is cleared.
        setTarget(*targetOf(*Verrin::getDirectEntityReferences(root)[0]), nullptr);
    }
}

TEST_F(EntitySerializationTest, AWeakOnlyReferenceGetsADefaultEntityThatDiesWithTheLoader) {
    const auto w = makeNamedScene(u"W");
    const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>();
    Model model;
    // The only reference is weak, so the saver registers nothing and the entity list that follows
    // has no items.
    model.rootStream = written(false, [&](ISerializer& s) {
        s.addContext(saver);
        Verrin::Detail::serializeEntityReference(s, w, referenceInfo(1));
    });
    model.entityStream = written(false, [&](ISerializer& s) {
        s.addContext(saver);
        saver->serializeReferencedEntities(s, Verrin::TaskProgress());
    });
    WeakEntityHolder<Entity> read;
    {
        EntityReferenceLoader loader;
        const SharedPtr<Verrin::ISerializationContext> context(SharedPtr<EntityReferenceLoader>(), &loader);
        readBack(false, model.entityStream, [&](IDeserializer& d) {
            d.addContext(context);
            loader.deserializeReferencedEntities(d, Verrin::TaskProgress());
        });
        // The weak record names an id the table lacks, so the loader makes a new entity for it. No
        // data arrives to fill it, and hence its name is not W.
        readBack(false, model.rootStream, [&](IDeserializer& d) {
            d.addContext(context);
            read = WeakEntityHolder<Entity>(Verrin::Detail::deserializeEntityReference(d, referenceInfo(1)));
        });
        // The strong holder returned by the read is already gone; the loader's table alone keeps
        // the entity alive until the block ends.
        ASSERT_TRUE(read.lock());
        EXPECT_NE(read.lock().get(), w.get());
        EXPECT_NE(nameOf(read.lock()), u"W");
    }
    EXPECT_FALSE(read.lock());
}

TEST_F(EntitySerializationTest, GoldenBytesOfATwoEntityList) {
    // A layer named "L" listed alone first, then a layer without name that the first does not
    // reference: both registered through references in a model stream.
    const EntityHolder<Entity> first(TestLayerEntity::make()), second(TestLayerEntity::make());
    first->getData()->mutateProperty(String(u"name"), [](GenericProperty& p) { p.setValue(String(u"L")); });
    const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>();
    // The bytes are dropped; the call is needed only to register the two layers, in the order in
    // which they must appear in the list.
    written(false, [&](ISerializer& s) {
        s.addContext(saver);
        Verrin::Detail::serializeEntityReference(s, first, referenceInfo(0));
        Verrin::Detail::serializeEntityReference(s, second, referenceInfo(0));
    });
    const Bytes bytes = written(false, [&](ISerializer& s) {
        s.addContext(saver);
        saver->serializeReferencedEntities(s, Verrin::TaskProgress());
    });
    // Serial numbers depend on how many entities the process made before, so they are replaced by
    // 1 and 2 to keep the expected bytes fixed.
    const Bytes mapped = withMappedIds(
        bytes, false,
        {static_cast<uint64_t>(first->serialNumber), static_cast<uint64_t>(second->serialNumber)});
    std::string hex;
    // Two hex digits per byte, the high half first.
    for (const uint8_t b : mapped) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    // The version 20211214 in 4 bytes, the count 2, then per item the class name, the id in 8
    // bytes and the entity's data (a layer's name and colour).
    EXPECT_EQ(hex,
              "0e663401"
              "02"
              "1f6b6573747269782e74657374696e672e546573744c61796572456e74697479"
              "0100000000000000"
              "06014c00000000"
              "1f6b6573747269782e74657374696e672e546573744c61796572456e74697479"
              "0200000000000000"
              "050000000000");
}

TEST_F(EntitySerializationTest, SharedReferencesAndFilters) {
    const auto a = makeNamedScene(u"A"), b = makeNamedScene(u"B"), other = makeNamedScene(u"O");
    setTestTargets(*a, {b, b});
    {
        const Model model = save(false, a);
        EntityReferenceLoader loader;
        const auto root = load(false, model, loader);
        const auto targets = Verrin::getDirectEntityReferences(root);
        // Both references survive, though the list holds one item for B: the second points to the
        // same object. The full walk counts entities, not references, and so gives 2, A and B.
        ASSERT_EQ(targets.size(), 2);
        EXPECT_EQ(targets[0].get(), targets[1].get());
        EXPECT_EQ(
            Verrin::getAllEntityReferences(Verrin::ArrayView<const EntityHolder<Entity>>(&root, 1)).size(),
            2);
    }
    // A filter writes O wherever B is referenced.
    int asked = 0;
    const Model filtered = save(false, a, [&](const EntityHolder<const Entity>& e) {
        ++asked;
        return e.get() == b.get() ? EntityHolder<const Entity>(other) : e;
    });
    // Once for A and once for B. B's second reference, and the repeated walk when the list is
    // written, use the remembered answers. O is an answer itself, not a reference met, so the
    // filter is not asked about it.
    EXPECT_EQ(asked, 2);
    EntityReferenceLoader loader;
    const auto root = load(false, filtered, loader);
    EXPECT_EQ(nameOf(Verrin::getDirectEntityReferences(root)[0]), u"O");
}

// A creator that makes no layers: the layer's item is consumed and every reference to it is null,
// while the scene after it in the list still loads.
TEST_F(EntitySerializationTest, AnEntityTheCreatorDoesNotMakeIsConsumed) {
    const auto a = makeNamedScene(u"A"), c = makeNamedScene(u"C");
    const EntityHolder<Entity> layer(TestLayerEntity::make());
    // The layer is referenced on both sides of C, which shows that the null entity is remembered
    // and that reading goes on correctly after it.
    setTestTargets(*a, {layer, c, layer});
    // Shared by the type definition saver and loader, through which the data of the entity not
    // made can be read without its class.
    const auto catalog = Verrin::makeSharedPtr<Verrin::DataObjects::TypeCatalog>();
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        const Model model =
            save(xml, a, nullptr, Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionSaver>(catalog));
        int made = 0;
        EntityReferenceLoader loader([&](Verrin::StringView className) {
            // Counts the calls: one each for A, the layer and C. The layer's second reference
            // finds the null stored under its id, so the creator is not asked a fourth time.
            ++made;
            return className == TestLayerEntity::className
                       ? EntityHolder<Entity>()
                       : Verrin::EntityDatabase::makeEntityByClassName(String(className));
        });
        const auto root = load(xml, model, loader,
                               Verrin::makeSharedPtr<Verrin::DataObjects::TypeDefinitionLoader>(catalog));
        ASSERT_TRUE(root);
        EXPECT_EQ(made, 3);
        const auto targets = Verrin::getDirectEntityReferences(root);
        // Only C is reported, as null references are left out; the two checks below therefore look
        // at the slots themselves.
        ASSERT_EQ(targets.size(), 1);
        EXPECT_EQ(nameOf(targets[0]), u"C");
        int nulls = 0;
        root->getData()->visitProperty(String(u"targets[0]"), [&](const GenericProperty& p) {
            nulls += !p.getValueAs<EntityHolder<Entity>>();
        });
        root->getData()->visitProperty(String(u"targets[2]"), [&](const GenericProperty& p) {
            nulls += !p.getValueAs<EntityHolder<Entity>>();
        });
        EXPECT_EQ(nulls, 2);
    }
    // Without type references in the stream the data of an unmade entity has no layout to read by.
    const Model untyped = save(false, a);
    // Makes nothing at all, so the first item already has to be read as data of an unmade entity,
    // and that fails.
    EntityReferenceLoader loader([](Verrin::StringView) { return EntityHolder<Entity>(); });
    EXPECT_EQ(messageOf([&] { load(false, untyped, loader); }),
              u"Undefined groups cannot be deserialized without the ITypeDefinitionLoader decorator.");
}

// Counts its saving hooks, which may run on several workers at once.
class CountingEntity : public kestrix::testing::TestEntity<CountingEntity> {
public:
    // Uses the scene's data layout, so that setTestTargets can link these entities.
    static Entity::DataConstructor dataConstructor() {
        return kestrix::testing::testDataOf(kestrix::testing::testTypes().scene);
    }
    void prepareForSaving(ISerializer&) override { saved.fetch_add(1); }
    static inline std::atomic<int> saved{0};
};

// The counts cover both ways of running the hooks: 1 stays on the calling thread, 2 and 5 run as
// parallel tasks.
TEST_F(EntitySerializationTest, TheSavingHooksRunOncePerEntity) {
    CountingEntity::className = Verrin::StringView(u"CountingEntity");
    for (const int count : {1, 2, 5}) {
        std::vector<EntityHolder<Entity>> children;
        // Starts at 1 because the root is counted too: for a count of 5 there are four children.
        for (int i = 1; i < count; ++i) children.push_back(EntityHolder<Entity>(CountingEntity::make()));
        const EntityHolder<Entity> root(CountingEntity::make());
        setTestTargets(*root, children);
        // The counter is shared by all rounds and must start each at zero.
        CountingEntity::saved = 0;
        save(false, root);
        EXPECT_EQ(CountingEntity::saved.load(), count);
    }
}

// Cancels a handler at the n-th call of one of its hooks.
class CancellingEntity : public kestrix::testing::TestEntity<CancellingEntity> {
public:
    enum class Hook { SaveData, PrepareSaving, LoadData, FinishLoading };
    static Entity::DataConstructor dataConstructor() {
        return kestrix::testing::testDataOf(kestrix::testing::testTypes().scene);
    }
    // The data is written before the hook is counted, so a cancellation falls after a complete
    // entity, not in the middle of one.
    void saveInternalData(ISerializer& s) const override {
        Entity::saveInternalData(s);
        reached(Hook::SaveData);
    }
    void prepareForSaving(ISerializer&) override { reached(Hook::PrepareSaving); }
    void loadInternalData(IDeserializer& d) override {
        Entity::loadInternalData(d);
        reached(Hook::LoadData);
    }
    void finishLoading(IDeserializer&) override { reached(Hook::FinishLoading); }

    // The three statics are shared by all instances. A null handler turns the counting off, and so
    // the test clears it before any walk that has to run to its end.
    static inline Hook hook;
    static inline std::atomic<int> countdown{0};
    static inline Verrin::ProgressHandler* handler = nullptr;

private:
    static void reached(Hook h) {
        // The countdown moves only for the chosen hook and while a handler is set. fetch_sub
        // returns the value before the subtraction: starting at 2, the calls see 2, 1, 0, and the
        // second one cancels. Exactly one call sees 1, even when hooks run on several threads.
        if (h == hook && handler && countdown.fetch_sub(1) == 1) handler->cancel();
    }
};

// A cancelled save leaves the saver able to write the list again; a cancelled load lets every
// entity it made die with the loader.
TEST_F(EntitySerializationTest, ACancelledProgressEndsTheWalk) {
    using Hook = CancellingEntity::Hook;
    CancellingEntity::className = Verrin::StringView(u"CancellingEntity");
    const EntityHolder<Entity> root(CancellingEntity::make());
    setTestTargets(*root, {EntityHolder<Entity>(CancellingEntity::make()),
                           EntityHolder<Entity>(CancellingEntity::make())});
    // The reference result, saved before a handler is set and so without cancellation.
    const Model model = save(false, root);
    struct Case {
        Hook hook;
        int call;  // 3 entities: the gathering walk writes each once before the list does
    };
    // With three entities, calls 1 to 3 of SaveData belong to the gathering walk and calls 4 to 6
    // to the list. Call 2 thus cancels during gathering and call 5 while the list is written. The
    // loading cases hit the first item, the last item and a finishing hook.
    for (const Case c : {Case{Hook::SaveData, 2}, Case{Hook::PrepareSaving, 1}, Case{Hook::SaveData, 5},
                         Case{Hook::LoadData, 1}, Case{Hook::LoadData, 3}, Case{Hook::FinishLoading, 2}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.hook) << " at " << c.call);
        Verrin::ProgressHandler handler(u"walk");
        CancellingEntity::hook = c.hook;
        CancellingEntity::countdown = c.call;
        CancellingEntity::handler = &handler;
        const bool saving = c.hook == Hook::SaveData || c.hook == Hook::PrepareSaving;
        if (saving) {
            const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>();
            // Writes only a record and no entity data, so it uses up none of the counted calls.
            written(false, [&](ISerializer& s) {
                s.addContext(saver);
                Verrin::Detail::serializeEntityReference(s, root, referenceInfo(0));
            });
            EXPECT_EQ(messageOf([&] {
                          written(false, [&](ISerializer& s) {
                              s.addContext(saver);
                              saver->serializeReferencedEntities(s, handler.makeTask());
                          });
                      }),
                      u"Task cancelled.");
            // Switched off so that the retry runs through.
            CancellingEntity::handler = nullptr;
            // The same saver again: entities registered by the cancelled attempt are not listed
            // twice, and the list must equal that of the uncancelled save, byte for byte.
            EXPECT_EQ(written(false,
                              [&](ISerializer& s) {
                                  s.addContext(saver);
                                  saver->serializeReferencedEntities(s, Verrin::TaskProgress());
                              }),
                      model.entityStream);
            continue;
        }
        // Weak holders, so that the test itself does not keep the entities alive.
        std::vector<WeakEntityHolder<Entity>> made;
        {
            EntityReferenceLoader loader([&](Verrin::StringView) {
                const EntityHolder<Entity> entity(CancellingEntity::make());
                made.emplace_back(entity);
                return entity;
            });
            const SharedPtr<Verrin::ISerializationContext> context(SharedPtr<EntityReferenceLoader>(),
                                                                   &loader);
            EXPECT_EQ(messageOf([&] {
                          readBack(false, model.entityStream, [&](IDeserializer& d) {
                              d.addContext(context);
                              loader.deserializeReferencedEntities(d, handler.makeTask());
                          });
                      }),
                      u"Task cancelled.");
            CancellingEntity::handler = nullptr;
        }
        // Keeps the loop below from passing merely because nothing was made.
        EXPECT_FALSE(made.empty());
        for (const auto& e : made) EXPECT_FALSE(e.lock());
    }
}

TEST_F(EntitySerializationTest, DamagedStreamsGetTheirMessages) {
    const auto a = makeNamedScene(u"A"), b = makeNamedScene(u"B");
    setTarget(*a, b);
    const Model model = save(false, a);
    // A new loader for each attempt, so no ids from an earlier stream are known.
    const auto failureOf = [&](const Bytes& entityStream, const Bytes& rootStream) {
        EntityReferenceLoader loader;
        return messageOf([&] { load(false, Model{rootStream, entityStream}, loader); });
    };
    // The version is the first value, 4 bytes.
    Bytes wrongVersion = model.entityStream;
    // Flips the lowest bit of the first byte: 20211214 is 0x0134660E with its least significant
    // byte first, so 0E becomes 0F and the version reads as 20211215.
    wrongVersion[0] ^= 1;
    EXPECT_EQ(failureOf(wrongVersion, model.rootStream), u"Unsupported version of the entity data stream.");
    // A stream of A alone, whose reference to B finds no item.
    {
        const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>();
        // Writes by hand what the list saver would write for one entity: version, count, then the
        // item with record and data. A's data holds a strong record of B, so the loader makes B
        // and still has it pending when the list ends. The groups must be closed from the inside
        // out.
        const Bytes aloneStream = written(false, [&](ISerializer& s) {
            s.addContext(saver);
            Verrin::serializeFormatVersion(s, 20211214);
            s.enterList(nullptr, 1);
            s.enterValue("entity");
            Verrin::EntityReferenceData data{String(a->getClassName()),
                                             static_cast<uint64_t>(a->serialNumber)};
            s.serialize(nullptr, data);
            s.serialize(nullptr, *a);
            s.endGroup("entity", Verrin::GroupType::Value);
            s.endGroup(nullptr, Verrin::GroupType::List);
        });
        EXPECT_EQ(failureOf(aloneStream, model.rootStream),
                  u"Not all referenced entities were deserialized.");
    }
    // The root record names the id of A with another class.
    {
        const auto saver = Verrin::makeSharedPtr<EntityReferenceSaver>();
        // The id is already in the table under A's class, so the lookup compares the names. In the
        // message "Expected" is the class of this new record and "got" the one stored first.
        const Bytes mismatch = written(false, [&](ISerializer& s) {
            s.serialize("entity_reference",
                        Verrin::EntityReferenceData{String(TestLayerEntity::className),
                                                    static_cast<uint64_t>(a->serialNumber)});
        });
        EXPECT_EQ(failureOf(model.entityStream, mismatch),
                  u"Entity reference error: Expected entity class \"" + units(TestLayerEntity::className) +
                      u"\", got \"" + units(a->getClassName()) + u"\".");
    }
    // Truncated anywhere: an error, never a crash.
    for (size_t cut = 0; cut < model.entityStream.size(); cut += 7) {
        const Bytes truncated(model.entityStream.begin(), model.entityStream.begin() + cut);
        EXPECT_FALSE(failureOf(truncated, model.rootStream).empty()) << cut;
    }
    EntityReferenceSaver saver;
    Verrin::Io::ArrayOutputStream out;
    Verrin::BinarySerializer s(out);
    Verrin::EntityReferenceTypeInfo badKind = referenceInfo(0);
    // Kind 2 is neither strong nor weak; the check stops it before anything is written. The 50 in
    // the message is the number checkKind passes.
    badKind.referenceKind = 2;
    EXPECT_EQ(messageOf([&] { saver.serializeEntityReference(s, a, badKind); }),
              u"VERRIN_STOP @ sources/VerrinLib/model/entities/EntitySerialization(50)");
}

TEST_F(EntitySerializationTest, TheInlineSaverWritesAnEntityAtItsFirstStrongReference) {
    const auto a = makeNamedScene(u"A"), b = makeNamedScene(u"B");
    setTestTargets(*a, {b, b});
    // A weak reference to the same B. It comes first in the data and must be written as a plain
    // record, leaving B's data to the first strong reference. The loader makes B from that record,
    // fills it when the inline item arrives, and finds it again for the second target.
    setWatcher(*a, b);
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        const auto saver = Verrin::makeSharedPtr<Verrin::InlineEntityReferenceSaver>();
        const Bytes bytes = written(xml, [&](ISerializer& s) {
            s.addContext(saver);
            Verrin::Detail::serializeEntityReference(s, a, referenceInfo(0));
        });
        if (xml) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("entityData"), std::string::npos);
        }
        const auto loader = Verrin::makeSharedPtr<Verrin::InlineEntityReferenceLoader>();
        EntityHolder<Entity> root;
        // A single stream and a single pass: the inline pair needs no separate entity list.
        readBack(xml, bytes, [&](IDeserializer& d) {
            d.addContext(loader);
            root = Verrin::Detail::deserializeEntityReference(d, referenceInfo(0));
        });
        ASSERT_TRUE(root);
        const auto targets = Verrin::getDirectEntityReferences(root);
        // The watcher and both targets, which must all be the one B.
        ASSERT_EQ(targets.size(), 3);
        EXPECT_EQ(targets[0].get(), targets[1].get());
        EXPECT_EQ(targets[2].get(), targets[0].get());
        EXPECT_EQ(nameOf(targets[0]), u"B");
    }
}

TEST_F(EntitySerializationTest, TheFallbackFormWritesIdAndClass) {
    const auto a = makeNamedScene(u"A");
    // No saver is added to the serializer here, so references take the form that is used without
    // one: an element named by the kind, holding id and class, and an empty element for null.
    const Bytes bytes = written(true, [&](ISerializer& s) {
        Verrin::Detail::serializeEntityReference(s, a, referenceInfo(1));
        Verrin::Detail::serializeEntityReference(s, EntityHolder<Entity>(), referenceInfo(0));
    });
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<weak_entity><id>" + std::to_string(a->serialNumber) + "</id><class>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<entity/>"), std::string::npos) << text;
}

}  // namespace entity_serialization_test
