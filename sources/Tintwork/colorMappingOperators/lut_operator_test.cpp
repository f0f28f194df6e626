#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"

namespace lut_operator_test {

using namespace color_mapping_testing;
using kestrix::testing::utf8;

// A fresh folder holding files of the given names, removed afterwards.
class Folder {
public:
    explicit Folder(std::initializer_list<const char*> files) {
        char name[] = "/tmp/lut_operator_test_XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        m_text = name;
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
    EXPECT_TRUE(findDefaultLut(missing) == missing / String(u"Error-Missing-Default-LUTs.cube"));
}

TEST_F(LutOperatorDefaults, TheDefaultTableIsLookedUpInTheInstalledFolderOnce) {
    const Io::StandardPaths::Result bundle = Io::StandardPaths::lutBundle();
    const Io::Path expected = findDefaultLut(bundle ? bundle.value() : Io::Path());
    EXPECT_TRUE(getDefaultLutPath() == expected) << utf8(getDefaultLutPath().genericStr());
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
