// Every golden table against the meta-object of its class: kind, access, signature, return
// type, parameter names, cloned default forms and registered argument types of each method,
// the properties, the extra names qt_metacast answers and the named meta-types. A table whose
// class is not in the build is reported as skipped, by name.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMetaType>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/metaobject_conformance/conformance_registry.h"
#include "tests/metaobject_conformance/golden_table.h"

namespace kestrix::conformance {
namespace {

// Compares the meta-object of a registered class with its golden table and reports each difference
// as a gtest failure. readMethod turns a QMetaMethod into plain strings and flags, which
// compareMethod checks field by field and ActualMethod::line prints. checkAgainstTable runs the
// entry's registrations first, then makes its instance, and only then reads methods, because
// meta-type ids are shared by the whole process. The parameterised suite goes from table files to
// classes, and the ConformanceRegistry tests go from registered classes back to files.
const char* kindName(QMetaMethod::MethodType type) {
    switch (type) {
        case QMetaMethod::Signal:
            return "signal";
        case QMetaMethod::Slot:
            return "slot";
        case QMetaMethod::Method:
            return "method";
        case QMetaMethod::Constructor:
            return "constructor";
    }
    return "?";
}

const char* accessName(QMetaMethod::Access access) {
    switch (access) {
        case QMetaMethod::Public:
            return "public";
        case QMetaMethod::Protected:
            return "protected";
        case QMetaMethod::Private:
            return "private";
    }
    return "?";
}

// Gives "a,b" for two items and "-" for none, the table's mark for an empty field. An empty first
// item would lose its comma, {"", "b"} giving just "b"; readMethod writes "_" for an unnamed
// parameter, so names do not run into that.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text.empty() ? "-" : text;
}

// Goes through the string overload so that both share the "-" for an empty list: {0, 2} gives
// "0,2".
std::string joined(const std::vector<int>& items) {
    std::vector<std::string> texts;
    for (int i : items) texts.push_back(std::to_string(i));
    return joined(texts);
}

// Qt's own types may or may not be registered, depending on what Qt's headers declare; the
// tables list only the project's types and the containers they travel in.
bool isQtOwnType(std::string name) {
    // rfind with position 0 is a prefix test. The const goes first, so that "const QSize" is
    // judged as "QSize".
    if (name.rfind("const ", 0) == 0) name.erase(0, 6);
    if (name.rfind("Qt::", 0) == 0) return true;
    // Judged by spelling alone: Q followed by a capital, with no scope and no template. "QString"
    // and "QObject*" pass, while "Quad" and "QList<Foo*>" do not, so a container of project types
    // still counts as the project's. The cast matters because isupper is undefined for a negative
    // char.
    return name.size() > 1 && name[0] == 'Q' && std::isupper(static_cast<unsigned char>(name[1])) &&
           name.find("::") == std::string::npos && name.find('<') == std::string::npos;
}

// What the meta-object holds for one method, in the golden table's terms.
struct ActualMethod {
    std::string kind, access, returnType, signature;
    std::vector<std::string> parameterNames;
    bool cloned = false;
    std::vector<int> registered;       // arguments with a registered project type
    std::vector<int> unregisteredOwn;  // arguments the meta-object reports no type for
    // This and the next two vectors run in parallel, with one entry per parameter; compareMethod
    // uses one index for all of them.
    std::vector<std::string> parameterTypes;
    std::vector<int> parameterIds;
    std::vector<bool> mocRegisters;

