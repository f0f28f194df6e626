/*
 * Builds, lists, compares and converts operator chains, each handled through its last operator.
 * Functions that look at a whole chain first turn it into a stack through collectOperatorChain(),
 * which puts the first operator at index 0 and refuses loops. In data lists the order stands in
 * for the links, so items carry no predecessor; createPipeline() sets the links again and adds
 * encoding conversions where neighbours disagree. ColorMapping::setPipeline() derives the linear
 * and display forms from one given chain, sharing its operators instead of copying them.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"

#include <algorithm>
#include <mutex>

#include "sources/Tintwork/ColorMapping/color_mapping_operator_factory.h"
#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"
#include "sources/Tintwork/colorMappingOperators/aces_ot_operator.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/entity_registration.h"

namespace Verrin {

namespace {

using Chain = Stack<EntityHolder<IColorMappingOperator>>;

// Takes the const away only because the chain walk wants a mutable holder; callers must do no more
// than read through the result.
ColorMappingPipeline mutableOf(const ConstColorMappingPipeline& p) {
    return ColorMappingPipeline(
        SharedPtr<IColorMappingOperator>(p, const_cast<IColorMappingOperator*>(p.get())));
}
// Null for an empty pipeline and for an operator that does not derive from the common base.
const UnaryColorMappingOperator* unary(const ColorMappingPipeline& op) {
    return dynamic_cast<const UnaryColorMappingOperator*>(op.get());
}

template <class X>
ColorMappingPipeline make() {
    const EntityHolder<Entity> e = EntityRegistration<X>::make();
    return ColorMappingPipeline(SharedPtr<IColorMappingOperator>(e, static_cast<X*>(e.get())));
}

void setPredecessor(const ColorMappingPipeline& op, const ColorMappingPipeline& predecessor) {
    writeProperty(*op->getData(), u"predecessor", predecessor);
}

int32_t idOf(const IColorMappingOperator& op) { return readProperty<int32_t>(*op.getData(), u"id"); }

// The data without its predecessor.
GenericDataObject listItem(const IColorMappingOperator& op) {
    // The link is cleared on this object and not through the operator, which has to keep its place
    // in the chain.
    GenericDataObject copy(*op.getData());
    writeProperty(copy, u"predecessor", ColorMappingPipeline());
    return copy;
}

// An operator outside the common base has no category to ask for and counts as Hidden.
ColorMappingCategory categoryOf(const ColorMappingPipeline& op) {
    const UnaryColorMappingOperator* u = unary(op);
    return u ? u->category() : ColorMappingCategory::Hidden;
}

// A display form ends gamma-encoded; a linear one linear.
template <class Conversion>
ColorMappingPipeline convertedTo(const ColorMappingPipeline& pipeline) {
    // An empty pipeline is allowed: the conversion then stands alone, without a predecessor.
    ColorMappingPipeline conversion = make<Conversion>();
    setPredecessor(conversion, pipeline);
    return conversion;
}

}  // namespace

ColorMappingPipeline createDefaultPipeline() {
    // Every default pipeline of the process carries the same ids, drawn once per class.
    static std::mutex s_mutex;
    // Keyed by class name and filled by the first call; later calls find the same ids here, so
    // default pipelines made at different times compare as equal in topology.
    static FlatMap<String, int32_t> s_ids;
    // Array order is chain order, exposure first. The index 5 used below means the last entry, so
    // it has to follow any change to this list.
    const ColorMappingPipeline ops[] = {make<SimpleExposureOperator>(),   make<WhiteBalanceOperator>(),
                                        make<GreenMagentaTintOperator>(), make<ContrastOperator>(),
                                        make<SaturationOperator>(),       make<AcesOtOperator>()};
    writeProperty(*ops[5]->getData(), u"enabled", false);
    const std::lock_guard<std::mutex> lock(s_mutex);
    ColorMappingPipeline previous;
    for (const ColorMappingPipeline& op : ops) {
        const String name(op->getClassName());
        int32_t* id = s_ids.findValue(name);
        // The first use of a class inserts its entry, points id at it and then draws the number.
        // The lock covers both steps, so two threads cannot draw different ids for one class.
        if (!id) id = &s_ids[name], *id = UniqueIdGenerator::getInstance().getNext();
        writeProperty(*op->getData(), u"id", *id);
        setPredecessor(op, previous);
        previous = op;
    }
    return previous;
}

ColorMappingPipeline createPipeline(const OperatorDataList& list) {
    if (list.empty()) return make<IdentityOperator>();
    ColorMappingPipeline previous;
    const auto append = [&](const ColorMappingPipeline& op) {
        setPredecessor(op, previous);
        previous = op;
    };
    for (const GenericDataObject& data : list) {
        const EntityHolder<UnaryColorMappingOperator> made =
            ColorMappingOperatorFactory::getInstance().createOperator(data);
        // Data of an unknown or retired kind is skipped, and the next known operator links to the
        // last one kept.
        if (!made) continue;
        const ColorMappingPipeline op(made);
        // The chain's input counts as linear. If the first operator expects gamma, a
        // linear-to-sRGB conversion goes in front of it; Any on either side inserts nothing.
        const ColorMappingSpace from = previous ? previous->getOutputSpace() : ColorMappingSpace::Linear;
        const ColorMappingSpace to = made->inputSpace();
        if (from == ColorMappingSpace::Linear && to == ColorMappingSpace::Gamma)
            append(make<LinearToSrgbOperator>());
        if (from == ColorMappingSpace::Gamma && to == ColorMappingSpace::Linear)
            append(make<SrgbToLinearOperator>());
        append(op);
    }
    // A list in which no item was known ends as an identity operator too, so the result is never
    // empty.
    return previous ? previous : make<IdentityOperator>();
}

OperatorDataList convertPipelineToDataObjects(ConstColorMappingPipeline pipeline,
                                              HiddenItemsTreatment hidden) {
    OperatorDataList list;
    for (const ColorMappingPipeline& op : collectOperatorChain(mutableOf(pipeline)))
        if (hidden == HiddenItemsTreatment::Include || categoryOf(op) != ColorMappingCategory::Hidden)
            list.add(listItem(*op));
    return list;
}

void updatePipelineWithData(ColorMappingPipeline pipeline, const OperatorDataList& list) {
    const Chain chain = collectOperatorChain(pipeline);
    // Pairs from the end: with two items and three operators, item 1 goes to operator 2, item 0 to
    // operator 1, and operator 0 keeps its values. Pairing is by position alone and update()
    // refuses data of another class, so a list made without the hidden operators does not fit a
    // chain that has them.
    for (int32_t i = list.size() - 1, k = chain.size() - 1; i >= 0 && k >= 0; --i, --k)
        chain[k]->update(list[i]);
}

bool areOperatorsDataSame(const OperatorDataList& a, const OperatorDataList& b) {
    if (a.size() != b.size()) return false;
    for (int32_t i = 0; i < a.size(); ++i) {
        // Cleared on both sides, so that equal values in different chains match; "id" remains part
        // of the comparison.
        GenericDataObject x(a[i]), y(b[i]);
        writeProperty(x, u"predecessor", ColorMappingPipeline());
        writeProperty(y, u"predecessor", ColorMappingPipeline());
        if (a[i].getName() != b[i].getName() || !(x == y)) return false;
    }
    return true;
}

bool arePipelinesSame(ConstColorMappingPipeline a, ConstColorMappingPipeline b, ComparisonDepth depth) {
    const Chain x = collectOperatorChain(mutableOf(a)), y = collectOperatorChain(mutableOf(b));
    // Runs from the last operator backwards and ends when either chain does. Lengths 3 and 2 with
    // equal tails reach i = 0, k = -1 and differ; two empty chains are the same at once.
    for (int32_t i = x.size() - 1, k = y.size() - 1;; --i, --k) {
        if (i < 0 || k < 0) return i < 0 && k < 0;
        const IColorMappingOperator& p = *x[i];
        const IColorMappingOperator& q = *y[k];
        if (p.getClassName() != q.getClassName()) return false;
        // Conversions that createPipeline() adds are made afresh with new ids, so a different id
        // on a hidden operator does not count as a change of topology.
        if (idOf(p) != idOf(q) && categoryOf(x[i]) != ColorMappingCategory::Hidden) return false;
        if (depth == ComparisonDepth::TopologyAndData) {
            OperatorDataList one, other;
            one.add(GenericDataObject(*p.getData()));
            other.add(GenericDataObject(*q.getData()));
            if (!areOperatorsDataSame(one, other)) return false;
        }
    }
}

bool hasUniqueIds(ConstColorMappingPipeline pipeline) {
    Stack<int32_t> seen;
    for (const ColorMappingPipeline& op : collectOperatorChain(mutableOf(pipeline))) {
        const int32_t id = idOf(*op);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) return false;
        seen.add(id);
    }
    return true;
}

bool hasPipelineTopologyChanged(const ObservedProperty& change) {
    const OperatorDataList before = change.previous.getValueAs<OperatorDataList>();
    const OperatorDataList after = change.current.getValueAs<OperatorDataList>();
    if (before.size() != after.size()) return true;
    // Order matters: ids 3, 5 becoming 5, 3 is a change, while new values under the same ids are
    // not.
    for (int32_t i = 0; i < before.size(); ++i)
        if (readProperty<int32_t>(before[i], u"id") != readProperty<int32_t>(after[i], u"id")) return true;
    return false;
}

ToneMappingOverrideErrorInfo applyOverrides(ColorMappingPipeline pipeline,
                                            Stack<ToneMappingPropertyOverride>& overrides) {
    ToneMappingOverrideErrorInfo errors;
    // Without a pipeline no override gets used, so each one not already marked is reported as
    // unmatched. The used flags are not reset here, so the caller should pass overrides that start
    // out unused.
    if (pipeline) pipeline->applyOverrides(overrides, errors);
    for (const ToneMappingPropertyOverride& o : overrides)
        if (!o.used) errors.unmatchedOverrides.add(o.targetOperatorType);
    return errors;
}

void ColorMapping::setPipeline(ColorMappingPipeline given) {
    pipeline = given;
    if (!given)
        linearPipeline = ColorMappingPipeline();
    else
        linearPipeline = given->getOutputSpace() == ColorMappingSpace::Linear
                             ? given
                             : convertedTo<SrgbToLinearOperator>(given);
    // With no pipeline given this is a lone linear-to-sRGB conversion, so the display form is
    // never empty, whereas the linear form then is.
    displayPipeline = given && given->getOutputSpace() == ColorMappingSpace::Gamma
                          ? given
                          : convertedTo<LinearToSrgbOperator>(given);
    // Picks the form that had to be made: the display one if the given pipeline is itself the
    // linear form, else the linear one. An empty pipeline also falls in the first case, since both
    // pointers are null.
    convertedPipeline = linearPipeline.get() == given.get() ? displayPipeline : linearPipeline;
    curvesInputPipelines.clear();
    const Chain chain = collectOperatorChain(displayPipeline);
    // Going from the end, the last of several curves operators with one id claims the entry and
    // earlier ones are skipped.
    for (int32_t i = chain.size() - 1; i >= 0; --i) {
        if (!dynamic_cast<const CurvesOperator*>(chain[i].get())) continue;
        const int32_t id = idOf(*chain[i]);
        if (curvesInputPipelines.findValue(id)) continue;
        // The operator before a curves operator stands for the whole chain that feeds it. A curves
        // operator at the very start gets an identity, so the entry is not empty.
        curvesInputPipelines.insert(id, i > 0 ? chain[i - 1] : make<IdentityOperator>());
    }
    // Key -1 leads to the complete display form, unless a curves operator with that id has already
    // taken it.
    if (!curvesInputPipelines.findValue(-1)) curvesInputPipelines.insert(-1, displayPipeline);
}

}  // namespace Verrin
