/*
 * Tests the operator from its default table to its reaction to changed settings and failed loads,
 * with real files in temporary folders. The first group needs only file names, as it checks which
 * path is picked and how a new operator starts out. The second writes table files, sets the
 * operator's properties, prepares it and then looks at mapped colours and collected messages;
 * preparation has to follow each property change for it to show.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/io/cache_storage.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"

namespace lut_operator_test {

using namespace color_mapping_testing;
using kestrix::testing::utf8;

// A fresh folder holding files of the given names, removed afterwards.
class Folder {
public:
    explicit Folder(std::initializer_list<const char*> files) {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char name[] = "/tmp/lut_operator_test_XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        m_text = name;
        // The contents are no valid table, which is enough here since choosing a default looks at
        // names alone. Each stream is a temporary, so its file is closed before the next one is
        // made.
        for (const char* file : files) std::ofstream(m_text + "/" + file) << "# table\n";
    }
    ~Folder() { Io::removeDirRecursive(path()); }
    Io::Path path() const { return Io::Path(String::fromAscii(m_text.c_str())); }

private:
    std::string m_text;
};

class LutOperatorDefaults : public StartedLibrary {};

TEST_F(LutOperatorDefaults, TheDefaultTableIsTheFolderFirstCubeOr3dlFile) {
    struct Row {
        std::initializer_list<const char*> files;
        const char* expected;
    };
    // The first two rows show that the name decides, not the extension or the order of creation:
    // a.3dl comes before b.cube, and m.cube before z.3dl. 0.png and 00.txt would sort ahead of
    // both but have the wrong extension.
    const Row rows[] = {
        {{"b.cube", "a.3dl", "0.png", "00.txt"}, "a.3dl"},
        {{"z.3dl", "m.cube"}, "m.cube"},
        {{"look.png", "notes.txt"}, "Error-Missing-Default-LUTs.cube"},
        {{}, "Error-Missing-Default-LUTs.cube"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        const Folder folder(row.files);
        EXPECT_EQ(utf8(findDefaultLut(folder.path()).genericStr()),
                  utf8(folder.path().genericStr()) + "/" + row.expected);
    }
    // A folder that is not there names the stand-in in it.
    const Io::Path missing = Folder({}).path();
    // The temporary Folder above removed its directory at the end of its own statement, so only
    // the path is left here.
    EXPECT_TRUE(findDefaultLut(missing) == missing / String(u"Error-Missing-Default-LUTs.cube"));
}

TEST_F(LutOperatorDefaults, TheDefaultTableIsLookedUpInTheInstalledFolderOnce) {
    const Io::StandardPaths::Result bundle = Io::StandardPaths::lutBundle();
    const Io::Path expected = findDefaultLut(bundle ? bundle.value() : Io::Path());
    EXPECT_TRUE(getDefaultLutPath() == expected) << utf8(getDefaultLutPath().genericStr());
    // Equal addresses show that both calls return the one stored path instead of building a new
    // one.
    EXPECT_EQ(&getDefaultLutPath(), &getDefaultLutPath());
    EXPECT_FALSE(getDefaultLutPath().empty());
}

TEST_F(LutOperatorDefaults, ANewOperatorIsOffWithTheDefaultTableAndItsOwnId) {
    const EntityHolder<Entity> first = EntityRegistration<LutOperator>::make();
    const GenericDataObject& data = *first->getData();
    EXPECT_EQ(utf8(data.getName()), "Morvek.LutOperator.Data");
    EXPECT_FALSE(readProperty<bool>(data, u"enabled"));
    EXPECT_TRUE(readProperty<Io::Path>(data, u"path") == getDefaultLutPath());
    EXPECT_EQ(readProperty<float>(data, u"opacity"), 1.0f);
    EXPECT_FALSE(readProperty<bool>(data, u"logarithmic"));
    EXPECT_NE(readProperty<int32_t>(data, u"id"), 0);
    // Only the operator sets the table: the group's own default stays empty.
    EXPECT_TRUE(
        readProperty<Io::Path>(GenericDataObject::construct(data.getTypeDefinition()), u"path").empty());
    const auto& lut = static_cast<const LutOperator&>(*first);
    EXPECT_EQ(lut.inputSpace(), ColorMappingSpace::Linear);
    EXPECT_EQ(lut.outputSpace(), ColorMappingSpace::Linear);
    EXPECT_EQ(lut.category(), ColorMappingCategory::FinalLook);
    EXPECT_EQ(utf8(String(lut.getClassName())), "Morvek.LutOperator");
    // Another instance starts the same way, with another id.
    const EntityHolder<Entity> second = first->createInstance();
    EXPECT_TRUE(readProperty<Io::Path>(*second->getData(), u"path") == getDefaultLutPath());
    EXPECT_NE(readProperty<int32_t>(*second->getData(), u"id"), readProperty<int32_t>(data, u"id"));
}

}  // namespace lut_operator_test

namespace lut_operator_test {

// A table file on disk, the operator switched on for it, and the messages of its preparations.
class LutOperatorLoading : public StartedLibrary {
protected:
    void SetUp() override {
        // The cache outlives a single test, so it is emptied to make each test read and prepare
        // its own files.
        Lut::cache().clear();
        context.messageHandler = [this](int32_t level, const String& text) {
            messages.push_back(std::to_string(level) + ":" + utf8(text));
        };
    }
    // Only sets properties; no file is touched until the test calls prepareForApplication.
    EntityHolder<UnaryColorMappingOperator> enabledFor(const Io::Path& file, float opacity = 1) {
        auto op = create<UnaryColorMappingOperator>(u"LutOperator");
        set(op, u"enabled", true);
        set(op, u"path", file);
        set(op, u"opacity", opacity);
        return op;
    }
    Io::Path write(const char* name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed out.
        std::ofstream(utf8(folder.path().genericStr()) + "/" + name) << text;
        return folder.path() / String::fromAscii(name);
    }
    Folder folder{std::initializer_list<const char*>{}};
    ColorMappingContext context;
    std::vector<std::string> messages;
};

TEST_F(LutOperatorLoading, SmallOpacityChangesDoNotReload) {
    // A table that is black at all eight corners turns every colour black, so mapping white gives
    // 1 - opacity and thereby reveals which opacity was last loaded.
    std::string black = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) black += "0 0 0\n";
    const auto op = enabledFor(write("black.cube", black), 0.5f);
    op->prepareForApplication(context);
    const Rgb white{1, 1, 1, 0};
    EXPECT_FLOAT_EQ(op->map(white, Pixel()).x, 0.5f);
    set(op, u"opacity", 0.50005f);
    op->prepareForApplication(context);
    // The change of 0.00005 is within the operator's tolerance of 0.0001, so the result stays at
    // 0.5 and does not become 0.49995.
    EXPECT_FLOAT_EQ(op->map(white, Pixel()).x, 0.5f);
    set(op, u"opacity", 0.501f);
    op->prepareForApplication(context);
    // Now the opacity is 0.001 away from the loaded 0.5, which is enough for a reload.
    EXPECT_FLOAT_EQ(op->map(white, Pixel()).x, 1.0f - 0.501f);
    EXPECT_TRUE(messages.empty());
    // Unmapping with the LUT excluded leaves colours alone.
    const Rgb grey{0.2f, 0.2f, 0.2f, 0};
    EXPECT_TRUE(same(op->unmap(grey, ColorMappingExclude::Lut), grey));
    // Off: neither way changes colours.
    set(op, u"enabled", false);
    // Switching off changes the flags the operator compares, so this preparation reaches the table
    // and disables it; before it, the black table would still apply.
    op->prepareForApplication(context);
    EXPECT_TRUE(same(op->map(white, Pixel()), white));
    EXPECT_TRUE(same(op->unmap(grey, {}), grey));
}

TEST_F(LutOperatorLoading, AFailedLoadIsReportedOnceAndLeavesColoursUnchanged) {
    const Io::Path png = write("look.png", "not a table");
    const auto op = enabledFor(png);
    op->prepareForApplication(context);
    // The second preparation has the same settings as the failed one and returns early, so it adds
    // no message.
    op->prepareForApplication(context);
    ASSERT_EQ(messages.size(), 1u);
    // The leading 0 is the level passed to the handler. The extension is rejected before the file
    // is opened, so its text plays no part.
    EXPECT_EQ(messages[0], "0:Error loading LUT file '" + utf8(png.nativeStr()) +
                               "': \nUnsupported file format (must be either .cube or .3dl).");
    EXPECT_EQ(utf8(png.nativeStr()).find('\\'), std::string::npos);
    const Rgb c{0.3f, 0.4f, 0.5f, 0};
    EXPECT_TRUE(same(op->map(c, Pixel()), c));
    // The stand-in of a missing default table is reported as missing.
    const auto missing = enabledFor(folder.path() / String(u"Error-Missing-Default-LUTs.cube"));
    // The file system has no identity for an absent file, and the load returns ReadError at that
    // point. That is why the text expected below speaks of reading and not of a file that was not
    // found.
    missing->prepareForApplication(context);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("Error-Missing-Default-LUTs.cube': \nError occurred while reading the file."),
              std::string::npos);
}

TEST_F(LutOperatorLoading, ItIsAClassOfItsOwnWithItsGroupTexts) {
    // The class is created by its short name, while the name it reports carries the prefix.
    const auto op = create<UnaryColorMappingOperator>(u"LutOperator");
    ASSERT_TRUE(op);
    EXPECT_EQ(utf8(String(op->getClassName())), "Morvek.LutOperator");
    EXPECT_TRUE(op->createInstance());
}

}  // namespace lut_operator_test