    // Writes the eight fields in the order the table reader takes them, for example "0 | slot |
    // public | void | f(int) | a | 0 | -". The index is the method's place among the class's own
    // methods, not Qt's absolute index.
    std::string line(int index) const {
        std::ostringstream s;
        s << index << " | " << kind << " | " << access << " | " << returnType << " | " << signature << " | "
          << joined(parameterNames) << " | " << (cloned ? 1 : 0) << " | " << joined(registered);
        return s.str();
    }
};

// Whether the class's own meta-object code registers the argument's type for queued calls: the
// answer does not depend on what other classes of the process registered before.
bool mocRegistersArgument(const QMetaMethod& m, int argument) {
    // The generated code numbers methods from zero within the declaring class, while methodIndex
    // counts the inherited ones too. With an offset of 5, method 7 is asked for as 2.
    const QMetaObject* owner = m.enclosingMetaObject();
    // Starts at -1 so that a call which writes nothing reads as "not registered"; both -1 and 0
    // fail the test below.
    int type = -1;
    // The calling convention of this request: slot 0 receives the type id, slot 1 points at the
    // argument's number.
    void* args[] = {&type, &argument};
    owner->static_metacall(QMetaObject::RegisterMethodArgumentMetaType,
                           m.methodIndex() - owner->methodOffset(), args);
    return type > 0;
}

ActualMethod readMethod(const QMetaMethod& m) {
    ActualMethod a;
    a.kind = kindName(m.methodType());
    a.access = accessName(m.access());
    // Type names and signatures lose the kestrix:: qualifier, as the tables are written without
    // it; other namespaces such as nebx:: stay.
    a.returnType = withoutProjectNamespace(m.typeName());
    a.signature = withoutProjectNamespace(m.methodSignature().toStdString());
    // Qt gives an empty name for a parameter declared without one. The "_" keeps its place in the
    // list, so f(int a, QString) reads "a,_".
    for (const QByteArray& name : m.parameterNames())
        a.parameterNames.push_back(name.isEmpty() ? "_" : name.toStdString());
    a.cloned = (m.attributes() & QMetaMethod::Cloned) != 0;
    // Read with value(i) below, which yields an empty name instead of asserting if the list is
    // shorter than the parameter count.
    const QList<QByteArray> types = m.parameterTypes();
    for (int i = 0; i < m.parameterCount(); ++i) {
        // Asking for the type registers the ones moc knows how to register.
        const int id = m.parameterType(i);
        a.parameterIds.push_back(id);
        a.parameterTypes.push_back(withoutProjectNamespace(types.value(i).toStdString()));
        // Asked separately from the id above: that id may exist because some other class
        // registered the type, while this tells whether the declaring class's own code does.
        a.mocRegisters.push_back(mocRegistersArgument(m, i));
        // Built-in types have ids below User and an unknown type is 0, so only types registered at
        // run time are listed. For f(int,Foo*) with Foo* registered the result is {1}. Only the
        // printed line uses this list; compareMethod works from parameterIds.
        if (id >= QMetaType::User) a.registered.push_back(i);
    }
    return a;
}

// The registered arguments are checked in two directions with different rules: a listed one needs
// an id from anywhere in the process, an unlisted one must not be registered by this class's own
// code.
void compareMethod(const GoldenClass& golden, const GoldenMethod& g, const ActualMethod& a) {
    // Names the table's file and line, so a failure leads straight to the entry that disagrees.
    const std::string where = golden.name + " method " + std::to_string(g.index) + " (" + golden.file + ":" +
                              std::to_string(g.line) + ", expected '" + g.signature + "')";
    // Adds a failure without returning, so one run shows all the fields that differ, not just the
    // first.
    auto check = [&](const char* what, const std::string& expected, const std::string& actual) {
        if (expected != actual)
            ADD_FAILURE() << where << ": " << what << " expected '" << expected << "', actual '" << actual
                          << "'";
    };
    check("kind", g.kind, a.kind);
    check("access", g.access, a.access);
    check("signature", g.signature, a.signature);
    check("return type", g.returnType, a.returnType);
    // Compared as joined text, so order and count matter as well as the names.
    check("parameter names", joined(g.parameterNames), joined(a.parameterNames));
    check("cloned flag", g.cloned ? "1" : "0", a.cloned ? "1" : "0");
    for (int argument : g.registeredArguments) {
        // The bounds test has to stay ahead of the id test, which indexes parameterIds with the
        // same number.
        if (argument >= static_cast<int>(a.parameterIds.size()))
            ADD_FAILURE() << where << ": registered argument " << argument << " does not exist";
        else if (a.parameterIds[argument] == QMetaType::UnknownType)
            ADD_FAILURE() << where << ": argument " << argument << " ('" << a.parameterTypes[argument]
                          << "') expected a registered meta-type, actual none";
    }
    // The reverse direction. With only argument 0 listed for f(Foo*,QString,Bar*), argument 0 is
    // passed over as listed, argument 1 as Qt's own, and argument 2 fails if this class registers
    // Bar*.
    for (size_t i = 0; i < a.parameterIds.size(); ++i) {
        const bool listed = std::find(g.registeredArguments.begin(), g.registeredArguments.end(), int(i)) !=
                            g.registeredArguments.end();
        // A type another class registers is known to the whole process; what counts here is
        // whether this class's code registers it.
        if (!listed && a.mocRegisters[i] && !isQtOwnType(a.parameterTypes[i]))
            ADD_FAILURE() << where << ": argument " << i << " ('" << a.parameterTypes[i]
                          << "') expected no registered meta-type, actual id " << a.parameterIds[i] << " ('"
                          << QMetaType::typeName(a.parameterIds[i]) << "')";
    }
}

void compareProperties(const GoldenClass& golden, const QMetaObject& mo) {
    // Only the class's own properties: propertyCount includes inherited ones such as QObject's
    // objectName. A count of 3 with an offset of 1 leaves 2 to compare.
    const int count = mo.propertyCount() - mo.propertyOffset();
    if (count != static_cast<int>(golden.properties.size()))
        ADD_FAILURE() << golden.name << ": property count expected " << golden.properties.size()
                      << ", actual " << count;
    // Stops at the shorter list, so a count mismatch reported above still gets its common part
    // compared. Matching is by position: a property added in front shifts the ones after it and
    // makes them differ too.
    for (int i = 0; i < count && i < static_cast<int>(golden.properties.size()); ++i) {
        const GoldenProperty& g = golden.properties[i];
        const QMetaProperty p = mo.property(mo.propertyOffset() + i);
        const std::string where = golden.name + " property " + std::to_string(i) + " (" + golden.file + ":" +
                                  std::to_string(g.line) + ", '" + g.name + "')";
        auto check = [&](const char* what, const std::string& expected, const std::string& actual) {
            if (expected != actual)
                ADD_FAILURE() << where << ": " << what << " expected '" << expected << "', actual '" << actual
                              << "'";
        };
        check("name", g.name, p.name());
        check("type", g.type, withoutProjectNamespace(p.typeName()));
        // Qt keeps no accessor names: only whether there is one.
        check("READ", g.read == "-" ? "none" : "present", p.isReadable() ? "present" : "none");
        check("WRITE", g.write == "-" ? "none" : "present", p.isWritable() ? "present" : "none");
        // For the notify signal Qt does keep the name, so the name itself is compared, without its
        // parameters; "-" stands for no signal.
        check("NOTIFY", g.notify, p.hasNotifySignal() ? p.notifySignal().name().toStdString() : "-");
    }
}

// gtest accepts only letters, digits and underscores in a parameterised name and needs each to be
// unique. Two table files whose stems differ only in replaced characters, such as "a-b" and "a_b",
// would clash.
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The golden table's file name of a class: "::" is no character of a portable file name, a
// namespace's separator is "__" there.
std::string goldenFileStem(std::string className) {
    // The search resumes where the replacement was made; "__" holds no colon, so the loop moves
    // forward and ends. "nebx::Animation" becomes "nebx__Animation".
    for (std::size_t at = className.find("::"); at != std::string::npos; at = className.find("::", at))
        className.replace(at, 2, "__");
    return className;
}

// The table the class's meta-object gives, in the golden form.
std::string tableOf(const std::string& className, const QMetaObject& mo) {
    std::ostringstream s;
    // A class without a superclass gets "-", the same text checkAgainstTable compares the base
    // with.
    s << "class " << className << "\nbase "
      << (mo.superClass() ? withoutProjectNamespace(mo.superClass()->className()) : std::string("-")) << "\n";
    // Numbered from zero within the class, since the reader refuses a table whose indices are out
    // of order.
    for (int i = 0; i < mo.methodCount() - mo.methodOffset(); ++i)
        s << readMethod(mo.method(mo.methodOffset() + i)).line(i) << "\n";
    // Properties end the table: no metacast or metatype lines are written, so a printed table
    // leads checkAgainstTable past its instance and named-type checks.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        // Prints the words "read" and "write" where a hand-written table may name the accessors;
        // compareProperties treats anything other than "-" as present, so either form matches.
        s << "property " << withoutProjectNamespace(p.typeName()) << " " << p.name() << " | "
          << (p.isReadable() ? "read" : "-") << " | " << (p.isWritable() ? "write" : "-") << " | "
          << (p.hasNotifySignal() ? p.notifySignal().name().toStdString() : "-") << "\n";
    }
    return s.str();
}

