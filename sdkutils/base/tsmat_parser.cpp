#include "sdkutils/base/tsmat_parser.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/text_escape.h"
#include "sdkutils/base/pxml.h"
#include "sdkutils/base/text_convert.h"

namespace TsUtils {
namespace TsMatParser {

namespace {

// Attribute names match without regard to case; of two equal names the last counts.
const char* tagAttribute(const PXML& xml, int32_t tag, const char* attributeName) {
    const PXMLAttributeSet* set = xml.tag(tag).attributes;
    if (!set) return nullptr;
    const char* value = nullptr;
    for (int32_t i = 0; i < set->count(); ++i)
        if (kxos::asciiCaseCompare((*set)[i].name, attributeName) == 0) value = (*set)[i].value;
    return value;
}

// Child links over the flat tag table, so that looking up children stays linear.
class Document {
public:
    explicit Document(const PXML& xml) : m_xml(xml) {
        const int32_t n = xml.count();
        m_firstChild.assign(n, -1);
        m_nextSibling.assign(n, -1);
        std::vector<int32_t> lastChild(n, -1);
        for (int32_t i = 0; i < n; ++i) {
            int32_t p = xml.tag(i).parent;
            if (p < 0 || p >= i) continue;
            if (lastChild[p] < 0)
                m_firstChild[p] = i;
            else
                m_nextSibling[lastChild[p]] = i;
            lastChild[p] = i;
        }
    }

    const char* name(int32_t tag) const { return m_xml.tag(tag).name ? m_xml.tag(tag).name : ""; }
    const char* text(int32_t tag) const { return m_xml.tag(tag).text; }
    bool hasText(int32_t tag) const { return text(tag) && *text(tag); }
    int32_t firstChild(int32_t tag) const { return m_firstChild[tag]; }
    int32_t nextSibling(int32_t tag) const { return m_nextSibling[tag]; }

    // The first child with that name, or the next sibling with that name after `after`.
    int32_t child(int32_t tag, const char* childName) const { return named(m_firstChild[tag], childName); }
    int32_t nextNamed(int32_t after, const char* childName) const {
        return named(m_nextSibling[after], childName);
    }

    int32_t childCount(int32_t tag) const {
        int32_t n = 0;
        for (int32_t c = m_firstChild[tag]; c >= 0; c = m_nextSibling[c]) ++n;
        return n;
    }

    const char* attribute(int32_t tag, const char* attributeName) const {
        return tagAttribute(m_xml, tag, attributeName);
    }

private:
    int32_t named(int32_t from, const char* childName) const {
        for (int32_t c = from; c >= 0; c = m_nextSibling[c])
            if (std::strcmp(name(c), childName) == 0) return c;
        return -1;
    }

