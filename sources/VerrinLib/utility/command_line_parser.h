// A declarative command line. A program's options are properties of a data object; each option
// property carries a Stack<ApplicationArgument> (exactly that type) as the native user-data value
// "Morvek.ApplicationArgument" of its property definition. CommandLineParserBase turns those
// records into Arguments, parses an argument vector into the object through the properties' own
// types and validators, and writes the help, information and error texts.
//
// Grammar: "--name=value" or "--name value"; "-abc" sets the short options a, b and c, of which
// only the last may take a value ("-ab=3", "-ab 3"); arguments starting with an ignored prefix are
// skipped; anything else is appended to the "positionalArguments" list. A value is the next
// argument unless that looks like an option ("--x", or "-" and an ASCII letter), so "-5" is a
// value.
//
// Values are read as simple text. For a list option of any type but String, the value text is
// spliced into the list's simple-text form: the current list is written ("{ a b }"), cut at its
// last "}", and " value }" appended before it is read back. A value with blanks therefore adds
// several items, and a value holding "}" can end the list early or leave it unreadable.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class GenericDataObject;
class GenericProperty;

// Value and List take a value on the command line, the others none.
enum class ApplicationArgumentKind : int32_t {
    Value = 0,
    List = 1,
    Switch = 2,
    Counter = 3,
    ForcedValue = 4
};

// One option as a program declares it.
struct ApplicationArgument {
    // Absent: List for a list property, Switch for a bool property, else Value.
    Optional<ApplicationArgumentKind> kind;
    // The long name; absent: the property's name.
    Optional<String> name;
    Optional<char16_t> shortName;
    String description;
    bool required = false;
    // The text a ForcedValue option stores.
    Optional<String> forcedValue;
};

// Every parse error of the command line.
class VERRIN_API ApplicationArgumentException : public Exception {
public:
    explicit ApplicationArgumentException(const String& message);
    ApplicationArgumentException(const ApplicationArgumentException&) = default;
    ApplicationArgumentException(ApplicationArgumentException&&) noexcept = default;
    ~ApplicationArgumentException() override;
};

// Parses values of types without a text form. The registered non-abstract classes derived from
// this one are asked in turn; an instance is made for each value parsed.
class VERRIN_API CommandLineCustomParser : public Entity {
public:
    ~CommandLineCustomParser() override;
    // Stores the value into the property; a malformed text throws ApplicationArgumentException.
    virtual void parse(const String& text, GenericProperty property) = 0;
    virtual bool canParse(const GenericProperty& property) const = 0;
};

class VERRIN_API CommandLineParserBase : public Noncopyable {
public:
    struct VERRIN_API Argument {
        using ParserFunction = void (*)(const Argument& argument, GenericProperty property,
                                        const String& value);

        Argument(const ApplicationArgument& argument, const GenericProperty& property);
        Argument(const Argument&);
        Argument(Argument&&) noexcept;
        Argument& operator=(const Argument&);
        Argument& operator=(Argument&&) noexcept;
        ~Argument();

        // "--name", or "-c, --name" with a short name.
        String describe() const;
        static ParserFunction getParserFunction(ApplicationArgumentKind kind);
        // The parse function, then onParsed; an exception skips onParsed.
        void parse(GenericProperty property, const String& value) const;

        ApplicationArgumentKind kind;
        String name;
        String description;
        String propertyName;
        Optional<String> defaultValueText;
        bool required;
        Optional<char16_t> shortName;
        // Shown after "=" in the help: "low|medium|high", "<path>", "<number>" or "<value>".
        String valueHint;
        Optional<String> forcedValue;
        ParserFunction parserFunction;
        Function<void(const Argument&)> onParsed;

    private:
        static void parseSwitch(const Argument& argument, GenericProperty property, const String& value);
        static void parseCounter(const Argument& argument, GenericProperty property, const String& value);
        static void parseForcedValue(const Argument& argument, GenericProperty property, const String& value);
        static void parseProperty(const Argument& argument, GenericProperty property, const String& value);
    };

    // The executable's file name without extension names the program until a derived parser
    // says otherwise.
    explicit CommandLineParserBase(Stack<Argument> arguments);
    ~CommandLineParserBase();

    // The texts are made on first use and kept.
    void printHelp(std::ostream& stream) const;
    void printHelp() const;
    void printInfo(std::ostream& stream) const;
    void printInfo() const;
    // "Error: message" and an empty line on standard error, in red.
    void printError(StringView message) const;

    const Stack<Argument>& getArguments() const noexcept { return m_arguments; }

protected:
    // The options of the object's properties, inherited ones included, in layout order.
    static Stack<Argument> getArgumentsFromDataObject(const GenericDataObject& object);
    // Arguments without the program name. The object needs the properties "positionalArguments"
    // (list of String), "showHelp" and "showVersion" (bool); what earlier arguments set stays
    // set after an error. Exceptions other than the parse errors propagate.
    Expected<std::true_type, String> parseCommandLine(GenericDataObject& object,
                                                      ArrayView<const String> arguments) const;

private:
    Stack<Argument> m_arguments;

protected:
    String applicationName;
    String executableName;
    // (argument pattern, description) per usage line; none gives "[options...]".
    Stack<std::pair<String, String>> usages;
    // Arguments that begin with one of these are skipped; an empty prefix skips everything.
    Stack<String> ignoredPrefixes;

private:
    String generateHelp() const;
    String generateInfo() const;
    int64_t parseLongOption(GenericDataObject& object, ArrayView<const String> arguments, int64_t p) const;
    int64_t parseShortOptions(GenericDataObject& object, ArrayView<const String> arguments, int64_t p) const;
    int64_t consumeValue(const Argument& matched, GenericDataObject& object,
                         ArrayView<const String> arguments, int64_t p) const;

    mutable String m_helpText;
    mutable String m_infoText;
    // Property name to the option naming it, while parseCommandLine runs.
    mutable FlatMap<String, String> m_missingRequired;
};

// values[1] .. values[count - 1]; the program name is dropped.
VERRIN_API Stack<String> prepareCommandLine(int count, const char* const* values);  // UTF-8
VERRIN_API Stack<String> prepareCommandLine(int count, const char16_t* const* values);
VERRIN_API Stack<String> prepareCommandLine(int count, const wchar_t* const* values);

namespace Detail {
// Registers CommandLineCustomParser as an abstract entity class, at load.
void registerCommandLineCustomParserClass();
}  // namespace Detail

}  // namespace Verrin
