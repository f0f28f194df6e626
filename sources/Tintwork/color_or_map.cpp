/*
 * Compares, folds and serializes a parameter that holds a colour and an optional map. The
 * evaluator resolves the switch and the map once, so that later evaluation only asks whether a map
 * is left. Reading a map reference checks the entity's class itself and throws on a mismatch.
 */
#include "sources/Tintwork/color_or_map.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

bool operator==(const ColorOrMap& a, const ColorOrMap& b) noexcept {
    return a.color.x == b.color.x && a.color.y == b.color.y && a.color.z == b.color.z &&
           a.map.get() == b.map.get() && a.mapOn == b.mapOn;
}

ColorOrMap::Evaluator::Evaluator(const ColorOrMap& value)
    : color{value.color.x, value.color.y, value.color.z, 1.0f}, mono{monoOf(value.color), 1.0f} {
    // The constant set above, with alpha 1, stays in force when the switch is off or there is no
    // map.
    if (!value.mapOn || !value.map) return;
    map = value.map;
    if (Optional<IMap::OptimizedResult> optimized = map->tryToOptimize()) {
        color = optimized->color;
        mono = optimized->mono;
        // An empty map here means that the answer was a constant, and color and mono now hold it.
        // Otherwise the replacement is evaluated in place of the original.
        map = std::move(optimized->map);
    }
}

void defineSerialization(SerializationVisitor visitor, ColorOrMap& value) {
    visitor.visit("color", value.color);
    Detail::visitMapReference(visitor, "map", value.map);
    visitor.visit("mapOn", value.mapOn);
}

namespace Detail {

namespace {
EntityReferenceTypeInfo mapReferenceInfo() {
    return EntityReferenceTypeInfo{TypeIndex::of<EntityHolder<IMap>>(),
                                   TypeIndex::of<EntityHolder<const IMap>>(), EntityClassInfo::of<IMap>(), 0};
}
}  // namespace

void visitMapReference(SerializationVisitor visitor, const char* name, EntityHolder<IMap>& map) {
    // A set serializer means writing. Without one the deserializer is dereferenced, so a visitor
    // must carry one of the two.
    if (ISerializer* s = visitor.serializer) {
        s->enterValue(name);
        inGroup(*s, name, GroupType::Value,
                [&] { serializeEntityReference(*s, EntityHolder<const Entity>(map), mapReferenceInfo()); });
        return;
    }
    IDeserializer& d = *visitor.deserializer;
    d.enterValue(name);
    inGroup(d, name, GroupType::Value, [&] {
        // The general deserialiser drops an entity of the wrong class without a word; read any
        // entity and refuse what is no map here, so that bad input is reported.
        EntityReferenceTypeInfo anyClass = mapReferenceInfo();
        anyClass.entityClass = EntityClassInfo();
        EntityHolder<Entity> entity = deserializeEntityReference(d, anyClass);
        // An empty reference is valid input and clears the map.
        if (!entity) {
            map = EntityHolder<IMap>();
            return;
        }
        IMap* typed = dynamic_cast<IMap*>(entity.get());
        if (!typed) {
            String message(u"The reference read as a map names an entity of class ");
            message.append(entity->getClassName());
            message.append(String(u", which is no map").view());
            throw Exception(message);
        }
        // The map is assigned only after the cast has succeeded, so a refused entity leaves the
        // old value in place.
        map = EntityHolder<IMap>(SharedPtr<IMap>(entity, typed));
    });
}

}  // namespace Detail

}  // namespace Verrin
