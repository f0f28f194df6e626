/*
 * Checks the registry calls both by what they return and by the exact bytes of the ini file behind
 * them, so a change in the file format fails here even when reading still works. The tests use one
 * fixture that gives each a scratch home, and they share no stored values. A typical test writes
 * through the API, compares the whole file, then reads back; others put a handwritten file in
 * place first. The later tests cover stores apart from the user's file, keys that exist only
 * through keys below them, and several processes writing at once.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/scratch_home_for_tests.h"
#include "platform/os/win_errors.h"
#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

class OsRegistry : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT ends a test early. A variable left set would hide the stored
    // value of that name under the Environment key for later tests in this process.
    void TearDown() override { ::unsetenv("KX_REGISTRY_TEST_VALUE"); }
    // GoogleTest builds a new fixture object for each test, so each gets its own home.
    ScratchHome home;
};

TEST_F(OsRegistry, StringsAndNumbersRoundTripThroughTheFile) {
    EXPECT_EQ(registryFilePath(), home.path("config") + "/Kestrix/registry.ini");
    RegistryValue v;
    EXPECT_EQ(readUserRegistryValue("Software\\Morvek", "Missing", v), kErrorFileNotFound);

    // Holds the characters the file format uses itself. Written raw, the newline would split the
    // entry over two lines, and the inner quote would end the text early.
    const std::string awkward = "a \"quoted\" \\ text\nwith\tcontrols\r=[x]";
    ASSERT_EQ(writeUserRegistryString("Software\\Morvek", "Name", awkward), kErrorSuccess);
    ASSERT_EQ(writeUserRegistryDword("Software\\Morvek", "Count", 0xdeadbeef), kErrorSuccess);
    ASSERT_EQ(writeUserRegistryString("Other", "Name", "other"), kErrorSuccess);

    // Key and value names match without regard to case, while the file keeps the spelling of the
    // first write, as the content check below shows.
    ASSERT_EQ(readUserRegistryValue("software\\MORVEK", "name", v), kErrorSuccess);
    EXPECT_EQ(v.type, kRegString);
    EXPECT_EQ(v.text, awkward);
    ASSERT_EQ(readUserRegistryValue("Software\\Morvek", "Count", v), kErrorSuccess);
    EXPECT_EQ(v.type, kRegDword);
    EXPECT_EQ(v.number, 0xdeadbeefu);
    ASSERT_EQ(readUserRegistryValue("Other", "Name", v), kErrorSuccess);
    EXPECT_EQ(v.text, "other");

    // Replacing keeps one line; deleting removes it.
    ASSERT_EQ(writeUserRegistryDword("Software\\Morvek", "count", 5), kErrorSuccess);
    ASSERT_EQ(readUserRegistryValue("Software\\Morvek", "Count", v), kErrorSuccess);
    EXPECT_EQ(v.number, 5u);
    // The write as "count" must have replaced "Count". Had it added a second line, this delete
    // could leave one behind for the next read to find.
    EXPECT_EQ(deleteUserRegistryValue("Software\\Morvek", "Count"), kErrorSuccess);
    EXPECT_EQ(readUserRegistryValue("Software\\Morvek", "Count", v), kErrorFileNotFound);
    EXPECT_EQ(deleteUserRegistryValue("Software\\Morvek", "Count"), kErrorFileNotFound);

    EXPECT_EQ(fileContent(registryFilePath()),
              "[Software\\Morvek]\n"
              "\"Name\"=\"a \\\"quoted\\\" \\\\ text\\nwith\\tcontrols\\r=[x]\"\n"
              "\n"
              "[Other]\n"
              "\"Name\"=\"other\"\n");
    struct stat st;
    ASSERT_EQ(::stat(registryFilePath().c_str(), &st), 0);
    // The mask drops the file type bits; what is left lets the owner alone read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file escapes only what its reader needs escaped; other bytes are written as they are.
TEST_F(OsRegistry, TextsAreWrittenWithNamedEscapesOnly) {
    struct Case {
        std::string text;
        std::string written;
    };
    // A quote, a backslash, newline, return and tab each become two characters, so a"b grows from
    // three to four. The control bytes 01, 1f and 7f and the two UTF-8 bytes of the accented
    // letter stay raw.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\n\r\t", "\\n\\r\\t"},
        {std::string("\x01\x1f\x7f", 3), std::string("\x01\x1f\x7f", 3)},
        {"caf\xc3\xa9?", "caf\xc3\xa9?"},
    };
    for (const Case& c : cases) {
        // Each case starts without a file, so the whole content can be compared and the write has
        // to create it.
        std::filesystem::remove(registryFilePath());
        // The value name carries a quote too, as names are escaped like texts.
        ASSERT_EQ(writeUserRegistryString("K", "N\"", c.text), kErrorSuccess);
        EXPECT_EQ(fileContent(registryFilePath()), "[K]\n\"N\\\"\"=\"" + c.written + "\"\n") << c.text;
        RegistryValue v;
        ASSERT_EQ(readUserRegistryValue("K", "N\"", v), kErrorSuccess);
        EXPECT_EQ(v.text, c.text);
    }
}

TEST_F(OsRegistry, LinesOfOtherFormsAreNoValuesButSurviveARewrite) {
    // An ofstream creates no folders, and no registry write has made this one yet.
    std::filesystem::create_directories(home.path("config") + "/Kestrix");
    // Each bad line breaks one rule: xyz is not hexadecimal, 123456789 has nine digits where 32
    // bits take eight, one text has no closing quote, and bare is an unquoted name. Good shows
    // that upper-case digits are read: 0000000A is 10.
    const std::string original =
        "; a comment\r\n"
        "[Environment]\n"
        "\"Broken\"=dword:xyz\n"
        "\"Long\"=dword:123456789\n"
        "\"Open\"=\"no end\n"
        "bare=1\n"
        "\"Good\"=dword:0000000A\n";
    std::ofstream(registryFilePath()) << original;
    RegistryValue v;
    for (const char* name : {"Broken", "Long", "Open", "bare"})
        EXPECT_EQ(readUserRegistryValue("Environment", name, v), kErrorFileNotFound) << name;
    ASSERT_EQ(readUserRegistryValue("Environment", "Good", v), kErrorSuccess);
    EXPECT_EQ(v.number, 10u);
    ASSERT_EQ(writeUserRegistryString("Environment", "New", "n"), kErrorSuccess);
    // The rewrite keeps unreadable lines in their order and adds the new value at the end of its
    // section. Line ends are unified: the comment's \r\n comes back as \n.
    EXPECT_EQ(fileContent(registryFilePath()),
              "; a comment\n[Environment]\n\"Broken\"=dword:xyz\n\"Long\"=dword:123456789\n"
              "\"Open\"=\"no end\nbare=1\n\"Good\"=dword:0000000A\n\"New\"=\"n\"\n");
}

TEST_F(OsRegistry, TheEnvironmentKeyIsAlsoReadFromTheProcessEnvironment) {
    RegistryValue v;
    // Both keys store a number, while the environment yields a string, so the type read back tells
    // which source answered.
    ASSERT_EQ(writeUserRegistryDword("Environment", "KX_REGISTRY_TEST_VALUE", 0), kErrorSuccess);
    ASSERT_EQ(writeUserRegistryDword("Software", "KX_REGISTRY_TEST_VALUE", 0), kErrorSuccess);
    ::setenv("KX_REGISTRY_TEST_VALUE", "1", 1);
    ASSERT_EQ(readUserRegistryValue("environment", "KX_REGISTRY_TEST_VALUE", v), kErrorSuccess);
    EXPECT_EQ(v.type, kRegString);
    EXPECT_EQ(v.text, "1");
    ASSERT_EQ(readUserRegistryValue("Software", "KX_REGISTRY_TEST_VALUE", v), kErrorSuccess);
    EXPECT_EQ(v.type, kRegDword);  // other keys come from the file only
    ::unsetenv("KX_REGISTRY_TEST_VALUE");
    // With the variable gone the stored number shows again, so the environment had covered it
    // without replacing it.
    ASSERT_EQ(readUserRegistryValue("Environment", "KX_REGISTRY_TEST_VALUE", v), kErrorSuccess);
    EXPECT_EQ(v.type, kRegDword);
}

TEST_F(OsRegistry, BadNamesAndAnUnwritableFolderAreErrors) {
    RegistryValue v;
    // The key is written between brackets, so a ] inside it would end the header early.
    EXPECT_EQ(writeUserRegistryString("", "x", "y"), kErrorInvalidParameter);
    EXPECT_EQ(writeUserRegistryString("a]b", "x", "y"), kErrorInvalidParameter);
    EXPECT_EQ(readUserRegistryValue(nullptr, "x", v), kErrorInvalidParameter);
    // A regular file in the folder's place makes the write fail even for root, whom permission
    // bits would not stop.
    std::ofstream(home.path("config") + "/Kestrix") << "a file where the folder belongs";
    EXPECT_NE(writeUserRegistryString("Key", "x", "y"), kErrorSuccess);
}

TEST_F(OsRegistry, EveryValueTypeRoundTripsThroughTheFile) {
    struct Case {
        RegistryValue value;
        std::string line;
    };
    // Binary data travels in the text field as raw bytes, and its literal needs an explicit length
    // because it starts with a zero byte. A list ending in an empty text differs from an empty
    // list: the first ends in "" and the second has nothing after the colon. A comma inside quotes
    // does not split an element.
    const Case cases[] = {
        {{kRegString, "", 0, {}}, "\"V\"=\"\""},
        {{kRegExpandString, "%HOME%\\x", 0, {}}, "\"V\"=expand:\"%HOME%\\\\x\""},
        {{kRegBinary, std::string("\x00\xff\x10", 3), 0, {}}, "\"V\"=hex:00,ff,10"},
        {{kRegBinary, "", 0, {}}, "\"V\"=hex:"},
        {{kRegDword, {}, 0xffffffffu, {}}, "\"V\"=dword:ffffffff"},
        {{kRegQword, {}, 0x0123456789abcdefull, {}}, "\"V\"=qword:0123456789abcdef"},
        {{kRegMultiString, {}, 0, {"a", "b,\"c\"", ""}}, "\"V\"=multi:\"a\",\"b,\\\"c\\\"\",\"\""},
        {{kRegMultiString, {}, 0, {}}, "\"V\"=multi:"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(registryFilePath());
        ASSERT_EQ(writeUserRegistryValue("K", "V", c.value), kErrorSuccess) << c.line;
        EXPECT_EQ(fileContent(registryFilePath()), "[K]\n" + c.line + "\n");
        RegistryValue v;
        ASSERT_EQ(readUserRegistryValue("K", "V", v), kErrorSuccess) << c.line;
        // Comparing all four fields also shows that those the type does not use stay empty or
        // zero.
        EXPECT_EQ(v.type, c.value.type) << c.line;
        EXPECT_EQ(v.text, c.value.text) << c.line;
        EXPECT_EQ(v.number, c.value.number) << c.line;
        EXPECT_EQ(v.texts, c.value.texts) << c.line;
    }
    // A default-constructed value has no type that can be stored.
    EXPECT_EQ(writeUserRegistryValue("K", "V", RegistryValue{}), kErrorInvalidParameter);
}

TEST_F(OsRegistry, AStoreOnAnotherFileOrInMemoryKeepsItsOwnValues) {
    const std::string other = home.path("config") + "/Kestrix/other.ini";
    const RegistryStore stores[] = {RegistryStore::onFile(other),
                                    RegistryStore::inMemory("[Seeded]\n\"n\"=dword:7\n")};
    for (const RegistryStore& store : stores) {
        // Writing to K\Sub alone is enough to make K exist, which the checks through the copy rely
        // on.
        ASSERT_EQ(store.writeValue("K\\Sub", "V", RegistryValue{kRegQword, {}, 42, {}}), kErrorSuccess);
        RegistryValue v;
        ASSERT_EQ(store.readValue("k\\sub", "v", v), kErrorSuccess);
        EXPECT_EQ(v.number, 42u);
        const RegistryStore copy = store;  // copies share the store
        EXPECT_TRUE(copy.keyExists("K"));
        std::vector<std::string> names;
        ASSERT_EQ(copy.listSubKeys("K", names), kErrorSuccess);
        EXPECT_EQ(names, std::vector<std::string>{"Sub"});
        // K still has a key below it, so it cannot go first.
        EXPECT_EQ(copy.deleteKey("K"), kErrorAccessDenied);
        EXPECT_EQ(copy.deleteKey("K\\Sub"), kErrorSuccess);
        EXPECT_FALSE(store.keyExists("K\\Sub"));
        EXPECT_EQ(readUserRegistryValue("K\\Sub", "V", v), kErrorFileNotFound);  // the user file is apart
    }
    // Deleting the key that was written leaves the file itself in place.
    EXPECT_TRUE(std::filesystem::exists(other));
    RegistryValue seeded;
    // The seed gives a single digit, so a dword may have fewer than eight: dword:7 reads as 7.
    ASSERT_EQ(stores[1].readValue("seeded", "N", seeded), kErrorSuccess);
    EXPECT_EQ(seeded.number, 7u);
    // Each call of inMemory makes a separate store, so this one lacks the seed.
    EXPECT_EQ(RegistryStore::inMemory().readValue("Seeded", "n", seeded), kErrorFileNotFound);
}

TEST_F(OsRegistry, KeysWithoutValuesAreListedAndDeletedLeafFirst) {
    std::filesystem::create_directories(home.path("config") + "/Kestrix");
    // Neither A nor A\B has a line of its own, and A is spelled in two cases.
    std::ofstream(registryFilePath()) << "[A\\B\\C]\n\"x\"=dword:1\n; kept\n[a\\Other]\n[Top]\n";
    EXPECT_TRUE(userRegistryKeyExists("a"));  // exists through the keys below it
    EXPECT_TRUE(userRegistryKeyExists("A\\b"));
    EXPECT_FALSE(userRegistryKeyExists("A\\B\\C\\D"));
    EXPECT_FALSE(userRegistryKeyExists("A\\B\\"));

    std::vector<std::string> names;
    ASSERT_EQ(listUserRegistrySubKeys("", names), kErrorSuccess);
    // The spellings A and a count as one key, listed once as first written.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Top"}));
    ASSERT_EQ(listUserRegistrySubKeys("A", names), kErrorSuccess);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "Other"}));
    EXPECT_EQ(listUserRegistrySubKeys("Missing", names), kErrorFileNotFound);
    // A failed listing also clears the names left by the call before it.
    EXPECT_TRUE(names.empty());

    std::vector<std::pair<std::string, RegistryValue>> values;
    ASSERT_EQ(listUserRegistryValues("a\\b\\c", values), kErrorSuccess);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, "x");
    // A key without values succeeds with an empty list, unlike a missing key.
    ASSERT_EQ(listUserRegistryValues("Top", values), kErrorSuccess);
    EXPECT_TRUE(values.empty());

    ASSERT_EQ(createUserRegistryKey("Top\\New"), kErrorSuccess);
    ASSERT_EQ(createUserRegistryKey("top\\NEW"), kErrorSuccess);  // exists: no second line
    EXPECT_EQ(deleteUserRegistryKey("A\\B"), kErrorAccessDenied);
    EXPECT_EQ(deleteUserRegistryKey("Nope"), kErrorFileNotFound);
    ASSERT_EQ(deleteUserRegistryKey("A\\B\\C"), kErrorSuccess);
    ASSERT_EQ(deleteUserRegistryKey("A\\Other"), kErrorSuccess);
    // A existed only through the keys below it, so it vanishes with the last of them.
    EXPECT_FALSE(userRegistryKeyExists("A"));
    // The comment line outlives the section it stood in.
    EXPECT_EQ(fileContent(registryFilePath()), "; kept\n[Top]\n\n[Top\\New]\n");
}

// Each writer rewrites the whole file; writers in other processes must not drop each other's
// values.
TEST_F(OsRegistry, WritersInSeveralProcessesAllKeepTheirValues) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    // Written before the forks, so the children all start from an existing file and section.
    ASSERT_EQ(writeUserRegistryString("Shared", "Seed", "s"), kErrorSuccess);
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        pids[w] = ::fork();
        ASSERT_GE(pids[w], 0);
        // Expectations failing in a child would not reach the parent, so the child counts failures
        // and reports through its exit status. It leaves by _exit because returning would run the
        // remaining tests a second time in the child.
        if (pids[w] == 0) {
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i)
                failures += writeUserRegistryDword(
                                "Shared", ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str(),
                                static_cast<uint32_t>(w * 1000 + i)) != kErrorSuccess;
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The exit status means something only after a normal exit, so a child killed by a signal
        // fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Lost values are counted, so an overwritten file gives one total instead of up to 100
    // separate failures.
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            RegistryValue v;
            const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
            if (readUserRegistryValue("Shared", name.c_str(), v) != kErrorSuccess) {
                ++missing;
                continue;
            }
            // The number encodes writer and index, as W3_24 holds 3024, so a value stored under
            // another's name is noticed.
            EXPECT_EQ(v.number, static_cast<uint32_t>(w * 1000 + i)) << name;
        }
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace kxos
