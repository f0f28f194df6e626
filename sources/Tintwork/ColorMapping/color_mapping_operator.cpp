/*
 * Runs colors through a chain of operators in which each one stores its predecessor in its data
 * object. Mapping goes from the first operator to the last and follows the cached predecessors, so
 * prepareForApplication() must run on the last operator before map() and again after the chain
 * changes. Unmapping goes the other way and reads the stored predecessors, so it needs no
 * preparation. The walks throw the corrupted-pipeline exception when a chain loops back on itself.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {

// One operator of a walk and the predecessor it stores.
struct ChainLink {
    UnaryColorMappingOperator* op;
    EntityHolder<IColorMappingOperator> predecessor;
};
// The chain from last back to its first operator, last first. An operator of another kind ends
// the walk as foreign: it answers for its own predecessors.
struct Chain {
    std::vector<ChainLink> links;
    EntityHolder<IColorMappingOperator> foreign;
};

[[noreturn]] void throwCorrupted() { throw Exception(corruptedPipelineMessage()); }

// For a chain A, B, C with C last, the links are (C, B), (B, A) and (A, empty). The list of seen
// operators starts with the last one, so an operator that is its own predecessor is caught at the
// first step.
Chain walkChain(UnaryColorMappingOperator* last) {
    Chain chain;
    std::vector<const IColorMappingOperator*> seen{last};
    for (UnaryColorMappingOperator* op = last; op;) {
        EntityHolder<IColorMappingOperator> predecessor = op->getPredecessor();
        chain.links.push_back(ChainLink{op, predecessor});
        if (!predecessor) break;
        if (std::find(seen.begin(), seen.end(), predecessor.get()) != seen.end()) throwCorrupted();
        seen.push_back(predecessor.get());
        op = dynamic_cast<UnaryColorMappingOperator*>(predecessor.get());
        // The link just added keeps its own holder to the foreign operator, so this one can be
        // moved from. The null op then ends the loop.
        if (!op) chain.foreign = std::move(predecessor);
    }
    return chain;
}

// Chains are a handful of operators long; past this many steps an unmapping starts to remember
// where it has been, so that a looping chain ends instead of spinning.
constexpr int32_t kUncheckedSteps = 64;

}  // namespace

const String& corruptedPipelineMessage() {
    static const String s_message(u"The color-mapping pipeline data is corrupted.");
    return s_message;
}

IColorMappingOperator::~IColorMappingOperator() = default;

UnaryColorMappingOperator::Data::Data() {
    registerEntityProperty(predecessor, u"predecessor");
    registerProperty(id, u"id", int32_t(0));
}

UnaryColorMappingOperator::UnaryColorMappingOperator(ColorMappingSpace inputSpace,
                                                     ColorMappingSpace outputSpace,
                                                     ColorMappingCategory category, bool drawId)
    : m_inputSpace(inputSpace), m_outputSpace(outputSpace), m_category(category) {
    // Without a drawn id the property keeps its registered default of 0.
    if (drawId && getData())
        writeProperty<int32_t>(*getData(), u"id", UniqueIdGenerator::getInstance().getNext());
}

UnaryColorMappingOperator::~UnaryColorMappingOperator() { m_cachedPredecessor.reset(); }

EntityHolder<IColorMappingOperator> UnaryColorMappingOperator::getPredecessor() const {
    if (!getData()) return {};
    return readProperty<EntityHolder<IColorMappingOperator>>(*getData(), u"predecessor");
}

void UnaryColorMappingOperator::map(const Bucket& bucket, Pixel step, const BitmapView<Rgb>& view) const {
    // The predecessor writes its result into the same view, and this operator then works on that,
    // so the order can't be swapped.
    if (m_cachedPredecessor) m_cachedPredecessor->map(bucket, step, view);
    if (bucket.from.y >= bucket.to.y || bucket.from.x >= bucket.to.x) return;
    // A step of zero would never reach the end of the loops below.
    if (step.x <= 0 || step.y <= 0) throw Exception(u"The pixel step of a bucket mapping must be positive.");
    int64_t row = 0;
    // The view is packed by steps, not by image coordinates: from x = 10 to 16 at step 2, pixels
    // 10, 12 and 14 are at k = 0, 1 and 2. The 64-bit counters can step past the end of the
    // int32_t range without overflow.
    for (int64_t y = bucket.from.y; y < bucket.to.y; y += step.y, ++row) {
        Rgb* pixels = view.data + row * view.stride;
        int64_t k = 0;
        for (int64_t x = bucket.from.x; x < bucket.to.x; x += step.x, ++k) {
            Rgb c = pixels[k];
            // Negatives become 0; a NaN fails the test and stays.
            if (c.x < 0.0f) c.x = 0.0f;
            if (c.y < 0.0f) c.y = 0.0f;
            if (c.z < 0.0f) c.z = 0.0f;
            pixels[k] = mapImpl(c, Pixel{int32_t(x), int32_t(y)});
        }
    }
}

Rgb UnaryColorMappingOperator::map(const Rgb& color, Pixel pixel) const {
    if (!m_cachedPredecessor) return mapImpl(color, pixel);
    return mapImpl(m_cachedPredecessor->map(color, pixel), pixel);
}

Rgb UnaryColorMappingOperator::unmap(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    // The last operator is undone first, then its predecessors back to the start of the chain.
    Rgb result = unmapImpl(color, exclude);
    EntityHolder<IColorMappingOperator> predecessor = getPredecessor();
    std::vector<const IColorMappingOperator*> seen;
    for (int32_t steps = 1; predecessor; ++steps) {
        const auto* op = dynamic_cast<const UnaryColorMappingOperator*>(predecessor.get());
        // A foreign operator undoes its own predecessors as well, so its result is final.
        if (!op) return predecessor->unmap(result, exclude);
        // From step 64 on, each operator met is remembered. If this operator and two others form a
        // loop, step 64 meets the first, step 65 the second, and step 66 comes back to this one
        // and throws.
        if (steps == kUncheckedSteps) seen.push_back(this);
        if (steps >= kUncheckedSteps) {
            if (std::find(seen.begin(), seen.end(), op) != seen.end()) throwCorrupted();
            seen.push_back(op);
        }
        result = op->unmapImpl(result, exclude);
        predecessor = op->getPredecessor();
    }
    return result;
}

void UnaryColorMappingOperator::update(const GenericDataObject& source) {
    if (!getData()) return;
    GenericDataObject copy(source);
    // The operator takes the source's values but keeps its own place in the chain, so the source's
    // predecessor is replaced before the assignment.
    const EntityHolder<IColorMappingOperator> predecessor = getPredecessor();
    copy.mutateProperty(String(u"predecessor"), [&](GenericProperty& p) {
        p.setValue<EntityHolder<IColorMappingOperator>>(predecessor);
    });
    getData()->assign(copy, true);
}

void UnaryColorMappingOperator::prepareForApplication(const ColorMappingContext& context) {
    // The whole walk first: a looping chain is refused before any operator changes.
    const Chain chain = walkChain(this);
    if (chain.foreign) chain.foreign->prepareForApplication(context);
    // The links are last first, so the reverse walk prepares each operator after its predecessors.
    // The cached predecessor is set before the operator's own preparation, which can therefore use
    // it.
    for (auto link = chain.links.rbegin(); link != chain.links.rend(); ++link) {
        link->op->m_cachedPredecessor = link->predecessor;
        link->op->prepareForApplicationImpl(context);
    }
}

void UnaryColorMappingOperator::applyOverrides(Stack<ToneMappingPropertyOverride>& overrides,
                                               ToneMappingOverrideErrorInfo& errors) {
    // The same order as in preparation, so overrides are offered to the first operator first.
    const Chain chain = walkChain(this);
    if (chain.foreign) chain.foreign->applyOverrides(overrides, errors);
    for (auto link = chain.links.rbegin(); link != chain.links.rend(); ++link)
        link->op->applyOverridesImpl(overrides, errors);
}

void UnaryColorMappingOperator::applyOverridesImpl(Stack<ToneMappingPropertyOverride>&,
                                                   ToneMappingOverrideErrorInfo&) {}

bool UnaryColorMappingOperator::isActive(const ColorMappingContext& context) const {
    return context.operatorsEnabled && getData() && readProperty<bool>(*getData(), u"enabled");
}

// Returns the chain first operator first, and an empty stack for an empty holder. A foreign
// operator is included, but what precedes it is not.
Stack<EntityHolder<IColorMappingOperator>> collectOperatorChain(
    const EntityHolder<IColorMappingOperator>& last) {
    Stack<EntityHolder<IColorMappingOperator>> chain;
    std::vector<const IColorMappingOperator*> seen;
    for (EntityHolder<IColorMappingOperator> op = last; op;) {
        if (std::find(seen.begin(), seen.end(), op.get()) != seen.end()) throwCorrupted();
        seen.push_back(op.get());
        chain.add(op);
        const auto* unary = dynamic_cast<const UnaryColorMappingOperator*>(op.get());
        op = unary ? unary->getPredecessor() : EntityHolder<IColorMappingOperator>();
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

UniqueIdGenerator& UniqueIdGenerator::getInstance() {
    static UniqueIdGenerator s_instance(uint64_t(std::time(nullptr)) + 1, 1);
    return s_instance;
}

// Advances a 64-bit linear congruential state and derives 32 bits from the new state. A failed
// exchange reloads state, so next is computed again and concurrent callers each take a separate
// step.
int32_t UniqueIdGenerator::getNext() {
    const uint64_t increment = m_increment.load(std::memory_order_relaxed);
    uint64_t state = m_state.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        next = state * 0x5851F42D4C957F2Dull + increment;
    } while (!m_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
    const uint32_t x = uint32_t((next >> 45) ^ (next >> 27));
    const uint32_t rotation = uint32_t(next >> 59);
    // A rotation right by the top five bits. For a rotation of 0 the mask turns the left shift of
    // 32, which is undefined, into 0, and the result is x itself. The conversion can give negative
    // ids.
    return int32_t((x >> rotation) | (x << ((32 - rotation) & 31)));
}

// The two stores are separate, so no other thread may draw an id meanwhile. The increment has to
// be odd for the state to run through its full period.
void UniqueIdGenerator::setStateForTests(uint64_t state, uint64_t increment) {
    m_increment.store(increment, std::memory_order_relaxed);
    m_state.store(state, std::memory_order_relaxed);
}

}  // namespace Verrin
