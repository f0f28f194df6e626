/*
 * Multiplies the scene-unit lengths of an entity, and of the entities it refers to, by one factor.
 * apply queues the root, and drain takes entities off the queue: visitors registered for the class
 * run first, then each property is scaled by its type's handler, entered as a nested group, or
 * searched for references, whose entities join the queue. The visited set lets an entity through
 * once in the scaler's life, which ends cycles and prevents scaling twice. Visitors and handlers
 * therefore have to be registered before apply.
 */
#include "sources/Tintwork/unit_scaler.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "sources/Tintwork/maps/bump_converter_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/math/animated_type.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/quantity.h"

namespace Verrin {

using DataObjects::GroupLayout;
using DataObjects::GroupTypeDefinition;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::TypeDefinition;

namespace {

// Reads a T (throwing when the property holds none), hands it to change and stores the result;
// a property without a value is left.
template <class T, class F>
void rewrite(GenericProperty& property, F&& change) {
    ScaledProperty scaled(property);
    if (!scaled.getValue()) return;
    T value = scaled.getValueAs<T>();
    change(value);
    scaled.store(value);
}

template <class V>
void scaleFourLanes(V& v, float s) {
    v.x *= s, v.y *= s, v.z *= s, v.w *= s;
}

// The named property of the data object, rewritten as a T.
template <class T, class F>
void rewriteProperty(GenericDataObject& data, const char16_t* name, F&& change) {
    data.mutateProperty(String(name), [&](GenericProperty& p) { rewrite<T>(p, change); });
}

// The nested group of the named property, edited as a data object of its own and stored back
// once.
template <class F>
void rewriteGroup(GenericDataObject& data, const char16_t* name, F&& change) {
    data.mutateProperty(String(name), [&](GenericProperty& p) {
        if (!p.getValue()) return;
        GenericDataObject nested = getNestedDataObject(p);
        change(nested);
        assignDataObjectToProperty(p, nested);
    });
}

// A length in the unnamed scene unit; lengths in a named unit are the host's own business.
bool isSceneUnitLength(const PropertyDefinition& definition) {
    // The unit comes from the property's metadata. Without a quantity, with a kind other than
    // Length or with a named unit the answer is false, and processProperty goes on to treat the
    // property as a group or a possible reference.
    const Quantity* quantity =
        getRuntimeUserData<Quantity>(definition.getUserData(), StringView(MetadataKey::kQuantity));
    if (!quantity || quantity->index() != static_cast<uint8_t>(Quantity::Kind::Length)) return false;
    const LengthUnit::Kind* unit = quantity->getIf<LengthUnit::Kind>();
    return unit && *unit == LengthUnit::Kind::None;
}

String describeFactor(float factor) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(factor));
    return String::fromAscii(text);
}

float checkedInverse(float factor) {
    // The inverse is checked as well because a tiny factor can be finite while its inverse is not:
    // 1e-39 gives 1e39, beyond the largest float of about 3.4e38. Impl calls this in its
    // initialiser list, so a refused factor throws before a scaler exists.
    const float inverse = 1.0f / factor;
    if (!std::isfinite(factor) || !(factor > 0.0f) || !std::isfinite(inverse))
        throw Exception(String("A unit scaler needs a positive finite factor with a finite inverse, not ") +
                        describeFactor(factor) + "; no length was changed.");
    return inverse;
}

// Uvw mode counts only with the real-world scale flag set; the flag is not read in the other
// modes.
bool usesSceneUnits(const GenericDataObject& mapper) {
    switch (readProperty<UvMapper::Mode>(mapper, u"mode")) {
        case UvMapper::Mode::World:
        case UvMapper::Mode::Local:
            return true;
        case UvMapper::Mode::Uvw:
            return readProperty<bool>(mapper, u"mapping.useRealWorldScale");
        default:
            return false;
    }
}

bool usesSceneUnits(const Entity& entity) {
    return dynamic_cast<const UvMapper*>(&entity) && entity.getData() && usesSceneUnits(*entity.getData());
}

// The placement's tiling is per length and its offset a length, when the mapper works in scene
// units; the dome is given in scene units whatever the mode.
void scaleUvMapper(Entity& mapper, float s) {
    GenericDataObject* data = mapper.getData();
    if (!data) return;
    if (usesSceneUnits(*data)) {
        rewriteGroup(*data, u"mapping", [s](GenericDataObject& mapping) {
            // Tiling is divided where lengths are multiplied. With s = 10 a tiling of 2 becomes
            // 0.2, and a point at 5, now at 50, still gives 50 * 0.2 = 10 = 5 * 2.
            rewriteProperty<Dir>(mapping, u"scale", [s](Dir& v) { v.x /= s, v.y /= s, v.z /= s, v.w /= s; });
            rewriteProperty<Dir>(mapping, u"offset", [s](Dir& v) { scaleFourLanes(v, s); });
        });
    }
    rewriteProperty<float>(*data, u"dome_radius", [s](float& v) { v *= s; });
    rewriteProperty<float>(*data, u"dome_cameraHeight", [s](float& v) { v *= s; });
    rewriteProperty<Pos>(*data, u"dome_origin", [s](Pos& v) { scaleFourLanes(v, s); });
}

