/*
 * Keeps a catalog of type definitions under unique names, and writes and reads it, with the
 * metadata attached to types and properties, through serializers. Inserting a definition first
 * pulls in the types it depends on, so the written list lets a reader resolve names as it goes.
 * Reading replaces the contents: each stored entry becomes the registered definition from
 * TypeDatabase if that agrees with the stored description, a newly built one where the kind allows
 * it, or nothing, with a developer log line. Metadata finds its targets through the names read by
 * then, so definitions have to be read first. Insertion and lookup share the maps in Impl under
 * its reader-writer lock.
 */
#include "sources/VerrinLib/model/dataObjects/types/type_catalog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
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
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin::DataObjects {

namespace {

// Makes an owning key for the name map, since a StringView would depend on the storage of whoever
// asked.
std::u16string keyOf(StringView name) { return std::u16string(name.begin(), name.end()); }

// These texts are written to storage and matched again through kKindItems, so both have to change
// together. Null means a value outside the enumeration, and writeDefinition stops on it.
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

// The numbers are the case labels in readDefinition, and the texts have to equal those of
// kindName.
const GenericEnumItem kKindItems[] = {{0, u"opaque"}, {1, u"enum"}, {2, u"entity_reference"}, {3, u"group"}};
// writeDefinition casts a PropertyKind to its number and looks it up here, and readGroupLayout
// compares the number read with 0 and 1, so the values have to agree with the enumerators.
const GenericEnumItem kPropertyKinds[] = {{0, u"simple"}, {1, u"list"}};
const EnumTypeInfo kPropertyKindInfo{TypeIndex::of<PropertyKind>(), 4, false};

constexpr const char16_t* kCatalogFile = u"sources/VerrinLib/model/dataObjects/types/TypeCatalog";
constexpr const char* kCatalogFileAscii = "sources/VerrinLib/model/dataObjects/types/TypeCatalog";

// Negative means no override, 0 turns the log off and any other value turns it on. One setting
// serves every catalog in the process.
std::atomic<int32_t> g_catalogLogOverride{-1};

bool catalogLog() {
    // Relaxed order is enough because no other data is published through this flag.
    const int32_t mode = g_catalogLogOverride.load(std::memory_order_relaxed);
    return mode < 0 ? isDevelopmentEnviro() : mode != 0;
}

// A definition the reader cannot use: noted for developers, then dropped.
void logDropped(int32_t line, const char16_t* reader, const String& text) {
    // The caller has already built the text by now, so a silent log saves the output but not the
    // formatting.
    if (!catalogLog()) return;
    DebugLogger(String(kCatalogFile), line, String(u"Verrin::DataObjects::TypeCatalog::Impl::") + reader,
                String(u"TypeCatalog"))
        << text;
}

// Undoes the suffix of uniqueName: "Color$2" gives "Color", and a name without '$' comes back
// whole. The cut is at the first '$', so "A$1$2" gives "A". The result is a view into the
// argument's storage.
StringView baseNameOf(StringView name) {
    for (int32_t i = 0; i < name.length(); ++i)
        if (name[i] == u'$') return name.sub(0, i);
    return name;
}

String lowered(StringView text) {
    String result(text);
    result.toLowerCase();
    return result;
}

// Whether a metadata value leads back to a definition: through its type or a data object's
// group, then groups' parents and property types, and the metadata of everything met on the
// way. A foreign definition holding such a value would keep itself alive through it.
class DefinitionReach {
public:
    // m_target is compared by address and not owned, so the caller keeps the definition alive
    // during the search. m_objectType is looked up once because pushValue tests every nested value
    // against it.
    explicit DefinitionReach(const TypeDefinition* target)
        : m_target(target),
          m_objectType(TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GenericDataObject>())) {}

    // Worklist search over definitions: pushValue seeds it, and each definition taken off adds its
    // neighbours until the target turns up or nothing is left. Use a fresh object for each value,
    // since m_seen and m_pending stay filled after a hit and a second call could then miss the
    // target.
    bool from(const ValueStorage& value) {
        pushValue(value);
        while (!m_pending.empty()) {
            const TypeDefinition* definition = m_pending.back();
            m_pending.pop_back();
            if (definition == m_target) return true;
            // Done for every kind, because an enum or an opaque type can carry metadata that leads
            // onwards too.
            pushMetadata(definition->getUserData());
            if (definition->getKind() != TypeKind::Group) continue;
            const GroupLayout& layout = static_cast<const GroupTypeDefinition&>(*definition).getLayout();
            push(layout.getParent().get());
            // Scope::All takes in inherited properties as well. Types met twice cost little, as
            // push ignores what it has already seen.
            for (const SharedPtr<PropertyDefinition>& property :
                 layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
                if (!property) continue;
                push(property->getType().get());
                pushMetadata(property->getUserData());
            }
        }
        return false;
    }

private:
    void push(const TypeDefinition* definition) {
        // Marking on insertion, not on removal, queues each definition at most once, which is what
        // ends the search when types refer to each other in a circle.
        if (definition && m_seen.insert(definition).second) m_pending.push_back(definition);
    }
    // The value's type and, through its content, the types of every data object nested in it,
    // however deep: a group's members, list items, and the objects held as "object" values.
    void pushValue(const ValueStorage& value) {
        // Pairs of a type and the address of its content, kept on an explicit stack so that deeply
        // nested data does not deepen the call stack.
        std::vector<std::pair<const TypeDefinition*, const void*>> values{
            {value.getType().get(), value.getData()}};
        while (!values.empty()) {
            const auto [type, data] = values.back();
            values.pop_back();
            if (!type) continue;
            push(type);
            // Without content the type alone still counts, so it is pushed before this test.
            if (!data) continue;
            // A generic object hides its real type in its content, so the static type says nothing
            // about what it leads to. Both the inner type and the inner data are unpacked here.
            if (type == m_objectType.get()) {
                const auto& object = *static_cast<const GenericDataObject*>(data);
                values.emplace_back(object.getType().get(), object.getData());
                continue;
            }
            if (type->getKind() != TypeKind::Group) continue;
            const GroupLayout& layout = static_cast<const GroupTypeDefinition&>(*type).getLayout();
            for (const SharedPtr<PropertyDefinition>& property :
                 layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All)) {
                // A property without an offset has no place inside the value, so there is nothing
                // to read at its address.
                if (!property || property->getValueOffset() == PropertyDefinition::kNoOffset) continue;
                const TypeDefinition* member = property->getType().get();
                // Members of other kinds are skipped as data only: their types are still reached
                // when from() walks the layout of the enclosing group. Objects and groups need
                // their content looked at, since it can hold types that the layout does not name.
                if (!member || (member != m_objectType.get() && member->getKind() != TypeKind::Group))
                    continue;
                // Offsets count from the start of the whole group value, inherited properties
                // included, so the same base address serves them all.
                const void* at = static_cast<const unsigned char*>(data) + property->getValueOffset();
                if (property->getKind() != PropertyKind::List) {
                    values.emplace_back(member, at);
                    continue;
                }
                const auto& list = *static_cast<const ListValue*>(at);
                // Each item is queued with the list's element type. For a list of three generic
                // objects, three entries follow, and each one is unpacked to its own type on a
                // later pass.
                for (int64_t i = 0; i < list.getSize(); ++i) values.emplace_back(member, list.getItemData(i));
            }
        }
    }
    void pushMetadata(const UserData& userData) {
        // Only values can lead to a definition, so the keys are ignored.
        for (const auto& [key, value] : userData.getMetadata()) pushValue(value);
    }

    const TypeDefinition* m_target;
    // Holds a reference so that the address compared in pushValue stays valid for the whole
    // search.
    SharedPtr<TypeDefinition> m_objectType;
    std::unordered_set<const TypeDefinition*> m_seen;
    std::vector<const TypeDefinition*> m_pending;
};

