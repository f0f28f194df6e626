// Metadata that the user interface attaches to shared definitions (names, descriptions under
// dotted keys such as "Morvek.Ui.Name"). An owner holds none until the first write, so the
// many definitions without metadata cost one null pointer each.
#pragma once

#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/serializer_declarations.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

// Two maps sorted by key (ordinal order): metadata values of registered types, which are
// written with models, and native values of any type, which never are.
class VERRIN_API UserData : public Object {
public:
    using MetadataMap = FlatMap<String, ValueStorage, HeteroOperatorLess>;
    using NativeValueMap = FlatMap<String, Any, HeteroOperatorLess>;

    UserData() noexcept;
    // Takes the source's maps over and leaves it empty.
    UserData(UserData&& o) noexcept;
    // Metadata values share their stores with the source's; native values are copied.
    UserData(const UserData& o);
    UserData& operator=(UserData&& o) noexcept;
    UserData& operator=(const UserData&) = delete;
    ~UserData();

    bool empty() const noexcept { return m_metadata.empty() && m_nativeValues.empty(); }

    // Adds the entries whose keys are not present; present entries keep their values.
    void includeMetadata(const MetadataMap& metadata);

    const MetadataMap& getMetadata() const noexcept { return m_metadata; }
    MetadataMap& getMutableMetadata() noexcept { return m_metadata; }
    const NativeValueMap& getNativeValues() const noexcept { return m_nativeValues; }
    NativeValueMap& getMutableNativeValues() noexcept { return m_nativeValues; }

    // The stored form of a metadata map: a list of items (name, typed value), in key order. The
    // serializer must carry the type-definition saver decorator, the deserializer the loader;
    // either missing throws. Reading leaves out an item whose type or value cannot be read,
    // keeps the first of two items with one name, and returns group values as data objects.
    static void serializeMetadata(ISerializer& s, const MetadataMap& metadata);
    static MetadataMap deserializeMetadata(IDeserializer& d);

private:
    MetadataMap m_metadata;
    NativeValueMap m_nativeValues;
};

class VERRIN_API UserDataOwner {
public:
    UserDataOwner() noexcept = default;
    UserDataOwner(UserDataOwner&& o) noexcept : m_userData(o.m_userData) { o.m_userData = nullptr; }
    // Holds its own copy of the source's data, if any.
    UserDataOwner(const UserDataOwner& o);
    UserDataOwner& operator=(const UserDataOwner&) = delete;
    ~UserDataOwner();

    // The held data, or a shared empty one when none is held.
    const UserData& getUserData() const noexcept;
    // Creates an empty one when none is held.
    UserData& getMutableUserData();
    // Stores the data; an empty one drops what is held.
    void setUserData(UserData&& data);
    bool hasUserData() const noexcept { return m_userData != nullptr; }

private:
    UserData* m_userData = nullptr;
};

namespace Detail {
// Made while the library loads, never changed.
const UserData& defaultUserData() noexcept;
}  // namespace Detail

}  // namespace Verrin::DataObjects
