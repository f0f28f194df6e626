/*
 * Exercises simple and list property definitions over a float type, calling their value operations
 * directly on addresses of floats and lists. A clamping validator shows how values are refused,
 * rewritten and compared, and small helpers turn vectors of floats into lists and back so that
 * expectations read as plain numbers. The assignment test also needs a list property with a fixed
 * offset and a group type that forwards its value operations to that property. With those two, a
 * value storage holds a group that is nothing but one list, and its observers can be watched.
 */
#include "sources/VerrinLib/model/dataObjects/property_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization_test.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/value_storage_test.h"
#include "sources/VerrinLib/verrin_test.h"

namespace property_definition_test {

using kestrix::testing::utf8;
using Verrin::ArrayView;
using Verrin::CallbackLifetime;
using Verrin::makeSharedPtr;
using Verrin::SharedPtr;
using Verrin::String;
using Verrin::StringView;
using Verrin::DataObjects::IPropertyValidator;
using Verrin::DataObjects::ListPropertyDefinition;
using Verrin::DataObjects::ListValue;
using Verrin::DataObjects::Observable;
using Verrin::DataObjects::PropertyDefinition;
using Verrin::DataObjects::PropertyKind;
using Verrin::DataObjects::SimplePropertyDefinition;
using Verrin::DataObjects::TypeDefinition;
using Verrin::DataObjects::ValueStorage;

// The function-local static is built on the first call, so every property and list made here
// shares one and the same type definition object.
SharedPtr<TypeDefinition> floatType() {
    static const SharedPtr<TypeDefinition> s_type = kestrix::testing::trivialType<float>(u"flt32");
    return s_type;
}

// Clamps to [minimum, maximum]; refuses NaN. Combined validators apply in turn.
class ClampValidator final : public IPropertyValidator {
public:
    // first is the validator whose result this one goes on to clamp; left empty, only the range
    // given here applies.
    ClampValidator(float minimum, float maximum, SharedPtr<IPropertyValidator> first = {})
        : m_minimum(minimum), m_maximum(maximum), m_first(std::move(first)) {}

    // An earlier validator judges the value as passed in, not a clamped form of it, so a refusal
    // anywhere in the chain refuses the value.
    bool isValueAcceptable(const void* value) const override {
        return !std::isnan(read(value)) && (!m_first || m_first->isValueAcceptable(value));
    }
    // Clamps a local copy, leaving newValue untouched. With the range 0 to 1, a new value of 1.5
    // equals a current value of 1, while 0.25 does not.
    bool isValidatedValueEqual(const void* newValue, const void* currentValue) const override {
        float v = read(newValue);
        storeValidatedValue(&v, &v);
        return v == read(currentValue);
    }
    // The input is read into a local before anything is written, which is what lets destination
    // and newValue be the same address. The earlier validator rewrites that local first, and this
    // range is applied to its result.
    void storeValidatedValue(void* destination, const void* newValue) const override {
        float v = read(newValue);
        if (m_first) m_first->storeValidatedValue(&v, &v);
        *static_cast<float*>(destination) = std::clamp(v, m_minimum, m_maximum);
    }
    // Leaves both validators as they are and makes a third: it takes the range of other and keeps
    // this one as the step before it. The cast requires other to be a ClampValidator, and
    // sharedFromThis requires this object to be owned by a SharedPtr already.
    SharedPtr<IPropertyValidator> combine(const SharedPtr<IPropertyValidator>& other) const override {
        const auto& o = static_cast<const ClampValidator&>(*other);
        return makeSharedPtr<ClampValidator>(o.m_minimum, o.m_maximum, sharedFromThis());
    }
    ArrayView<const String> getParameterNames() const override { return {s_names, 2}; }
    // The result points into this object, so it is good only while the validator lives. A combined
    // validator answers with the range added last: 0 to 10 followed by -5 to 2 gives a maximum of
    // 2.
    const void* getParameter(StringView name) const override {
        if (name == s_names[0].view()) return &m_minimum;
        if (name == s_names[1].view()) return &m_maximum;
        return nullptr;
    }

private:
    static float read(const void* v) { return *static_cast<const float*>(v); }
    static inline const String s_names[2] = {String("minimum_value"), String("maximum_value")};

