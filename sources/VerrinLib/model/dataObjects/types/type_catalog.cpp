#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"

#include <string>
#include <unordered_set>
#include <vector>
#include <unordered_map>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/io/list_reading.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::DataObjects {

namespace {

std::u16string keyOf(StringView name) { return std::u16string(name.begin(), name.end()); }

struct ReadGuard {
    explicit ReadGuard(ReaderWriterLock& l) : lock(l) { lock.lockRead(); }
    ~ReadGuard() { lock.unlockRead(); }
    ReaderWriterLock& lock;
};
struct WriteGuard {
    explicit WriteGuard(ReaderWriterLock& l) : lock(l) { lock.lockWrite(); }
    ~WriteGuard() { lock.unlockWrite(); }
    ReaderWriterLock& lock;
};

const char* kindName(TypeKind kind) {
    switch (kind) {
        case TypeKind::Value:
            return "opaque";
        case TypeKind::Enum:
            return "enum";
        case TypeKind::EntityReference:
            return "entity_reference";
        case TypeKind::Group:
            return "group";
    }
    return nullptr;
}

const GenericEnumItem kPropertyKinds[] = {{0, u"simple"}, {1, u"list"}};
const EnumTypeInfo kPropertyKindInfo{TypeIndex::of<PropertyKind>(), 4, false};

}  // namespace

class TypeCatalog::Impl {
public:
    struct Entry {
        String name;
        Optional<String> signature;
    };

    const Entry* find(const TypeDefinition* definition) const {
        const auto found = entries.find(definition);
        return found == entries.end() ? nullptr : &found->second;
    }

    // Under the exclusive lock, which the lock does not let the recursion take again.
    StringView insertLocked(const SharedPtr<TypeDefinition>& definition) {
        if (const Entry* present = find(definition.get())) return present->name.view();
        // The entry exists before the dependencies, so that a cycle through them ends here.
        Entry& entry = entries[definition.get()];
        entry.name = uniqueName(definition->getName());
        names.emplace(keyOf(entry.name.view()), definition);
        switch (definition->getKind()) {
            case TypeKind::Value: {
                TypeSignatureBuilder builder(
                    [](TypeIndex type) { return TypeDatabase::lookupNativeTypeDefinition(type); },
                    [this](const SharedPtr<TypeDefinition>& referenced) { return insertLocked(referenced); });
                builder.inspectType(*definition);
                entry.signature = builder.getSignature();
                break;
            }
            case TypeKind::Enum:
            case TypeKind::EntityReference:
                break;
            case TypeKind::Group: {
                const GroupLayout& layout = static_cast<const GroupTypeDefinition&>(*definition).getLayout();
                if (layout.getParent()) insertLocked(layout.getParent());
                for (const SharedPtr<PropertyDefinition>& property :
                     layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All))
                    if (property && property->getType()) insertLocked(property->getType());
                break;
            }
            default:
                Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/TypeCatalog",
                                                   296);
        }
        definitions.add(definition);
        return entry.name.view();
    }

    String uniqueName(const String& base) const {
        if (!names.count(keyOf(base.view()))) return base;
        for (uint64_t counter = 1;; ++counter) {
            String candidate = String(base) + "$" + String::fromAscii(std::to_string(counter).c_str());
            if (!names.count(keyOf(candidate.view()))) return candidate;
        }
    }

    Stack<SharedPtr<TypeDefinition>> definitions;
    std::unordered_map<const TypeDefinition*, Entry> entries;
    std::unordered_map<std::u16string, SharedPtr<TypeDefinition>> names;
    mutable ReaderWriterLock lock;

    StringView nameOf(const SharedPtr<TypeDefinition>& definition) const {
        const Entry* entry = definition ? find(definition.get()) : nullptr;
        return entry ? entry->name.view() : StringView();
    }

    void writeDefinition(ISerializer& s, const SharedPtr<TypeDefinition>& definition) const {
        const TypeKind kind = definition->getKind();
        const char* kindText = kindName(kind);
        if (!kindText)
            Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/TypeCatalog", 331);
        serializeObjectType(s, String::fromAscii(kindText).view(), "kind");
        s.serialize("name", String(nameOf(definition)));
        switch (kind) {
            case TypeKind::Value: {
                const Entry* entry = find(definition.get());
                s.serialize("signature", entry && entry->signature ? *entry->signature : String());
                break;
            }
            case TypeKind::Enum: {
                const auto& type = static_cast<const EnumTypeDefinition&>(*definition);
                const EnumTypeInfo& info = type.getTypeInfo();
                s.serialize("size", info.size);
                s.serialize("unsigned", info.isUnsigned);
                const EnumItems items = type.getItems();
                s.enterList("items", items.size());
                Verrin::Detail::inGroup(s, "items", GroupType::List, [&] {
                    for (const GenericEnumItem& item : items) {
                        s.enterValue("item");
                        Verrin::Detail::inGroup(s, "item", GroupType::Value, [&] {
                            s.serialize("name", String(item.name));
                            s.enterValue("value");
                            Verrin::Detail::inGroup(s, "value", GroupType::Value, [&] {
                                Verrin::Detail::serializeNumericEnumValue(s, item.value, info);
                            });
                        });
                    }
                });
                break;
            }
            case TypeKind::EntityReference: {
                const auto& type = static_cast<const EntityReferenceTypeDefinition&>(*definition);
                s.serialize("entity_class", String(type.getEntityClass().getClassName()));
                s.serialize("weak", type.isWeakReference());
                break;
            }
            case TypeKind::Group: {
                const auto& group = static_cast<const GroupTypeDefinition&>(*definition);
                const GroupLayout& layout = group.getLayout();
                s.serialize("version", group.getVersion());
                s.serialize("parent", String(nameOf(layout.getParent())));
                const auto properties =
                    layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::Own);
                s.enterList("properties", properties.size());
                Verrin::Detail::inGroup(s, "properties", GroupType::List, [&] {
                    for (const SharedPtr<PropertyDefinition>& property : properties) {
                        s.enterValue("item");
                        Verrin::Detail::inGroup(s, "item", GroupType::Value, [&] {
                            s.serialize("name", property->getName());
                            s.serialize("type", String(nameOf(property->getType())));
                            s.enterValue("kind");
                            Verrin::Detail::inGroup(s, "kind", GroupType::Value, [&] {
                                Verrin::Detail::serializeEnum(s, static_cast<int64_t>(property->getKind()),
                                                              kPropertyKinds, kPropertyKindInfo);
                            });
                        });
                    }
                });
                break;
            }
        }
    }
};

