// Data objects as values ("object"): a record holding the object's own form, equal when the
// group types are the same object and the group type finds the values equal.
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin::DataObjects {

namespace Detail {

template <>
struct ValueOperations<GenericDataObject> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    // The object itself is not offered to the value filter when written; its members are.
    static void writeValue(ISerializer& s, const GenericDataObject& object) {
        s.enterValue(nullptr);
        Verrin::Detail::inGroup(s, nullptr, GroupType::Value, [&] { s.serializeContent(object); });
    }
    // Emptied first, storage and observers released; then read when the filter admits it.
    static void readValue(IDeserializer& d, GenericDataObject& object) {
        if (object.getData()) object.ValueStorage::reset(nullptr, nullptr);
        d.deserialize(nullptr, object);
    }
    static bool equal(const GenericDataObject& a, const GenericDataObject& b) { return a == b; }
};

}  // namespace Detail

namespace {

const TypeRegistration<GenericDataObject> s_object(String(u"object"));

}  // namespace

}  // namespace Verrin::DataObjects
