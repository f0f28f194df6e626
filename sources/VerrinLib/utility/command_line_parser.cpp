/*
 * Fills the properties of a data object from command-line arguments and writes the help,
 * information and error texts. getArgumentsFromDataObject turns the records in the properties'
 * user data into Argument rows, which the constructor takes over and ties to the parser.
 * parseCommandLine sends each option through parseLongOption or parseShortOptions to consumeValue,
 * which finds the value text and lets Argument::parse write the property. During a parse
 * m_missingRequired holds the required options not yet met, so one parser serves one parse at a
 * time. Faults in the arguments are thrown as ApplicationArgumentException and leave
 * parseCommandLine as the error of its result.
 */
#include "sources/VerrinLib/utility/command_line_parser.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/platform/console_control.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/string_utils.h"
#include "sources/VerrinLib/text_wrap.h"
#include "sources/VerrinLib/version.h"

// The vendor lines of the information text are build settings.
#ifndef VERRIN_VENDOR_NAME
#define VERRIN_VENDOR_NAME "Morvek"
#endif
#ifndef VERRIN_VENDOR_WEBSITE
#define VERRIN_VENDOR_WEBSITE "https://www.morvek.example"
#endif
#ifndef VERRIN_VENDOR_FIRST_YEAR
// Must be a quoted string, since generateInfo joins it to its template by literal concatenation.
#define VERRIN_VENDOR_FIRST_YEAR "2012"
#endif

namespace Verrin {

using DataObjects::GroupLayout;
using DataObjects::ListPropertyDefinition;
using DataObjects::ListValue;
using DataObjects::PropertyDefinition;
using DataObjects::PropertyKind;
using DataObjects::TypeDatabase;
using DataObjects::TypeDefinition;
using DataObjects::TypeKind;
using Kind = ApplicationArgumentKind;
using Argument = CommandLineParserBase::Argument;

namespace {

// The records must be stored under exactly this key, or getArgumentsFromDataObject passes the
// property over.
const String s_userDataKey(u"Morvek.ApplicationArgument");
const String s_indent(u"    ");
// Columns of a help line with its indents; generateHelp takes the indents off before it wraps.
constexpr int kPageWidth = 100;

// Callers compare the result by pointer and first test their own type for null, so two nulls never
// count as a match.
template <class T>
SharedPtr<TypeDefinition> typeOf() {
    return TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>());
}

// The kinds for which consumeValue looks for a text. The same test decides which options can be
// required and which may stand only at the end of a short group.
bool takesValue(Kind kind) { return kind == Kind::Value || kind == Kind::List; }

// Letters are tested on the code unit, whatever the locale.
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The type checks of GenericProperty are for its family; the parser reaches them through this.
struct CheckedProperty : GenericProperty {
    explicit CheckedProperty(const GenericProperty& p) : GenericProperty(p) {}
    void checkIsListOf(TypeIndex type, const SharedPtr<TypeDefinition>& definition) const {
        checkIsOfType(type, definition, PropertyKind::List, TypeConversionMode::ForWriting);
    }
};

GenericProperty propertyOf(GenericDataObject& object, const String& name) {
    return GenericProperty(object.getPropertyDefinition(name), &object);
}

// The value through the simple text writer, separated by blanks, without names.
template <class Write>
String simpleText(Write&& write) {
    SimpleTextSerializer s(u" ", SimpleTextSerializer::VariableNames::Omit);
    write(s);
    return s.getResult();
}

// A list item appended through the list's validation; observers hear of the change.
void appendItem(const GenericProperty& list, const void* item) {
    // Works on a copy, so the stored list changes only in the assignment at the end. The item
    // comes as an untyped pointer and must point to a value of the list's item type; the caller
    // has to make sure of that first.
    ListValue value(*static_cast<const ListValue*>(list.getValue()));
    value.insertItem(value.getSize(), item);
    static_cast<ListPropertyDefinition&>(*list.getDefinition())
        .assignListValueImpl(list.getStorage(), std::move(value));
}

// Serves the positional arguments as well as string lists. The type check must stay ahead of
// appendItem, which would otherwise hand the String to a list of another item type.
void appendString(const GenericProperty& list, const String& text) {
    CheckedProperty(list).checkIsListOf(TypeIndex::of<String>(), typeOf<String>());
    appendItem(list, &text);
}

// The text shown after "=" in the help. An enum with the items Low and High gives "Low|High"; for
// a list property the type is that of its items, so the hint describes one item.
String valueHintOf(const SharedPtr<TypeDefinition>& type) {
    if (type && type->getKind() == TypeKind::Enum) {
        String hint;
        const EnumItems items = static_cast<const DataObjects::EnumTypeDefinition&>(*type).getItems();
        for (int64_t i = 0; i < items.size(); ++i) {
            if (i > 0) hint << u'|';
            hint << items[i].name;
        }
        return hint;
    }
    if (type && type == typeOf<Io::Path>()) return String(u"<path>");
    for (const SharedPtr<TypeDefinition>& number :
         {typeOf<float>(), typeOf<double>(), typeOf<int8_t>(), typeOf<uint8_t>(), typeOf<int16_t>(),
          typeOf<uint16_t>(), typeOf<int32_t>(), typeOf<uint32_t>(), typeOf<int64_t>(), typeOf<uint64_t>()})
        if (type && type == number) return String(u"<number>");
    return String(u"<value>");
}

// The first custom parser that takes the property, if any.
EntityHolder<CommandLineCustomParser> findCustomParser(const GenericProperty& property) {
    // One instance of each class is made to ask it, and the one that accepts is also the one that
    // parses. Where two parsers accept the same property, the order of the database's classes
    // decides. An empty holder sends parseProperty on to the simple text reader.
    for (const EntityClassInfo& info :
         EntityDatabase::getNonAbstractClasses(EntityClassInfo::of<CommandLineCustomParser>())) {
        EntityHolder<CommandLineCustomParser> parser =
            Entity::makeEntityByClassName<CommandLineCustomParser>(info.getClassName());
        if (parser->canParse(property)) return parser;
    }
    return {};
}

// {YEAR}, {COMPANY} and {COMPANY_WEBSITE}, then each key of the map in ascending order.
String expandTemplate(String text, const FlatMap<String, String>& values) {
    // The year is the last four characters of the build date, which must therefore end in it and
    // be at least that long.
    const String buildDate = getLibVersion().buildDate;
    text.replaceAll(u"{YEAR}", buildDate.view().sub(buildDate.length() - 4));
    text.replaceAll(u"{COMPANY}", String(VERRIN_VENDOR_NAME).view());
    text.replaceAll(u"{COMPANY_WEBSITE}", String(VERRIN_VENDOR_WEBSITE).view());
    // Each replacement scans the whole text, values put in before included, so a value may itself
    // contain a placeholder whose key comes later.
    for (const auto& [key, value] : values)
        text.replaceAll((String(u"{") + key.view() + u"}").view(), value.view());
    return text;
}

std::string utf8(const String& text) { return std::string(text.toUtf8('?').text()); }

}  // namespace