EntityHolder<Entity> holderOf(Entity& entity) { return entity.weakSelf.lock(); }

// The bump's strength is per scene unit when a mapper below measures in scene units.
bool scaleBumpConverterMap(BumpConverterMap& map, const UnitScaler& scaler) {
    bool found = false;
    // Stops at the first mapper that counts, as the multiplier is scaled once however many there
    // are. scaleUvMapper leaves the mode and the real-world flag alone, so it does not matter
    // whether it has already run on the mappers below.
    visitEntityGraphNodes(holderOf(map), [&found](const EntityHolder<Entity>& node) {
        if (!usesSceneUnits(*node)) return VisitEntityGraphAction::Continue;
        found = true;
        return VisitEntityGraphAction::Stop;
    });
    if (found && map.getData()) {
        const float s = scaler.getScaleFactor();
        rewriteProperty<float>(*map.getData(), u"multiplier", [s](float& v) { v *= s; });
    }
    // True lets later visitors and the ordinary property pass go on with this map.
    return true;
}

// The handlers of the value types that carry lengths.

void scaleFloat(GenericProperty& p, float s) {
    rewrite<float>(p, [s](float& v) { v *= s; });
}
template <class V>
void scaleVector(GenericProperty& p, float s) {
    rewrite<V>(p, [s](V& v) { scaleFourLanes(v, s); });
}
void scaleAnimatedFloat(GenericProperty& p, float s) {
    rewrite<AnimatedType<float>>(p, [s](AnimatedType<float>& v) {
        for (int32_t i = 0; i < v.getSampleCount(); ++i) v.getMutableSample(i) *= s;
    });
}
void scaleAnimatedPos(GenericProperty& p, float s) {
    rewrite<AnimatedType<Pos>>(p, [s](AnimatedType<Pos>& v) {
        for (int32_t i = 0; i < v.getSampleCount(); ++i) scaleFourLanes(v.getMutableSample(i), s);
    });
}
// Two kinds of absence are handled: rewrite skips a property without a value, and the inner check
// leaves a stored but empty Optional as it is.
void scaleOptionalAnimatedFloat(GenericProperty& p, float s) {
    rewrite<Optional<AnimatedType<float>>>(p, [s](Optional<AnimatedType<float>>& v) {
        if (!v) return;
        for (int32_t i = 0; i < v->getSampleCount(); ++i) v->getMutableSample(i) *= s;
    });
}
void scaleCompressedPos(GenericProperty& p, float s) {
    rewrite<CompressedPos>(p, [s](CompressedPos& v) { v.x *= s, v.y *= s, v.z *= s; });
}
void scaleMaterialMapSlot(GenericProperty& p, float s) {
    rewrite<MaterialMapSlot>(p, [s](MaterialMapSlot& v) { v.intensityMultiplier *= s; });
}

}  // namespace

// The callback of referenceVisitor captures this, and visitors are handed *owner, so an Impl must
// stay at its address and belongs to the one UnitScaler that made it.
class UnitScaler::Impl {
public:
    struct EntityVisitorEntry {
        EntityClassInfo entityClass;
        EntityVisitorFunction visit;
    };
    struct DataObjectVisitorEntry {
        SharedPtr<GroupTypeDefinition> group;
        DataObjectVisitorFunction visit;
    };
    // Keeps the type alive while the map is keyed by its raw address, so no other type can come to
    // have the same key.
    struct TypeHandlerEntry {
        SharedPtr<TypeDefinition> type;
        PropertyTypeHandler scale;
    };

    Impl(UnitScaler& owner, float factor)
        : owner(&owner),
          scaleFactor(factor),
          scaleFactorInverse(checkedInverse(factor)),
          referenceVisitor([this](const EntityHolder<Entity>& entity) { queue(entity); }) {}

    // A second request for an entity, through another reference, a cycle or a later apply, does
    // nothing. The mark is set on queueing, not on processing, so an entity still waiting is not
    // added twice.
    void queue(const EntityHolder<Entity>& entity) {
        if (!entity || !visited.insert(entity.get()).second) return;
        pending.push_back(entity);
    }

