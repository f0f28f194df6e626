#include <algorithm>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/list_reading.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin::DataObjects {

namespace {

SharedPtr<TypeDefinition> dataObjectType() {
    return TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GenericDataObject>());
}

// A data object is written as its group value under its own group type, so that a reader
// without the program's native types still learns the layout.
void writeMetadataValue(ISerializer& s, ITypeDefinitionSaver& saver, const ValueStorage& storage,
                        const SharedPtr<TypeDefinition>& objectType) {
    const SharedPtr<TypeDefinition>& type = storage.getType();
    const void* data = storage.getData();
    if (type && type == objectType && data) {
        const auto& object = *static_cast<const GenericDataObject*>(data);
        const SharedPtr<GroupTypeDefinition> group = object.getTypeDefinition();
        if (group && object.getData()) {
            saver.serializeTypeDefinition(s, group);
            group->serializeValue(object.getData(), s);
            return;
        }
    }
    saver.serializeTypeDefinition(s, type);
    if (type && data && type != objectType) type->serializeValue(data, s);
}

ValueStorage readMetadataValue(IDeserializer& d, ITypeDefinitionLoader& loader,
                               const SharedPtr<TypeDefinition>& objectType) {
    const SharedPtr<TypeDefinition> type = loader.deserializeTypeDefinition(d);
    if (!type) throw Exception(u"The type of the value is unspecified.");
    ValueStorage storage(type);
    if (type == objectType) return storage;
    type->deserializeValue(storage.getMutableData(), d);
    // Without the data-object type registered the group value is kept as read, not lost.
    if (type->getKind() != TypeKind::Group || !objectType) return storage;
    const GenericDataObject object(storage);
    return ValueStorage(objectType, &object);
}

}  // namespace

void UserData::serializeMetadata(ISerializer& s, const MetadataMap& metadata) {
    auto* saver = s.getDecorator<ITypeDefinitionSaver>();
    if (!saver) throw Exception(u"Metadata cannot be serialized without the ITypeDefinitionSaver decorator.");
    const SharedPtr<TypeDefinition> objectType = dataObjectType();
    s.enterList(nullptr, metadata.size());
    Verrin::Detail::inGroup(s, nullptr, GroupType::List, [&] {
        for (const auto& [key, storage] : metadata) {
            s.enterValue("item");
            Verrin::Detail::inGroup(s, "item", GroupType::Value, [&, &key = key, &storage = storage] {
                s.serialize("name", key);
                s.serializeObject("value", [&] { writeMetadataValue(s, *saver, storage, objectType); });
            });
        }
    });
}

UserData::MetadataMap UserData::deserializeMetadata(IDeserializer& d) {
    auto* loader = d.getDecorator<ITypeDefinitionLoader>();
    if (!loader)
        throw Exception(u"Metadata cannot be deserialized without the ITypeDefinitionLoader decorator.");
    const SharedPtr<TypeDefinition> objectType = dataObjectType();
    // Gathered in stream order and placed in key order afterwards: the map's insertion in the
    // middle moves entries by assignment, which storages of different types refuse.
    std::vector<std::pair<String, ValueStorage>> items;
    const auto readItem = [&] {
        d.enterValue("item");
        Verrin::Detail::inGroup(d, "item", GroupType::Value, [&] {
            String name;
            d.deserialize("name", name);
            d.enterObject("value");
            Verrin::Detail::inGroup(d, "value", GroupType::Object, [&] {
                // A value that cannot be read costs its item only.
                try {
                    ValueStorage value = readMetadataValue(d, *loader, objectType);
                    items.emplace_back(std::move(name), std::move(value));
                } catch (const Exception&) {
                }
            });
        });
    };
    const int64_t count = d.enterList(nullptr);
    Verrin::Detail::inGroup(d, nullptr, GroupType::List, [&] { readListItems(d, count, readItem); });
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const HeteroOperatorLess less;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(items[a].first, items[b].first); });
    // Stable, so the first of two items with one name is offered first and kept.
    MetadataMap result;
    for (const std::size_t i : order) result.insert(std::move(items[i].first), std::move(items[i].second));
    return result;
}

}  // namespace Verrin::DataObjects
