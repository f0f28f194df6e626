// anim_eval: one evaluation of the scene's keyframe sequences at one time: 100,000 sequences of
// 100 keys each, of the scalar, vector and colour kinds in turn, each feeding a destination
// that keeps a running sum. Prints the milliseconds per evaluation (best of the repeats) and
// the allocations made while evaluating, which must be none for these kinds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench/common/bench_args.h"
#include "platform/zelk/value_types.h"
#include "src/keyframes/anim_sequence.h"

namespace {

// Counts calls of the replaced operator new below. The standard library's default array and
// nothrow forms forward to that operator, so they count too. Atomic, so that allocations from any
// thread add up.
std::atomic<long> g_allocations{0};

}  // namespace

// malloc(0) may return null, which here would read as out of memory, so a request of zero bytes
// asks for one.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete have to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace nebx;

// Shared by the sinks of all three kinds and printed at the end, so the applied values have a
// visible use. A plain double: apply must not run on two threads at once.
double g_sum = 0;

// One type stands in for the destination of any kind, and the sequence's kind picks the overload.
// It deletes itself in release, so it must come from new and nobody else may delete it.
struct Sink : AnimDestination<float>, AnimDestination<TsUtils::Vector>, AnimDestination<TsUtils::Color> {
    void apply(const float& v) override { g_sum += v; }
    void apply(const TsUtils::Vector& v) override { g_sum += v.x + v.y + v.z; }
    void apply(const TsUtils::Color& c) override { g_sum += c.r + c.g + c.b; }
    void release() override { delete this; }
};

struct Kind {
    const char* name;
    int32_t type;
    // How many components of a key's value the set-up loop fills.
    int32_t floats;
};

}  // namespace

int main(int argc, char** argv) {
    int32_t sequences = 100000, keys = 100, repeat = 10;
    const auto quick = [&] { sequences = 10000, repeat = 2; };
    if (!kxbench::readQuickBenchArgs(
            argc, argv, "usage: anim_eval [--quick] [--sequences N] [--keys N] [--repeat N]", quick,
            {{"--sequences", sequences}, {"--keys", keys}, {"--repeat", repeat}}))
        return 2;
    // Zero sequences would divide by zero in the time per sequence, and zero repeats would leave
    // best at 1e30.
    sequences = std::max(sequences, 1);
    keys = std::max(keys, 1);
    repeat = std::max(repeat, 1);

    std::printf("anim_eval: %d sequences of %d keys, best of %d\n", sequences, keys, repeat);
    bool allocationFree = true;
    for (const Kind kind :
         {Kind{"scalar", kAnimFloat, 1}, Kind{"vector", kAnimVector, 3}, Kind{"colour", kAnimColor, 3}}) {
        AnimSequenceManager manager;
        for (int32_t s = 0; s < sequences; ++s) {
            AnimSequence* seq = manager.createSequence(4, kind.type);
            seq->resize(keys);
            for (int32_t k = 0; k < keys; ++k) {
                // Shifts the keys by 0 to 0.06, so neighbouring sequences differ in key times
                // while the keys stay in ascending order: key 5 of sequence 9 lies at 5.02.
                seq->setKeyTime(k, k * 1.0 + (s % 7) * 0.01);
                for (int32_t f = 0; f < kind.floats; ++f) seq->keyValue(k).f[f] = float(k + f + s % 3);
            }
            seq->completeKeys();
            seq->setDestination(new Sink);
        }
        // With 100 keys this is 43.7, past key 43 (at most 43.06) and before key 44 whatever the
        // shift.
        const double time = keys * 0.437;  // between keys: every sequence interpolates
        double best = 1e30;
        long allocations = 0;
        for (int32_t r = 0; r < repeat; ++r) {
            // Read before the clock starts, and again after it stops, so the counting stays out of
            // the time.
            const long before = g_allocations.load();
            const auto start = std::chrono::steady_clock::now();
            if (!manager.evaluate(time, 255)) {
                std::fprintf(stderr, "anim_eval: nothing was applied\n");
                return 1;
            }
            const auto end = std::chrono::steady_clock::now();
            // The largest count of the repeats, not the best: a single evaluation that allocates,
            // the first included, fails the run.
            allocations = std::max(allocations, g_allocations.load() - before);
            best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
        }
        // Only noted here, so the remaining kinds are still measured and printed before main
        // returns 1.
        if (allocations) allocationFree = false;
        std::printf("  %-6s %8.3f ms per evaluation  %7.1f ns per sequence  %ld allocations\n", kind.name,
                    best, best * 1e6 / sequences, allocations);
    }
    std::printf("target: under 10 ms for 100,000 sequences, no allocation (checksum %.3g)\n", g_sum);
    // Allocations decide the exit code; the time target is only printed.
    if (!allocationFree) {
        std::fprintf(stderr, "anim_eval: evaluation allocated memory\n");
        return 1;
    }
    std::printf("allocation-free evaluation\n");
    return 0;
}
