/*
 * Drives the command line parser with small data objects whose properties carry option records.
 * The helpers build on one another: records go into a property, properties into a group type, an
 * object is made from the group, and the parser takes its options from that object. Parsing then
 * writes into an object of the same group, and the checks read the values back as simple text or
 * compare the error. Group types are shared between parses while objects are made anew, because an
 * object keeps what a parse has set. The enum type and its custom parser must be registered before
 * "--mode" is parsed.
 */
#include "sources/VerrinLib/utility/command_line_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/utility/any.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/verrin_test.h"
#include "sources/VerrinLib/version.h"

namespace {

using kestrix::testing::nativeTypeDefinition;
using kestrix::testing::testProperty;
using kestrix::testing::utf8;
using Verrin::ApplicationArgument;
using Verrin::ApplicationArgumentKind;
using Verrin::CommandLineParserBase;
using Verrin::GenericDataObject;
using Verrin::GenericProperty;
using Verrin::SharedPtr;
using Verrin::Stack;
using Verrin::String;
using Verrin::DataObjects::GroupTypeDefinition;
using Verrin::DataObjects::PropertyDefinition;
using Verrin::DataObjects::TypeDefinition;

// The numbers must agree with the items below, whose texts appear both in the help hint
// "low|medium|high" and in the values read back: High is 2 and reads as "high".
enum class CliMode : int32_t { Low = 0, Medium = 1, High = 2 };
const Verrin::GenericEnumItem kCliModeItems[] = {{0, u"low"}, {1, u"medium"}, {2, u"high"}};

// Registers the enum, then looks its definition up. This runs again on every call, from the group
// and from canParse, and the comparison in canParse relies on getting the same definition each
// time.
SharedPtr<TypeDefinition> cliModeType() {
    kestrix::testing::testTypes();
    Verrin::DataObjects::Detail::autoRegisterExtendedEnum(
        Verrin::EnumTypeInfo{Verrin::TypeIndex::of<CliMode>(), 4, false}, kCliModeItems);
    return Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<CliMode>());
}

// Reads "lo" and "hi" for modes; anything else is refused with its own message.
class CliModeParser : public kestrix::testing::TestEntity<CliModeParser, Verrin::CommandLineCustomParser> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return nullptr; }
    // "lo" and "hi" are not item names of the enum, so "--mode=hi" ending as "high" proves that
    // this parser did the work. In the same way "medium", a real item name, is refused, which
    // shows that the ordinary text form is not tried afterwards. The message thrown here follows
    // "error: " in the parser's own error text.
    void parse(const String& text, GenericProperty property) override {
        if (text.view() == u"lo")
            property.setValue(CliMode::Low);
        else if (text.view() == u"hi")
            property.setValue(CliMode::High);
        else
            throw Verrin::ApplicationArgumentException(String(u"no such mode: ") + text.view());
    }
    // Claims properties by type and not by name, so options of other types keep their ordinary
    // parsing.
    bool canParse(const GenericProperty& property) const override {
        return property.getDefinition()->getType() == cliModeType();
    }
};

// Runs its registration once per process, however many tests ask for it: the initializer of a
// local static is executed on the first call only. The bool exists just to carry that initializer.
void registerCliModeParser() {
    static const bool s_registered = [] {
        // The factory given here makes the instances, since the command line parser creates one
        // for each value it parses.
        CliModeParser::className = Verrin::EntityClassRegistration<CliModeParser>::registerConcrete(
            [] { return Verrin::EntityHolder<Verrin::Entity>(CliModeParser::make()); });
        return true;
    }();
    (void)s_registered;
}

// Never refuses a value but lowers it to 3. For the counter "-v" this means that 0, 1 and 2 can be
// raised, while the fourth step turns 4 back into 3; the parser reports that as "more than 3
// times".
class AtMostThree final : public Verrin::DataObjects::PropertyValidator<int32_t> {
public:
    bool isValid(const int32_t&) const override { return true; }
    int32_t validate(const int32_t& value) const override { return std::min(value, 3); }
};

