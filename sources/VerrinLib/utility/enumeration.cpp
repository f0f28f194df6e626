#include "sources/VerrinLib/utility/enumeration.h"

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/string/string_builder.h"

namespace Verrin {

IEnumSaver::~IEnumSaver() = default;
IEnumLoader::~IEnumLoader() = default;

namespace Detail {

namespace {

[[noreturn]] void throwUnsupportedSize() { throw Exception(u"Unsupported enum size."); }

void checkSize(const EnumTypeInfo& info) {
    if (info.size != 1 && info.size != 2 && info.size != 4 && info.size != 8) throwUnsupportedSize();
}

// Calls f with a zero of the integer type that the description names.
template <class F>
auto withIntegerOf(const EnumTypeInfo& info, F&& f) {
    checkSize(info);
    switch (info.size * 2 + (info.isUnsigned ? 1 : 0)) {
        case 2:
            return f(int8_t{});
        case 3:
            return f(uint8_t{});
        case 4:
            return f(int16_t{});
        case 5:
            return f(uint16_t{});
        case 8:
            return f(int32_t{});
        case 9:
            return f(uint32_t{});
        case 16:
            return f(int64_t{});
        default:
            return f(uint64_t{});
    }
}

}  // namespace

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
    withIntegerOf(info, [&](auto zero) { s.serialize(nullptr, static_cast<decltype(zero)>(value)); });
}

int64_t deserializeNumericEnumValue(IDeserializer& d, const EnumTypeInfo& info) {
    return withIntegerOf(info, [&](auto zero) {
        decltype(zero) value = 0;
        d.deserialize(nullptr, value);
        return static_cast<int64_t>(value);
    });
}

}  // namespace Detail

}  // namespace Verrin
