// The unit scaler: multiplies every length that a graph of shading entities gives in scene
// units by one factor, as a host needs when a scene's unit of length changes. It is handed a
// root (a material, a map, a UV mapper) and walks everything reachable from it through entity
// references, nested data objects and lists. A property is a scene-unit length when its
// "Morvek.Quantity" user data is a length in the unnamed unit; lengths in an explicit unit ("m",
// "cm", ...), angles and unitless values are left alone. Handlers per value type do the
// multiplication, visitors per entity class whatever needs more than one (the UV mapper's
// placement, and the maps that setupMapUnitScaler adds).
//
//   UnitScaler scaler(100.0f);  // metres to centimetres
//   setupMapUnitScaler(scaler);
//   scaler.apply(material);
//
// A scaler processes each entity at most once over its whole lifetime, so entities shared
// between roots, or a root applied twice, are scaled once. It edits data objects only, through
// their setters (validators, observers); maps pick the new values up at their next preparation.
// One thread drives a scaler.
#pragma once

#include <utility>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/utility/type_index.h"

namespace Verrin {

class GenericDataObject;
class GenericProperty;
class UnitScaler;

namespace DataObjects {
class GroupTypeDefinition;
class TypeDefinition;
}  // namespace DataObjects

TINTWORK_API void setupMapUnitScaler(UnitScaler& scaler);

class TINTWORK_API UnitScaler {
public:
    class Impl;

    // False from a visitor skips the remaining visitors and the entity's data, references
    // inside it included.
    using EntityVisitorFunction = Function<bool(Entity&, const UnitScaler&)>;
    // False skips the group's properties.
    using DataObjectVisitorFunction = Function<bool(GenericDataObject&, const UnitScaler&)>;
    // Reads the property, multiplies it by the factor and writes it back.
    using PropertyTypeHandler = Function<void(GenericProperty&, float)>;

    // A factor that is not a positive finite number, or whose inverse is not finite, throws
    // Verrin::Exception: a zero, negative or infinite factor would leave lengths that no
    // factor brings back.
    explicit UnitScaler(float factor);
    ~UnitScaler();
    UnitScaler(const UnitScaler&) = delete;
    UnitScaler& operator=(const UnitScaler&) = delete;

    // Scales the root and everything reachable from it that this scaler has not met before. An
    // empty root only drains what an earlier apply left pending. Called from a visitor, it
    // queues the root for the running walk. Exceptions of visitors and handlers pass out; the
    // entities still pending are processed by the next apply.
    void apply(const EntityHolder<Entity>& root) const;

    float getScaleFactor() const noexcept;
    float getScaleFactorInverse() const noexcept;

    // Runs for every entity of class T or derived from it, in registration order.
    template <class T>
    void registerEntityVisitor(Function<bool(T&, const UnitScaler&)> visitor) {
        registerEntityVisitorImpl(EntityClassInfo::of<T>(),
                                  [visitor = std::move(visitor)](Entity& entity, const UnitScaler& scaler) {
                                      return visitor(static_cast<T&>(entity), scaler);
                                  });
    }
    // Runs for every data object (an entity's or a nested one) whose group is exactly G's.
    template <class G>
    void registerDataObjectVisitor(DataObjectVisitorFunction visitor) {
        registerDataObjectVisitorImpl(
            DataObjects::TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<G>()), std::move(visitor));
    }
    // Scales scene-unit lengths of value type T; a type that has a handler keeps it.
    template <class T>
    void registerPropertyTypeHandler(PropertyTypeHandler handler) {
        registerPropertyTypeHandlerImpl(
            DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>()), std::move(handler));
    }

private:
    friend TINTWORK_API void setupMapUnitScaler(UnitScaler& scaler);

    void registerEntityVisitorImpl(const EntityClassInfo& entityClass, EntityVisitorFunction visitor);
    void registerDataObjectVisitorImpl(const SharedPtr<DataObjects::GroupTypeDefinition>& group,
                                       DataObjectVisitorFunction visitor);
    void registerPropertyTypeHandlerImpl(const SharedPtr<DataObjects::TypeDefinition>& type,
                                         PropertyTypeHandler handler);

    Impl* m_impl;
};

namespace Detail {

// The visitors that setupMapUnitScaler adds for the triplanar and distance maps once those
// classes are registered. They read the maps' parameters by name, so they serve any entity
// whose data has them. The triplanar one multiplies the translation of "customTransform" and
// undoes the scaling of the scene-unit UV mappers below the map; the distance one multiplies
// every vertex of "distanceFrom". Both answer true.
TINTWORK_API bool scaleTriplanarMapLengths(Entity& map, const UnitScaler& scaler);
TINTWORK_API bool scaleDistanceMapLengths(Entity& map, const UnitScaler& scaler);

}  // namespace Detail

}  // namespace Verrin