// A property with its options.
SharedPtr<PropertyDefinition> option(const char16_t* name, const SharedPtr<TypeDefinition>& type,
                                     std::vector<ApplicationArgument> records, bool list = false) {
    // The records are kept in the order given, which is also the order in which the property's
    // options are later listed.
    SharedPtr<PropertyDefinition> property = testProperty(name, type, list);
    Stack<ApplicationArgument> stack;
    for (ApplicationArgument& r : records) stack.add(std::move(r));
    // The value stored must be a Stack<ApplicationArgument>, as the parser looks for exactly that
    // type under this key. That is why the records are moved out of the vector first.
    property->getMutableUserData().getMutableNativeValues().insert(String(u"Morvek.ApplicationArgument"),
                                                                   Verrin::Any(std::move(stack)));
    return property;
}

// What is not given stays absent, so that the parser's defaults apply. On the bool property "x",
// record(u'x') becomes the switch "-x, --x"; on the list "tags", a record named "tag" becomes the
// list option "--tag".
ApplicationArgument record(Verrin::Optional<char16_t> shortName = {}, const char16_t* name = nullptr,
                           Verrin::Optional<ApplicationArgumentKind> kind = {}) {
    ApplicationArgument a;
    a.shortName = shortName;
    if (name) a.name = String(name);
    a.kind = kind;
    return a;
}

// The three properties every command-line object has, then the options.
SharedPtr<GroupTypeDefinition> optionsGroup(const char16_t* name,
                                            std::initializer_list<SharedPtr<PropertyDefinition>> options) {
    const auto& t = kestrix::testing::testTypes();
    Verrin::DataObjects::GroupLayout layout;
    // Only two of the required properties are added here. The caller must pass "showHelp" among
    // the options, because it carries records of its own. These two have no records and therefore
    // yield no options.
    layout.addProperty(testProperty(u"positionalArguments", t.string, true));
    layout.addProperty(testProperty(u"showVersion", nativeTypeDefinition<bool>()));
    for (const auto& p : options) layout.addProperty(p);
    layout.endLayout();
    return Verrin::makeSharedPtr<GroupTypeDefinition>(String(name), 1, std::move(layout));
}

// Built on first use and shared by the tests, which make their own objects from it. The order of
// the properties matters: the table of expected descriptions follows it entry by entry.
const SharedPtr<GroupTypeDefinition>& mainGroup() {
    static const SharedPtr<GroupTypeDefinition> s_group = [] {
        const auto& t = kestrix::testing::testTypes();
        const auto boolType = nativeTypeDefinition<bool>();
        ApplicationArgument help = record(u'h', u"help");
        help.description = String(u"Shows this help.");
        // Three options write to the one property "level": a plain one, this one, which stores "9"
        // without taking a value, and "--broken-level", which has no forced text at all and serves
        // the exception test.
        ApplicationArgument forced = record({}, u"max-level", ApplicationArgumentKind::ForcedValue);
        forced.forcedValue = String(u"9");
        ApplicationArgument name = record();
        // Long enough to need a second line in the help, where lines end at 100 characters.
        name.description = String(
            u"The name given to everything that the tool writes, used in file names, in titles and in the "
            u"log; it may hold blanks and quotes.");
        // The kind has to be stated, as an int32 property would otherwise get an option that takes
        // a value.
        auto counter = option(u"verbose", t.int32, {record(u'v', nullptr, ApplicationArgumentKind::Counter)});
        counter->addValidator(Verrin::makeSharedPtr<AtMostThree>());
        return optionsGroup(
            u"CliMain",
            {option(u"showHelp", boolType, {help}),
             option(u"level", t.int32,
                    {record(), forced, record({}, u"broken-level", ApplicationArgumentKind::ForcedValue)}),
             option(u"offset", t.int32, {record()}), option(u"count", t.int32, {record()}),
             option(u"number", t.int32, {record(u'n')}), option(u"x", boolType, {record(u'x')}),
             option(u"y", boolType, {record(u'y')}), option(u"z", boolType, {record(u'z')}),
             option(u"quiet", boolType, {record(u'q')}), counter, option(u"name", t.string, {name}),
             option(u"tags", t.string, {record({}, u"tag")}, true),
             option(u"sizes", t.int32, {record({}, u"size")}, true),
             option(u"mode", cliModeType(), {record()})});
    }();
    return s_group;
}

