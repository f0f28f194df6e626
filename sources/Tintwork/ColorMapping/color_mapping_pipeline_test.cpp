#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/colorMappingOperators/obsolete_color_mapping_operators.h"
#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"
#include "sources/Tintwork/value_types.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_database.h"

namespace color_mapping_pipeline_test {

using namespace color_mapping_testing;
using kestrix::testing::utf8;

using Holder = EntityHolder<IColorMappingOperator>;

// Cuts the seven characters of "Morvek." off each name, so "Morvek.TintOperator" becomes
// "TintOperator". A class name shorter than seven characters would make substr throw.
std::vector<std::string> classesOf(const Holder& pipeline) {
    std::vector<std::string> names;
    for (const Holder& op : collectOperatorChain(pipeline))
        names.push_back(utf8(String(op->getClassName())).substr(7));
    return names;
}
std::vector<int32_t> idsOf(const Holder& pipeline) {
    std::vector<int32_t> ids;
    for (const Holder& op : collectOperatorChain(pipeline)) ids.push_back(get<int32_t>(op, u"id"));
    return ids;
}
// The operators in application order, linked.
Holder chain(std::initializer_list<Holder> ops) {
    // Starts empty, so the first operator is linked to nothing and loses any predecessor it had in
    // an earlier chain. Operators can therefore be reused, but relinking them also changes the
    // older chain. An empty list gives an empty holder.
    Holder previous;
    for (const Holder& op : ops) {
        link(op, previous);
        previous = op;
    }
    return previous;
}
Holder op(const char16_t* name) { return create<IColorMappingOperator>(name); }
// The items carry no links; the order of the names is the application order, and createPipeline
// does the linking.
OperatorDataList dataOf(std::initializer_list<const char16_t*> names) {
    OperatorDataList list;
    for (const char16_t* name : names) list.add(GenericDataObject(*op(name)->getData()));
    return list;
}

class ColorMappingPipelines : public StartedLibrary {};

TEST_F(ColorMappingPipelines, TheDefaultPipelineHasSixOperatorsWithTheSameIdsEveryTime) {
    const Holder a = createDefaultPipeline();
    EXPECT_EQ(classesOf(a), (std::vector<std::string>{"SimpleExposureOperator", "WhiteBalanceOperator",
                                                      "GreenMagentaTintOperator", "ContrastOperator",
                                                      "SaturationOperator", "AcesOtOperator"}));
    // The holder is the last operator, so this reads the switched-off AcesOtOperator, while index
    // 0 on the next line is the exposure operator.
    EXPECT_FALSE(get<bool>(a, u"enabled"));
    EXPECT_TRUE(get<bool>(collectOperatorChain(a)[0], u"enabled"));
    EXPECT_TRUE(hasUniqueIds(a));
    EXPECT_EQ(idsOf(a), idsOf(createDefaultPipeline()));
    // Sized before the threads start and not resized while they run. Each thread writes only its
    // own inner vector, and the results are read after the joins, so no lock is needed.
    std::vector<std::vector<int32_t>> fromThreads(4);
    std::vector<std::thread> threads;
    for (auto& ids : fromThreads) threads.emplace_back([&ids] { ids = idsOf(createDefaultPipeline()); });
    for (auto& t : threads) t.join();
    for (const auto& ids : fromThreads) EXPECT_EQ(ids, idsOf(a));
}

TEST_F(ColorMappingPipelines, CreatePipelinePutsConversionsBetweenSpaces) {
    // An empty list still gives an operator to map with, not an empty holder.
    EXPECT_EQ(classesOf(createPipeline({})), std::vector<std::string>{"IdentityOperator"});
    // Curves works on gamma values and the two operators after it do not. A LinearToSrgb goes
    // before Curves and a SrgbToLinear behind it, and nothing is needed between exposure and
    // contrast: three items become five operators.
    const Holder p =
        createPipeline(dataOf({u"CurvesOperator", u"SimpleExposureOperator", u"ContrastOperator"}));
    EXPECT_EQ(classesOf(p),
              (std::vector<std::string>{"LinearToSrgbOperator", "CurvesOperator", "SrgbToLinearOperator",
                                        "SimpleExposureOperator", "ContrastOperator"}));
    // Its full list rebuilds it.
    const Holder again = createPipeline(convertPipelineToDataObjects(p, HiddenItemsTreatment::Include));
    // The list already holds both conversions, so no space mismatch is left and no second pair is
    // put in.
    EXPECT_TRUE(arePipelinesSame(p, again, ComparisonDepth::TopologyAndData));
    const Holder d = createDefaultPipeline();
    EXPECT_TRUE(
        arePipelinesSame(d, createPipeline(convertPipelineToDataObjects(d, HiddenItemsTreatment::Include)),
                         ComparisonDepth::TopologyAndData));
}

TEST_F(ColorMappingPipelines, DataListsSkipOrIncludeHiddenOperators) {
    const Holder p = createPipeline(dataOf({u"CurvesOperator", u"SimpleExposureOperator"}));
    const OperatorDataList all = convertPipelineToDataObjects(p, HiddenItemsTreatment::Include);
    const OperatorDataList shown = convertPipelineToDataObjects(p, HiddenItemsTreatment::Skip);
    // Curves and exposure plus the two conversions round Curves make four; without the Hidden
    // conversions two are left.
    ASSERT_EQ(all.size(), 4);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(utf8(shown[0].getName()), "Morvek.CurvesOperator.Data");
    EXPECT_EQ(utf8(all[2].getName()), "Morvek.SrgbToLinearOperator.Data");
    for (const GenericDataObject& item : all) EXPECT_FALSE(readProperty<Holder>(item, u"predecessor"));
    // No pipeline gives an empty list, yet an empty list gives an identity pipeline, so the round
    // trip does not hold for an empty holder.
    EXPECT_TRUE(convertPipelineToDataObjects(Holder(), HiddenItemsTreatment::Include).empty());
    EXPECT_TRUE(areOperatorsDataSame(all, convertPipelineToDataObjects(p, HiddenItemsTreatment::Include)));
    EXPECT_FALSE(areOperatorsDataSame(all, shown));
}

TEST_F(ColorMappingPipelines, ComparisonsAndUpdates) {
    const Holder a = createDefaultPipeline(), b = createDefaultPipeline();
    for (const auto depth : {ComparisonDepth::Topology, ComparisonDepth::TopologyAndData})
        EXPECT_TRUE(arePipelinesSame(a, b, depth));
    set(collectOperatorChain(b)[3], u"contrast", 1.5f);
    // Both pipelines have the ids shared by all default pipelines, so the changed contrast is the
    // one difference, and the topology comparison does not look at it.
    EXPECT_TRUE(arePipelinesSame(a, b, ComparisonDepth::Topology));
    EXPECT_FALSE(arePipelinesSame(a, b, ComparisonDepth::TopologyAndData));
    EXPECT_FALSE(arePipelinesSame(a, Holder(), ComparisonDepth::Topology));
    EXPECT_TRUE(arePipelinesSame(Holder(), Holder(), ComparisonDepth::Topology));
    // The values of a list come back through an update.
    updatePipelineWithData(a, convertPipelineToDataObjects(b, HiddenItemsTreatment::Include));
    // Both chains have six operators, so matching from the back gives each operator its own item,
    // and the contrast of 1.5 arrives in a. The update writes values and adds no operators, as the
    // next line checks.
    EXPECT_TRUE(arePipelinesSame(a, b, ComparisonDepth::TopologyAndData));
    EXPECT_EQ(classesOf(a).size(), 6u);
    // Ids count unless the first pipeline's operator is hidden.
    const Holder identity = op(u"IdentityOperator"), otherIdentity = op(u"IdentityOperator");
    const Holder tint = op(u"TintOperator"), otherTint = op(u"TintOperator");
    // The identity operator is Hidden, so its id is not looked at. The two Tint operators were
    // made separately, have different ids and therefore count as different.
    EXPECT_TRUE(arePipelinesSame(identity, otherIdentity, ComparisonDepth::Topology));
    EXPECT_FALSE(arePipelinesSame(tint, otherTint, ComparisonDepth::Topology));
    const Holder hiddenFirst = chain({op(u"TintOperator"), op(u"LinearToSrgbOperator")});
    Holder shownFirst = chain({op(u"LinearToSrgbOperator")});
    (void)shownFirst;
    EXPECT_TRUE(hasUniqueIds(hiddenFirst));
    // The holder is the last operator. Giving it the id found at index 0 makes the same id occur
    // two times in the chain.
    const Holder twice = chain({op(u"TintOperator"), op(u"TintOperator")});
    set(twice, u"id", get<int32_t>(collectOperatorChain(twice)[0], u"id"));
    EXPECT_FALSE(hasUniqueIds(twice));
}

TEST_F(ColorMappingPipelines, OverridesReportUnmatchedAndRepeatedTargets) {
    // Exposure is in the chain twice on purpose: a single override then has two targets and must
    // be reported as repeated.
    const Holder p =
        chain({op(u"SimpleExposureOperator"), op(u"ContrastOperator"), op(u"SimpleExposureOperator")});
    Stack<ToneMappingPropertyOverride> overrides;
    overrides.add(
        {String(u"Morvek.SimpleExposureOperator.Data"), String(u"simpleExposure"), Any(2.0f), false});
    overrides.add({String(u"Morvek.ContrastOperator.Data"), String(u"contrast"), Any(2.0f), false});
    overrides.add({String(u"Morvek.TintOperator.Data"), String(u"tint"), Any(Rgb{1, 0, 0, 0}), false});
    const ToneMappingOverrideErrorInfo errors = applyOverrides(p, overrides);
    ASSERT_EQ(errors.repeatedOverrides.size(), 1);
    EXPECT_EQ(utf8(errors.repeatedOverrides[0]), "Morvek.SimpleExposureOperator.Data");
    // The chain does hold a Contrast operator, but these tests set its contrast as a plain float,
    // where simpleExposure is an Overridable<float>. Its override is reported as unmatched, just
    // like the one for Tint, which has no operator here at all.
    ASSERT_EQ(errors.unmatchedOverrides.size(), 2);
    EXPECT_EQ(utf8(errors.unmatchedOverrides[0]), "Morvek.ContrastOperator.Data");
    EXPECT_EQ(utf8(errors.unmatchedOverrides[1]), "Morvek.TintOperator.Data");
    // An override with a repeated target still counts as used. The flag is set in the caller's own
    // list, which is why applyOverrides takes it by non-const reference.
    EXPECT_TRUE(overrides[0].used);
}

TEST_F(ColorMappingPipelines, SetPipelineKeepsTheLinearAndDisplayForms) {
    ColorMapping mapping;
    const Holder d = createDefaultPipeline();
    mapping.setPipeline(d);
    // The default pipeline ends in linear output, so it is its own linear form, compared by
    // pointer. The display form is one added LinearToSrgb whose predecessor is d itself: the
    // operators are shared and not cloned, so a change made to d shows in both forms.
    EXPECT_EQ(mapping.linearPipeline.get(), d.get());
    EXPECT_EQ(mapping.convertedPipeline.get(), mapping.displayPipeline.get());
    EXPECT_EQ(classesOf(mapping.displayPipeline).back(), "LinearToSrgbOperator");
    EXPECT_EQ(get<Holder>(mapping.displayPipeline, u"predecessor").get(), d.get());
    // Without a curves operator, only the entry for the whole display pipeline, under -1, is
    // present.
    ASSERT_EQ(mapping.curvesInputPipelines.size(), 1);
    EXPECT_EQ(mapping.curvesInputPipelines.findValue(-1)->get(), mapping.displayPipeline.get());

    const Holder curves = createPipeline(dataOf({u"CurvesOperator"}));
    mapping.setPipeline(curves);
    // This chain is LinearToSrgb and then Curves, so it ends in gamma values. The roles swap: the
    // pipeline is its own display form, and the converted one gets a SrgbToLinear at the end. The
    // map now has two entries, -1 and the id of Curves, whose input is the LinearToSrgb before it.
    EXPECT_EQ(mapping.displayPipeline.get(), curves.get());
    EXPECT_EQ(classesOf(mapping.convertedPipeline).back(), "SrgbToLinearOperator");
    ASSERT_EQ(mapping.curvesInputPipelines.size(), 2);
    const Holder* input = mapping.curvesInputPipelines.findValue(get<int32_t>(curves, u"id"));
    ASSERT_TRUE(input);
    EXPECT_EQ(utf8(String((*input)->getClassName())), "Morvek.LinearToSrgbOperator");

    // With no pipeline there is no linear form either, but the display form still needs its
    // conversion, so it is a lone LinearToSrgb.
    mapping.setPipeline(Holder());
    EXPECT_FALSE(mapping.linearPipeline);
    EXPECT_EQ(classesOf(mapping.displayPipeline), std::vector<std::string>{"LinearToSrgbOperator"});
}

// A stand-in that saves like any operator under a retired class name.
class RetiredStandIn final : public UnaryColorMappingOperator {
public:
    // m_name is a view and does not own the text, so name must outlive the operator; the tests
    // pass literals.
    explicit RetiredStandIn(const char16_t* name)
        : UnaryColorMappingOperator(ColorMappingSpace::Any, ColorMappingSpace::Any,
                                    ColorMappingCategory::Hidden),
          m_name(name) {}
    static Holder make(const char16_t* name) {
        return Holder(Entity::construct<RetiredStandIn>(
            &Detail::makeDataObjectOf<UnaryColorMappingOperator::Data>, name));
    }
    StringView getClassName() const override { return m_name; }
    EntityHolder<Entity> createInstance() const override { return {}; }

private:
    Rgb mapImpl(const Rgb& c, Pixel) const override { return c; }
    Rgb unmapImpl(const Rgb& c, Flags<ColorMappingExclude>) const override { return c; }
    void prepareForApplicationImpl(const ColorMappingContext&) override {}
    StringView m_name;
};

class PipelineStorage : public StartedLibrary {};

TEST_F(PipelineStorage, TheTextFormRoundTrips) {
    // Curves brings a conversion on each side, so the chain starts with LinearToSrgb, Curves and
    // SrgbToLinear, and exposure is at index 3.
    const Holder p = createPipeline(dataOf({u"CurvesOperator", u"SimpleExposureOperator", u"LutOperator"}));
    set(collectOperatorChain(p)[3], u"simpleExposure", Overridable<float>{1.5f});
    const String text = serializePipelineToString(p);
    const std::string t = utf8(text);
    EXPECT_EQ(t.size() % 4, 0u);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    String message(u"unchanged");
    const Holder loaded = deserializePipelineFromString(text, message);
    EXPECT_TRUE(arePipelinesSame(p, loaded, ComparisonDepth::TopologyAndData));
    // The message is left as it was when nothing had to be removed, so a caller must clear it
    // before the call to tell the two cases apart.
    EXPECT_EQ(utf8(message), "unchanged");
    EXPECT_TRUE(arePipelinesSame(deserializePipelineFromString(String(), message), createDefaultPipeline(),
                                 ComparisonDepth::TopologyAndData));
    EXPECT_EQ(utf8(message), "unchanged");
}

TEST_F(PipelineStorage, DamagedTextIsRefusedWithTheMessage) {
    const std::string good = utf8(serializePipelineToString(createDefaultPipeline()));
    // Each text breaks the Base64 form differently: a length that is no multiple of four, padding
    // alone, and signs outside the alphabet. The space and the line break replace the ninth
    // character, so the length stays right and only a look at the characters can refuse them.
    const std::string texts[] = {"abcde", "====", good.substr(0, 8) + " " + good.substr(9),
                                 good.substr(0, 8) + "\n" + good.substr(9), "ab*d"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        String message;
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and
        // ADD_FAILURE reports a text that loads.
        try {
            deserializePipelineFromString(String::fromAscii(text.c_str()), message);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "The color-mapping pipeline data is corrupted.");
        }
    }
}

