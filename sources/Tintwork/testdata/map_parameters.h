// Maps made by class name with the library started, and their parameters written by name
// through the data object, as a host's edits are: for the maps' own tests.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/string/string.h"

namespace tintwork::testing {

using namespace Verrin;

// Starts the library for the suite.
class StartedLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }
};

// Starts the library around each test.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Tintwork::startup(); }
    void TearDown() override { Tintwork::shutdown(); }
};

// A slot holding the map, or a constant colour.
inline ColorOrMap holding(const EntityHolder<IMap>& map) { return ColorOrMap{Rgb{}, map, true}; }
inline ColorOrMap constant(float r, float g, float b) { return ColorOrMap{Rgb{r, g, b, 0}, {}, true}; }
inline ColorOrMap grey(float v) { return constant(v, v, v); }

// Each channel of a result within tolerance.
inline void expectColor(const RgbAlpha& c, float r, float g, float b, float a, float tolerance = 1e-6f) {
    EXPECT_NEAR(c.x, r, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, b, tolerance);
    EXPECT_NEAR(c.w, a, tolerance);
}

// An exclusion list: the object of that index when listed, and the flag that turns it into the
// only objects taken.
inline ExcludedNodes excludedNodes(bool includeMod, bool listed, int64_t object) {
    ExcludedNodes list;
    list.includeMod = includeMod;
    if (listed) list.nodes.insert(OpaqueHandle::fromIndex(object));
    return list;
}

// A map of the registered class; a test of a class that is not there fails.
inline EntityHolder<IMap> makeMapByName(const char16_t* className) {
    EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(className));
    EXPECT_TRUE(map) << "no map class " << String(StringView(className)).toUtf8('?').text();
    return map;
}

template <class T>
void setParameter(const IMap& map, const char16_t* name, const T& value) {
    map.getData()->mutateProperty(String(name), [&](GenericProperty& p) { p.template setValue<T>(value); });
}
template <class T>
T getParameter(const IMap& map, const char16_t* name) {
    T value{};
    map.getData()->visitProperty(String(name),
                                 [&](const GenericProperty& p) { value = p.template getValueAs<T>(); });
    return value;
}
// The property of the same name of a native group's value (a list of groups, say).
inline void copyParameter(const IMap& map, const DataObjects::ValueStorage& from, const String& name) {
    GenericDataObject(from).visitProperty(name, [&](const GenericProperty& source) {
        map.getData()->mutateProperty(name, [&](GenericProperty& p) { p.set(source); });
    });
}
// For values without ==: set on a fresh record of the map's group, then copied.
template <class Data, class T>
void setMember(const IMap& map, DataObjects::Property<T> Data::*member, const T& value) {
    Data data;
    (data.*member).set(value);
    copyParameter(map, data.group, (data.*member).getDefinition()->getName());
}

// Written in place and announced to the observers, past the validators and the value's equality:
// data from a file that bypassed them, or records that have no ==.
template <class T>
void storeParameter(GenericDataObject& data, const char16_t* name, const T& value) {
    data.mutateProperty(String(name), [&](GenericProperty& p) {
        const DataObjects::ValueStorage previous = p.getStorage();
        *static_cast<T*>(p.getMutableValue()) = value;
        p.notifyChanged(previous);
    });
}
template <class T>
void storeParameter(const IMap& map, const char16_t* name, const T& value) {
    storeParameter(*map.getData(), name, value);
}

// The names of the group's parameters in their declaration order, the base groups' first.
inline std::vector<std::string> parameterNames(const GenericDataObject& data) {
    std::vector<std::string> names;
    for (const auto& p : data.getTypeDefinition()->getLayout().getProperties(
             DataObjects::GroupLayout::Usage::Declaration, DataObjects::GroupLayout::Scope::All))
        names.push_back(String(p->getName()).toUtf8().text());
    return names;
}

// Starts the library around each test and makes the map under test by its class name; the map is
// let go before the library stops.
template <class T = IMap>
class OneMapTest : public LibraryTest {
protected:
    explicit OneMapTest(const char16_t* className) : m_className(className) {}
    void SetUp() override {
        LibraryTest::SetUp();
        map = make();
        ASSERT_TRUE(map);
    }
    void TearDown() override {
        map = {};
        LibraryTest::TearDown();
    }
    // Another map of the class under test, with its defaults.
    EntityHolder<T> make() const { return Entity::makeEntityByClassName<T>(StringView(m_className)); }
    // Through the validators, as a host's edit; records without ==, which the validators cannot
    // compare, are stored as they are.
    template <class V>
    void set(const char16_t* name, const V& value) {
        if constexpr (std::equality_comparable<V>) {
            writeProperty(*map->getData(), name, value);
        } else {
            storeParameter(*map->getData(), name, value);
        }
    }

    EntityHolder<T> map;

private:
    const char16_t* m_className;
};

// The message of the library's exception that the call raises, or "no exception".
inline std::string stopOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

// The bytes as an in-memory data source, the form the texture tests give their images in.
inline EntityHolder<MemoryDataSource> memorySource(const std::vector<uint8_t>& bytes,
                                                   const Optional<Io::ContentType>& type) {
    Array<uint8_t> array(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(array.data(), bytes.data(), bytes.size());
    return MemoryDataSource::create(std::move(array), type);
}

}  // namespace tintwork::testing