// Only this writer's version is read: the layout of any other is unknown here.
void readFormatVersion(IDeserializer& d, StringView contents) {
    const int32_t version = deserializeFormatVersion(d);
    if (version != TypeCatalog::kFormatVersion)
        throw Exception(String("Unsupported format version ") + Str::toDecimal(version).view() + " of " +
                        contents + ".");
}

}  // namespace

// Holds the state of the catalog and the work on single definitions. Its methods do not lock;
// where a lock is needed, the public methods of TypeCatalog take it around the calls.
class TypeCatalog::Impl {
public:
    // What the catalog records about one definition. The name is unique among entries made by
    // insertion and can differ from the definition's own name by a "$n" suffix. The signature is
    // set for opaque types and stays empty for the other kinds.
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
        // Also covers a definition that another thread inserted after insertTypeDefinition gave up
        // its read lock, and one that is still being inserted further up the recursion.
        if (const Entry* present = find(definition.get())) return present->name.view();
        // The entry exists before the dependencies, so that a cycle through them ends here.
        Entry& entry = entries[definition.get()];
        // The reference stays valid through the recursive calls below: an unordered_map may rehash
        // as it grows, but its elements do not move. The same holds for the views of this name
        // that are handed out.
        entry.name = uniqueName(definition->getName());
        // Taken before the dependencies are visited, so the outer type keeps the plain name. If
        // "Node" depends on a different type also called "Node", the inner one becomes "Node$1".
        names.emplace(keyOf(entry.name.view()), definition);
        switch (definition->getKind()) {
            case TypeKind::Value: {
                // The builder calls back for every type it meets. The second callback inserts that
                // type and returns its catalog name, so the signature speaks in catalog names and
                // everything it mentions is in the catalog too.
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
                // The parent comes first because readGroup looks it up by name while it reads the
                // child.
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
        // Added only after its dependencies, which gives the written order. For a group "Line"
        // with a property of type "Point", the entry for Line is made first, but the list holds
        // Point and then Line. Inside a cycle one type necessarily comes before something it
        // refers to.
        definitions.add(definition);
        return entry.name.view();
    }

    // Returns the name itself while it is free, then tries "Color$1", "Color$2" and so on until
    // one is unused. baseNameOf later strips the suffix, so both types are looked up in
    // TypeDatabase as "Color".
    String uniqueName(const String& base) const {
        if (!names.count(keyOf(base.view()))) return base;
        for (uint64_t counter = 1;; ++counter) {
            String candidate = String(base) + "$" + Str::toDecimal(counter);
            if (!names.count(keyOf(candidate.view()))) return candidate;
        }
    }

    // The order in which definitions are written. After reading, a definition appears once for
    // each stored entry that resolved to it.
    Stack<SharedPtr<TypeDefinition>> definitions;
    // Keyed by address without owning the definition; the shared pointers in definitions and names
    // keep the keys from dangling.
    std::unordered_map<const TypeDefinition*, Entry> entries;
    // Maps catalog names to definitions. After reading, several names may lead to one definition,
    // while its entry keeps just the first of them.
    std::unordered_map<std::u16string, SharedPtr<TypeDefinition>> names;
    mutable ReaderWriterLock lock;

    // An empty view stands for null and for a definition the catalog does not hold.
    // writeDefinition relies on this to store an absent parent as an empty name.
    StringView nameOf(const SharedPtr<TypeDefinition>& definition) const {
        const Entry* entry = definition ? find(definition.get()) : nullptr;
        return entry ? entry->name.view() : StringView();
    }

    // The order of the fields is the format: readDefinition takes the kind and then the name, and
    // the reader for that kind takes the rest in the same sequence. A change here needs the same
    // change there and a new kFormatVersion.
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
                // Size and signedness go ahead of the items because the reader needs both to
                // decode each stored value.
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
                // Inherited properties are left out, since the reader copies them from the
                // parent's layout. If Base has "a" and Derived adds "b", the entry for Derived
                // lists only "b".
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

    // ---- Reading

    StringView readingNameOf(const SharedPtr<TypeDefinition>& referenced) const {
        // Static, so that the returned view stays valid after the call. This text takes the place
        // of a referenced type's name when the catalog does not hold that type.
        static const String missing(u"**missing**");
        const Entry* entry = referenced ? find(referenced.get()) : nullptr;
        return entry ? entry->name.view() : missing.view();
    }

    // The signature as the reading catalog sees the type: native types it holds as themselves,
    // other native types by their canonical name among the catalog's definitions.
    String buildInternalTypeSignature(const TypeDefinition& definition) const {
        TypeSignatureBuilder builder(
            [this](TypeIndex type) -> SharedPtr<TypeDefinition> {
                SharedPtr<TypeDefinition> native = TypeDatabase::lookupNativeTypeDefinition(type);
                // The native definition is used only if this catalog resolved to it. Otherwise the
                // search goes by name, which can find a definition built from storage, or nothing.
                if (native && find(native.get())) return native;
                const String name = Detail::getTypeNameFromTypeIndex(type, Detail::TypeNameFormat::Canonical);
                const auto found = names.find(keyOf(name.view()));
                return found == names.end() ? SharedPtr<TypeDefinition>() : found->second;
            },
            [this](const SharedPtr<TypeDefinition>& referenced) { return readingNameOf(referenced); });
        builder.inspectType(definition);
        return builder.getSignature();
    }

    // An opaque type cannot be rebuilt from its description, so it is either the registered type
    // with an equal signature or it is dropped. The signature is computed from the entries read so
    // far, hence the need for dependencies to come first in storage.
    SharedPtr<TypeDefinition> readOpaque(IDeserializer& d, const String& name) {
        String signature;
        // Read before any early return, so that a dropped type still consumes its field.
        d.deserialize("signature", signature);
        const SharedPtr<TypeDefinition> registered = TypeDatabase::lookupTypeDefinition(name);
        constexpr const char16_t* reader = u"deserializeOpaqueTypeDefinition";
        if (!registered) {
            logDropped(389, reader, String(u"Unsupported type ") + name.view().quoted() + ".");
            return {};
        }
        if (registered->getKind() != TypeKind::Value) {
            logDropped(393, reader, String(u"Mismatched kind of type ") + name.view().quoted() + ".");
            return {};
        }
        if (buildInternalTypeSignature(*registered) != signature) {
            logDropped(398, reader, String(u"Incompatible type ") + name.view().quoted() + ".");
            return {};
        }
        return registered;
    }

    // Prefers the registered enumeration if size, signedness and items agree, and otherwise builds
    // one from the stored items. The items are read in full before that choice, so the input
    // position does not depend on it.
    SharedPtr<TypeDefinition> readEnum(IDeserializer& d, const String& name) {
        // TypeIndex::of<void>() marks an enumeration with no native C++ type behind it. The size
        // and the sign are filled in from the input.
        EnumTypeInfo info{TypeIndex::of<void>(), 0, false};
        d.deserialize("size", info.size);
        d.deserialize("unsigned", info.isUnsigned);
        // The size chooses the width of every stored value: a size no enumeration has would
        // misread them all, so it ends the reading before any is taken.
        if (info.size != 1 && info.size != 2 && info.size != 4 && info.size != 8)
            throw Exception(u"Unsupported enum size.");
        Stack<std::pair<int64_t, String>> items;
        const int64_t count = d.enterList("items");
        Verrin::Detail::inGroup(d, "items", GroupType::List, [&] {
            readListItems(d, count, [&] {
                d.enterValue("item");
                Verrin::Detail::inGroup(d, "item", GroupType::Value, [&] {
                    String itemName;
                    d.deserialize("name", itemName);
                    int64_t value = 0;
                    d.enterValue("value");
                    Verrin::Detail::inGroup(d, "value", GroupType::Value, [&] {
                        value = Verrin::Detail::deserializeNumericEnumValue(d, info);
                    });
                    items.add({value, std::move(itemName)});
                });
            });
        });
        const SharedPtr<TypeDefinition> registered = TypeDatabase::lookupTypeDefinition(name);
        if (registered && registered->getKind() == TypeKind::Enum) {
            const auto& type = static_cast<const EnumTypeDefinition&>(*registered);
            const EnumTypeInfo& known = type.getTypeInfo();
            const EnumItems knownItems = type.getItems();
            const auto matches = [&] {
                if (known.size != info.size || known.isUnsigned != info.isUnsigned) return false;
                if (static_cast<int64_t>(knownItems.size()) != items.size()) return false;
                // Order does not matter and letter case in names is ignored: stored {1 "Red", 2
                // "Blue"} matches registered {2 "blue", 1 "red"}. A changed value, or an item
                // added or removed, makes the types differ.
                for (const auto& [value, itemName] : items) {
                    const String wanted = lowered(itemName.view());
                    const bool present =
                        std::any_of(knownItems.begin(), knownItems.end(), [&, value = value](const auto& k) {
                            return k.value == value && lowered(k.name) == wanted;
                        });
                    if (!present) return false;
                }
                return true;
            };
            if (matches()) return registered;
        }
        // Reached when no registered type matched. The default value below comes from the first
        // item, so an enumeration without items cannot be built.
        if (items.empty()) {
            logDropped(470, u"deserializeEnumTypeDefinition",
                       String(u"Undefined type ") + name.view().quoted() + ".");
            return {};
        }
        // Copied out here because the items are moved away in the call below.
        const int64_t first = items[0].first;
        unsigned char defaultValue[8] = {};
        // Only info.size bytes are taken. With size 2 and a first value of 258, which is 0x0102,
        // the buffer starts with 02 01 and the rest stays zero.
        std::memcpy(defaultValue, &first, info.size);  // little-endian: the low bytes
        return makeSharedPtr<EnumTypeDefinition>(
            name, info.size, info.size, EnumTypeDefinition::makeTypeOperators(std::move(items), info),
            defaultValue);
    }

    SharedPtr<TypeDefinition> readEntityReference(IDeserializer& d, const String& name) {
        String entityClass;
        bool weak = false;
        d.deserialize("entity_class", entityClass);
        d.deserialize("weak", weak);
        const SharedPtr<TypeDefinition> registered = TypeDatabase::lookupTypeDefinition(name);
        if (registered && registered->getKind() == TypeKind::EntityReference) {
            const auto& type = static_cast<const EntityReferenceTypeDefinition&>(*registered);
            // Class and weakness both have to agree. A registered reference of the same name that
            // differs in either is passed over, and a separate definition is built from the stored
            // values.
            if (type.getEntityClass().getClassName() == entityClass && type.isWeakReference() == weak)
                return registered;
        }
        // The class has to be known to the entity database even for a newly built definition,
        // since its info determines the operators, size and alignment.
        const Optional<EntityClassInfo> classInfo = EntityDatabase::getEntityClassInfo(entityClass.view());
        if (!classInfo) {
            logDropped(514, u"deserializeEntityReferenceTypeDefinition",
                       String(u"Unknown entity base class ") + entityClass.view().quoted() + ".");
            return {};
        }
        const EntityReferenceTypeInfo info{TypeIndex::of<void>(), TypeIndex::of<void>(), *classInfo,
                                           weak ? 1 : 0};
        const auto [size, alignment] = EntityReferenceTypeDefinition::getSizeAndAlignment(info);
        return makeSharedPtr<EntityReferenceTypeDefinition>(
            name, size, alignment, EntityReferenceTypeDefinition::makeTypeOperators(info));
    }

    // Every stored property is read, also once the layout is known to be incomplete.
    bool readGroupLayout(IDeserializer& d, const SharedPtr<GroupTypeDefinition>& parent,
                         GroupLayout& layout) {
        bool complete = true;
        // Properties are added between beginLayout and endLayout. The parent's come first, so
        // inherited properties precede the group's own.
        layout.beginLayout();
        if (parent) {
            layout.registerParentGroup(parent);
            for (const SharedPtr<PropertyDefinition>& property :
                 parent->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All))
                layout.addProperty(property);
        }
        const int64_t count = d.enterList("properties");
        Verrin::Detail::inGroup(d, "properties", GroupType::List, [&] {
            readListItems(d, count, [&] {
                d.enterValue("item");
                Verrin::Detail::inGroup(d, "item", GroupType::Value, [&] {
                    String propertyName, typeName;
                    d.deserialize("name", propertyName);
                    d.deserialize("type", typeName);
                    int64_t kind = 0;
                    d.enterValue("kind");
                    Verrin::Detail::inGroup(d, "kind", GroupType::Value, [&] {
                        kind = Verrin::Detail::deserializeEnum(d, kPropertyKinds, kPropertyKindInfo);
                    });
                    // Resolves against the entries read before this one. A type that was dropped
                    // has no name here, so every group using it is dropped as well.
                    const auto found = names.find(keyOf(typeName.view()));
                    if (found == names.end()) {
                        if (catalogLog())
                            DebugLogger(
                                String(kCatalogFile), 634,
                                String(u"Verrin::DataObjects::TypeCatalog::Impl::deserializeGroupLayout::"
                                       u"<lambda_1>::operator ()"),
                                String(u"TypeCatalog"))
                                << String(u"Unsupported type ") + typeName.view().quoted() + ".";
                        complete = false;
                        return;
                    }
                    // After the first unknown type the layout will be thrown away, so later items
                    // are only read through and logged if their types are unknown too.
                    if (!complete) return;
                    if (kind == 0)
                        layout.addProperty(
                            makeSharedPtr<SimplePropertyDefinition>(propertyName, found->second));
                    else if (kind == 1)
                        layout.addProperty(
                            makeSharedPtr<ListPropertyDefinition>(propertyName, found->second));
                    else
                        Verrin::Detail::throwStopException(kCatalogFileAscii, 647);
                });
            });
        });
        layout.endLayout();
        return complete;
    }