TEST_F(PipelineStorage, WellFormedTextThatIsNoModelFailsInTheContainer) {
    String message;
    EXPECT_THROW(deserializePipelineFromString(String(u"a==="), message), Exception);
    // "AAAA" is proper Base64 for three zero bytes, so it is refused only when they are read as a
    // model. Just the exception type is checked here, not its text.
    EXPECT_THROW(deserializePipelineFromString(String(u"AAAA"), message), Exception);
}

TEST_F(PipelineStorage, RetiredOperatorsAreRemovedAndNamed) {
    EXPECT_TRUE(EntityDatabase::getEntityClassInfo(StringView(u"Morvek.AcesRrtOperator")));
    EXPECT_TRUE(EntityDatabase::getEntityClassInfo(StringView(u"Morvek.AcesOtOperator2")));
    const Holder a = op(u"ContrastOperator"), b = op(u"SaturationOperator");
    // Retired operators stand between the two real ones and twice at the end. Removal must relink
    // b to a and also move the result back from the last operator to b.
    const Holder stored = chain({a, RetiredStandIn::make(u"Morvek.AcesRrtOperator"), b,
                                 RetiredStandIn::make(u"Morvek.AcesOtOperator2"),
                                 RetiredStandIn::make(u"Morvek.AcesRrtOperator")});
    String message(u"before");
    const Holder loaded = deserializePipelineFromString(serializePipelineToString(stored), message);
    EXPECT_EQ(classesOf(loaded), (std::vector<std::string>{"ContrastOperator", "SaturationOperator"}));
    EXPECT_TRUE(arePipelinesSame(loaded, chain({a, b}), ComparisonDepth::TopologyAndData));
    // AcesRrtOperator was stored twice but is named once, and the names come in sorted order, not
    // chain order. The earlier text "before" is replaced, not added to.
    EXPECT_EQ(utf8(message),
              "The loaded tone mapping settings contained the following legacy operators:\n"
              "Morvek.AcesOtOperator2\nMorvek.AcesRrtOperator\n"
              "They were removed and the tone mapping settings are now correct.");
    // Only retired operators: nothing is left.
    const Holder onlyRetired = deserializePipelineFromString(
        serializePipelineToString(RetiredStandIn::make(u"Morvek.AcesRrtOperator")), message);
    // The result is an empty holder here, neither an identity nor the default pipeline, so callers
    // must be ready for one.
    EXPECT_FALSE(onlyRetired);
}

