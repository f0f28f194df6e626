/*
 * Covers how a colour-or-map value is evaluated, compared and serialized, together with the
 * material map slot that is stored in the same manner. Probe maps count their calls, which shows
 * whether a constant really bypasses the map. The serialization test records events, compares them
 * with the expected order and replays them into fresh values. A small saver and loader stands in
 * for the entity table, so the test decides which entity a stored reference yields.
 */
#include "sources/Tintwork/color_or_map.h"

#include <gtest/gtest.h>

#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/Tintwork/testdata/recording_serializer.h"

namespace {

using namespace tintwork::testing;

TEST(ColorOrMapEvaluator, ConstantsAndMaps) {
    TestShadeContext context;
    EntityHolder<ProbeMap> map = ProbeMap::make();
    // mapOn false: the constant with alpha 1 and the mean as mono, whatever the map.
    const ColorOrMap::Evaluator off(ColorOrMap{Rgb{0.3f, 0.6f, 0.9f, 0}, map, false});
    EXPECT_FALSE(off.map);
    const RgbAlpha c = off.evalColor(context, nullptr);
    EXPECT_EQ(c.x, 0.3f);
    EXPECT_EQ(c.w, 1.0f);
    const MonoAlpha m = off.evalMono(context, nullptr);
    // The expected mean repeats the three separate products because the comparison is exact.
    // Another order of the float operations could differ in the last bit.
    EXPECT_EQ(m.mono, 0.3f * 0.33333334f + 0.6f * 0.33333334f + 0.9f * 0.33333334f);
    EXPECT_EQ(m.alpha, 1.0f);
    EXPECT_EQ(off.evalBump(context, nullptr).x, 0.0f);
    // Neither building the evaluator nor asking it for values may touch a map that is switched
    // off, not even to prepare it.
    EXPECT_EQ(map->colorCount.load() + map->monoCount.load(), 0);
    EXPECT_FALSE(map->isPrepared());

    // No map: the constant as well.
    const ColorOrMap::Evaluator none(ColorOrMap{Rgb{1, 1, 1, 0}, nullptr, true});
    // The switch is on here, so the missing map alone selects the constant.
    EXPECT_FALSE(none.map);
    EXPECT_EQ(none.evalMono(context, nullptr).mono, 1.0f);

    // A map: its answers, through its entry points (which prepare it).
    map->bump = Dir{0, 0, 2, 0};
    const ColorOrMap::Evaluator on(ColorOrMap{Rgb{}, map, true});
    EXPECT_EQ(on.map.get(), map.get());
    EXPECT_EQ(on.evalColor(context, nullptr).z, 0.75f);
    EXPECT_EQ(on.evalMono(context, nullptr).mono, 0.5f);
    EXPECT_EQ(on.evalBump(context, nullptr).z, 2.0f);
    // Three evaluations of different kinds have run by now, yet the map was prepared once.
    EXPECT_EQ(map->prepareCount.load(), 1);
    EXPECT_EQ(map->lastContext.load(), &context);
    // Copies share the map.
    const ColorOrMap::Evaluator copy = on;
    EXPECT_EQ(copy.map.get(), map.get());
}

TEST(ColorOrMapEvaluator, AMapThatIsAConstantIsFoldedAndNeverCalled) {
    TestShadeContext context;
    EntityHolder<ProbeMap> map = ProbeMap::make();
    // The null map in the result marks it as a constant. Its alpha of 0.5 differs from the 1 that
    // a plain colour gets, and the colour 9 below differs from its channels, so the checks can
    // tell which source was used.
    map->optimized = IMap::OptimizedResult{RgbAlpha{0.1f, 0.2f, 0.3f, 0.5f}, MonoAlpha{0.2f, 0.5f}, nullptr};
    const ColorOrMap::Evaluator folded(ColorOrMap{Rgb{9, 9, 9, 0}, map, true});
    EXPECT_FALSE(folded.map);
    EXPECT_EQ(folded.evalColor(context, nullptr).y, 0.2f);
    EXPECT_EQ(folded.evalColor(context, nullptr).w, 0.5f);
    EXPECT_EQ(folded.evalMono(context, nullptr).mono, 0.2f);
    EXPECT_EQ(map->colorCount.load() + map->monoCount.load() + map->bumpCount.load(), 0);
    EXPECT_TRUE(context.log.empty());

    // A replacement map is evaluated instead.
    EntityHolder<ProbeMap> replacement = ProbeMap::make();
    // With a map in the result, the evaluator must hold that map and not the one it was built
    // from.
    map->optimized = IMap::OptimizedResult{RgbAlpha{}, MonoAlpha{}, replacement};
    const ColorOrMap::Evaluator replaced(ColorOrMap{Rgb{}, map, true});
    EXPECT_EQ(replaced.map.get(), replacement.get());
}

TEST(ColorOrMapValue, EqualityComparesThreeComponentsTheMapAndTheSwitch) {
    EntityHolder<ProbeMap> a = ProbeMap::make(), b = ProbeMap::make();
    // The fourth components 7 and 8 differ on purpose: they take no part in the comparison.
    EXPECT_TRUE((ColorOrMap{Rgb{1, 2, 3, 7}, a, true} == ColorOrMap{Rgb{1, 2, 3, 8}, a, true}));
    EXPECT_FALSE((ColorOrMap{Rgb{1, 2, 3, 0}, a, true} == ColorOrMap{Rgb{1, 2, 3, 0}, b, true}));
    EXPECT_FALSE((ColorOrMap{Rgb{1, 2, 3, 0}, a, true} == ColorOrMap{Rgb{1, 2, 3, 0}, a, false}));
    // Both maps are empty and count as equal, so the third component, 4 against 3, decides alone.
    EXPECT_FALSE((ColorOrMap{Rgb{1, 2, 4, 0}, nullptr, true} == ColorOrMap{Rgb{1, 2, 3, 0}, nullptr, true}));
    const ColorOrMap defaults;
    EXPECT_TRUE(defaults.mapOn);
    EXPECT_FALSE(defaults.map);
}

// Writes a map reference as the class name and reads it back through a table of entities.
class MapReferences : public IEntityReferenceSaver, public IEntityReferenceLoader {
public:
    void serializeEntityReference(ISerializer& s, const EntityHolder<const Entity>& reference,
                                  const EntityReferenceTypeInfo& info) const override {
        // The saver is handed the type information of a map reference, and these checks pin all
        // three types that it carries.
        EXPECT_TRUE(info.holderType == TypeIndex::of<EntityHolder<IMap>>());
        EXPECT_TRUE(info.entityClass == EntityClassInfo::of<IMap>());
        EXPECT_TRUE(info.aliasType == TypeIndex::of<EntityHolder<const IMap>>());
        // An empty reference is written as an empty name, which the loader below turns back into a
        // null holder.
        s.serialize("entity", reference ? String(reference->getClassName()) : String());
    }
    EntityHolder<Entity> deserializeEntityReference(IDeserializer& d,
                                                    const EntityReferenceTypeInfo&) override {
        String name;
        d.deserialize("entity", name);
        if (name.length() == 0) return nullptr;
        // The stored name is not looked up. An entity in other takes precedence over the probe,
        // which lets a test return the wrong class for a valid record.
        return other ? other : EntityHolder<Entity>(probe);
    }
    template <class S>
    void installOn(S& s) {
        // The context receives plain pointers to this object, so it has to outlive the serializers
        // it is installed on. The two casts pick the saver and the loader base of the same object.
        s.addContext(makeSharedPtr<DecoratorWrapperContext<IEntityReferenceSaver, IEntityReferenceLoader>>(
            static_cast<IEntityReferenceSaver*>(this), static_cast<IEntityReferenceLoader*>(this)));
    }
    EntityHolder<ProbeMap> probe;
    EntityHolder<Entity> other;
};

// An entity that is no map.
class NotAMap : public Entity {
public:
    StringView getClassName() const override { return StringView(u"NotAMap"); }
    EntityHolder<Entity> createInstance() const override { return EntityHolder<Entity>(); }
};

TEST(ValueSerialization, FieldOrderAndRoundTrip) {
    RecordingSerializer recorder;
    MapReferences references;
    references.probe = ProbeMap::make();
    references.installOn(recorder);
    ColorOrMap value{Rgb{0.5f, 0.25f, 1, 0}, references.probe, false};
    // The visitor carries a serializer and a null deserializer, which selects writing; the reads
    // below swap the two.
    defineSerialization(SerializationVisitor{&recorder, nullptr}, value);
    // The colour appears as three unnamed floats without its fourth component. The reference sits
    // in a group of its own under map, and the switch, which is false, is recorded as int 0.
    const std::vector<std::string> expected = {
        "enterValue color",    "enterValue null",      "float 0.5/4",
        "endGroup null Value", "enterValue null",      "float 0.25/4",
        "endGroup null Value", "enterValue null",      "float 1/4",
        "endGroup null Value", "endGroup color Value", "enterValue map",
        "enterValue entity",   "string ProbeMap",      "endGroup entity Value",
        "endGroup map Value",  "enterValue mapOn",     "int 0/1",
        "endGroup mapOn Value"};
    EXPECT_EQ(recorder.lines(), expected);

    RecordingSerializer slotRecorder;
    references.installOn(slotRecorder);
    MaterialMapSlot slot;
    slot.map = references.probe;
    slot.interpolationMode = MaterialMapSlot::Interpolation::Subtract;
    slot.intensityMultiplier = 2;
    defineSerialization(SerializationVisitor{&slotRecorder, nullptr}, slot);
    std::vector<std::string> fields;
    const std::vector<std::string> slotLines = slotRecorder.lines();
    // Only the slot's own field names are kept: unnamed elements and the entity inside the
    // reference are dropped. The prefix is 11 characters long, so "enterValue mapTint" yields
    // "mapTint".
    for (const std::string& line : slotLines)
        if (line.rfind("enterValue ", 0) == 0 && line != "enterValue null" && line != "enterValue entity")
            fields.push_back(line.substr(11));
    EXPECT_EQ(fields, (std::vector<std::string>{"color", "map", "mapOn", "mapTint", "intensityMultiplier",
                                                "interpolationMode", "alphaBlendMultiplier"}));
    // The last eleven events are three for the intensity, five for the mode and three for the
    // blend multiplier. The mode is stored by its item name, not as a number.
    const std::vector<std::string> tail(slotLines.end() - 11, slotLines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"enterValue intensityMultiplier", "float 2/4",
                                        "endGroup intensityMultiplier Value", "enterValue interpolationMode",
                                        "enterValue null", "string Subtract", "endGroup null Value",
                                        "endGroup interpolationMode Value", "enterValue alphaBlendMultiplier",
                                        "float 1/4", "endGroup alphaBlendMultiplier Value"}));

    // Round trip through the structured pair.
    RecordingSerializer writer;
    references.installOn(writer);
    // More fields are changed before writing, so that a field the reader skipped would be likely
    // to show up as a difference from a fresh slot.
    slot.color = Rgb{0.1f, 0.2f, 0.3f, 0};
    slot.mapOn = false;
    slot.alphaBlendMultiplier = 0.75f;
    defineSerialization(SerializationVisitor{&writer, nullptr}, slot);
    RecordedDeserializer reader(writer.events);
    references.installOn(reader);
    MaterialMapSlot read;
    defineSerialization(SerializationVisitor{nullptr, &reader}, read);
    EXPECT_TRUE(read == slot);
    // The same object comes back because the loader returns the probe itself, not a copy.
    EXPECT_EQ(read.map.get(), references.probe.get());

    // A stored mode that names no item is refused with the type's error.
    std::vector<SerialEvent> tampered = writer.events;
    // The change is made in a copy of the events and touches just the text that names the mode, so
    // everything before it still reads normally.
    for (SerialEvent& e : tampered)
        if (e.kind == SerialEvent::Text && e.text == u"Subtract") e.text = u"Multiply";
    RecordedDeserializer tamperedReader(tampered);
    references.installOn(tamperedReader);
    MaterialMapSlot unread;
    try {
        defineSerialization(SerializationVisitor{nullptr, &tamperedReader}, unread);
        // ADD_FAILURE records the failure and goes on, so the checks further down still run.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The message has to quote the name that was refused.
        EXPECT_NE(std::string(e.what()).find("Multiply"), std::string::npos) << e.what();
    }

    RecordingSerializer colorWriter;
    references.installOn(colorWriter);
    defineSerialization(SerializationVisitor{&colorWriter, nullptr}, value);
    RecordedDeserializer colorReader(colorWriter.events);
    references.installOn(colorReader);
    ColorOrMap readValue;
    defineSerialization(SerializationVisitor{nullptr, &colorReader}, readValue);
    EXPECT_TRUE(readValue == value);

    // A reference to an entity that is no map is refused with a clear error.
    references.probe = nullptr;
    // The recorded events still hold the name of the probe's class, so the loader gets past its
    // check for an empty name and returns this entity instead.
    references.other = Entity::construct<NotAMap>(nullptr);
    RecordedDeserializer badReader(colorWriter.events);
    references.installOn(badReader);
    ColorOrMap bad;
    try {
        defineSerialization(SerializationVisitor{nullptr, &badReader}, bad);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("NotAMap, which is no map"), std::string::npos) << e.what();
    }
    // The exception is thrown before the map is assigned, so the value read into is still empty.
    EXPECT_FALSE(bad.map);
}

}  // namespace