    const PXML& m_xml;
    std::vector<int32_t> m_firstChild, m_nextSibling;
};

// A one-character member whose code is the low 8 bits of the number.
void setCodeMember(DataContainer::Entry* e, uint32_t bit, int number) {
    char text[2] = {static_cast<char>(number & 0xFF), '\0'};
    e->setMember(bit, text);
}

void setFlagMember(DataContainer& c, int32_t id, uint32_t bit, bool set) {
    if (set) setCodeMember(c.find(id), bit, 1);
}

bool beginsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int32_t createPlugin(DataContainer& c, const char* instanceName, const char* type, const char* category,
                     const char* version) {
    int32_t id = c.newPlugin();
    DataContainer::Entry* e = c.find(id);
    e->setMember(kPluginInstanceName, instanceName);
    e->setMember(kPluginType, type);
    e->setMember(kPluginCategory, category);
    if (version)
        setCodeMember(e, kPluginVersion, stringToInt(version));
    else
        e->setMember(kPluginVersion, nullptr);
    return id;
}

// Stores collected texts; without any, an empty value (no data) or an empty list.
bool storeTexts(DataContainer& c, int32_t param, uint32_t flags, const std::vector<const char*>& texts) {
    int32_t components = shapeComponents(flags);
    if (components <= 0) return false;
    int32_t count = static_cast<int32_t>(texts.size()) / components;
    if (count == 0) {
        static const char* const kNone[1] = {nullptr};
        return c.setValue(param, flags, (flags & kList) ? kNone : nullptr, 0, true) != nullptr;
    }
    return c.setValue(param, flags, texts.data(), count, true) != nullptr;
}

// Version 0 values

// The tag whose content is read: an animated value gives its first key's entry.
int32_t resolveAnimated(const Document& d, int32_t tag) {
    while (tag >= 0 && (d.child(tag, "times") >= 0 || d.child(tag, "values") >= 0)) {
        int32_t values = d.child(tag, "values");
        int32_t list = values >= 0 ? d.child(values, "list") : -1;
        tag = list >= 0 ? d.child(list, "entry") : -1;
    }
    return tag;
}

const char* const kIdentity12[12] = {"1", "0", "0", "0", "1", "0", "0", "0", "1", "0", "0", "0"};

// One element of a version-0 value; false when the tag cannot hold one.
bool readElement0(const Document& d, int32_t tag, uint32_t flags, bool list,
                  std::vector<const char*>& texts) {
    tag = resolveAnimated(d, tag);
    if (tag < 0) return false;
    uint32_t shape = flags & kShapeMask;
    if (shape == kShape1) {
        if (d.hasText(tag))
            texts.push_back(d.text(tag));
        else if (list)
            texts.push_back(nullptr);
        return true;
    }
    int32_t first = d.firstChild(tag);
    if (first < 0) return false;
    if (shape == kShape3 || shape == kShape4) {
        const char* components[4] = {"0", "0", "0", "1"};
        int32_t n = shape == kShape3 ? 3 : 4;
        int32_t i = 0;
        for (int32_t c = first; c >= 0 && i < n; c = d.nextSibling(c)) components[i++] = d.text(c);
        texts.insert(texts.end(), components, components + n);
        return true;
    }
    if (shape == kShape9 || shape == kShape12) {
        const char* numbers[12];
        std::memcpy(numbers, kIdentity12, sizeof numbers);
        int32_t rows = shape == kShape9 ? 3 : 4;
        int32_t r = 0;
        for (int32_t row = first; row >= 0 && r < rows; row = d.nextSibling(row), ++r) {
            int32_t k = 0;
            for (int32_t c = d.firstChild(row); c >= 0 && k < 3; c = d.nextSibling(c))
                numbers[3 * r + k++] = d.text(c);
        }
        texts.insert(texts.end(), numbers, numbers + 3 * rows);
        return true;
    }
    return false;
}

// The first text of a number value that reads as no number, null when each does (as the
// container reads them).
const char* firstUnreadNumber(uint32_t typeFlags, const std::vector<const char*>& texts) {
    const uint32_t kind = typeFlags & kKindMask;
    if (kind != kKindFloat && kind != kKindInteger) return nullptr;
    for (const char* t : texts) {
        if (!t) continue;
        char* end = nullptr;
        if (kind == kKindFloat)
            stringToDoubleC(t, &end);
        else
            std::strtoll(t, &end, 10);
        if (end == t || end[std::strspn(end, " \t\n\v\f\r")] != '\0') return t;
    }
    return nullptr;
}

// A plain value (single, animated or list) of one type word; unread gets the text of a number
// that kept it from being stored.
bool readValue0(const Document& d, DataContainer& c, int32_t param, int32_t valueTag, uint32_t typeFlags,
                bool list, const char*& unread) {
    uint32_t flags = typeFlags | (list ? kList : kSingle);
    std::vector<const char*> texts;
    if (!list) {
        if (!readElement0(d, valueTag, typeFlags, false, texts)) return false;
    } else {
        int32_t holder = resolveAnimated(d, valueTag);
        if (holder < 0) return false;
        int32_t listTag = d.firstChild(holder);
        if (listTag >= 0) {
            for (int32_t e = d.child(listTag, "entry"); e >= 0; e = d.nextNamed(e, "entry"))
                if (!readElement0(d, e, typeFlags, true, texts)) return false;
        }
    }
    if (storeTexts(c, param, flags, texts)) return true;
    if (const char* t = firstUnreadNumber(typeFlags, texts)) unread = t;
    return false;
}

// Component transforms: rotation, scale, mirror and offset per axis.
const char* const kComponentKeys[12] = {"x_rotation", "y_rotation", "z_rotation", "x_scale",
                                        "y_scale",    "z_scale",    "x_mirror",   "y_mirror",
                                        "z_mirror",   "x_offset",   "y_offset",   "z_offset"};
const char* const kRawOffsetKeys[3] = {"x_offset_raw", "y_offset_raw", "z_offset_raw"};

bool readComponents(const Document& d, int32_t tag, int& option, float out[12]) {
    if (d.childCount(tag) != 1) return false;
    int32_t holder = d.firstChild(tag);
    double n[12] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 12; ++k) {
        int32_t key = d.child(holder, option && k >= 9 ? kRawOffsetKeys[k - 9] : kComponentKeys[k]);
        if (key < 0 && option) {
            // A file without the raw keys: convert from here on.
            option = 0;
            key = d.child(holder, kComponentKeys[k]);
        }
        if (key >= 0) n[k] = stringToDoubleC(d.text(key) ? d.text(key) : "", nullptr);
    }
    if (option) {
        for (int k = 0; k < 12; ++k) out[k] = static_cast<float>(n[k]);
        return true;
    }
    const double toRadians = 0.017453292f;
    double rx = n[0] * toRadians, ry = n[1] * toRadians, rz = n[2] * toRadians;
    double sx = n[6] != 0 ? -n[3] : n[3], sy = n[7] != 0 ? -n[4] : n[4], sz = n[8] != 0 ? -n[5] : n[5];
    double cx = std::cos(rx), snx = std::sin(rx), cy = std::cos(ry), sny = std::sin(ry), cz = std::cos(rz),
           snz = std::sin(rz);
    // Rz Ry Rx S, row by row.
    const double m[9] = {
        cy * cz * sx,
        (snx * sny * cz - cx * snz) * sy,
        (cx * sny * cz + snx * snz) * sz,
        cy * snz * sx,
        (snx * sny * snz + cx * cz) * sy,
        (cx * sny * snz - snx * cz) * sz,
        -sny * sx,
        snx * cy * sy,
        cx * cy * sz,
    };
    for (int k = 0; k < 9; ++k) out[k] = static_cast<float>(m[k]);
    for (int k = 9; k < 12; ++k) out[k] = static_cast<float>(n[k]);
    return true;
}

bool readComponentValue(const Document& d, DataContainer& c, int32_t param, int32_t valueTag,
                        uint32_t typeFlags, bool list, int& option) {
    // Each element is read as twelve numbers; a componentMatrix keeps the nine of its
    // matrix, so that the stored elements line up with their flags.
    const int32_t stride = shapeComponents(typeFlags);
    std::vector<float> numbers;
    auto readOne = [&](int32_t tag) {
        float element[12];
        if (!readComponents(d, tag, option, element)) return false;
        numbers.insert(numbers.end(), element, element + stride);
        return true;
    };
    if (!list) {
        if (!readOne(valueTag)) return false;
    } else {
        int32_t listTag = d.firstChild(valueTag);
        if (listTag >= 0) {
            for (int32_t e = d.child(listTag, "entry"); e >= 0; e = d.nextNamed(e, "entry"))
                if (!readOne(e)) return false;
        }
    }
    static const float kNone[1] = {0.0f};
    int32_t count = static_cast<int32_t>(numbers.size()) / stride;
    uint32_t flags = typeFlags | (list ? kList : kSingle);
    return c.setValue(param, flags, numbers.empty() ? kNone : numbers.data(), count, false) != nullptr;
}

void readParameter0(const Document& d, DataContainer& c, int32_t plugin, int32_t tag, int& option,
                    std::vector<UnreadValue>* unreadValues) {
    const char* type = d.attribute(tag, "type");
    if (!type) return;
    bool list = kxos::asciiCaseCompare(type, "list") == 0;
    if (list) {
        type = d.attribute(tag, "listType");
        if (!type) return;
    }
    if (beginsWith(type, "output ")) return;

    int32_t param = c.newParameter(plugin);
    if (!param) return;
    c.find(param)->setMember(kParamName, d.attribute(tag, "name"));
    setFlagMember(c, param, kParamUserData, beginsWith(d.attribute(tag, "isUserData"), "1"));
    const char* handler = d.attribute(tag, "handler");
    setFlagMember(c, param, kParamFilePath, handler && std::strcmp(handler, "FileBrowserHandler") == 0);

    std::string typeText = kxos::asciiCaseCompare(type, "texture") == 0 ? "acolor texture" : type;
    std::string words[2];
    size_t blank = typeText.find(' ');
    words[0] = typeText.substr(0, blank);
    int wordCount = 1;
    if (blank != std::string::npos) {
        words[1] = typeText.substr(blank + 1);
        wordCount = 2;
    }
    auto kindOf = [](const std::string& w) { return valueTypeFlags(w.c_str()) & kKindMask; };

    int32_t value = d.child(tag, "value");
    if (value < 0) {
        for (int w = 0; w < wordCount; ++w) {
            if (kindOf(words[w]) == kKindString) {
                c.find(param)->setMember(kParamValueType, words[w].c_str());
                c.setValue(param, valueTypeFlags(words[w].c_str()) | (list ? kList : kSingle), nullptr, 0,
                           true);
                return;
            }
        }
        c.removeParameter(param);
        return;
    }

    int firstWord = 0;
    if (wordCount == 2 && !list && kindOf(words[0]) != kKindString && d.firstChild(value) < 0 &&
        !d.hasText(value))
        firstWord = 1;
    // A number that does not read is named, also where a later word keeps the parameter
    // without a value (an "acolor texture" whose colour is text).
    const char* unread = nullptr;
    auto noteUnread = [&] {
        if (unread && unreadValues) {
            const char* name = d.attribute(tag, "name");
            unreadValues->push_back({name ? name : "", unread});
        }
    };
    for (int w = firstWord; w < wordCount; ++w) {
        uint32_t flags = valueTypeFlags(words[w].c_str());
        if (!flags) continue;
        uint32_t shape = flags & kShapeMask;
        bool component = kxos::asciiCaseCompare(words[w].c_str(), "component", 9) == 0 &&
                         (shape == kShape9 || shape == kShape12);
        bool read = component ? readComponentValue(d, c, param, value, flags, list, option)
                              : readValue0(d, c, param, value, flags, list, unread);
        if (!read) continue;
        const char* recorded = words[w].c_str();
        if (component && option == 0) recorded = shape == kShape9 ? "matrix" : "transform";
        c.find(param)->setMember(kParamValueType, recorded);
        DataContainer::ValueInfo info{};
        if (!c.getValueInfo(param, info) || !info.data) noteUnread();
        return;
    }
    noteUnread();
    c.removeParameter(param);
}

// Version 1 values

bool readElement1(const Document& d, int32_t tag, uint32_t flags, std::vector<const char*>& texts) {
    uint32_t shape = flags & kShapeMask;
    if (shape == kShape1) {
        if (d.hasText(tag)) texts.push_back(d.text(tag));
        return true;
    }
    int32_t components = shapeComponents(flags);
    if (components <= 0) return false;
    int32_t first = d.firstChild(tag);
    if (first < 0) return true;
    const char* values[12];
    if (components == 3 || components == 4) {
        const char* defaults[4] = {"0", "0", "0", "1"};
        std::memcpy(values, defaults, sizeof defaults);
    } else {
        std::memcpy(values, kIdentity12, sizeof values);
    }
    int32_t i = 0;
    for (int32_t c = first; c >= 0 && i < components; c = d.nextSibling(c)) values[i++] = d.text(c);
    texts.insert(texts.end(), values, values + components);
    return true;
}

// The root entry, its format version and the document's root name set.
DataContainer::Entry* startRoot(const Document& d, DataContainer& container, const char* version) {
    DataContainer::Entry* rootEntry = container.find(0);
    rootEntry->setMember(kRootFormatVersion, version);
    rootEntry->setMember(kRootFormatName, d.name(0));
    return rootEntry;
}

}  // namespace

namespace version0 {

ErrorCode parseXML_parse(const PXML& document, DataContainer& container, int& componentOption,
                         std::vector<UnreadValue>* unread) {
    if (document.count() == 0) return ErrorCode();
    Document d(document);
    const int32_t root = 0;
    startRoot(d, container, "");

    for (int32_t asset = d.child(root, "Asset"); asset >= 0; asset = d.nextNamed(asset, "Asset")) {
        int32_t plugin = d.child(asset, "plugin");
        int32_t zelk = plugin >= 0 ? d.child(plugin, "zelkplugin") : -1;
        if (zelk >= 0) {
            int32_t id = createPlugin(container, d.attribute(asset, "url"), d.attribute(zelk, "name"),
                                      d.attribute(zelk, "type"), d.attribute(zelk, "version"));
            int32_t parameters = d.child(zelk, "parameters");
            if (parameters < 0) continue;
            for (int32_t p = d.child(parameters, "parameter"); p >= 0; p = d.nextNamed(p, "parameter"))
                readParameter0(d, container, id, p, componentOption, unread);
        }
        int32_t preview = d.child(asset, "preview");
        if (preview >= 0) container.find(0)->setMember(kRootPreview, d.text(preview));
    }
    return ErrorCode();
}

}  // namespace version0

namespace version1 {

ErrorCode parseXML_parse(const PXML& document, DataContainer& container) {
    if (document.count() == 0) return ErrorCode();
    Document d(document);
    const int32_t root = 0;
    DataContainer::Entry* rootEntry = startRoot(d, container, "\x01");
    int32_t preview = d.child(root, "preview");
    if (preview >= 0) rootEntry->setMember(kRootPreview, d.text(preview));
    rootEntry->setMember(kRootCategory, d.attribute(root, "category"));

    // Every "plugin" child of the root, also one that directly follows the root.
    for (int32_t tag = d.child(root, "plugin"); tag >= 0; tag = d.nextNamed(tag, "plugin")) {
        int32_t plugin = createPlugin(container, d.attribute(tag, "name"), d.attribute(tag, "type"),
                                      d.attribute(tag, "class"), d.attribute(tag, "version"));
        for (int32_t prop = d.child(tag, "prop"); prop >= 0; prop = d.nextNamed(prop, "prop")) {
            int32_t param = container.newParameter(plugin);
            const char* type = d.attribute(prop, "type");
            DataContainer::Entry* e = container.find(param);
            e->setMember(kParamName, d.attribute(prop, "name"));
            e->setMember(kParamValueType, type);
            setFlagMember(container, param, kParamUserData, beginsWith(d.attribute(prop, "custom"), "1"));
            setFlagMember(container, param, kParamFilePath, beginsWith(d.attribute(prop, "filepath"), "1"));

            uint32_t flags = valueTypeFlags(type);
            int32_t li = d.child(prop, "li");
            bool ok = flags != 0;
            std::vector<const char*> texts;
            if (ok && li < 0) {
                ok = readElement1(d, prop, flags, texts);
            } else if (ok) {
                for (; ok && li >= 0; li = d.nextNamed(li, "li")) ok = readElement1(d, li, flags, texts);
                flags |= kList;
            }
            if (ok)
                ok = storeTexts(container, param,
                                flags | ((flags & kList) ? 0u : static_cast<uint32_t>(kSingle)), texts);
            if (!ok) {
                container.removeParameter(param);
                return makeError("TsUtils::TsMatParser::version1::parseXML_parse", 2,
                                 "Cannot parse a <value> tag with type = %s", type ? type : "");
            }
        }
    }
    return ErrorCode();
}

}  // namespace version1

ErrorCode parseXML(PStream& stream, DataContainer& container, int& componentOption,
                   std::vector<UnreadValue>* unread) {
    PXML document;
    ErrorCode e = document.ParseStreamStrict(stream, PXML::kAllChecks);
    if (e) return e;
    return parseXML(document, container, componentOption, unread);
}

ErrorCode parseXML(const PXML& document, DataContainer& container, int& componentOption,
                   std::vector<UnreadValue>* unread) {
    if (document.count() == 0) return makeError("TsUtils::TsMatParser::parseXML", 0, "invalid TsMat");
    Document d(document);
    const int version = formatVersion(document);
    bool assets = std::strcmp(d.name(0), "Assets") == 0;
    const char* savedName = assets ? container.find(0)->getMember(kRootFormatName) : nullptr;

    ErrorCode result;
    if (version == 0)
        result = version0::parseXML_parse(document, container, componentOption, unread);
    else if (version == 1)
        result = version1::parseXML_parse(document, container);

    // The pool keeps the saved text alive; setting it copies it once more.
    if (assets) container.find(0)->setMember(kRootFormatName, savedName);
    return result;
}

int formatVersion(const PXML& document) {
    if (document.count() == 0) return 0;
    const int version = stringToInt(tagAttribute(document, 0, "version"));
    return version < 0 ? 0 : version;
}

}  // namespace TsMatParser
}  // namespace TsUtils
