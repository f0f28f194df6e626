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

template <class T>
int64_t readNumeric(IDeserializer& d) {
    T value = 0;
    d.deserialize(nullptr, value);
    return static_cast<int64_t>(value);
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
    checkSize(info);
    switch (info.size * 2 + (info.isUnsigned ? 1 : 0)) {
        case 2:
            s.serialize(nullptr, static_cast<int8_t>(value));
            break;
        case 3:
            s.serialize(nullptr, static_cast<uint8_t>(value));
            break;
        case 4:
            s.serialize(nullptr, static_cast<int16_t>(value));
            break;
        case 5:
            s.serialize(nullptr, static_cast<uint16_t>(value));
            break;
        case 8:
            s.serialize(nullptr, static_cast<int32_t>(value));
            break;
        case 9:
            s.serialize(nullptr, static_cast<uint32_t>(value));
            break;
        case 16:
            s.serialize(nullptr, value);
            break;
        default:
            s.serialize(nullptr, static_cast<uint64_t>(value));
            break;
    }
}

int64_t deserializeNumericEnumValue(IDeserializer& d, const EnumTypeInfo& info) {
    checkSize(info);
    switch (info.size * 2 + (info.isUnsigned ? 1 : 0)) {
        case 2:
            return readNumeric<int8_t>(d);
        case 3:
            return readNumeric<uint8_t>(d);
        case 4:
            return readNumeric<int16_t>(d);
        case 5:
            return readNumeric<uint16_t>(d);
        case 8:
            return readNumeric<int32_t>(d);
        case 9:
            return readNumeric<uint32_t>(d);
        case 16:
            return readNumeric<int64_t>(d);
        default:
            return readNumeric<uint64_t>(d);
    }
}

}  // namespace Detail

}  // namespace Verrin
