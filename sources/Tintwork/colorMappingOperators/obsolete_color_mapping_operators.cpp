/*
 * Builds placeholders for retired operator names while a pipeline is read, then splices them out
 * of the chain. The names must be registered before loading, since the registered factory is what
 * creates a placeholder, and loadInternalData then fills in its link and id.
 * removeObsoleteOperatorsFromPipeline has to run before the pipeline is used, as a placeholder
 * that is mapped, prepared, saved or asked for a new instance ends in misuse. The head of the
 * pipeline and the references held by surviving operators both go through skipObsolete, which
 * gathers the names.
 */
#include "sources/Tintwork/colorMappingOperators/obsolete_color_mapping_operators.h"

#include <algorithm>
#include <vector>

#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

namespace Verrin {

namespace {

constexpr const char* kSource = "sources/Tintwork/colorMappingOperators/ObsoleteColorMappingOperators";

// Callers pass their own __LINE__, so the stop points at the override that was reached. Being
// noreturn, it lets overrides with a return type end without a return statement.
[[noreturn]] void misuse(int32_t line) { Detail::throwStopException(kSource, line); }

// The first operator down from reference that is not a placeholder; their names go to names.
// A chain of placeholders that loops is corrupted data, not a reason to spin.
EntityHolder<IColorMappingOperator> skipObsolete(EntityHolder<IColorMappingOperator> reference,
                                                 FlatSet<String>& names) {
    // Addresses already passed, kept only for comparison.
    std::vector<const IColorMappingOperator*> seen;
    // A null reference fails the cast and ends the walk, so a chain made up of placeholders alone
    // yields an empty holder. With two placeholders in front of operator C, the result is C and
    // names gains both class names.
    while (const auto* obsolete = dynamic_cast<const ObsoleteUnaryColorMappingOperator*>(reference.get())) {
        if (std::find(seen.begin(), seen.end(), obsolete) != seen.end())
            throw Exception(corruptedPipelineMessage());
        seen.push_back(obsolete);
        // Read before reference moves on, since reference may be what keeps this placeholder
        // alive.
        names.insert(String(obsolete->getClassName()));
        reference = obsolete->getPredecessor();
    }
    return reference;
}

}  // namespace

// The class name belongs to the instance, not the C++ type: one type stands in for each registered
// name.
ObsoleteUnaryColorMappingOperator::ObsoleteUnaryColorMappingOperator(String className)
    : UnaryColorMappingOperator(ColorMappingSpace::Any, ColorMappingSpace::Any, ColorMappingCategory::Hidden,
                                false),
      m_className(std::move(className)) {}

ObsoleteUnaryColorMappingOperator::~ObsoleteUnaryColorMappingOperator() = default;

void ObsoleteUnaryColorMappingOperator::registerObsoleteOperator(StringView className) {
    // Makes a repeated registration harmless and lets a class that already holds the name keep it.
    if (EntityDatabase::getEntityClassInfo(className)) return;
    // The factory below outlives the view it was given, so it captures an owned copy.
    const String name(className);
    // The factory's data object is that of the plain unary base, so a placeholder has no
    // properties for the retired operator's own settings.
    EntityDatabase::registerClass(
        className, EntityDatabase::ClassKind::Alias, EntityClassInfo::of<ObsoleteUnaryColorMappingOperator>(),
        [name] {
            return EntityHolder<Entity>(Entity::construct<ObsoleteUnaryColorMappingOperator>(
                &Detail::makeDataObjectOf<UnaryColorMappingOperator::Data>, name));
        });
}

// This and the next four overrides stop instead of returning something neutral; an unchanged
// colour would hide that a placeholder is still in the chain.
EntityHolder<Entity> ObsoleteUnaryColorMappingOperator::createInstance() const { misuse(__LINE__); }
void ObsoleteUnaryColorMappingOperator::saveInternalData(ISerializer&) const { misuse(__LINE__); }
Rgb ObsoleteUnaryColorMappingOperator::mapImpl(const Rgb&, Pixel) const { misuse(__LINE__); }
Rgb ObsoleteUnaryColorMappingOperator::unmapImpl(const Rgb&, Flags<ColorMappingExclude>) const {
    misuse(__LINE__);
}
void ObsoleteUnaryColorMappingOperator::prepareForApplicationImpl(const ColorMappingContext&) {
    misuse(__LINE__);
}

void ObsoleteUnaryColorMappingOperator::loadInternalData(IDeserializer& d) {
    // The stored group is read whole into a separate object, so its extra properties never reach
    // the placeholder's own data.
    GenericDataObject stored;
    d.enterValue(nullptr);
    Detail::inGroup(d, nullptr, GroupType::Value, [&] {
        defineSerialization(SerializationVisitor{nullptr, &d}, stored);
    });
    GenericDataObject& own = *getData();
    const SharedPtr<DataObjects::GroupTypeDefinition> base = own.getTypeDefinition();
    const SharedPtr<DataObjects::GroupTypeDefinition> type = stored.getTypeDefinition();
    // Only a stored type that can be cast to the placeholder's own is accepted, which the reads of
    // predecessor and id below depend on.
    if (!type || !type->canCastTo(SharedPtr<DataObjects::TypeDefinition>(base)))
        throw Exception(String("The data object of type ") + stored.getName().view().quoted() +
                        " cannot be cast to " + own.getName().view().quoted());
    const auto predecessor = readProperty<EntityHolder<IColorMappingOperator>>(stored, u"predecessor");
    // Both properties are written only when they differ, so loading equal values writes nothing.
    if (!(readProperty<EntityHolder<IColorMappingOperator>>(own, u"predecessor") == predecessor))
        writeProperty(own, u"predecessor", predecessor);
    const int32_t id = readProperty<int32_t>(stored, u"id");
    if (readProperty<int32_t>(own, u"id") != id) writeProperty(own, u"id", id);
}

void registerObsoleteOperators() {
    ObsoleteUnaryColorMappingOperator::registerObsoleteOperator(StringView(u"Morvek.AcesRrtOperator"));
    ObsoleteUnaryColorMappingOperator::registerObsoleteOperator(StringView(u"Morvek.AcesOtOperator2"));
}

FlatSet<String> removeObsoleteOperatorsFromPipeline(EntityHolder<IColorMappingOperator>& pipeline) {
    FlatSet<String> names;
    // The head is held by the caller and not by an operator in the chain, so the walk below would
    // not replace it.
    pipeline = skipObsolete(pipeline, names);
    // Given each reference to examine; empty ones and those that are not operators fail the cast
    // and stay as they are. An operator pointing at a placeholder that points at Y ends up
    // pointing at Y.
    EntityMutator relink([&](EntityHolder<Entity>& reference) {
        auto* op = dynamic_cast<IColorMappingOperator*>(reference.get());
        if (!op) return;
        reference = EntityHolder<Entity>(skipObsolete(
            EntityHolder<IColorMappingOperator>(SharedPtr<IColorMappingOperator>(reference, op)), names));
    });
    // Nothing but placeholders, or empty from the start: there is no operator left to relink.
    if (!pipeline) return names;
    visitEntityGraphNodes(EntityHolder<Entity>(pipeline), [&](const EntityHolder<Entity>& entity) {
        if (!dynamic_cast<IColorMappingOperator*>(entity.get())) return VisitEntityGraphAction::SkipChildren;
        // Serializing the entity passes its references through relink; the values are then read
        // back into the same entity, if relink has a deserializer to offer.
        relink.getSerializer().serialize(nullptr, *entity);
        if (IDeserializer* back = relink.getDeserializer()) back->deserialize(nullptr, *entity);
        return VisitEntityGraphAction::Continue;
    });
    return names;
}

}  // namespace Verrin