ApplicationArgumentException::ApplicationArgumentException(const String& message) : Exception(message) {}
ApplicationArgumentException::~ApplicationArgumentException() = default;

CommandLineCustomParser::~CommandLineCustomParser() = default;

void Detail::registerCommandLineCustomParserClass() {
    EntityClassRegistration<CommandLineCustomParser>::registerAbstract();
}

// ---- Argument

Argument::Argument(const ApplicationArgument& argument, const GenericProperty& property)
    : description(argument.description),
      propertyName(property.getName()),
      required(argument.required),
      shortName(argument.shortName),
      forcedValue(argument.forcedValue) {
    const PropertyDefinition& definition = *property.getDefinition();
    const SharedPtr<TypeDefinition>& type = definition.getType();
    // A kind given in the record wins. Otherwise the list test comes before the one for bool,
    // since a list's type is that of its items: a list of bool becomes List, not Switch.
    if (argument.kind)
        kind = *argument.kind;
    else if (definition.getKind() == PropertyKind::List)
        kind = Kind::List;
    else if (type && type == typeOf<bool>())
        kind = Kind::Switch;
    else
        kind = Kind::Value;
    // Only the name on the command line can differ from the property's; propertyName stays the key
    // for finding the property and for m_missingRequired.
    name = argument.name ? *argument.name : property.getName();
    parserFunction = getParserFunction(kind);
    // The default comes from the definition, not from the value the object holds now, so the help
    // does not depend on the state of the object.
    if (type && definition.hasDefaultValue())
        defaultValueText =
            simpleText([&](ISerializer& s) { type->serializeValue(definition.getDefaultValue(), s); });
    valueHint = valueHintOf(type);
}