TypeCatalog::TypeCatalog() : m_impl(new Impl) {}

TypeCatalog::~TypeCatalog() { delete m_impl; }

StringView TypeCatalog::insertTypeDefinition(const SharedPtr<TypeDefinition>& definition) {
    {
        ReadGuard read(m_impl->lock);
        if (const Impl::Entry* present = m_impl->find(definition.get())) return present->name.view();
    }
    // Once for the whole insertion: dependencies are inserted without asking for it again.
    WriteGuard write(m_impl->lock);
    return m_impl->insertLocked(definition);
}

SharedPtr<TypeDefinition> TypeCatalog::lookupTypeDefinition(StringView name) const {
    ReadGuard read(m_impl->lock);
    const auto found = m_impl->names.find(keyOf(name));
    return found == m_impl->names.end() ? SharedPtr<TypeDefinition>() : found->second;
}

Optional<StringView> TypeCatalog::lookupTypeDefinitionName(
    const SharedPtr<TypeDefinition>& definition) const {
    ReadGuard read(m_impl->lock);
    if (const Impl::Entry* entry = m_impl->find(definition.get())) return entry->name.view();
    return {};
}

Optional<String> TypeCatalog::lookupTypeSignature(const SharedPtr<TypeDefinition>& definition) const {
    ReadGuard read(m_impl->lock);
    const Impl::Entry* entry = m_impl->find(definition.get());
    return entry ? entry->signature : Optional<String>();
}

Stack<SharedPtr<TypeDefinition>> TypeCatalog::getTypeDefinitions() const {
    ReadGuard read(m_impl->lock);
    return m_impl->definitions;
}