// Makes the protected parse method and the usages reachable for the tests, and fixes the names so
// that the help text does not depend on what the test program is called.
class TestParser : public CommandLineParserBase {
public:
    explicit TestParser(const GenericDataObject& object)
        : CommandLineParserBase(getArgumentsFromDataObject(object)) {
        executableName = String(u"tool");
        applicationName = String(u"Tool");
        // Without this prefix "-psn_0_123" would be read as a group of short options and fail at
        // "p", which no option uses.
        ignoredPrefixes.add(String(u"-psn_"));
    }
    using CommandLineParserBase::parseCommandLine;
    using CommandLineParserBase::usages;

    // The error text, empty on success.
    std::string parse(GenericDataObject& object, std::vector<std::string> arguments) const {
        // Must live until parsing is over, since the parser is handed only a view of these
        // strings.
        Stack<String> texts;
        for (const std::string& a : arguments) texts.add(String::fromUtf8(a.c_str(), '?'));
        const auto result = parseCommandLine(object, {texts.data(), texts.size()});
        // Only parse errors arrive here as text; other exceptions pass through to the test. The
        // object is changed in place, so values set ahead of an error can still be inspected.
        return result ? std::string() : utf8(result.error());
    }
};

// A property's value as simple text.
std::string valueText(const GenericDataObject& object, const char16_t* name) {
    // Stays empty if the visitor is not called. The name may also be a path into a list: "tags[1]"
    // gives the second item alone, "tags" the whole list as "{ before a }".
    std::string text;
    object.visitProperty(String(name), [&](const GenericProperty& p) {
        Verrin::SimpleTextSerializer s(u" ", Verrin::SimpleTextSerializer::VariableNames::Omit);
        p.getDefinition()->serializeValue(p.getValue(), s);
        text = utf8(s.getResult());
    });
    return text;
}

// The custom parser is registered first, so each test that starts from this object can parse
// "--mode".
GenericDataObject freshMainObject() {
    registerCliModeParser();
    GenericDataObject object(mainGroup());
    // Gives "tags" one item in advance. A list option must add to what is there, and "before" in
    // front of the parsed items shows that it does.
    object.mutateProperty(String(u"tags"), [](GenericProperty& p) {
        // Works on a copy of the current list, which is moved back into the property below once
        // the item is in.
        Verrin::DataObjects::ListValue list(
            *static_cast<const Verrin::DataObjects::ListValue*>(p.getValue()));
        const String before(u"before");
        list.insertItem(0, &before);
        // The cast is unchecked and holds because "tags" is declared as a list in the main group.
        static_cast<Verrin::DataObjects::ListPropertyDefinition&>(*p.getDefinition())
            .assignListValueImpl(p.getStorage(), std::move(list));
    });
    return object;
}

