// The C++ side of the golden messages' round trip through Python, and the maker of the fuzz seeds.
//   astrel_golden_peer dump        every table row: "golden NAME TYPE HEX", "retained NAME TYPE
//                                  READ WRITTEN", "rejected NAME TYPE HEX" (hex without blanks, "-" for none)
//   astrel_golden_peer check FILE  reads "NAME TYPE HEX TEXT" lines (the bytes and the one-line
//                                  text form another runtime made of a golden row) and checks
//                                  that both give our message; every golden row must be there
//   astrel_golden_peer seeds DIR   writes the golden bytes of the responses the client reads
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "src/astrel/v1beta2/testdata/golden_messages.h"

namespace {

namespace golden = astrel_golden;
using google::protobuf::util::MessageDifferencer;

// "-" for no bytes, so that every line has all its fields.
std::string plainHex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    std::string hex = golden::hexText(bytes);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

std::string typeName(const google::protobuf::Message& message) {
    return message.GetDescriptor()->full_name();
}

int dump() {
    for (const auto& row : golden::goldenMessages())
        std::cout << "golden " << row.name << ' ' << typeName(*row.build()) << ' '
                  << plainHex(golden::wireBytes(row.bytes)) << '\n';
    for (const auto& row : golden::retainedBytes())
        std::cout << "retained " << row.name << ' ' << typeName(*row.prototype) << ' '
                  << plainHex(golden::wireBytes(row.read)) << ' ' << plainHex(golden::wireBytes(row.written))
                  << '\n';
    for (const auto& row : golden::rejectedBytes())
        std::cout << "rejected " << row.name << ' ' << typeName(*row.prototype) << ' '
                  << plainHex(golden::wireBytes(row.read)) << '\n';
    return 0;
}

std::string bytesOfHex(const std::string& hex) {
    if (hex == "-") return std::string();
    std::string spaced;
    for (size_t i = 0; i < hex.size(); i += 2) spaced += hex.substr(i, 2) + ' ';
    return golden::wireBytes(spaced.c_str());
}

int check(const char* path) {
    std::map<std::string, const golden::GoldenMessage*> rows;
    for (const auto& row : golden::goldenMessages()) rows[row.name] = &row;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << '\n';
        return 2;
    }
    int failures = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string name, type, hex;
        fields >> name >> type >> hex;
        std::string text;
        std::getline(fields, text);
        const auto found = rows.find(name);
        if (found == rows.end()) {
            std::cerr << "FAIL " << name << ": no such golden row\n";
            ++failures;
            continue;
        }
        const golden::GoldenMessage& row = *found->second;
        rows.erase(found);
        const golden::Built ours = row.build();
        const std::string expected = golden::wireBytes(row.bytes);
        const golden::Built fromBytes(ours->New());
        const golden::Built fromText(ours->New());
        std::string rewritten;
        if (type != typeName(*ours)) {
            std::cerr << "FAIL " << name << ": type " << type << ", ours " << typeName(*ours) << '\n';
        } else if (bytesOfHex(hex) != expected) {
            std::cerr << "FAIL " << name << ": bytes " << hex << ", ours " << plainHex(expected) << '\n';
        } else if (!fromBytes->ParseFromString(expected) || !MessageDifferencer::Equals(*fromBytes, *ours)) {
            std::cerr << "FAIL " << name << ": the bytes do not parse to our message\n";
        } else if (!google::protobuf::TextFormat::ParseFromString(text, fromText.get()) ||
                   !MessageDifferencer::Equals(*fromText, *ours)) {
            std::cerr << "FAIL " << name << ": the text form" << text << " does not read as our message\n";
        } else if (!fromText->SerializeToString(&rewritten) || rewritten != expected) {
            std::cerr << "FAIL " << name << ": the text form serialises to " << plainHex(rewritten) << '\n';
        } else {
            std::cout << "ok " << name << '\n';
            continue;
        }
        ++failures;
    }
    for (const auto& [name, row] : rows) {
        std::cerr << "FAIL " << name << ": not read back\n";
        ++failures;
    }
    return failures ? 1 : 0;
}

// The responses the client reads, which the fuzz target parses every input as.
const char* const fuzzedTypes[] = {"content.v1beta2.GetApplicationStateResponse",
                                   "content.v1beta2.WaitForImportResponse",
                                   "content.v1beta2.ImportResponse",
                                   "content.v1beta2.UpdateImporterResponse",
                                   "content.v1beta2.ResolveFilePathsResponse",
                                   "content.v1beta2.FindPackageByIdResponse",
                                   "content.v1beta2.FindAllRepresentationsResponse",
                                   "content.v1beta2.FindPackageInfoResponse",
                                   "content.v1beta2.WaitForAvailabilityStatusChangeResponse"};

bool fuzzed(const google::protobuf::Message& message) {
    return std::find(std::begin(fuzzedTypes), std::end(fuzzedTypes), typeName(message)) !=
           std::end(fuzzedTypes);
}

// Every row of a fuzzed type, the kept and the rejected ones too, under the row's name.
int seeds(const char* dir) {
    std::map<std::string, std::string> files;
    for (const auto& row : golden::goldenMessages())
        if (fuzzed(*row.build())) files[row.name] = golden::wireBytes(row.bytes);
    for (const auto& row : golden::retainedBytes())
        if (fuzzed(*row.prototype)) files[row.name] = golden::wireBytes(row.read);
    for (const auto& row : golden::rejectedBytes())
        if (fuzzed(*row.prototype)) files[row.name] = golden::wireBytes(row.read);
    int written = 0;
    for (const auto& [name, bytes] : files) {
        if (bytes.empty()) continue;
        std::ofstream out(std::string(dir) + "/seed_" + name, std::ios::binary);
        out << bytes;
        if (!out) {
            std::cerr << "cannot write into " << dir << '\n';
            return 2;
        }
        ++written;
    }
    std::cout << written << " seeds\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "dump") == 0) return dump();
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return seeds(argv[2]);
    std::cerr << "usage: astrel_golden_peer dump | check FILE | seeds DIR\n";
    return 2;
}