// Each difference between the class and its table is a failure of the running test.
void checkAgainstTable(const GoldenClass& golden, const ConformanceEntry& entry) {
    // The meta-object must not be null; each caller tests for that before calling.
    const QMetaObject& mo = *entry.metaObject;
    // As in the running program: the start-up registrations are made.
    if (entry.prepare) entry.prepare();
    // Made before any method is read, even for a table with no metacast lines, so types registered
    // by a constructor already have their ids. It lives until the function returns.
    std::shared_ptr<QObject> object;
    if (entry.instance) object = entry.instance();

    EXPECT_EQ(golden.name, withoutProjectNamespace(mo.className())) << golden.name << ": class name";
    EXPECT_EQ(golden.base,
              mo.superClass() ? withoutProjectNamespace(mo.superClass()->className()) : std::string("-"))
        << golden.name << ": meta-object base";

    const int count = mo.methodCount() - mo.methodOffset();
    std::vector<ActualMethod> actual;
    for (int i = 0; i < count; ++i) actual.push_back(readMethod(mo.method(mo.methodOffset() + i)));
    // Methods are paired by position, as the order of declaration is part of what the table fixes.
    // Only the common part is compared here.
    for (size_t i = 0; i < actual.size() && i < golden.methods.size(); ++i)
        compareMethod(golden, golden.methods[i], actual[i]);
    // Lists the tail of the longer side. With 3 methods in the table and 5 in the class, numbers 3
    // and 4 are printed as extra; at most one of the two loops has anything to print.
    if (count != static_cast<int>(golden.methods.size())) {
        std::ostringstream s;
        s << golden.name << ": method count expected " << golden.methods.size() << ", actual " << count;
        for (size_t i = golden.methods.size(); i < actual.size(); ++i)
            s << "\n  extra: " << actual[i].line(int(i));
        for (size_t i = actual.size(); i < golden.methods.size(); ++i)
            s << "\n  missing: " << golden.methods[i].index << " " << golden.methods[i].signature;
        ADD_FAILURE() << s.str();
    }
    // methodCount leaves constructors out, so an invokable one would not show up in the comparison
    // above.
    EXPECT_EQ(0, mo.constructorCount()) << golden.name << ": invokable constructors";
    compareProperties(golden, mo);

    if (!golden.metacasts.empty()) {
        // Fatal, because the lines below use the object. The return leaves this function only, and
        // the named meta-types are then not looked at either.
        ASSERT_TRUE(object) << golden.name << ": the registry gives no instance to ask qt_metacast";
        // The answer is a void pointer to the whole object. It equals the QObject address because
        // moc needs QObject to come first among the bases.
        EXPECT_EQ(object.get(), object->qt_metacast(mo.className()))
            << golden.name << ": qt_metacast of its own name";
        // An unknown name is handed up through the base classes and must come back as null, which
        // shows that the non-null answers below mean something.
        EXPECT_EQ(nullptr, object->qt_metacast("kestrix::NoSuchBase"))
            << golden.name << ": qt_metacast of an unknown name";
        // Only checked for non-null: a second base may sit at another address inside the object,
        // so comparing with object.get() would be wrong here.
        for (const std::string& name : golden.metacasts)
            EXPECT_NE(nullptr, object->qt_metacast(name.c_str()))
                << golden.name << ": qt_metacast(\"" << name << "\") expected a base, actual null";
    }
    for (const std::string& name : golden.metatypes) {
        // type looks a name up without registering it and gives UnknownType when nobody has
        // registered it, so the registrations must already have been made.
        const int id = QMetaType::type(name.c_str());
        EXPECT_NE(int(QMetaType::UnknownType), id)
            << golden.name << ": meta-type '" << name << "' is not registered";
        // Normalising changes the spelling, for example "T *" to "T*". The table's spelling and
        // the normalised one must lead to the same id, since Qt uses the normalised form for
        // signatures.
        EXPECT_EQ(id, QMetaType::type(QMetaObject::normalizedType(name.c_str())))
            << golden.name << ": meta-type '" << name << "' normalised";
        EXPECT_EQ(id, QMetaType::type(name.c_str()))
            << golden.name << ": meta-type '" << name << "' id not stable";
    }
}

