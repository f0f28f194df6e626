#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace Verrin::DataObjects {

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

bool isIdentifierChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isAllowedChar(char16_t c) { return isIdentifierChar(c) || c == u'$' || c == u'.' || c == u'^'; }

bool isDelimiter(char16_t c) { return c == u',' || c == u'<' || c == u'>'; }

// Outer<A>::Inner is the node Outer with the argument A and the continuation ::Inner.
struct Node {
    Text name;
    std::vector<Node> arguments;
    std::unique_ptr<Node> continuation;

    Node* last() {
        Node* node = this;
        while (node->continuation) node = node->continuation.get();
        return node;
    }
};

using ParseResult = std::variant<Node, const char16_t*>;

constexpr const char16_t* kMissingName = u"Missing type name.";
constexpr const char16_t* kUnsupported = u"Unsupported type name.";
constexpr const char16_t* kUnterminated = u"Unexpected end of template arguments.";
constexpr const char16_t* kIncomplete = u"Type name not completely parsed.";
// Beyond the depth cap the name counts as broken: the most common cause is a stored name that
// someone made up, and the callers fall back as for any other broken name.
constexpr const char16_t* kTooDeep = u"Type name nested too deeply.";

class Parser {
public:
    explicit Parser(TextView text) : m_text(text) {}

    ParseResult parseAll() {
        ParseResult result = parse(0);
        if (std::holds_alternative<Node>(result) && m_pos != m_text.size()) return kIncomplete;
        return result;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }

    // Characters up to the next delimiter; a space stays only between two identifier characters.
    void readNameInto(Text& name) {
        while (!atEnd() && !isDelimiter(m_text[m_pos])) {
            const char16_t c = m_text[m_pos++];
            if (c == u' ') {
                const bool keep = !name.empty() && isIdentifierChar(name.back()) && !atEnd() &&
                                  isIdentifierChar(m_text[m_pos]);
                if (!keep) continue;
            }
            name += c;
        }
    }

    ParseResult parse(int32_t depth) {
        if (depth >= Detail::kMaxTypeNameDepth) return kTooDeep;
        Node node;
        // A continuation begins at its "::" or ".", which the name reading keeps.
        readNameInto(node.name);
        if (node.name.empty()) return kMissingName;
        const std::size_t paren = node.name.find(u'(');
        if ((paren != Text::npos && paren > 0 && isIdentifierChar(node.name[paren - 1])) ||
            node.name.find_first_of(u"[]") != Text::npos)
            return kUnsupported;
        if (!atEnd() && m_text[m_pos] == u'<') {
            ++m_pos;
            for (;;) {
                ParseResult argument = parse(depth + 1);
                if (!std::holds_alternative<Node>(argument)) return argument;
                Node& arg = std::get<Node>(argument);
                // A pointer mark after an argument's closing ">" stays with that argument.
                Text trailing;
                readNameInto(trailing);
                if (!trailing.empty()) {
                    Node* tail = arg.last();
                    if (tail->arguments.empty()) {
                        tail->name += trailing;
                    } else {
                        tail->continuation = std::make_unique<Node>();
                        tail->continuation->name = std::move(trailing);
                    }
                }
                node.arguments.push_back(std::move(arg));
                if (atEnd()) return kUnterminated;
                const char16_t next = m_text[m_pos++];
                if (next == u'>') break;
                if (next != u',') return kUnterminated;
            }
        }
        if (!atEnd() && (m_text[m_pos] == u':' || m_text[m_pos] == u'.')) {
            ParseResult rest = parse(depth + 1);
            if (!std::holds_alternative<Node>(rest)) return rest;
            node.continuation = std::make_unique<Node>(std::move(std::get<Node>(rest)));
        }
        return node;
    }

    TextView m_text;
    std::size_t m_pos = 0;
};

Text toText(const String& s) { return Text(s.text(), static_cast<std::size_t>(s.length())); }
String toString(const Text& t) { return String(t.data(), static_cast<int>(t.size())); }

ParseResult parseName(TextView text) { return Parser(text).parseAll(); }

void print(const Node& node, Text& out) {
    out += node.name;
    if (!node.arguments.empty()) {
        out += u'<';
        for (std::size_t i = 0; i < node.arguments.size(); ++i) {
            if (i > 0) out += u',';
            print(node.arguments[i], out);
        }
        out += u'>';
    }
    if (node.continuation) print(*node.continuation, out);
}

Text printed(const Node& node) {
    Text out;
    print(node, out);
    return out;
}

// Every node of the tree, parents before their arguments and continuations.
template <class F>
void forEachTopDown(Node& node, const F& f) {
    f(node);
    for (Node& argument : node.arguments) forEachTopDown(argument, f);
    if (node.continuation) forEachTopDown(*node.continuation, f);
}