    float m_minimum;
    float m_maximum;
    SharedPtr<IPropertyValidator> m_first;
};

SharedPtr<IPropertyValidator> clamp(float minimum, float maximum) {
    return makeSharedPtr<ClampValidator>(minimum, maximum);
}

// Inserting at the current size appends, so the items keep the order of the vector.
ListValue floats(std::vector<float> values) {
    ListValue list(floatType());
    for (float v : values) list.insertItem(list.getSize(), &v);
    return list;
}

// Reads the item data as float without a check, so the list must have been made with floatType().
std::vector<float> floatItems(const ListValue& list) {
    std::vector<float> out;
    for (int64_t i = 0; i < list.getSize(); ++i)
        out.push_back(*static_cast<const float*>(list.getItemData(i)));
    return out;
}

// A list property placed at offset 0, as a group layout would place it.
class PlacedList final : public ListPropertyDefinition {
public:
    using ListPropertyDefinition::ListPropertyDefinition;
    // Until this is called the offset is kNoOffset. setValueOffset is protected, so a derived
    // class is needed to reach it.
    void place() { setValueOffset(0); }
};

// The value of a group whose only member is one list property, handled through that property.
class OneListGroupType final : public TypeDefinition {
public:
    // Size and alignment are those of ListValue, so the address of a group value is also the
    // address of its list, matching the property's offset 0.
    explicit OneListGroupType(const ListPropertyDefinition& list)
        : TypeDefinition(String(u"one_list"), sizeof(ListValue), alignof(ListValue), {}), m_list(list) {}
    Verrin::DataObjects::TypeKind getKind() const override { return Verrin::DataObjects::TypeKind::Group; }
    void constructDefaultValue(void* v) const override { m_list.constructDefaultValue(v); }
    void constructCopyValue(void* v, const void* s) const override { m_list.constructCopyValue(v, s); }
    void destructValue(void* v) const override { m_list.destructValue(v); }
    using TypeDefinition::areValuesEqual;
    // Declaring this overload alone would hide any others of the same name in the base class; the
    // using-declaration keeps them visible.
    bool areValuesEqual(const void* a, const void* b) const override { return m_list.areValuesEqual(a, b); }
    Operations getSupportedOperations() const override { return {}; }
    void performBinaryOperation(Operation, void*, const void*, const void*) const override {}
    void performTernaryOperation(Operation, void*, const void*, const void*, const void*) const override {}
    bool isDefaultValue(const void* v) const override { return m_list.isDefaultValue(v); }
    void serializeValue(const void* v, Verrin::ISerializer& s) const override { m_list.serializeValue(v, s); }
    void deserializeValue(void* v, Verrin::IDeserializer& d) const override { m_list.deserializeValue(v, d); }

private:
    // Held by reference: the property must outlive this type and every value still to be destroyed
    // through it.
    const ListPropertyDefinition& m_list;
};

TEST(PropertyDefinition, NamesBecomeIdentifiers) {
    const struct {
        const char16_t* declared;
        const char* stored;
    } cases[] = {{u"my value", "my_value"}, {u"", "BLANK"}, {u"a-b.c", "a_b_c"}, {u"ok_1", "ok_1"}};
    // Characters are replaced one for one, so "a-b.c" keeps its length as "a_b_c"; an empty name
    // gets a fixed word instead, and a valid identifier stays as it is.
    for (const auto& c : cases) {
        const auto p = makeSharedPtr<SimplePropertyDefinition>(String(c.declared), floatType());
        EXPECT_EQ(utf8(p->getName()), c.stored);
    }
}

TEST(PropertyDefinition, DefaultValueIsOptional) {
    const auto p = makeSharedPtr<SimplePropertyDefinition>(String(u"gain"), floatType());
    EXPECT_FALSE(p->hasDefaultValue());
    EXPECT_EQ(p->getDefaultValue(), nullptr);
    EXPECT_FALSE(p->getPropertyLocatorOffset());
    EXPECT_EQ(p->getValueOffset(), PropertyDefinition::kNoOffset);
    // Starts away from zero so that the 0 expected below can only come from constructDefaultValue.
    float v = 7;
    p->constructDefaultValue(&v);
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(p->isDefaultValue(&v));

    const float two = 2;
    p->setDefaultValue(&two);
    ASSERT_TRUE(p->hasDefaultValue());
    p->constructDefaultValue(&v);
    EXPECT_EQ(v, 2.0f);
    EXPECT_TRUE(p->isDefaultValue(&v));
    // Once the property has its own default of 2, the zero of the type no longer counts as
    // default.
    const float zero = 0;
    EXPECT_FALSE(p->isDefaultValue(&zero));

    p->setDefaultValue(nullptr);
    EXPECT_FALSE(p->hasDefaultValue());
    EXPECT_TRUE(p->isDefaultValue(&zero));

    // The third argument is the locator offset, which is separate from the value offset checked
    // above.
    const auto located = makeSharedPtr<SimplePropertyDefinition>(String(u"x"), floatType(), 24);
    EXPECT_EQ(located->getPropertyLocatorOffset().value(), 24);
}

TEST(PropertyDefinition, ClampingValidator) {
    const auto p = makeSharedPtr<SimplePropertyDefinition>(String(u"amount"), floatType());
    EXPECT_FALSE(p->hasValidator());
    // Asking for a parameter without a validator is allowed and gives null.
    EXPECT_EQ(p->getValidatorParameter(u"maximum_value"), nullptr);
    p->addValidator(clamp(0, 1));
    ASSERT_TRUE(p->hasValidator());
    EXPECT_EQ(*static_cast<const float*>(p->getValidatorParameter(u"maximum_value")), 1.0f);

    // The flag tells whether the value changed, not whether it was checked: 1.5 becomes 1 and
    // reports true, while 1 sits on the bound, stays and reports false.
    const struct {
        float value;
        bool rewritten;
        float after;
    } cases[] = {{1.5f, true, 1}, {0.5f, false, 0.5f}, {-3, true, 0}, {1, false, 1}};
    for (const auto& c : cases) {
        float v = c.value;
        EXPECT_EQ(p->validateValueInPlace(&v), c.rewritten) << c.value;
        EXPECT_EQ(v, c.after) << c.value;
    }
    // 1.5 clamps to 1, which is already the current value, so there is nothing to store; 0.25
    // passes unchanged and differs from 1.
    const float current = 1, wanted = 1.5f, other = 0.25f;
    EXPECT_FALSE(p->shouldStoreValidatedValue(&current, &wanted));
    EXPECT_TRUE(p->shouldStoreValidatedValue(&current, &other));
}

TEST(PropertyDefinition, RefusedValueNamesValueTypeAndProperty) {
    const auto p = makeSharedPtr<SimplePropertyDefinition>(String(u"amount"), floatType());
    p->addValidator(clamp(0, 1));
    const float current = 0, refused = NAN;
    try {
        p->shouldStoreValidatedValue(&current, &refused);
        FAIL() << "no exception";
    } catch (const Verrin::Exception& e) {
        const std::string m = utf8(e.whatString());
        // rfind with position 0 can match only at the start, so this is a prefix test. The text of
        // the value itself, between the two checked parts, is left open.
        EXPECT_EQ(m.rfind("Value \"", 0), 0u) << m;
        EXPECT_NE(m.find("\" of type flt32 is not accepted by the validator of property \"amount\"!"),
                  std::string::npos)
            << m;
    }
}

TEST(PropertyDefinition, ValidatorsAccumulateInOrder) {
    const auto p = makeSharedPtr<SimplePropertyDefinition>(String(u"amount"), floatType());
    p->addValidator(clamp(0, 10));
    p->addValidator(clamp(-5, 2));
    float v = -3;
    EXPECT_TRUE(p->validateValueInPlace(&v));
    EXPECT_EQ(v, 0.0f);  // the first raises to 0, the second keeps it
    // 7 lies inside the first range and passes it unchanged; only the second range brings it down
    // to 2.
    v = 7;
    EXPECT_TRUE(p->validateValueInPlace(&v));
    EXPECT_EQ(v, 2.0f);
}

TEST(ListPropertyDefinition, ItemsAndTheirProperties) {
    const auto list = makeSharedPtr<ListPropertyDefinition>(String(u"points"), floatType());
    EXPECT_EQ(utf8(list->getTypeName()), "list<flt32>");
    EXPECT_EQ(list->getKind(), PropertyKind::List);
    // These describe the ListValue object itself and do not grow with the number of items.
    EXPECT_EQ(list->getStorageSize(), 16u);
    EXPECT_EQ(list->getStorageAlignment(), 8u);
    const float half = 0.5f;
    list->setDefaultValue(&half);
    list->addValidator(clamp(0, 1));

    const auto item = list->createItemProperty(12);
    EXPECT_EQ(utf8(item->getName()), "points[12]");
    EXPECT_EQ(item->getKind(), PropertyKind::Simple);
    // An item property has offset 0 from the start, whereas other properties stay at kNoOffset
    // until they are placed.
    EXPECT_EQ(item->getValueOffset(), 0);
    EXPECT_EQ(item->getItemIndex(), 12);
    EXPECT_EQ(item->getValidator(), list->getValidator());
    EXPECT_EQ(item->getParentProperty(), SharedPtr<PropertyDefinition>(list));
    EXPECT_EQ(*static_cast<const float*>(item->getDefaultValue()), 0.5f);
    EXPECT_EQ(utf8(list->getItemProperty().getName()), "points[0]");

    // A list is default exactly when empty, whatever the item default.
    alignas(ListValue) unsigned char raw[sizeof(ListValue)];
    // The list is constructed in raw bytes that have no destructor of their own, so the
    // destructValue call at the end must match this one.
    list->constructDefaultValue(raw);
    EXPECT_TRUE(list->isDefaultValue(raw));
    EXPECT_EQ(reinterpret_cast<ListValue*>(raw)->getSize(), 0);
    const ListValue zero = floats({0});
    EXPECT_FALSE(list->isDefaultValue(&zero));
    list->destructValue(raw);
}

TEST(ListPropertyDefinition, ListsRoundTripWithAndWithoutCounts) {
    const auto list = makeSharedPtr<ListPropertyDefinition>(String(u"points"), floatType());
    for (bool stated : {true, false}) {
        kestrix::testing::StructuredSerializer out;
        out.statedCounts = stated;
        const ListValue written = floats({1, 2.5f, -4});
        list->serializeValue(&written, out);
        kestrix::testing::StructuredDeserializer in(out.tape);
        // Five old items against three written ones: any item not replaced or removed by the read
        // would show up in the comparison.
        ListValue read = floats({9, 9, 9, 9, 9});
        list->deserializeValue(&read, in);
        EXPECT_EQ(floatItems(read), (std::vector<float>{1, 2.5f, -4})) << stated;
        // The read must consume the whole tape, with or without a stated count.
        EXPECT_EQ(in.at, out.tape.size());
    }
}

// A corrupt count must neither reserve room for it nor leave a half-read list behind.
TEST(ListPropertyDefinition, AStatedCountBeyondTheStreamFailsAsTheStreamEnds) {
    const auto list = makeSharedPtr<ListPropertyDefinition>(String(u"points"), floatType());
    kestrix::testing::StructuredSerializer out;
    const ListValue written = floats({1, 2});
    list->serializeValue(&written, out);
    // The first tape entry holds the count. At 4 bytes a float, 2^61 items would need 2^63 bytes,
    // more than a signed 64-bit size can express.
    out.tape.front().integer = int64_t(1) << 61;
    out.tape.pop_back();  // the list's end too: the stream simply stops
    kestrix::testing::StructuredDeserializer in(out.tape);
    ListValue read = floats({7});
    EXPECT_THROW(list->deserializeValue(&read, in), Verrin::Exception);
    // The old item is still there, so the target may be replaced only after the whole list has
    // been read.
    EXPECT_EQ(floatItems(read), (std::vector<float>{7}));
}

TEST(ListPropertyDefinition, AssignmentValidatesAndReportsOnlyChanges) {
    const auto list = makeSharedPtr<PlacedList>(String(u"points"), floatType());
    list->place();
    list->addValidator(clamp(0, 1));
    const ListValue initial = floats({0.5f});
    const SharedPtr<TypeDefinition> groupType = makeSharedPtr<OneListGroupType>(*list);
    ValueStorage storage(groupType, &initial);
    // Declared before the two observers' lifetimes and therefore destroyed after them; both
    // callbacks hold it by reference.
    std::vector<std::string> log;
    CallbackLifetime a = storage.installObserver(Observable::PropertyObserver(
        [&](const SharedPtr<PropertyDefinition>& p, const Observable&, const Observable&) {
            log.push_back("property " + utf8(p->getName()));
        }));
    CallbackLifetime b = storage.installObserver(
        Observable::ObjectObserver([&](const Observable&, const Observable&) { log.push_back("object"); }));

    // 0.5 is within the range and equals the stored item, so neither observer may be called.
    list->assignListValueImpl(storage, floats({0.5f}));
    EXPECT_TRUE(log.empty());
    // 2 is clamped to 1 and 0.25 stays, giving a list that differs from the stored one. The change
    // is reported once for the whole list, not once for each item.
    list->assignListValueImpl(storage, floats({2, 0.25f}));
    EXPECT_EQ(log, (std::vector<std::string>{"property points", "object"}));
    EXPECT_EQ(floatItems(*static_cast<const ListValue*>(storage.getData())), (std::vector<float>{1, 0.25f}));
}

}  // namespace property_definition_test