// The parameter is the path of one golden table file.
class MetaObjectConformance : public ::testing::TestWithParam<std::string> {};

TEST_P(MetaObjectConformance, MatchesGoldenTable) {
    GoldenClass golden;
    std::string error;
    ASSERT_TRUE(readGoldenTable(GetParam(), golden, error)) << error;
    // Ties the file to the class it describes: the table of nebx::Animation has to be in a file
    // with the stem nebx__Animation. EveryRegisteredClassHasItsGoldenTable relies on the same rule
    // to find a class's file.
    ASSERT_EQ(goldenFileStem(golden.name), std::filesystem::path(GetParam()).stem().string())
        << golden.file << ": the file is named after its class";
    // Tested before the lookup, which gives back a single entry; with two under one name, the
    // other would go unchecked.
    for (const std::string& twice : duplicateConformanceEntries())
        ASSERT_NE(twice, golden.name) << golden.name << " is registered twice";

    const ConformanceEntry* entry = findConformanceEntry(golden.name);
    // GTEST_SKIP returns from the test, so the entry is dereferenced only when it exists and has a
    // meta-object.
    if (!entry || !entry->metaObject) GTEST_SKIP() << golden.name << " is not in the build";
    checkAgainstTable(golden, *entry);
}

// The list comes from the directory, so a new table file becomes a test of its own without a
// change here.
INSTANTIATE_TEST_SUITE_P(Golden, MetaObjectConformance, ::testing::ValuesIn(goldenFiles(KESTRIX_GOLDEN_DIR)),
                         testName);