TEST(CommandLineParser, ParseTable) {
    // An empty error means that the parse must succeed. The values name just the properties of
    // interest; an empty list checks the error alone.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
        std::vector<std::pair<const char16_t*, std::string>> values;
    };
    // Some rows show less obvious rules. In "-nx" the option n needs a value but is not last, so
    // the parse fails. "-" and "-=x" name no option and leave no trace, yet "-" after "--tag" is a
    // value. A switch ignores its text, so "--quiet=false" still sets true. "--size=2 3" adds two
    // numbers, whereas "--tag=b c" adds a single string. After "--bogus" parsing stops: level
    // keeps its 5 and offset is never reached.
    const std::vector<Case> cases = {
        {{"--level=5"}, "", {{u"level", "5"}}},
        {{"--level", "5"}, "", {{u"level", "5"}}},
        {{"--level"}, "Missing value for argument --level", {}},
        {{"-n"}, "Missing value for argument -n, --number", {}},
        {{"--level", "-x"}, "Missing value for argument --level", {{u"x", "false"}}},
        {{"--offset", "-5"}, "", {{u"offset", "-5"}}},
        {{"--lev"}, "Unknown argument --lev", {}},
        {{"--level2=3"}, "Unknown argument --level2=3", {{u"level", "0"}}},
        {{"-xyz"}, "", {{u"x", "true"}, {u"y", "true"}, {u"z", "true"}}},
        {{"-nx"},
         "Argument -n, --number was given and requires value, but is not last element of short argument list -nx",
         {}},
        {{"-xn=3"}, "", {{u"x", "true"}, {u"number", "3"}}},
        {{"-xn", "4"}, "", {{u"x", "true"}, {u"number", "4"}}},
        {{"-k"}, "Unknown short argument k in -k", {}},
        {{"-", "-=x"}, "", {{u"positionalArguments", "{}"}, {u"x", "false"}}},
        {{"-q", "-q"}, "", {{u"quiet", "true"}}},
        {{"--quiet=false"}, "", {{u"quiet", "true"}}},
        {{"-vvv"}, "", {{u"verbose", "3"}}},
        {{"-vvvv"}, "Cannot increment argument -v, --verbose more than 3 times.", {{u"verbose", "3"}}},
        {{"--tag", "a", "--tag=b c", "--tag", "-"},
         "",
         {{u"tags[0]", "before"},
          {u"tags[1]", "a"},
          {u"tags[2]", "b c"},
          {u"tags[3]", "-"},
          {u"tags", "{ before a b c - }"}}},
        {{"--size", "1", "--size=2 3"}, "", {{u"sizes", "{ 1 2 3 }"}}},
        {{"--count", "abc"}, "Cannot parse argument --count, error: malformed value: \"abc\"", {}},
        {{"file.txt", "--level", "2", "other"},
         "",
         {{u"positionalArguments", "{ file.txt other }"}, {u"level", "2"}}},
        {{"--max-level"}, "", {{u"level", "9"}}},
        {{"-psn_0_123", "--level=1"}, "", {{u"level", "1"}, {u"positionalArguments", "{}"}}},
        {{"--level=5", "--bogus", "--offset=2"},
         "Unknown argument --bogus",
         {{u"level", "5"}, {u"offset", "0"}}},
        {{"--mode=hi"}, "", {{u"mode", "high"}}},
        // Only ASCII letters make an option: "-\u00e9" is a value in any locale.
        {{"--name", "-\xC3\xA9"}, "", {{u"name", "-\xC3\xA9"}}},
        {{"--mode", "medium"},
         "Cannot parse argument --mode, error: no such mode: medium",
         {{u"mode", "low"}}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows run through the same checks.
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        // Each row needs its own object, or the counters and lists of earlier rows would show up
        // in later ones.
        GenericDataObject object = freshMainObject();
        const TestParser parser(object);
        EXPECT_EQ(parser.parse(object, c.arguments), c.error);
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(valueText(object, name), value) << utf8(String(name));
    }
}

// Blanks at the ends, quotes and braces have a meaning in simple text, so this value would not
// survive being read as such. It is fetched as a String, without the serializer, to compare the
// exact characters.
TEST(CommandLineParser, StringOptionsTakeTheTextVerbatim) {
    GenericDataObject object = freshMainObject();
    const TestParser parser(object);
    ASSERT_EQ(parser.parse(object, {"--name", " a \"b\" {c} "}), "");
    object.visitProperty(String(u"name"), [](const GenericProperty& p) {
        EXPECT_EQ(utf8(p.getValueAs<String>()), " a \"b\" {c} ");
    });
}

// The option has no forced text to store. Reading the absent Optional throws an exception that is
// not a parse error, so it leaves parseCommandLine instead of becoming its error text.
TEST(CommandLineParser, AForcedValueOptionWithoutItsValueRaisesTheLibrarysException) {
    GenericDataObject object = freshMainObject();
    const TestParser parser(object);
    EXPECT_EQ(kestrix::testing::messageOf([&] { parser.parse(object, {"--broken-level"}); }),
              u"bad_optional_access");
}

TEST(CommandLineParser, MissingRequiredOptionsAreNamedInPropertyOrder) {
    const auto& t = kestrix::testing::testTypes();
    ApplicationArgument required = record();
    required.required = true;
    // A second required option on the same property. The check counts properties, not options:
    // "--b=1" alone satisfies "beta", and if neither is given a single entry, "--beta", is
    // reported.
    ApplicationArgument requiredAlias = record({}, u"b");
    requiredAlias.required = true;
    // "beta" is laid out ahead of "alpha", yet the message names "--alpha" first: the order comes
    // from the property names, not from the layout.
    const auto group = optionsGroup(
        u"CliRequired",
        {option(u"showHelp", nativeTypeDefinition<bool>(), {record(u'h', u"help")}),
         option(u"beta", t.int32, {required, requiredAlias}), option(u"alpha", t.int32, {required})});
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // In the last row "-h" by itself succeeds, as asking for help lifts the demand for required
    // options.
    for (const Case& c : std::vector<Case>{{{}, "Missing required arguments: --alpha; --beta"},
                                           {{"--b=1"}, "Missing required arguments: --alpha"},
                                           {{"--alpha=1", "--beta=2"}, ""},
                                           {{"-h"}, ""}}) {
        GenericDataObject object(group);
        const TestParser parser(object);
        EXPECT_EQ(parser.parse(object, c.arguments), c.error);
        // Nothing is left over for the next parse.
        EXPECT_EQ(parser.parse(object, {"--alpha=1", "--beta=1"}), "");
    }
}