    // Types and parents are compared by identity, not by content. If the stored enumeration
    // "Color" differed from the registered one and was built anew, a group with a Color property
    // also fails here and is built anew, as are the groups derived from it. The order of
    // properties counts.
    static bool compatibleLayouts(const GroupLayout& a, const GroupLayout& b) {
        if (a.getParent() != b.getParent()) return false;
        const auto own = [](const GroupLayout& layout) {
            // Own properties are enough, because equal parents already mean equal inherited ones.
            return layout.getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::Own);
        };
        const auto pa = own(a), pb = own(b);
        if (pa.size() != pb.size()) return false;
        for (std::size_t i = 0; i < pa.size(); ++i)
            if (!(pa[i]->getName() == pb[i]->getName()) || pa[i]->getKind() != pb[i]->getKind() ||
                pa[i]->getType() != pb[i]->getType())
                return false;
        return true;
    }

    // Resolves the parent, reads the layout and then prefers the registered group of the same name
    // and version if the layouts agree. Whatever goes wrong with the parent, the properties are
    // still read, so that the next definition starts at the right place.
    SharedPtr<TypeDefinition> readGroup(IDeserializer& d, const String& name) {
        constexpr const char16_t* reader = u"deserializeGroupTypeDefinition";
        int32_t version = 0;
        String parentName;
        d.deserialize("version", version);
        d.deserialize("parent", parentName);
        SharedPtr<GroupTypeDefinition> parent;
        bool usable = true;
        // An empty name means that the group has no parent, as written by nameOf for null.
        if (!parentName.empty()) {
            const auto found = names.find(keyOf(parentName.view()));
            if (found == names.end()) {
                logDropped(559, reader, String(u"Unsupported type ") + parentName.view() + ".");
                usable = false;
            } else if (found->second->getKind() != TypeKind::Group) {
                logDropped(563, reader, String(u"Mismatched kind of type ") + parentName.view() + ".");
                usable = false;
            } else {
                // Shares ownership with the definition found. The kind test above is what makes
                // the cast valid.
                parent = SharedPtr<GroupTypeDefinition>(
                    found->second, static_cast<GroupTypeDefinition*>(found->second.get()));
            }
        }
        GroupLayout layout;
        // Runs with a null parent if the parent was unusable. The layout is then useless, but
        // reading it moves the input past the properties.
        const bool complete = readGroupLayout(d, parent, layout);
        if (!usable) return {};
        if (!complete) {
            logDropped(581, reader, String(u"Incomplete layout of ") + name.view().quoted() + ".");
            return {};
        }
        const SharedPtr<GroupTypeDefinition> registered = TypeDatabase::lookupGroupDefinition(name, version);
        if (registered && compatibleLayouts(registered->getLayout(), layout)) return registered;
        return makeSharedPtr<GroupTypeDefinition>(name, version, std::move(layout));
    }

    // Returns null for a dropped definition and throws for an unknown kind, whose fields could not
    // be read. writtenName receives the name with its suffix, which other entries use to refer to
    // this one, while the lookups in TypeDatabase use the base name.
    SharedPtr<TypeDefinition> readDefinition(IDeserializer& d, String& writtenName) {
        const String kindText = deserializeObjectType(d, "kind");
        const Optional<int64_t> kind = Verrin::Detail::fromString(kindText.view(), kKindItems);
        if (!kind) throw Exception(String(u"Unknown object type ") + kindText.view().quoted() + ".");
        d.deserialize("name", writtenName);
        // A copy, because baseNameOf only gives a view into writtenName.
        const String base(baseNameOf(writtenName.view()));
        switch (*kind) {
            case 0:
                return readOpaque(d, base);
            case 1:
                return readEnum(d, base);
            case 2:
                return readEntityReference(d, base);
            case 3:
                return readGroup(d, base);
            default:
                Verrin::Detail::throwStopException(kCatalogFileAscii, 364);
        }
    }
};