Argument::Argument(const Argument&) = default;
Argument::Argument(Argument&&) noexcept = default;
Argument& Argument::operator=(const Argument&) = default;
Argument& Argument::operator=(Argument&&) noexcept = default;
Argument::~Argument() = default;

// Gives "-o, --output" with a short name and "--output" without one.
String Argument::describe() const {
    String text;
    if (shortName) text << u'-' << *shortName << u", ";
    text << u"--" << name;
    return text;
}

// Value and List share parseProperty, which tells them apart by the property's definition and not
// by the kind.
Argument::ParserFunction Argument::getParserFunction(Kind kind) {
    switch (kind) {
        case Kind::Switch:
            return parseSwitch;
        case Kind::Counter:
            return parseCounter;
        case Kind::ForcedValue:
            return parseForcedValue;
        default:
            return parseProperty;
    }
}

// The hook runs only once the value is stored; when the parser function throws, a required
// argument still counts as missing.
void Argument::parse(GenericProperty property, const String& value) const {
    parserFunction(*this, std::move(property), value);
    if (onParsed) onParsed(*this);
}

void Argument::parseSwitch(const Argument&, GenericProperty property, const String&) {
    // A repeated switch finds the value already true and does not write again.
    if (!property.getValueAs<bool>()) property.setValue(true);
}

void Argument::parseCounter(const Argument& argument, GenericProperty property, const String&) {
    // The value is read back because the property may limit what it stores. With a limit of 3 the
    // fourth use wants 4, reads 3 and is refused with "more than 3 times".
    const int32_t wanted = property.getValueAs<int32_t>() + 1;
    property.setValue(wanted);
    const int32_t current = property.getValueAs<int32_t>();
    if (current != wanted)
        throw ApplicationArgumentException(String(u"Cannot increment argument ") +
                                           argument.describe().view() + u" more than " +
                                           int32ToText(current).view() + u" times.");
}

// The text passed in is ignored. forcedValue goes through the same parsing as typed text, so it
// must be set and be something the property accepts.
void Argument::parseForcedValue(const Argument& argument, GenericProperty property, const String&) {
    parseProperty(argument, std::move(property), argument.forcedValue.value());
}

// Tries three ways in a fixed order: strings are stored as typed, then a custom parser is asked,
// then the simple text reader. A custom parser is therefore never asked about a property of type
// String. Both failing ways leave their reason in message and meet at the throw below.
void Argument::parseProperty(const Argument& argument, GenericProperty property, const String& value) {
    const bool isList = property.getDefinition()->getKind() == PropertyKind::List;
    const SharedPtr<TypeDefinition>& type = property.getDefinition()->getType();
    if (type && type == typeOf<String>()) {
        if (isList)
            appendString(property, value);
        else
            property.setValue(value);
        return;
    }
    String message;
    if (EntityHolder<CommandLineCustomParser> parser = findCustomParser(property)) {
        // A custom parser must report bad input as ApplicationArgumentException. Any other
        // exception is caught neither here nor in parseCommandLine and reaches the caller.
        try {
            parser->parse(value, property);
            return;
        } catch (const ApplicationArgumentException& e) {
            message = e.whatString();
        }
    } else {
        try {
            String text = value;
            // Reading replaces the whole list, so the present items are written out first, the
            // text is cut at its last brace and the new item is put behind them. A text such as "{
            // 1 2 }" and the value 3 become a list of 1, 2 and 3, which is how repeated options
            // add up.
            if (isList) {
                text = simpleText([&](ISerializer& s) {
                    property.getDefinition()->serializeValue(property.getValue(), s);
                });
                if (const Optional<int> close = text.view().findLastOf(u'}', nullOptional))
                    text.erase(*close);
                text << u' ' << value << u" }";
            }
            SimpleTextDeserializer d(text);
            property.deserializeValue(d);
            return;
        } catch (const Exception&) {
            // Quotes the value as typed, not the list text built around it.
            message = String(u"malformed value: ") + value.view().quoted().view();
        }
    }
    throw ApplicationArgumentException(String(u"Cannot parse argument ") + argument.describe().view() +
                                       u", error: " + message.view());
}

// ---- CommandLineParserBase