    // Processing appends to the queue while this loop empties it. With busy set, an apply called
    // by a visitor only queues its root instead of starting a second drain inside this one.
    void drain() {
        busy = true;
        // Clears busy on exceptions too; left set, it would make later calls of apply queue
        // without processing.
        struct Clear {
            bool& busy;
            ~Clear() { busy = false; }
        } clear{busy};
        while (!pending.empty()) {
            // A copy of the holder, because pop_front destroys the one in the queue and the entity
            // has to stay alive while it is processed.
            const EntityHolder<Entity> entity = pending.front();
            pending.pop_front();
            processEntity(*entity);
        }
    }

    void processEntity(Entity& entity) {
        // Visitors run in order of registration and match derived classes too. The first to return
        // false ends the work on this entity: later visitors and the property pass are skipped.
        for (const EntityVisitorEntry& entry : entityVisitors)
            if (entry.entityClass.isBaseClassOf(&entity) && !entry.visit(entity, *owner)) return;
        if (GenericDataObject* data = entity.getData()) processDataObject(*data);
    }

    void processDataObject(GenericDataObject& object) {
        const SharedPtr<GroupTypeDefinition> group = object.getTypeDefinition();
        if (!group) return;
        // Matches the very same group only, unlike the class test for entities. Nested groups come
        // through here as well, so a visitor also meets its group inside another object.
        for (const DataObjectVisitorEntry& entry : dataObjectVisitors)
            if (entry.group.get() == group.get() && !entry.visit(object, *owner)) return;
        for (const SharedPtr<PropertyDefinition>& definition :
             group->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
            GenericProperty property(definition, &object);
            processProperty(property);
        }
    }

    void processProperty(GenericProperty& property) {
        const PropertyDefinition& definition = *property.getDefinition();
        const bool list = definition.getKind() == PropertyKind::List;
        // The length test comes first and is final: a scene-unit length whose type has no handler
        // keeps its value and is not looked at further.
        if (isSceneUnitLength(definition)) {
            const auto found = typeHandlers.find(definition.getType().get());
            if (found == typeHandlers.end()) return;
            const PropertyTypeHandler& scale = found->second.scale;
            if (!list) {
                scale(property, scaleFactor);
                return;
            }
            for (GenericProperty item : property.asList()) scale(item, scaleFactor);
            return;
        }
        if (property.isDataObject()) {
            if (list) {
                for (GenericProperty item : property.asList()) processNestedObject(item);
            } else {
                processNestedObject(property);
            }
            return;
        }
        // Serialising serves to find entities here: referenceVisitor calls queue for those it
        // meets in the value, and drain gets to them later.
        if (property.getValue()) referenceVisitor.getSerializer().serialize(nullptr, property);
    }

    // A group value is a view of the parent's bytes that copies them when written to; the
    // changed copy is stored back, and the parent's observers hear of the group.
    void processNestedObject(GenericProperty& property) {
        if (!property.getValue()) return;
        GenericDataObject nested = getNestedDataObject(property);
        processDataObject(nested);
        assignDataObjectToProperty(property, nested);
    }

    UnitScaler* owner;
    float scaleFactor;
    float scaleFactorInverse;
    bool busy = false;
    std::deque<EntityHolder<Entity>> pending;
    // Addresses only: the scaler keeps no entity alive once it is processed.
    std::unordered_set<const Entity*> visited;
    EntityVisitor referenceVisitor;
    Array<EntityVisitorEntry> entityVisitors;
    Array<DataObjectVisitorEntry> dataObjectVisitors;
    std::unordered_map<const TypeDefinition*, TypeHandlerEntry> typeHandlers;
};

UnitScaler::UnitScaler(float factor) : m_impl(new Impl(*this, factor)) {
    registerPropertyTypeHandler<float>(&scaleFloat);
    registerPropertyTypeHandler<Dir>(&scaleVector<Dir>);
    registerPropertyTypeHandler<Pos>(&scaleVector<Pos>);
    registerPropertyTypeHandler<AnimatedType<float>>(&scaleAnimatedFloat);
    registerPropertyTypeHandler<AnimatedType<Pos>>(&scaleAnimatedPos);
    registerPropertyTypeHandler<Optional<AnimatedType<float>>>(&scaleOptionalAnimatedFloat);
    registerPropertyTypeHandler<CompressedPos>(&scaleCompressedPos);
    registerPropertyTypeHandler<MaterialMapSlot>(&scaleMaterialMapSlot);
    registerEntityVisitor<UvMapper>([](UvMapper& mapper, const UnitScaler& scaler) {
        scaleUvMapper(mapper, scaler.getScaleFactor());
        return true;
    });
}

