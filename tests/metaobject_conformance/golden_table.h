// A golden table: the expected meta-object of one class, read from golden/<ClassName>.txt
// (the format is described in golden/README.txt).
#pragma once

#include <string>
#include <vector>

namespace kestrix::conformance {

struct GoldenMethod {
    int line = 0;  // in the golden file, for messages
    int index = 0;
    std::string kind;    // signal, slot, method
    std::string access;  // public, protected, private
    std::string returnType;
    std::string signature;
    std::vector<std::string> parameterNames;  // "_" for an unnamed one
    bool cloned = false;
    std::vector<int> registeredArguments;
};

struct GoldenProperty {
    int line = 0;
    std::string type;
    std::string name;
    std::string read;    // "-" when there is none
    std::string write;   // "-" when there is none
    std::string notify;  // "-" when there is none
};

struct GoldenClass {
    std::string file;
    std::string name;
    std::string base;
    std::vector<std::string> metacasts;
    std::vector<std::string> metatypes;
    std::vector<GoldenMethod> methods;
    std::vector<GoldenProperty> properties;
};

// False with a message naming the file and line when the text is not a valid table.
bool parseGoldenTable(const std::string& text, const std::string& file, GoldenClass& out, std::string& error);
bool readGoldenTable(const std::string& path, GoldenClass& out, std::string& error);

// The golden files of a folder (every *.txt but README.txt), sorted by name.
std::vector<std::string> goldenFiles(const std::string& folder);

// The names are compared without the project's namespace qualifier.
std::string withoutProjectNamespace(std::string text);

}  // namespace kestrix::conformance