TEST_F(PipelineStorage, PlaceholdersCannotBeSavedOrUsed) {
    const Holder placeholder =
        Entity::makeEntityByClassName<IColorMappingOperator>(StringView(u"Morvek.AcesRrtOperator"));
    EXPECT_EQ(utf8(String(placeholder->getClassName())), "Morvek.AcesRrtOperator");
    EXPECT_EQ(get<int32_t>(placeholder, u"id"), 0);
    const Holder p = chain({op(u"ContrastOperator"), placeholder});
    EXPECT_ANY_THROW(serializePipelineToString(p));
    EXPECT_ANY_THROW(p->prepareForApplication(ColorMappingContext()));
    Holder copy = p;
    // Changes the holder it is given: copy moves back from the placeholder to the contrast
    // operator, while p still points to the placeholder.
    const FlatSet<String> removed = removeObsoleteOperatorsFromPipeline(copy);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(classesOf(copy), std::vector<std::string>{"ContrastOperator"});
}

TEST_F(PipelineStorage, AStoredLoopIsCorruptedData) {
    const Holder a = op(u"ContrastOperator"), b = op(u"SaturationOperator");
    // The two links close a ring, b to a and a to b, so a walk along the predecessors never meets
    // an empty one.
    link(b, a);
    link(a, b);
    String text;
    try {
        text = serializePipelineToString(b);
    } catch (const Exception&) {
        GTEST_SKIP() << "a loop cannot be saved";
    }
    // The text exists by now, so the ring is opened again; while it is closed, each operator keeps
    // the other alive.
    link(a, Holder());
    String message;
    try {
        deserializePipelineFromString(text, message);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The color-mapping pipeline data is corrupted.");
    }
    // A loop of placeholders stops the removal too.
    const Holder x =
        Entity::makeEntityByClassName<IColorMappingOperator>(StringView(u"Morvek.AcesRrtOperator"));
    const Holder y =
        Entity::makeEntityByClassName<IColorMappingOperator>(StringView(u"Morvek.AcesOtOperator2"));
    link(x, y);
    link(y, x);
    Holder loop = x;
    // Each operator in this ring is to be removed, so there is no real one to stop at; the removal
    // has to notice the loop and throw instead of running on.
    EXPECT_THROW(removeObsoleteOperatorsFromPipeline(loop), Exception);
    link(x, Holder());
}

}  // namespace color_mapping_pipeline_test