TypeCatalog::TypeCatalog() : m_impl(new Impl) {}

// Releases the catalog's references, so definitions built by reading live on only if someone else
// holds them. Views of names handed out earlier end here.
TypeCatalog::~TypeCatalog() { delete m_impl; }

void TypeCatalog::overrideDevelopmentLog(int32_t mode) noexcept {
    g_catalogLogOverride.store(mode, std::memory_order_relaxed);
}

// The definition must not be null. The returned view points into the entry and stays valid until
// deserializeDefinitions clears the catalog or the catalog is destroyed.
StringView TypeCatalog::insertTypeDefinition(const SharedPtr<TypeDefinition>& definition) {
    {
        // Repeated insertion is answered under the shared lock. The inner scope ends that lock
        // before the exclusive one is requested; holding both would block this thread on itself.
        ReadLock read(m_impl->lock);
        if (const Impl::Entry* present = m_impl->find(definition.get())) return present->name.view();
    }
    // Once for the whole insertion: dependencies are inserted without asking for it again.
    WriteLock write(m_impl->lock);
    return m_impl->insertLocked(definition);
}

// Expects the catalog name, suffix included: "Color$1" and "Color" are different entries. An
// unknown name gives null.
SharedPtr<TypeDefinition> TypeCatalog::lookupTypeDefinition(StringView name) const {
    ReadLock read(m_impl->lock);
    const auto found = m_impl->names.find(keyOf(name));
    return found == m_impl->names.end() ? SharedPtr<TypeDefinition>() : found->second;
}

