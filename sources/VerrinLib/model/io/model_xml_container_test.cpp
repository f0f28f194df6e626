#include "sources/VerrinLib/model/io/model_xml_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_test.h"

namespace model_xml_container_test {

using kestrix::testing::makeNamedScene;
using kestrix::testing::messageOf;
using kestrix::testing::setTestTargets;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::IDeserializer;
using Verrin::ISerializer;
using Verrin::ModelReader;
using Verrin::ModelWriter;
using Verrin::ModelXmlContainer;
using Verrin::String;
using Verrin::TaskProgress;
using Verrin::Io::ContentType;
using Verrin::Io::Path;
using Option = Verrin::XmlSerializer::Option;
using Entries = std::set<std::string>;

const ContentType kModelType(String(u"application/x"));
const ContentType kStreamType(String(u"application/vnd.test.stream"));

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each stream id, a fresh UUID on every write, replaced by its order of first appearance.
std::string withMappedIds(std::string text, std::map<std::string, std::string>& ids) {
    for (size_t at = text.find("id=\""); at != std::string::npos; at = text.find("id=\"", at + 1)) {
        const size_t start = at + 4, end = text.find('"', start);
        if (end == std::string::npos) break;
        const std::string id = text.substr(start, end - start);
        const std::string mapped = ids.emplace(id, "ID" + std::to_string(ids.size() + 1)).first->second;
        text.replace(start, end - start, mapped);
    }
    return text;
}

void writeText(ModelWriter& w, const char16_t* path, const char16_t* value) {
    w.serializeToStream(Path(String(path)), kStreamType,
                        [value](ISerializer& s) { s.serialize("text", String(value)); });
}

std::u16string readText(ModelReader& r, const char16_t* path) {
    String value;
    r.deserializeFromStream(Path(String(path)), kStreamType,
                            [&](IDeserializer& d) { d.deserialize("text", value); });
    return units(value.view());
}

class ModelXmlContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrix::testing::registerTestEntities(); }
    void SetUp() override {
        m_folder = kxos::uniqueScratchFolder("verrin_xml_model_");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    Path manifest() const { return Path(String::fromUtf8(file("model.xml").c_str(), 0)); }
    Entries streamFiles() const { return kxos::folderEntries(file("streams")); }
    // Every file of the model folder with its bytes.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder))
            files[e.path().string()] = e.is_regular_file() ? fileText(e.path().string()) : "<folder>";
        return files;
    }
    void save(std::initializer_list<std::pair<const char16_t*, const char16_t*>> streams) {
        ModelXmlContainer model(manifest());
        ModelWriter w = model.openForWriting(kModelType, 2, TaskProgress());
        for (const auto& [path, value] : streams) writeText(w, path, value);
        w.finalize();
    }
    std::u16string storedText(const char16_t* stream) {
        ModelXmlContainer model(manifest());
        ModelReader r = model.openForReading(kModelType, 2, TaskProgress());
        return readText(r, stream);
    }
    std::string m_folder;
};

// ---- Layout and bytes

TEST_F(ModelXmlContainerTest, AModelWithoutStreamsHasTheManifestAndTheFeatureStreams) {
    save({});
    EXPECT_EQ(kxos::folderEntries(m_folder), (Entries{"model.xml", "streams"}));
    EXPECT_EQ(streamFiles(), (Entries{".entity-data.xml", ".type-definitions.xml"}));
    std::map<std::string, std::string> ids;
    EXPECT_EQ(
        withMappedIds(fileText(file("model.xml")), ids),
        "<model-manifest><model><content-type>application/x</content-type><version>2</version></model>"
        "<streams><stream name=\".entity-data\" id=\"ID1\" content-type=\"application/vnd.morvek.entity-data\" "
        "src=\"streams/.entity-data.xml\"/><stream name=\".type-definitions\" id=\"ID2\" "
        "content-type=\"application/vnd.morvek.type-definitions\" src=\"streams/.type-definitions.xml\"/>"
        "</streams></model-manifest>");
    // The stream root carries its manifest entry; the feature adds its format version.
    EXPECT_EQ(withMappedIds(fileText(file("streams/.entity-data.xml")), ids),
              "<model-stream name=\".entity-data\" id=\"ID1\" "
              "content-type=\"application/vnd.morvek.entity-data\" version=\"20211214\"/>");
    EXPECT_EQ(ids.size(), 2u);
    for (const auto& [id, mapped] : ids) EXPECT_EQ(id.size(), 36u) << mapped;
}

}  // namespace model_xml_container_test
