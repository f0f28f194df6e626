// Google Benchmark output with, after the table, the ratio of each library run over its plain
// twin (same name after the given prefixes), and the --quick switch of the library benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrix::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string caption, std::vector<std::pair<std::string, std::string>> pairs)
        : m_caption(std::move(caption)), m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%s\n", m_caption.c_str());
        for (const auto& [name, time] : m_times) {
            for (const auto& [ours, theirs] : m_pairs) {
                if (name.rfind(ours, 0) != 0) continue;
                const std::string other = theirs + name.substr(ours.size());
                const auto it = m_times.find(other);
                if (it != m_times.end() && it->second > 0)
                    std::printf("  %-56s %.2fx\n", (name + " / " + other).c_str(), time / it->second);
            }
        }
    }

private:
    std::string m_caption;
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_times;
};

// Initialises Google Benchmark; "--quick" becomes a minimum time of 10 ms per run.
inline void initializeWithQuick(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const auto quick =
        std::find_if(args.begin() + 1, args.end(), [](char* a) { return std::string(a) == "--quick"; });
    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick != args.end()) {
        args.erase(quick);
        args.push_back(minTime);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace kestrix::bench