// A class registered without its table would go unchecked: the failure names the file to add and
// gives what the meta-object holds in the table's form, to review before keeping it.
TEST(ConformanceRegistry, EveryRegisteredClassHasItsGoldenTable) {
    for (const std::string& name : conformanceClassNames()) {
        const std::filesystem::path file =
            std::filesystem::path(KESTRIX_GOLDEN_DIR) / (goldenFileStem(name) + ".txt");
        const ConformanceEntry* entry = findConformanceEntry(name);
        // An entry without a meta-object has nothing to print. The entry pointer is used without a
        // null test, as the name came from the registry itself.
        if (std::filesystem::exists(file) || !entry->metaObject) continue;
        ADD_FAILURE() << name << " is registered but has no golden table " << file.string()
                      << "; its meta-object reads:\n"
                      << tableOf(name, *entry->metaObject);
    }
}

// What that failure prints is a table the check accepts as the class's own, once kept as its file.
TEST(ConformanceRegistry, ThePrintedTableOfEachClassPassesTheCheck) {
    for (const std::string& name : conformanceClassNames()) {
        const ConformanceEntry* entry = findConformanceEntry(name);
        if (!entry->metaObject) continue;
        GoldenClass printed;
        std::string error;
        // Printed before the entry's own registrations run. Types they add later do not upset the
        // check: compareMethod judges an unlisted argument by the class's own registering code,
        // not by whether an id exists.
        const std::string text = tableOf(name, *entry->metaObject);
        // Reads the text back under the file name it would be kept as. A failure moves on to the
        // next class, so one bad table does not hide the others.
        if (!parseGoldenTable(text, goldenFileStem(name) + ".txt", printed, error)) {
            ADD_FAILURE() << name << ": the printed table does not read back: " << error << "\n" << text;
            continue;
        }
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            // While the reporter above is in scope, failures raised on this thread land in the
            // array and do not fail the test directly.
            checkAgainstTable(printed, *entry);
        }
        // Runs after the reporter's block has ended; inside it, these failures would be captured
        // as well. Each is raised again with the printed table, so the text and the complaint are
        // seen together.
        for (int i = 0; i < failures.size(); ++i)
            ADD_FAILURE() << name << ", printed table:\n" << text << failures.GetTestPartResult(i).message();
    }
}

