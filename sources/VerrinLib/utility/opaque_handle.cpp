#include "sources/VerrinLib/utility/opaque_handle.h"

#include <unordered_map>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/misc/type_inspector.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

namespace {

const GenericEnumItem s_handleTypeItems[] = {
    {0, StringView(u"None")},
    {1, StringView(u"ObjectIndex")},
    {2, StringView(u"ObjectReference")},
    {3, StringView(u"EntityReference")},
};

// A weak reference to any entity: the root class, completed from the entity database when first
// needed, so a loader's result is narrowed to nothing but an entity.
const EntityReferenceTypeInfo& weakEntityInfo() {
    static const EntityReferenceTypeInfo info{TypeIndex::of<WeakEntityHolder<Entity>>(),
                                              TypeIndex::of<WeakEntityHolder<const Entity>>(),
                                              EntityClassInfo::ofDeclared<Entity>(), 1};
    return info;
}

// The "value" field of an entity reference: the reference decorations write and read it.
struct EntityField {
    EntityHolder<const Entity> entity;
};

void defineSerialization(SerializationVisitor visitor, EntityField& field) {
    if (visitor.serializer)
        Detail::serializeEntityReference(*visitor.serializer, field.entity, weakEntityInfo());
    else
        field.entity = EntityHolder<const Entity>(
            Detail::deserializeEntityReference(*visitor.deserializer, weakEntityInfo()));
}

void writeHandle(ISerializer& s, const OpaqueHandle& handle) {
    OpaqueHandleType type = OpaqueHandleType::None;
    EntityField entity;
    if (handle.typeTag == 0) {
        type = OpaqueHandleType::ObjectIndex;
    } else if (handle.value) {
        type = OpaqueHandleType::ObjectReference;
        if (const auto* resolver = s.getDecorator<OpaqueHandleResolver>()) {
            if (Optional<WeakEntityHolder<const Entity>> tied = resolver->resolveEntity(handle.value)) {
                type = OpaqueHandleType::EntityReference;
                entity.entity = tied->lock();
            }
        }
    }
    s.serialize("type", type);
    switch (type) {
        case OpaqueHandleType::None:
            break;
        case OpaqueHandleType::ObjectIndex:
            s.serialize("value", handle.index());
            break;
        case OpaqueHandleType::ObjectReference:
            s.serialize("value", handle.value);
            break;
        case OpaqueHandleType::EntityReference:
            s.serialize("value", entity);
            break;
    }
}

// The value of every branch is read into its own local; the handle changes only at the end.
void readHandle(IDeserializer& d, OpaqueHandle& handle) {
    OpaqueHandleType type = OpaqueHandleType::None;
    d.deserialize("type", type);
    int64_t index = 0;
    const void* pointer = nullptr;
    EntityField entity;
    if (ITypeInspector* inspector = d.getDecorator<ITypeInspector>()) {
        // Every field that can occur, whichever type was read.
        inspector->beginOptional();  // the empty handle reads nothing
        inspector->endOptional();
        inspector->beginOptional();
        d.deserialize("value", index);
        inspector->endOptional();
        inspector->beginOptional();
        d.deserialize("value", pointer);
        inspector->endOptional();
        inspector->beginOptional();
        d.deserialize("value", entity);
        inspector->endOptional();
    } else {
        switch (type) {
            case OpaqueHandleType::None:
                break;
            case OpaqueHandleType::ObjectIndex:
                d.deserialize("value", index);
                break;
            case OpaqueHandleType::ObjectReference:
                d.deserialize("value", pointer);
                break;
            case OpaqueHandleType::EntityReference:
                d.deserialize("value", entity);
                break;
        }
    }
    switch (type) {
        case OpaqueHandleType::None:
            handle = OpaqueHandle::empty();
            return;
        case OpaqueHandleType::ObjectIndex:
            handle = OpaqueHandle::fromIndex(index);
            return;
        case OpaqueHandleType::ObjectReference:
            // An address of the run that wrote it: the untyped tag keeps anyone from using it.
            handle = OpaqueHandle::fromPointer(pointer);
            return;
        case OpaqueHandleType::EntityReference:
            // The handle does not keep the entity alive.
            handle = OpaqueHandle::fromPointer(const_cast<Entity*>(entity.entity.get()));
            return;
    }
    // Only a reader that takes enumerations by number gets here.
    StringBuilder message;
    message.appendView(StringView(u"Unknown opaque handle type "))
        .append(static_cast<int64_t>(type))
        .append(u'.');
    throw Exception(message.str());
}

}  // namespace

EnumItems getEnumItems(OpaqueHandleType) { return EnumItems(s_handleTypeItems); }

void defineSerialization(SerializationVisitor visitor, OpaqueHandle& handle) {
    if (visitor.serializer)
        writeHandle(*visitor.serializer, handle);
    else
        readHandle(*visitor.deserializer, handle);
}

struct OpaqueHandleResolver::Ties {
    std::unordered_map<const void*, WeakEntityHolder<const Entity>> map;
};

OpaqueHandleResolver::OpaqueHandleResolver()
    : DecoratorWrapperContext<OpaqueHandleResolver>(this), m_ties(new Ties) {}

OpaqueHandleResolver::~OpaqueHandleResolver() { delete m_ties; }

void OpaqueHandleResolver::mapOpaqueHandleToEntity(const OpaqueHandle& handle,
                                                   const WeakEntityHolder<const Entity>& entity) {
    if (!handle.value) return;
    m_ties->map.emplace(handle.value, entity);
}

Optional<WeakEntityHolder<const Entity>> OpaqueHandleResolver::resolveEntity(const void* pointer) const {
    if (!pointer) return WeakEntityHolder<const Entity>();
    const auto found = m_ties->map.find(pointer);
    if (found == m_ties->map.end()) return nullOptional;
    return found->second;
}

}  // namespace Verrin