Optional<StringView> TypeCatalog::lookupTypeDefinitionName(
    const SharedPtr<TypeDefinition>& definition) const {
    ReadLock read(m_impl->lock);
    if (const Impl::Entry* entry = m_impl->find(definition.get())) return entry->name.view();
    return {};
}

// An empty result covers both a definition the catalog does not hold and one of a kind that has no
// signature.
Optional<String> TypeCatalog::lookupTypeSignature(const SharedPtr<TypeDefinition>& definition) const {
    ReadLock read(m_impl->lock);
    const Impl::Entry* entry = m_impl->find(definition.get());
    return entry ? entry->signature : Optional<String>();
}

// Returns a copy made under the lock, so the caller can iterate while other threads insert.
Stack<SharedPtr<TypeDefinition>> TypeCatalog::getTypeDefinitions() const {
    ReadLock read(m_impl->lock);
    return m_impl->definitions;
}

void TypeCatalog::serializeDefinitions(ISerializer& s, TaskProgress progress) const {
    const Stack<SharedPtr<TypeDefinition>>& definitions = m_impl->definitions;
    // Each definition counts as one step, which matches the advance inside the loop.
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

// Rebuilds the catalog entry by entry, each one resolved against those before it. Views from
// earlier insertions and lookups become invalid when the entries are cleared.
void TypeCatalog::deserializeDefinitions(IDeserializer& d, TaskProgress progress) {
    readFormatVersion(d, u"type definitions");
    m_impl->definitions.clear();
    m_impl->entries.clear();
    m_impl->names.clear();
    const int64_t count = d.enterList(nullptr);
    // A negative count sets no size, and the steps are still counted as the items arrive.
    if (count >= 0) progress.setTaskSize(count);
    Verrin::Detail::inGroup(d, nullptr, GroupType::List, [&] {
        readListItems(d, count, [&] {
            d.deserializeObject("type", [&] {
                String name;
                const SharedPtr<TypeDefinition> definition = m_impl->readDefinition(d, name);
                // The name is not recorded either, so later entries that refer to it take their
                // own path for unknown types.
                if (!definition) return;
                m_impl->definitions.add(definition);
                // Two stored names can resolve to one registered definition, for instance "Color"
                // and "Color$1" if both descriptions match it. The entry keeps the first name, and
                // both names are still mapped below.
                if (!m_impl->find(definition.get())) {
                    Impl::Entry& entry = m_impl->entries[definition.get()];
                    entry.name = name;
                    if (definition->getKind() == TypeKind::Value)
                        entry.signature = m_impl->buildInternalTypeSignature(*definition);
                }
                // emplace keeps an existing mapping, so the first definition stored under a name
                // wins.
                m_impl->names.emplace(keyOf(name.view()), definition);
            });
            progress.advance(1);
        });
    });
}

void TypeCatalog::serializeMetadata(ISerializer& s, TaskProgress progress) const {
    // Collected before anything is written, because the list header needs the count. The pointers
    // refer to user data inside definitions that the catalog keeps alive.
    std::vector<std::pair<String, const UserData*>> elements;
    for (const SharedPtr<TypeDefinition>& definition : m_impl->definitions) {
        const String name(m_impl->nameOf(definition));
        if (!definition->getUserData().empty()) elements.emplace_back(name, &definition->getUserData());
        if (definition->getKind() != TypeKind::Group) continue;
        const GroupLayout& layout = static_cast<const GroupTypeDefinition&>(*definition).getLayout();
        // Own properties only, so metadata on an inherited property is written once, under the
        // group that declares it.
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
    readFormatVersion(d, u"type metadata");
    // Names that resolve to one of these get no metadata from storage. Registered definitions are
    // shared with the rest of the process, so loading a catalog must not alter them.
    std::unordered_set<const TypeDefinition*> registered;
    for (const SharedPtr<TypeDefinition>& definition : TypeDatabase::getTypeDefinitions())
        registered.insert(definition.get());
    // The owner of the metadata and the definition that holds it (a property's group).
    const auto resolve = [&](const String& name) -> std::pair<UserDataOwner*, const TypeDefinition*> {
        const StringView text = name.view();
        int32_t colon = -1;
        // Stops at the first colon: "Point:x" splits at index 5 into "Point" and "x". Without a
        // colon, the whole text names a type and the metadata belongs to the definition itself.
        for (int32_t i = 0; i < text.length() && colon < 0; ++i)
            if (text[i] == u':') colon = i;
        const StringView typeName = colon < 0 ? text : text.sub(0, colon);
        const auto found = m_impl->names.find(keyOf(typeName));
        if (found == m_impl->names.end() || registered.count(found->second.get())) return {};
        TypeDefinition* definition = found->second.get();
        if (colon < 0) return {definition, definition};
        const StringView propertyName = text.sub(colon + 1);
        if (propertyName.empty() || definition->getKind() != TypeKind::Group) return {};
        const SharedPtr<PropertyDefinition> property =
            static_cast<const GroupTypeDefinition&>(*definition).lookupProperty(String(propertyName));
        // The holder is the group, not the property, because a value that leads back to the group
        // would keep the property alive along with it.
        return {property.get(), property ? definition : nullptr};
    };
    const auto readItem = [&] {
        d.deserializeObject("item", [&] {
            String name;
            d.deserialize("name", name);
            const auto resolved = resolve(name);
            UserDataOwner* const owner = resolved.first;
            const TypeDefinition* const holder = resolved.second;
            // An element that applies nowhere is still read through, where a loader can, so that
            // encodings without element skipping stay in step; its values are dropped.
            if (!owner && !d.getDecorator<ITypeDefinitionLoader>()) return;
            d.enterValue("metadata");
            Verrin::Detail::inGroup(d, "metadata", GroupType::Value, [&] {
                UserData::MetadataMap metadata = UserData::deserializeMetadata(d);
                // The values have been consumed by now, which is all that an element without an
                // owner needs.
                if (!owner) return;
                // A value leading back to its holder would make a reference cycle that keeps the
                // foreign definition, and all it refers to, alive after the catalog: left out.
                Stack<String> cyclic;
                // Each value is tested against the metadata already attached. If A received a
                // value leading to B, a later value on B that leads to A is found through A's
                // metadata and left out. Keys are collected first because erasing from the map
                // inside this loop would invalidate its iterator.
                for (const auto& [key, value] : metadata)
                    if (DefinitionReach(holder).from(value)) cyclic.add(key);
                for (const String& key : cyclic) metadata.erase(key);
                // Comes after the erasing, so a value that closes a cycle is never attached, not
                // even briefly.
                owner->getMutableUserData().includeMetadata(metadata);
            });
        });
        progress.advance(1);
    };
    const int64_t count = d.enterList(nullptr);
    Verrin::Detail::inGroup(d, nullptr, GroupType::List, [&] { readListItems(d, count, readItem); });
}

}  // namespace Verrin::DataObjects