CommandLineParserBase::CommandLineParserBase(Stack<Argument> arguments) : m_arguments(std::move(arguments)) {
    executableName = String(getExecutableFilePath().fileName(Io::Path::SplitFlag::WithoutExtension));
    applicationName = executableName;
    // Keyed by property, so when several options write one property, any of them meets the
    // requirement. The hook holds this parser's address, and copies of the argument carry it
    // along, so they must not be parsed after the parser is gone.
    for (Argument& argument : m_arguments)
        argument.onParsed = [this](const Argument& parsed) { m_missingRequired.erase(parsed.propertyName); };
}

CommandLineParserBase::~CommandLineParserBase() = default;

// Without a group type there are no options. The rows follow declaration order, which becomes the
// order of the help and of the option search; a property with several records gives several rows.
Stack<Argument> CommandLineParserBase::getArgumentsFromDataObject(const GenericDataObject& object) {
    Stack<Argument> arguments;
    const SharedPtr<DataObjects::GroupTypeDefinition> group = object.getTypeDefinition();
    if (!group) return arguments;
    const auto properties =
        group->getLayout().getProperties(GroupLayout::Usage::Declaration, GroupLayout::Scope::All);
    arguments.reserve(static_cast<int32_t>(properties.size()));
    for (const SharedPtr<PropertyDefinition>& definition : properties) {
        const auto& values = definition->getUserData().getNativeValues();
        const auto found = values.find(s_userDataKey);
        // A property without records under the key, or with a value of another type there, is no
        // option and is skipped.
        if (found == values.end()) continue;
        const auto* records = found->second.get<Stack<ApplicationArgument>>();
        if (!records) continue;
        // GenericProperty takes a mutable object, but the Argument constructor reads only the name
        // and the definition through it.
        const GenericProperty property(definition, const_cast<GenericDataObject*>(&object));
        for (const ApplicationArgument& record : *records) arguments.add(Argument(record, property));
    }
    return arguments;
}

// Takes the arguments without the program's name, as prepareCommandLine returns them. Properties
// written before a fault keep their new values; nothing is rolled back.
Expected<std::true_type, String> CommandLineParserBase::parseCommandLine(
    GenericDataObject& object, ArrayView<const String> arguments) const {
    // The map is a member because the onParsed hooks reach it through the parser. Clearing it on
    // every way out, exceptions included, keeps one parse's leftovers from being reported by the
    // next.
    struct Clear {
        FlatMap<String, String>& map;
        ~Clear() { map.clear(); }
    } clear{m_missingRequired};
    const GenericProperty positional = propertyOf(object, String(u"positionalArguments"));
    positional.asList();
    // Only options that take a value can be missing; a required mark on the other kinds has no
    // effect here.
    for (const Argument& argument : m_arguments)
        if (takesValue(argument.kind) && argument.required)
            m_missingRequired.insert(argument.propertyName, argument.describe());
    try {
        // The option functions return the index of the last argument they used, so a value taken
        // from the next argument is not looked at again.
        for (int64_t p = 0; p < arguments.size(); ++p) {
            const StringView a = arguments[p].view();
            bool ignored = false;
            // Only the argument itself is dropped; the one after it is examined as usual.
            for (const String& prefix : ignoredPrefixes)
                ignored = ignored || Str::startsWith(a, prefix.view());
            if (ignored) continue;
            // The test for "--" must come first, since a long option also begins with a single
            // "-". A lone "-" has no letters, so parseShortOptions returns without writing
            // anything.
            if (a.length() >= 2 && Str::startsWith(a, u"--"))
                p = parseLongOption(object, arguments, p);
            else if (a.length() >= 1 && a[0] == u'-')
                p = parseShortOptions(object, arguments, p);
            else
                appendString(positional, arguments[p]);
        }
    } catch (const ApplicationArgumentException& e) {
        return makeUnexpected(e.whatString());
    }
    // Read after the loop, as the parse itself may set them. Asking for help or the version has to
    // work without the required arguments, but a malformed argument has already returned above.
    const bool help = propertyOf(object, String(u"showHelp")).getValueAs<bool>();
    const bool version = propertyOf(object, String(u"showVersion")).getValueAs<bool>();
    if (m_missingRequired.empty() || help || version) return std::true_type();
    String message(u"Missing required arguments: ");
    bool first = true;
    for (const auto& [property, option] : m_missingRequired) {
        if (!first) message << u"; ";
        message << option;
        first = false;
    }
    return makeUnexpected(std::move(message));
}