// The reader itself: a broken table is refused with its line, never read as fewer methods.
TEST(GoldenTableReader, RefusesBrokenTables) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each row pairs a table with a piece of the message it must give. The third row, for
    // instance, has only seven fields because the last one is left off, and the fourth starts at
    // index 1 where 0 is due.
    const Case cases[] = {
        {"base QObject\n", "no 'class' line"},
        {"class A\n", "no 'base' line"},
        {"class A\nbase QObject\n0 | slot | public | void | f() | - | 0\n", "8 fields"},
        {"class A\nbase QObject\n1 | slot | public | void | f() | - | 0 | -\n", "out of order"},
        {"class A\nbase QObject\n0 | slots | public | void | f() | - | 0 | -\n", "bad kind"},
        {"class A\nbase QObject\n0 | slot | public | void | f() | - | 2 | -\n", "cloned flag"},
        {"class A\nbase QObject\n0 | slot | public | void | f(int) | a | 0 | x\n", "bad argument index"},
        {"class A\nbase QObject\nproperty int | - | - | -\n", "a type and a name"},
    };
    for (const Case& c : cases) {
        GoldenClass table;
        std::string error;
        EXPECT_FALSE(parseGoldenTable(c.text, "t.txt", table, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.text << " gave: " << error;
        // The message must begin with the label passed as the file name, which is how a reader of
        // the failure finds the table.
        EXPECT_EQ(0u, error.rfind("t.txt:", 0)) << error;
    }
    // The counterpart to the refusals: one well-formed table with a comment, a blank line and each
    // kind of entry, so a reader that refused everything would fail too.
    GoldenClass table;
    std::string error;
    ASSERT_TRUE(
        parseGoldenTable("# c\n\nclass A\nbase QObject\nmetacast nebx::X\nmetatype T*\n"
                         "0 | slot | private | bool | f(int,QString) | a,_ | 1 | 0\n"
                         "property int count | count | - | countChanged\n",
                         "t.txt", table, error))
        << error;
    // Fatal, because methods[0] is indexed directly below.
    ASSERT_EQ(1u, table.methods.size());
    EXPECT_EQ((std::vector<std::string>{"a", "_"}), table.methods[0].parameterNames);
    EXPECT_TRUE(table.methods[0].cloned);
    EXPECT_EQ(std::vector<int>{0}, table.methods[0].registeredArguments);
    // at throws on an empty list, so a property that was dropped shows as a test failure and not
    // as an invalid read.
    EXPECT_EQ("count", table.properties.at(0).name);
    EXPECT_EQ("countChanged", table.properties.at(0).notify);
}

TEST(GoldenTableReader, StripsOnlyTheProjectQualifier) {
    EXPECT_EQ("f(CameraConfig*,nebx::MovableUID)",
              withoutProjectNamespace("f(kestrix::CameraConfig*,nebx::MovableUID)"));
    EXPECT_EQ("QList<TamiroApp*>", withoutProjectNamespace("QList<kestrix::TamiroApp*>"));
    // The qualifier counts only where a name begins. A plain text replacement would find
    // "kestrix::" inside this one and leave "notA".
    EXPECT_EQ("notkestrix::A", withoutProjectNamespace("notkestrix::A"));
}

}  // namespace
}  // namespace kestrix::conformance