void removeKeywords(Text& name) {
    static constexpr const char16_t* kKeywords[] = {u"struct", u"class",    u"enum",
                                                    u"const",  u"volatile", u"__ptr64"};
    for (const char16_t* keyword : kKeywords) {
        const TextView word(keyword);
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = name.find(word, from);
            if (at == Text::npos) break;
            const std::size_t after = at + word.size();
            const bool touches = (at > 0 && isIdentifierChar(name[at - 1])) ||
                                 (after < name.size() && isIdentifierChar(name[after]));
            if (touches) {
                from = after;
                continue;
            }
            // The spaces around the gap go, but one that separates two words stays.
            std::size_t first = at;
            while (first > 0 && name[first - 1] == u' ') --first;
            std::size_t end = after;
            while (end < name.size() && name[end] == u' ') ++end;
            const bool separates = first > 0 && end < name.size() && isIdentifierChar(name[first - 1]) &&
                                   isIdentifierChar(name[end]);
            Text rest = name.substr(end);
            name.resize(first);
            if (separates) name += u' ';
            from = name.size();
            name += rest;
        }
    }
}

int32_t argumentLimit(const Text& name) {
    static constexpr std::pair<const char16_t*, int32_t> kLimits[] = {{u"Verrin::Stack", 1},
                                                                      {u"Verrin::Array", 1},
                                                                      {u"Verrin::StaticArray", 2},
                                                                      {u"Verrin::FlatSet", 1},
                                                                      {u"Verrin::FlatMap", 2}};
    for (const auto& [limited, limit] : kLimits)
        if (name == limited) return limit;
    return -1;
}

// The native form: keywords, allocators, trailing voids and parenthesised parts gone.
void clean(Node& node) {
    removeKeywords(node.name);
    const int32_t limit = argumentLimit(node.name);
    if (limit >= 0 && node.arguments.size() > static_cast<std::size_t>(limit)) node.arguments.resize(limit);
    for (Node& argument : node.arguments) clean(argument);
    if (node.continuation) clean(*node.continuation);
    while (node.arguments.size() > 1 && node.arguments.back().name == u"void" &&
           node.arguments.back().arguments.empty())
        node.arguments.pop_back();
    if (node.name.find(u"(anonymous namespace)") == Text::npos) {
        const std::size_t open = node.name.find(u'(');
        const std::size_t close = node.name.rfind(u')');
        if (open != Text::npos && close != Text::npos && close >= open)
            node.name.erase(open, close - open + 1);
    }
}

Optional<String> registeredName(const Text& text) {
    return TypeDatabase::lookupCanonicalTypeName(toString(text));
}

// Bottom-up, so that a parent is looked up with its arguments' registered names in place.
void applyRegisteredNames(Node& node) {
    for (Node& argument : node.arguments) applyRegisteredNames(argument);
    if (node.continuation) applyRegisteredNames(*node.continuation);
    const Text text = printed(node);
    Optional<String> found = registeredName(text);
    if (!found) {
        // A pointer or reference to a registered type keeps its marks.
        const std::size_t base = text.find_last_not_of(u"*&");
        if (base != Text::npos && base + 1 < text.size()) {
            Optional<String> baseName = registeredName(text.substr(0, base + 1));
            if (baseName) found = *baseName + StringView(text.data() + base + 1, text.size() - base - 1);
        }
    }
    if (!found) return;
    ParseResult parsed = parseName(TextView(found->text(), static_cast<std::size_t>(found->length())));
    if (!std::holds_alternative<Node>(parsed)) return;
    node = std::move(std::get<Node>(parsed));
}

void replaceAll(Text& name, TextView from, TextView to) {
    if (name.find(from) == Text::npos) return;
    Text out;
    out.reserve(name.size());
    std::size_t at = 0;
    for (std::size_t found; (found = name.find(from, at)) != Text::npos; at = found + from.size()) {
        out.append(name, at, found - at);
        out.append(to);
    }
    out.append(name, at, Text::npos);
    name = std::move(out);
}

void applyLibraryNames(Text& name) {
    static constexpr std::pair<const char16_t*, const char16_t*> kWholeNames[] = {
        {u"false", u"0"},
        {u"true", u"1"},
        {u"std::byte", u"uint8"},
        {u"Verrin::AnimatedType", u"animated"},
        {u"Verrin::Stack", u"list"},
        {u"Verrin::Array", u"list"},
        {u"Verrin::EntityHolder", u"entity"},
        {u"Verrin::WeakEntityHolder", u"weak_entity"},
        {u"Verrin::Flags", u"flags"},
        {u"Verrin::FlatMap", u"map"},
        {u"Verrin::FlatSet", u"set"},
        {u"Verrin::Optional", u"optional"},
        {u"Verrin::Variant", u"variant"},
        {u"Verrin::StaticArray", u"array"}};
    for (const auto& [native, canonical] : kWholeNames)
        if (name == native) name = canonical;
    replaceAll(name, u"Verrin::", u"Morvek.");
    replaceAll(name, u"::", u".");
    replaceAll(name, u"*", u"^");
    replaceAll(name, u"&", u"^");
}

