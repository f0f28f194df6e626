// Test support: a reader decoration that takes every enumeration as one fixed number, for values
// that a by-name stream cannot hold.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace kestrix::testing {

// Skips the stored item and answers the given number.
class FixedEnumReader : public Verrin::DecoratorWrapperContext<Verrin::IEnumLoader>,
                        public Verrin::IEnumLoader {
public:
    explicit FixedEnumReader(int64_t value) : DecoratorWrapperContext(this), m_value(value) {}
    int64_t deserializeEnum(Verrin::IDeserializer& d, Verrin::EnumItems,
                            const Verrin::EnumTypeInfo&) override {
        Verrin::String ignored;
        d.deserialize(nullptr, ignored);
        return m_value;
    }

private:
    int64_t m_value;
};

}  // namespace kestrix::testing
