// Small value types for the tests of storages, lists and user data.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/string/string.h"

namespace kestrix::testing {

// A fresh definition each call: two calls give two different types.
template <class T>
Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> trivialType(const char16_t* name) {
    auto operators = Verrin::makeAutoPtr<Verrin::DataObjects::Detail::TrivialTypeOperators<T>>();
    return Verrin::makeSharedPtr<Verrin::DataObjects::TrivialTypeDefinition>(
        Verrin::String(name), sizeof(T), alignof(T),
        Verrin::AutoPtr<Verrin::DataObjects::TrivialTypeDefinition::ITypeOperators>(operators.release()),
        nullptr);
}

inline Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> int32Type() {
    static const Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> s_type =
        trivialType<int32_t>(u"int32");
    return s_type;
}

inline Verrin::DataObjects::ValueStorage holding(int32_t v) {
    return Verrin::DataObjects::ValueStorage(int32Type(), &v);
}
inline int32_t read(const Verrin::DataObjects::ValueStorage& s) {
    return *static_cast<const int32_t*>(s.getData());
}

}  // namespace kestrix::testing