TEST(CommandLineParser, ArgumentsDescribeThemselvesAndTheirValues) {
    GenericDataObject object = freshMainObject();
    const TestParser parser(object);
    struct Expected {
        const char* describe;
        ApplicationArgumentKind kind;
        const char* hint;
    };
    // One entry per record, in layout order and, within a property, in record order. The hint
    // depends on the property's type and not on the kind, so the counter and the forced options
    // have "<number>" although they take no value.
    const std::vector<Expected> expected = {
        {"-h, --help", ApplicationArgumentKind::Switch, "<value>"},
        {"--level", ApplicationArgumentKind::Value, "<number>"},
        {"--max-level", ApplicationArgumentKind::ForcedValue, "<number>"},
        {"--broken-level", ApplicationArgumentKind::ForcedValue, "<number>"},
        {"--offset", ApplicationArgumentKind::Value, "<number>"},
        {"--count", ApplicationArgumentKind::Value, "<number>"},
        {"-n, --number", ApplicationArgumentKind::Value, "<number>"},
        {"-x, --x", ApplicationArgumentKind::Switch, "<value>"},
        {"-y, --y", ApplicationArgumentKind::Switch, "<value>"},
        {"-z, --z", ApplicationArgumentKind::Switch, "<value>"},
        {"-q, --quiet", ApplicationArgumentKind::Switch, "<value>"},
        {"-v, --verbose", ApplicationArgumentKind::Counter, "<number>"},
        {"--name", ApplicationArgumentKind::Value, "<value>"},
        {"--tag", ApplicationArgumentKind::List, "<value>"},
        {"--size", ApplicationArgumentKind::List, "<number>"},
        {"--mode", ApplicationArgumentKind::Value, "low|medium|high"},
    };
    // Ends the test on a mismatch, because the loop uses the parser's count to index the expected
    // entries.
    ASSERT_EQ(parser.getArguments().size(), int32_t(expected.size()));
    for (int32_t i = 0; i < parser.getArguments().size(); ++i) {
        const CommandLineParserBase::Argument& a = parser.getArguments()[i];
        EXPECT_EQ(utf8(a.describe()), expected[i].describe);
        EXPECT_EQ(a.kind, expected[i].kind) << expected[i].describe;
        EXPECT_EQ(utf8(a.valueHint), expected[i].hint) << expected[i].describe;
        // The parse function follows from the kind alone, so options of the same kind share it.
        EXPECT_EQ(a.parserFunction, CommandLineParserBase::Argument::getParserFunction(a.kind));
    }
    // Copies share the parser's callback; a move takes it over.
    CommandLineParserBase::Argument copy = parser.getArguments()[0];
    // Two owners: the argument inside the parser and this copy.
    EXPECT_EQ(copy.onParsed.sharedCount(), 2);
    const CommandLineParserBase::Argument moved = std::move(copy);
    // Still two, as the move passes the copy's share on instead of adding a third.
    EXPECT_EQ(moved.onParsed.sharedCount(), 2);
    EXPECT_EQ(utf8(moved.describe()), "-h, --help");
}

