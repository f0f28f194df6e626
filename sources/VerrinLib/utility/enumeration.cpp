/*
 * Translates enumeration values to names and back by a linear search of an item table, and writes
 * or reads them through a serializer. An installed saver or loader takes over completely;
 * otherwise the name is used, and a value or name outside the table becomes an exception that
 * names the type. The numeric forms choose the integer type from the type description.
 */
#include "sources/VerrinLib/utility/enumeration.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

IEnumSaver::~IEnumSaver() = default;
IEnumLoader::~IEnumLoader() = default;

namespace Detail {

void checkEnumSize(const EnumTypeInfo& info) {
    if (info.size != 1 && info.size != 2 && info.size != 4 && info.size != 8)
        throw Exception(u"Unsupported enum size.");
}

Optional<StringView> toString(int64_t value, EnumItems items) {
    for (const GenericEnumItem& item : items)
        if (item.value == value) return item.name;
    return nullOptional;
}

Optional<int64_t> fromString(StringView text, EnumItems items) {
    for (const GenericEnumItem& item : items)
        if (StringView::equalsCi(item.name, text)) return item.value;
    return nullOptional;
}

void serializeEnum(ISerializer& s, int64_t value, EnumItems items, const EnumTypeInfo& info) {
    // The saver is asked before the table is searched, so it can write values that have no name.
    if (IEnumSaver* saver = s.getDecorator<IEnumSaver>()) {
        saver->serializeEnum(s, value, items, info);
        return;
    }
    const Optional<StringView> name = toString(value, items);
    if (!name) {
        StringBuilder message;
        message.appendView(StringView(u"Unknown name for value ")).append(value);
        message.appendView(StringView(u" of enumerated type "))
            .append(info.typeIndex.getName().view().quoted());
        message.append(u'.');
        throw Exception(message.str());
    }
    // Reached after the name has been found, so a failed lookup writes no text.
    s.serialize(nullptr, name.value());
}

int64_t deserializeEnum(IDeserializer& d, EnumItems items, const EnumTypeInfo& info) {
    if (IEnumLoader* loader = d.getDecorator<IEnumLoader>()) return loader->deserializeEnum(d, items, info);
    String text;
    d.deserialize(nullptr, text);
    const Optional<int64_t> value = fromString(text.view(), items);
    if (!value) {
        StringBuilder message;
        message.appendView(StringView(u"Unknown value for name ")).append(text.view().quoted());
        message.appendView(StringView(u" of enumerated type "))
            .append(info.typeIndex.getName().view().quoted());
        message.append(u'.');
        throw Exception(message.str());
    }
    return value.value();
}

void serializeNumericEnumValue(ISerializer& s, int64_t value, const EnumTypeInfo& info) {
    // The zero serves for its type alone: a description of size 1 and signed gives int8_t, so -1
    // is written as a one-byte signed integer.
    withEnumIntegerOf(info, [&](auto zero) { s.serialize(nullptr, static_cast<decltype(zero)>(value)); });
}

int64_t deserializeNumericEnumValue(IDeserializer& d, const EnumTypeInfo& info) {
    return withEnumIntegerOf(info, [&](auto zero) {
        decltype(zero) value = 0;
        d.deserialize(nullptr, value);
        // Widening from the exact type keeps the sign: a uint8_t of 255 returns as 255, not -1.
        return static_cast<int64_t>(value);
    });
}

}  // namespace Detail

}  // namespace Verrin