// The name must end at the first "=" or at the end of the text. With an option "out", "--output"
// shares the first three letters, but its end is 5 and the length 8, so the search goes on.
int64_t CommandLineParserBase::parseLongOption(GenericDataObject& object, ArrayView<const String> arguments,
                                               int64_t p) const {
    const String& a = arguments[p];
    const Optional<int> e = a.view().find(u"=", 2);
    for (const Argument& argument : m_arguments) {
        const int32_t end = argument.name.length() + 2;
        if (a.view().sub(2, argument.name.length()) != argument.name.view()) continue;
        if ((e && *e == end) || a.length() == end) return consumeValue(argument, object, arguments, p);
    }
    throw ApplicationArgumentException(String(u"Unknown argument ") + a.view());
}

// Handles a group of letters in one argument. In "-vvx=3" the "=" stands at 4, so the letters are
// those at 1 to 3, and only x, the last, may take the 3. Letters are applied as they are met, so
// those before a faulty one have already been written.
int64_t CommandLineParserBase::parseShortOptions(GenericDataObject& object, ArrayView<const String> arguments,
                                                 int64_t p) const {
    const String& a = arguments[p];
    const Optional<int> e = a.view().find(u"=", 1);
    const int32_t c = e ? *e : a.length();
    int64_t consumed = p;
    for (int32_t i = 1; i < c; ++i) {
        const char16_t g = a[i];
        const Argument* matched = nullptr;
        for (const Argument& argument : m_arguments)
            if (argument.shortName && *argument.shortName == g) {
                matched = &argument;
                break;
            }
        if (!matched)
            throw ApplicationArgumentException(String(u"Unknown short argument ") +
                                               StringView(a.view().data() + i, 1) + u" in " + a.view());
        // Both the text after "=" and the next argument belong to the last letter, so an earlier
        // one would have no value of its own.
        if (takesValue(matched->kind) && i != c - 1)
            throw ApplicationArgumentException(
                String(u"Argument ") + matched->describe().view() +
                u" was given and requires value, but is not last element of short argument list " + a.view());
        // Only the last letter can move past p; the ones before it take no value and give p back.
        consumed = consumeValue(*matched, object, arguments, p);
    }
    return consumed;
}

// Finds the value in the same argument or in the next one and returns the index of the last
// argument used.
int64_t CommandLineParserBase::consumeValue(const Argument& matched, GenericDataObject& object,
                                            ArrayView<const String> arguments, int64_t p) const {
    const GenericProperty property = propertyOf(object, matched.propertyName);
    const String& a = arguments[p];
    if (!takesValue(matched.kind)) {
        matched.parse(property, String());
        return p;
    }
    // The first "=" splits, so "--define=a=b" gives "a=b". An "=" with nothing behind it gives the
    // empty text and leaves the next argument alone.
    if (const Optional<int> e = a.view().find(u"=")) {
        matched.parse(property, String(a.view().sub(*e + 1)));
        return p;
    }
    if (p + 1 < arguments.size()) {
        const StringView n = arguments[p + 1].view();
        // A dash must be followed by a letter or a second dash to look like an option, so "-5" and
        // a lone "-" are taken as values. A value that does look like one has to be written with
        // "=".
        const bool looksLikeOption = (n.length() >= 2 && Str::startsWith(n, u"--")) ||
                                     (n.length() >= 2 && n[0] == u'-' && isAsciiLetter(n[1]));
        if (!looksLikeOption) {
            matched.parse(property, arguments[p + 1]);
            return p + 1;
        }
    }
    throw ApplicationArgumentException(String(u"Missing value for argument ") + matched.describe().view());
}