UnitScaler::~UnitScaler() { delete m_impl; }

// Const, so that a visitor, which receives a const scaler, can call it for further entities. Such
// a call returns before its root is scaled; the running drain comes to it later. A null root adds
// nothing.
void UnitScaler::apply(const EntityHolder<Entity>& root) const {
    m_impl->queue(root);
    if (m_impl->busy) return;
    m_impl->drain();
}

float UnitScaler::getScaleFactor() const noexcept { return m_impl->scaleFactor; }
float UnitScaler::getScaleFactorInverse() const noexcept { return m_impl->scaleFactorInverse; }

void UnitScaler::registerEntityVisitorImpl(const EntityClassInfo& entityClass,
                                           EntityVisitorFunction visitor) {
    m_impl->entityVisitors.add(Impl::EntityVisitorEntry{entityClass, std::move(visitor)});
}

void UnitScaler::registerDataObjectVisitorImpl(const SharedPtr<GroupTypeDefinition>& group,
                                               DataObjectVisitorFunction visitor) {
    if (!group) return;
    m_impl->dataObjectVisitors.add(Impl::DataObjectVisitorEntry{group, std::move(visitor)});
}

void UnitScaler::registerPropertyTypeHandlerImpl(const SharedPtr<TypeDefinition>& type,
                                                 PropertyTypeHandler handler) {
    // A type the database does not know is the type of no property.
    if (!type) return;
    // emplace leaves an existing entry alone, so the first handler registered for a type stays and
    // a later one is ignored.
    m_impl->typeHandlers.emplace(type.get(), Impl::TypeHandlerEntry{type, std::move(handler)});
}

namespace Detail {

bool scaleTriplanarMapLengths(Entity& map, const UnitScaler& scaler) {
    if (GenericDataObject* data = map.getData()) {
        const float s = scaler.getScaleFactor();
        rewriteProperty<AffineTm>(*data, u"customTransform", [s](AffineTm& m) {
            // Only the fourth lane of a row is a translation and so a length. With s = 10 a row
            // (1, 0, 0, 2) becomes (1, 0, 0, 20), and the rotation and scale lanes keep their
            // values.
            for (Float4& row : m.rows) row.w *= s;
        });
    }
    // The projection measures in scene units itself: the mappers of its inputs keep their values,
    // so what their own visitor does to them is undone here.
    const float inverse = scaler.getScaleFactorInverse();
    // The two multiplications cancel in either order, up to rounding. With factor 4 an offset of 3
    // goes to 0.75 here and back to 3 in the mapper's visitor, or to 12 there first and back to 3
    // here.
    visitEntityGraphNodes(holderOf(map), [inverse](const EntityHolder<Entity>& node) {
        if (usesSceneUnits(*node)) scaleUvMapper(*node, inverse);
        return VisitEntityGraphAction::Continue;
    });
    return true;
}

bool scaleDistanceMapLengths(Entity& map, const UnitScaler& scaler) {
    GenericDataObject* data = map.getData();
    if (!data) return true;
    const float s = scaler.getScaleFactor();
    // The point and both directions are multiplied alike, so the triangle grows as a whole; w is
    // set to zero instead of being scaled.
    const auto scalePoint = [s](auto& v) { v.x *= s, v.y *= s, v.z *= s, v.w = 0; };
    data->mutateProperty(String(u"distanceFrom"), [&](GenericProperty& p) {
        for (GenericProperty item : p.asList())
            rewrite<TriangleGeometry>(item, [&](TriangleGeometry& t) {
                scalePoint(t.point), scalePoint(t.dir1), scalePoint(t.dir2);
            });
    });
    return true;
}

}  // namespace Detail

// Call this once per scaler, before apply. Visitors are appended without a check for duplicates,
// so after a second call a factor of 10 would take a bump multiplier of 2 to 200 instead of 20.
void setupMapUnitScaler(UnitScaler& scaler) {
    scaler.registerEntityVisitor<BumpConverterMap>(&scaleBumpConverterMap);
    // The triplanar and distance maps are found by name, and skipped where their classes are
    // not registered.
    const struct {
        const char16_t* className;
        bool (*visit)(Entity&, const UnitScaler&);
    } byName[] = {{u"Morvek.TriplanarMap", &Detail::scaleTriplanarMapLengths},
                  {u"Morvek.DistanceMap", &Detail::scaleDistanceMapLengths}};
    for (const auto& row : byName)
        if (const Optional<EntityClassInfo> info =
                EntityDatabase::getEntityClassInfo(StringView(row.className)))
            scaler.registerEntityVisitorImpl(*info, row.visit);
}

}  // namespace Verrin