TEST(CommandLineParser, TheProgramIsNamedAfterTheExecutable) {
    // Leaves both names as the base class sets them, unlike the parser used in the other tests.
    struct PlainParser : CommandLineParserBase {
        PlainParser() : CommandLineParserBase({}) {}
        using CommandLineParserBase::applicationName;
        using CommandLineParserBase::executableName;
    } parser;
    const String expected(
        Verrin::getExecutableFilePath().fileName(Verrin::Io::Path::SplitFlag::WithoutExtension));
    EXPECT_EQ(utf8(parser.executableName), utf8(expected));
    EXPECT_EQ(utf8(parser.applicationName), utf8(expected));
    // The comparisons above would also hold if both sides were empty.
    EXPECT_FALSE(parser.executableName.empty());
    // Shows the rule on a fixed path: the folders and the extension go, and "/opt/tool.bin" leaves
    // "tool".
    EXPECT_EQ(
        Verrin::Io::Path(String(u"/opt/tool.bin")).fileName(Verrin::Io::Path::SplitFlag::WithoutExtension),
        u"tool");
}

// The information text's three lines.
std::string infoText(const char* application) {
    // Taken from the library at run time, so most of the text follows a new version or build
    // without changes here.
    const Verrin::VersionInfo version = Verrin::getLibVersion();
    // The closing year is the last four characters of the build date. No line break ends the text;
    // callers add what the output at hand has.
    return std::string(application) + " - " + utf8(version.toString(String())) + "\nMorvek, 2012-" +
           utf8(String(version.buildDate.view().sub(version.buildDate.length() - 4))) +
           "\nhttps://www.morvek.example";
}

TEST(CommandLineParser, InfoText) {
    GenericDataObject object = freshMainObject();
    const TestParser parser(object);
    std::ostringstream out;
    parser.printInfo(out);
    EXPECT_EQ(out.str(), infoText("Tool") + "\n");
    // A fixed check beside the computed one, which takes its version from the library as well. It
    // covers the first nine characters and must be edited once the version no longer starts with
    // "8 ".
    EXPECT_EQ(infoText("Tool").substr(0, 9), "Tool - 8 ");
}

TEST(CommandLineParser, HelpTextOfTwoOptions) {
    const auto& t = kestrix::testing::testTypes();
    ApplicationArgument help = record(u'h', u"help");
    help.description = String(u"Shows this help.");
    ApplicationArgument level = record();
    level.description = String(u"The level.");
    auto levelProperty = option(u"level", t.int32, {level});
    const int32_t one = 1;
    // Setting a default is what puts "Default value: 1" in front of the description; "--help" has
    // none set and shows no such line.
    levelProperty->setDefaultValue(&one);
    const auto group =
        optionsGroup(u"CliHelp", {option(u"showHelp", nativeTypeDefinition<bool>(), {help}), levelProperty});
    GenericDataObject object(group);
    const TestParser parser(object);
    std::ostringstream out;
    parser.printHelp(out);
    // The column where descriptions start: 8 for the indent and short name, 16 for
    // "--level=<number>" as the longest entry, and 4 blanks. "The level." needs it because the
    // default has taken the option's first line.
    const std::string continuation(28, ' ');
    EXPECT_EQ(out.str(), infoText("Tool") +
                             "\n\nUsage:\n    tool [options...]\n\nOptions:\n"
                             "    -h, --help              Shows this help.\n\n"
                             "        --level=<number>    Default value: 1\n" +
                             continuation + "The level.\n\n");
}

TEST(CommandLineParser, HelpTextLinesUpWrapsAndListsUsages) {
    GenericDataObject object = freshMainObject();
    TestParser parser(object);
    // Must be added before the first print, since the help text is made then and kept. The second
    // usage has an empty description and so gets no line beneath it.
    parser.usages.add(
        {String(u"<input> <output>"), String(std::u16string(30, u'w').append(u" words").c_str())});
    parser.usages.add({String(u"--help"), String()});
    std::ostringstream out;
    parser.printHelp(out);
    const std::string help = out.str();
    EXPECT_NE(help.find("\nUsage:\n    tool <input> <output>\n        " + std::string(30, 'w') +
                        " words\n\n"
                        "    tool --help\n\nOptions:\n"),
              std::string::npos)
        << help;
    // Long names start in one column, with or without short name; long descriptions wrap at 100.
    EXPECT_NE(help.find("\n    -h, --help "), std::string::npos);
    EXPECT_NE(help.find("\n        --level=<number> "), std::string::npos);
    // "--mode=low|medium|high" is the widest entry with 22 characters, so descriptions start at 8
    // + 22 + 4 = 34. "--broken-level=<number>" would be wider at 23, but a forced option is shown
    // without a hint. The first line of the name's description ends at 34 + 63 = 97; the next
    // word, "names,", would bring it to 104 and moves down.
    const std::string continuation(8 + std::string("    --mode=low|medium|high").size(), ' ');
    EXPECT_NE(
        help.find("\n        --name=<value>            The name given to everything that the tool writes, "
                  "used in file\n" +
                  continuation + "names, in titles and in the log; it may hold blanks and quotes.\n"),
        std::string::npos)
        << help;
    // Counts bytes, which equal characters here because the expected help is plain ASCII.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    // Cached: later changes do not show.
    parser.usages.clear();
    // The usages are gone by now, so equal output can only come from the kept text.
    std::ostringstream again;
    parser.printHelp(again);
    EXPECT_EQ(again.str(), help);
}