void TypeCatalog::serializeDefinitions(ISerializer& s, TaskProgress progress) const {
    const Stack<SharedPtr<TypeDefinition>>& definitions = m_impl->definitions;
    progress.setTaskSize(definitions.size());
    serializeFormatVersion(s, kFormatVersion);
    s.enterList(nullptr, definitions.size());
    Verrin::Detail::inGroup(s, nullptr, GroupType::List, [&] {
        for (const SharedPtr<TypeDefinition>& definition : definitions) {
            s.serializeObject("type", [&] { m_impl->writeDefinition(s, definition); });
            progress.advance(1);
        }
    });
}

void TypeCatalog::serializeMetadata(ISerializer& s, TaskProgress progress) const {
    std::vector<std::pair<String, const UserData*>> elements;
    for (const SharedPtr<TypeDefinition>& definition : m_impl->definitions) {
        const String name(m_impl->nameOf(definition));
        if (!definition->getUserData().empty()) elements.emplace_back(name, &definition->getUserData());
        if (definition->getKind() != TypeKind::Group) continue;
        const GroupLayout& layout = static_cast<const GroupTypeDefinition&>(*definition).getLayout();
        for (const SharedPtr<PropertyDefinition>& property :
             layout.getProperties(GroupLayout::Usage::Storage, GroupLayout::Scope::Own))
            if (!property->getUserData().empty())
                elements.emplace_back(String(name) + ":" + property->getName().view(),
                                      &property->getUserData());
    }
    progress.setTaskSize(static_cast<int64_t>(elements.size()));
    serializeFormatVersion(s, kFormatVersion);
    s.enterList(nullptr, static_cast<int64_t>(elements.size()));
    Verrin::Detail::inGroup(s, nullptr, GroupType::List, [&] {
        for (const auto& [name, userData] : elements) {
            s.serializeObject("item", [&, &name = name, &userData = userData] {
                s.serialize("name", name);
                s.enterValue("metadata");
                Verrin::Detail::inGroup(s, "metadata", GroupType::Value,
                                        [&] { UserData::serializeMetadata(s, userData->getMetadata()); });
            });
            progress.advance(1);
        }
    });
}

void TypeCatalog::deserializeMetadata(IDeserializer& d, TaskProgress progress) {
    const int32_t version = deserializeFormatVersion(d);
    if (version != kFormatVersion)
        throw Exception(String("Unsupported format version ") +
                        String::fromAscii(std::to_string(version).c_str()).view() + " of type metadata.");
    std::unordered_set<const TypeDefinition*> registered;
    for (const SharedPtr<TypeDefinition>& definition : TypeDatabase::getTypeDefinitions())
        registered.insert(definition.get());
    const auto resolve = [&](const String& name) -> UserDataOwner* {
        const StringView text = name.view();
        int32_t colon = -1;
        for (int32_t i = 0; i < text.length() && colon < 0; ++i)
            if (text[i] == u':') colon = i;
        const StringView typeName = colon < 0 ? text : text.sub(0, colon);
        const auto found = m_impl->names.find(keyOf(typeName));
        if (found == m_impl->names.end() || registered.count(found->second.get())) return nullptr;
        TypeDefinition* definition = found->second.get();
        if (colon < 0) return definition;
        const StringView propertyName = text.sub(colon + 1);
        if (propertyName.empty() || definition->getKind() != TypeKind::Group) return nullptr;
        const SharedPtr<PropertyDefinition> property =
            static_cast<const GroupTypeDefinition&>(*definition).lookupProperty(String(propertyName));
        return property.get();
    };
    const auto readItem = [&] {
        d.deserializeObject("item", [&] {
            String name;
            d.deserialize("name", name);
            UserDataOwner* owner = resolve(name);
            // An element that applies nowhere is still read through, where a loader can, so that
            // encodings without element skipping stay in step; its values are dropped.
            if (!owner && !d.getDecorator<ITypeDefinitionLoader>()) return;
            d.enterValue("metadata");
            Verrin::Detail::inGroup(d, "metadata", GroupType::Value, [&] {
                const UserData::MetadataMap metadata = UserData::deserializeMetadata(d);
                if (owner) owner->getMutableUserData().includeMetadata(metadata);
            });
        });
        progress.advance(1);
    };
    const int64_t count = d.enterList(nullptr);
    Verrin::Detail::inGroup(d, nullptr, GroupType::List, [&] { readListItems(d, count, readItem); });
}

}  // namespace Verrin::DataObjects
