// The records of random_streams_golden.txt: one a line, a tag, then numbers (a transform's name
// follows its tag).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrix::testing {

struct GoldenRecord {
    std::string name;                  // transforms only
    std::vector<std::string> numbers;  // as written: 64-bit integers stay exact
    double at(std::size_t i) const { return std::stod(numbers.at(i)); }
    unsigned long long integer(std::size_t i) const { return std::stoull(numbers.at(i)); }
};

inline std::vector<GoldenRecord> readGoldenRecords(const std::string& tag) {
    std::vector<GoldenRecord> records;
    std::ifstream in(KESTRIX_SCATTER_STREAMS_GOLDEN);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != tag) continue;
        GoldenRecord r;
        if (tag == "transform") words >> r.name;
        for (std::string w; words >> w;) r.numbers.push_back(w);
        records.push_back(r);
    }
    return records;
}

}  // namespace kestrix::testing