String CommandLineParserBase::generateHelp() const {
    String usage;
    // {EXECUTABLE} stays in the text here and is filled in by the second expansion at the end.
    if (usages.empty()) usage << u"\n" << s_indent << u"{EXECUTABLE} [options...]\n";
    for (const auto& [pattern, description] : usages) {
        usage << u"\n" << s_indent << u"{EXECUTABLE} " << pattern << u"\n";
        // The eight columns are two indents, one more than the pattern above has.
        if (!description.empty()) usage << wrapText(description, kPageWidth - 8, String(u' ', 8)) << u"\n";
    }
    Stack<std::pair<String, String>> rows;
    int32_t width = 0;
    for (const Argument& argument : m_arguments) {
        // The four blanks stand in for "-o, ", so the long names of all rows line up.
        String left = argument.shortName ? argument.describe() : s_indent + argument.describe().view();
        String right;
        if (takesValue(argument.kind)) {
            left << u'=' << argument.valueHint;
            if (argument.defaultValueText)
                right << u"Default value: " << *argument.defaultValueText << u"\n";
            else if (argument.required)
                right << u"This argument is required.\n";
        }
        right << argument.description;
        // The widest left side must be known before the first row is laid out, which is why the
        // rows are collected first.
        width = std::max(width, left.length());
        rows.add({std::move(left), std::move(right)});
    }
    // A row is an indent, the left side, an indent and the text. With a width of 20 the text gets
    // 72 of the 100 columns and its further lines begin after 28 blanks.
    const String continuation = s_indent + String(u' ', width).view() + s_indent.view();
    String options;
    for (const auto& [left, right] : rows) {
        const String wrapped = wrapText(right, kPageWidth - (width + 8), continuation);
        // The first line already stands behind the left side, so blanks at the start of the
        // wrapped text are trimmed off.
        options << u"\n"
                << s_indent << left << String(u' ', width - left.length()) << s_indent
                << wrapped.view().getTrimmed(StringView::Trim::Both) << u"\n";
    }
    FlatMap<String, String> parts;
    parts.insert(String(u"OPTIONS"), std::move(options));
    parts.insert(String(u"USAGE"), std::move(usage));
    FlatMap<String, String> names;
    names.insert(String(u"APPLICATION"), applicationName);
    names.insert(String(u"EXECUTABLE"), executableName);
    names.insert(String(u"INFO"), generateInfo());
    // The inner expansion must run first: it brings in the usages and descriptions, whose own
    // {APPLICATION} and {EXECUTABLE} the outer one then replaces.
    return expandTemplate(expandTemplate(String(u"{INFO}\n\nUsage:{USAGE}\nOptions:{OPTIONS}"), parts),
                          names);
}

String CommandLineParserBase::generateInfo() const {
    FlatMap<String, String> values;
    values.insert(String(u"APPLICATION"), applicationName);
    values.insert(String(u"VERSION"), getLibVersion().toString(String()));
    return expandTemplate(String(u"{APPLICATION} - {VERSION}\n{COMPANY}, " VERRIN_VENDOR_FIRST_YEAR
                                 "-{YEAR}\n{COMPANY_WEBSITE}"),
                          values);
}

void CommandLineParserBase::printHelp(std::ostream& stream) const {
    // Built on the first call that finds it empty and then kept, so names and usages must be set
    // before the help is first printed.
    if (m_helpText.empty()) m_helpText = generateHelp();
    stream << utf8(m_helpText) << '\n';
    stream.flush();
}

void CommandLineParserBase::printHelp() const { printHelp(std::cout); }

void CommandLineParserBase::printInfo(std::ostream& stream) const {
    // Kept like the help text: a later change of applicationName does not show.
    if (m_infoText.empty()) m_infoText = generateInfo();
    stream << utf8(m_infoText) << '\n';
    stream.flush();
}

void CommandLineParserBase::printInfo() const { printInfo(std::cout); }

void CommandLineParserBase::printError(StringView message) const {
    setConsoleColor(ConsoleColor::Red);
    // Sets the colour back on every way out, also when building or writing the text throws.
    struct Restore {
        ~Restore() { setConsoleColor(ConsoleColor::Default); }
    } restore;
    std::cerr << "Error: " << utf8(String(message)) << "\n\n";
    // Flushed before restore goes out of scope, so the text is sent while the red is still set.
    std::cerr.flush();
}

// ---- prepareCommandLine

namespace {
// Starts at 1 because the first entry is the program's name; a count of 0 or 1 gives an empty
// stack.
template <class C, class Convert>
Stack<String> collect(int count, const C* const* values, Convert&& convert) {
    Stack<String> result;
    for (int i = 1; i < count; ++i) result.add(convert(values[i]));
    return result;
}
}  // namespace

Stack<String> prepareCommandLine(int count, const char* const* values) {
    return collect(count, values, [](const char* v) { return String::fromUtf8(v, '?'); });
}

Stack<String> prepareCommandLine(int count, const char16_t* const* values) {
    return collect(count, values, [](const char16_t* v) { return String(v); });
}

Stack<String> prepareCommandLine(int count, const wchar_t* const* values) {
    return collect(count, values, [](const wchar_t* v) { return String(std::wstring(v)); });
}

}  // namespace Verrin