void limitCharacters(Node& root) {
    forEachTopDown(root, [](Node& node) {
        for (char16_t& c : node.name)
            if (!isAllowedChar(c)) c = u'_';
    });
}

String convert(const String& name, Detail::TypeNameFormat format) {
    ParseResult parsed = parseName(toText(name));
    if (!std::holds_alternative<Node>(parsed)) return name;
    Node& root = std::get<Node>(parsed);
    clean(root);
    if (format == Detail::TypeNameFormat::Canonical) {
        applyRegisteredNames(root);
        forEachTopDown(root, [](Node& node) { applyLibraryNames(node.name); });
        limitCharacters(root);
    }
    return toString(printed(root));
}

}  // namespace

String getCanonicalTypeNameFromNativeTypeName(const String& name) {
    return convert(name, Detail::TypeNameFormat::Canonical);
}

String sanitizeCanonicalTypeName(const String& name) {
    ParseResult parsed = parseName(toText(name));
    if (!std::holds_alternative<Node>(parsed)) {
        String identifier = name;
        identifier.toIdentifier();
        return identifier;
    }
    Node& root = std::get<Node>(parsed);
    limitCharacters(root);
    return toString(printed(root));
}

namespace Detail {

String getTypeNameFromTypeIndex(TypeIndex type, TypeNameFormat format) {
    return convert(type.getName(), format);
}

}  // namespace Detail

// ---- Signatures

TypeSignatureBuilder::TypeSignatureBuilder(Lookup lookup, NameOf nameOf)
    : m_lookup(std::move(lookup)), m_nameOf(std::move(nameOf)) {}

TypeSignatureBuilder::~TypeSignatureBuilder() = default;

void TypeSignatureBuilder::append(StringView token) {
    const int32_t length = m_signature.length();
    if (length > 0 && m_signature[length - 1] != u'{' && !(token.length() > 0 && token[0] == u'}'))
        m_signature << u',';
    m_signature << token;
}

void TypeSignatureBuilder::appendSized(const char16_t* prefix, int32_t bytes) {
    const std::string bits = std::to_string(8 * bytes);
    append(String(prefix) + String::fromAscii(bits.c_str(), static_cast<int>(bits.size())).view());
}

void TypeSignatureBuilder::appendNamed(const SharedPtr<TypeDefinition>& definition) {
    const StringView name = !definition ? StringView()
                            : m_nameOf  ? m_nameOf(definition)
                                        : definition->getName().view();
    append(String(u"[") + name + StringView(u"]"));
}

void TypeSignatureBuilder::inspectName(const char* name) {
    append(String::fromAscii(name) + StringView(u"{"));
}
void TypeSignatureBuilder::inspectNameEnd(const char*) { append(u"}"); }
void TypeSignatureBuilder::beginValue() {}
void TypeSignatureBuilder::endValue() {}
void TypeSignatureBuilder::beginObject() { append(u"${"); }
void TypeSignatureBuilder::endObject() { append(u"}"); }
void TypeSignatureBuilder::beginList() { append(u"*{"); }
void TypeSignatureBuilder::endList() { append(u"}"); }
void TypeSignatureBuilder::beginOptional() { append(u"?{"); }
void TypeSignatureBuilder::endOptional() { append(u"}"); }
void TypeSignatureBuilder::inspectBool() { append(u"@B"); }
void TypeSignatureBuilder::inspectChar(int32_t size) { appendSized(u"@C", size); }
void TypeSignatureBuilder::inspectSignedInteger(int32_t size) { appendSized(u"@I", size); }
void TypeSignatureBuilder::inspectUnsignedInteger(int32_t size) { appendSized(u"@U", size); }
void TypeSignatureBuilder::inspectFloat(int32_t size) { appendSized(u"@F", size); }
void TypeSignatureBuilder::inspectString() { append(u"@S"); }
void TypeSignatureBuilder::inspectPointer() { appendSized(u"@P", 8); }
void TypeSignatureBuilder::inspectTypeDefinition() { append(u"@O"); }

namespace {

// The definition of a named type, registered first when nobody has yet.
template <class Register>
SharedPtr<TypeDefinition> findOrRegister(const TypeSignatureBuilder::Lookup& lookup, TypeIndex type,
                                         Register&& registerType) {
    SharedPtr<TypeDefinition> definition =
        lookup ? lookup(type) : TypeDatabase::lookupNativeTypeDefinition(type);
    if (definition) return definition;
    registerType();
    return TypeDatabase::lookupNativeTypeDefinition(type);
}

}  // namespace

void TypeSignatureBuilder::inspectEnum(EnumItems items, const EnumTypeInfo& info) {
    appendNamed(
        findOrRegister(m_lookup, info.typeIndex, [&] { Detail::autoRegisterExtendedEnum(info, items); }));
}

void TypeSignatureBuilder::inspectEntityReference(const EntityReferenceTypeInfo& info) {
    appendNamed(
        findOrRegister(m_lookup, info.holderType, [&] { Detail::autoRegisterEntityReference(info); }));
}

}  // namespace Verrin::DataObjects