TEST(CommandLineParser, PrintsReachTheirStandardStreams) {
    GenericDataObject object = freshMainObject();
    const TestParser parser(object);
    struct Case {
        const char* what;
        std::function<void()> print;
        std::string out;
        std::string err;
    };
    // The two streams are captured separately: for an error the message is expected on standard
    // error and the colour codes on standard output. The empty output in the help row is not
    // compared; its branch below prints the help to a stream instead.
    const std::vector<Case> cases = {
        {"error", [&] { parser.printError(String(u"Unknown argument --x").view()); }, "\033[0;31m\033[0;0m",
         "Error: Unknown argument --x\n\n"},
        {"info", [&] { parser.printInfo(); }, infoText("Tool") + "\n", ""},
        {"help", [&] { parser.printHelp(); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both captures must start before the print and be fetched before the next row starts its
        // own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.print();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(c.what) == "help") {
            // The stream version is the reference here, its contents being covered by the help
            // tests.
            std::ostringstream help;
            parser.printHelp(help);
            EXPECT_EQ(out, help.str());
        } else {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_EQ(err, c.err);
    }
}

TEST(CommandLineParser, PrepareCommandLineDropsTheProgramName) {
    // The same three arguments in three encodings. The two letters outside ASCII take two bytes
    // each in UTF-8 but one unit in the other forms, so a conversion byte by byte would show up as
    // a longer text.
    const char* utf8Values[] = {"prog", "--name=gr\xC3\xBC\xC3\x9F", "x"};
    const char16_t* utf16Values[] = {u"prog", u"--name=gr\u00FC\u00DF", u"x"};
    const wchar_t* wideValues[] = {L"prog", L"--name=gr\u00FC\u00DF", L"x"};
    const Stack<String> lists[] = {Verrin::prepareCommandLine(3, utf8Values),
                                   Verrin::prepareCommandLine(3, utf16Values),
                                   Verrin::prepareCommandLine(3, wideValues)};
    for (const Stack<String>& list : lists) {
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].view(), u"--name=gr\u00FC\u00DF");
        EXPECT_EQ(list[1].view(), u"x");
    }
    // main's own argument vector.
    char program[] = "prog";
    char value[] = "\xC3\xBC";
    // A plain char** has to be accepted as it is. The count of 2 keeps the closing null pointer
    // out of the list.
    char* argv[] = {program, value, nullptr};
    const Stack<String> fromMain = Verrin::prepareCommandLine(2, argv);
    ASSERT_EQ(fromMain.size(), 1);
    EXPECT_EQ(fromMain[0].view(), u"\u00FC");
    // With the program name alone, or with a count of zero, there is nothing to return and the
    // list is empty.
    EXPECT_TRUE(Verrin::prepareCommandLine(1, utf8Values).empty());
    EXPECT_TRUE(Verrin::prepareCommandLine(0, utf8Values).empty());
}

TEST(CommandLineParser, TheCustomParserBaseIsRegisteredAbstract) {
    // Comes first so that the test also works when it is run alone.
    kestrix::testing::testTypes();
    const auto info = Verrin::EntityDatabase::getEntityClassInfo(u"Morvek.CommandLineCustomParser");
    ASSERT_TRUE(info.hasValue());
    // Compared with an Optional that holds true, so an unknown class fails just like a concrete
    // one. The base has to be abstract because the parser makes instances of the registered
    // classes that are not.
    EXPECT_EQ(Verrin::EntityDatabase::isEntityAbstract(*info), Verrin::Optional<bool>(true));
}

}  // namespace
