// The library's allocator against malloc/free on the same size mix, on one thread and on every
// processor at once (where its shared counters cost), and String appends and
// StringView::find against std::u16string on the same texts. Prints each pair's ratio.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/string/string.h"

namespace {

// So many blocks are alive together before the first is released, which makes the allocator serve
// a mixed batch instead of handing the same block back and forth.
constexpr int kBatch = 64;

// Small blocks mostly, as strings and containers ask; a few large ones.
const std::vector<std::size_t>& sizeMix() {
    // The fixed seed and the plain modulo give the same 1024 sizes in every run and to both
    // allocators. Initialisation of a local static is thread-safe, which matters because several
    // benchmark threads may arrive here first.
    static const std::vector<std::size_t> sizes = [] {
        std::mt19937 random(1);
        const std::size_t pool[] = {8, 16, 24, 32, 48, 64, 96, 128, 256, 512, 1000, 4096};
        std::vector<std::size_t> s(1024);
        for (std::size_t& v : s) v = pool[random() % 12];
        return s;
    }();
    return sizes;
}

template <class Alloc, class Free>
void allocateAndFree(benchmark::State& state, Alloc&& alloc, Free&& release) {
    const std::vector<std::size_t>& sizes = sizeMix();
    // Gives each thread its own starting point, 0, 97, 194 and so on, so that the threads do not
    // ask for the same sizes in step. The modulo below wraps the index, and after 1024 / 64 = 16
    // iterations a thread is back where it began.
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 97;
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& b : blocks) b = alloc(sizes[next++ % sizes.size()]);
        // Makes the pointers count as used; otherwise the optimiser may remove a malloc whose
        // block is only freed.
        benchmark::DoNotOptimize(blocks);
        for (void* b : blocks) release(b);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void verrinAlloc(benchmark::State& state) {
    allocateAndFree(
        state, [](std::size_t n) { return Verrin::verrinMalloc(n, 1); },
        [](void* p) { Verrin::Detail::verrinFreeNonNull(p); });
}

void mallocFree(benchmark::State& state) {
    allocateAndFree(
        state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

// Hands out references to static strings, so fetching a word copies nothing inside the timed
// loops. The five lengths add up to 37 units, so 1000 appends build 200 x 37 = 7400 units.
const std::u16string& word(int i) {
    static const std::u16string words[] = {u"scene", u"x", u"material_slot", u"\u00e9t\u00e9",
                                           u"a longer piece "};
    return words[i % 5];
}

void verrinStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        // The string starts empty in each iteration and nothing is reserved, so the cost of
        // growing is part of the figure, here as in the std::u16string version.
        Verrin::String s;
        for (int i = 0; i < 1000; ++i)
            s << Verrin::StringView(word(i).data(), static_cast<int64_t>(word(i).size()));
        benchmark::DoNotOptimize(s.text());
    }
}

void u16StringAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < 1000; ++i) s += word(i);
        benchmark::DoNotOptimize(s.data());
    }
}

// A 64 Ki-unit text and needles of 3 and 12 units found only near its end.
const std::u16string& haystack() {
    static const std::u16string text = [] {
        std::mt19937 random(2);
        std::u16string t(65536, u'a');
        // The filler uses the letters a to t only, while the needles begin with a capital N, so no
        // false start occurs before the planted text. It sits at 65536 - 20 = 65516, and replacing
        // 12 units by 12 keeps the length.
        for (char16_t& u : t) u = static_cast<char16_t>(u'a' + random() % 20);
        t.replace(t.size() - 20, 12, u"NEEDLE_THERE");
        return t;
    }();
    return text;
}

const std::u16string& needle(int64_t kind) {
    // The index is the benchmark's argument, so the Arg(0) and Arg(1) in main must stay within
    // this array.
    static const std::u16string needles[] = {u"NEE", u"NEEDLE_THERE"};
    return needles[kind];
}

void verrinFind(benchmark::State& state) {
    // The views are made outside the timed loop and point into the static strings, which outlive
    // them.
    const Verrin::StringView text(haystack().data(), static_cast<int64_t>(haystack().size()));
    const Verrin::StringView n(needle(state.range(0)).data(),
                               static_cast<int64_t>(needle(state.range(0)).size()));
    for (auto _ : state) benchmark::DoNotOptimize(text.find(n, 0));
}

void u16Find(benchmark::State& state) {
    const std::u16string& text = haystack();
    const std::u16string& n = needle(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(text.find(n));
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::bench::initializeWithQuick(argc, argv);

    // hardware_concurrency may return 0 when the number is unknown; that case counts as one
    // processor.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (auto* b : {benchmark::RegisterBenchmark("verrinAlloc", verrinAlloc),
                    benchmark::RegisterBenchmark("mallocFree", mallocFree)}) {
        b->Threads(1)->UseRealTime();
        // On a single processor this would register the one-thread run a second time.
        if (processors > 1) b->Threads(processors);
    }
    benchmark::RegisterBenchmark("verrinStringAppend", verrinStringAppend);
    benchmark::RegisterBenchmark("u16StringAppend", u16StringAppend);
    benchmark::RegisterBenchmark("verrinFind", verrinFind)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark("u16Find", u16Find)->Arg(0)->Arg(1);

    // The entries are the registered names, library first, so a renamed benchmark has to be
    // renamed here too.
    kestrix::bench::RatioReporter reporter("ratios (library / plain, time per iteration; below 1 is faster):",
                                           {{"verrinAlloc", "mallocFree"},
                                            {"verrinStringAppend", "u16StringAppend"},
                                            {"verrinFind", "u16Find"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
