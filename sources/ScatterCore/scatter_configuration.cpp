#include "sources/ScatterCore/scatter_configuration.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/utility/quantity.h"

namespace Verrin::Scatter {

using DataObjects::GroupRegistration;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyValidator;
using DataObjects::TypeDatabase;

namespace {

// A value below the minimum becomes the minimum. Refuses a float that is not a number.
template <class T>
class MinimumValueValidator final : public PropertyValidator<T> {
public:
    explicit MinimumValueValidator(T minimum) : m_minimum(minimum) {}
    bool isValid(const T& value) const override { return value == value; }
    T validate(const T& value) const override { return value < m_minimum ? m_minimum : value; }
    ArrayView<const String> getParameterNames() const override { return m_names; }
    const void* getParameter(StringView name) const override {
        return m_names[0].view() == name ? &m_minimum : nullptr;
    }

private:
    T m_minimum;
    String m_names[1] = {String(u"minimum_value")};
};

// A value outside [minimum, maximum] becomes the nearer end. Refuses a float that is not a number.
template <class T>
class ClampValueToRangeValidator final : public PropertyValidator<T> {
public:
    ClampValueToRangeValidator(T minimum, T maximum) : m_range{minimum, maximum} {}
    bool isValid(const T& value) const override { return value == value; }
    T validate(const T& value) const override {
        const T below = value > m_range[1] ? m_range[1] : value;
        return below < m_range[0] ? m_range[0] : below;
    }
    ArrayView<const String> getParameterNames() const override { return m_names; }
    const void* getParameter(StringView name) const override {
        for (int i = 0; i < 2; ++i)
            if (m_names[i].view() == name) return &m_range[i];
        return nullptr;
    }

private:
    T m_range[2];
    String m_names[2] = {String(u"minimum_value"), String(u"maximum_value")};
};

template <class T>
SharedPtr<DataObjects::IPropertyValidator> makeValidator(const Detail::ValueRule& rule) {
    if (rule.kind == Detail::ValueRule::Kind::Minimum)
        return makeSharedPtr<MinimumValueValidator<T>>(static_cast<T>(rule.minimum));
    return makeSharedPtr<ClampValueToRangeValidator<T>>(static_cast<T>(rule.minimum),
                                                        static_cast<T>(rule.maximum));
}

bool hasValueType(const PropertyDefinition& definition, TypeIndex type) {
    const SharedPtr<DataObjects::TypeDefinition> native = TypeDatabase::lookupNativeTypeDefinition(type);
    return native && definition.getType() == native;
}

// The queued registrations, in the table's order.
#define SCATTER_GROUP(Type) const GroupRegistration<Type> s_register##Type;
#define SCATTER_ROOT_GROUP(Type) SCATTER_GROUP(Type)
#define SCATTER_DERIVED_GROUP(Type, Base) SCATTER_GROUP(Type)
#define SCATTER_GROUP_END()
#define SCATTER_PROPERTY(Type, key, defaultValue, rule, unit)
#define SCATTER_GROUP_PROPERTY(Type, key)
#define SCATTER_LIST_PROPERTY(Type, key)
#include "sources/ScatterCore/scatter_configuration.inc"
#undef SCATTER_GROUP

}  // namespace

void Detail::RowDeclaration::operator()(PropertyDefinition& definition) const {
    if (rule.kind != ValueRule::Kind::None) {
        if (hasValueType(definition, TypeIndex::of<float>()))
            definition.addValidator(makeValidator<float>(rule));
        else if (hasValueType(definition, TypeIndex::of<int32_t>()))
            definition.addValidator(makeValidator<int32_t>(rule));
        else
            throw Exception(String("The validator of the property ") + definition.getName().view().quoted() +
                            " needs an int32 or a float32 value.");
    }
    if (unit != Unit::Unitless) {
        const Quantity quantity =
            unit == Unit::Metres ? Quantity(LengthUnit::Kind::Meters) : Quantity(AngleUnit::Kind::Radians);
        definition.getMutableUserData().getMutableNativeValues()[String(kQuantityKey)] = Any(quantity);
    }
}

ArrayView<const TypeIndex> getConfigurationGroupTypes() {
#define SCATTER_GROUP(Type) TypeIndex::of<Type>(),
    static const TypeIndex s_types[] = {
#include "sources/ScatterCore/scatter_configuration.inc"
    };
#undef SCATTER_GROUP
    return s_types;
}

bool areConfigurationGroupsQueued() {
#define SCATTER_GROUP(Type) &&s_register##Type.isQueued()
    return true
#include "sources/ScatterCore/scatter_configuration.inc"
        ;
#undef SCATTER_GROUP
}

#undef SCATTER_ROOT_GROUP
#undef SCATTER_DERIVED_GROUP
#undef SCATTER_GROUP_END
#undef SCATTER_PROPERTY
#undef SCATTER_GROUP_PROPERTY
#undef SCATTER_LIST_PROPERTY

Io::ContentType getConfigurationContentType() {
    return Io::ContentType(String(u"application/vnd.morvek.scatter.configuration"));
}

}  // namespace Verrin::Scatter
