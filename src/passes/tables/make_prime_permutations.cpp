// make_prime_permutations: writes the flattened prime permutation tables (noise_tables.h) to the
// file it is given, as native 32-bit words, for the passes library to carry, and beside it a
// header with their digest: the source that carries them includes it, so that a compiler cache,
// which does not read the carried file, sees new tables as a new source.
#include <cstdint>
#include <cstdio>

#include "src/passes/noise_tables.h"

// The generator itself carries no tables: noise_tables.cpp's bundled ones are empty here.
asm(".section .rodata\n"
    ".globl kxBundledPrimePermutations\n"
    "kxBundledPrimePermutations:\n"
    ".globl kxBundledPrimePermutationsEnd\n"
    "kxBundledPrimePermutationsEnd:\n"
    ".previous\n");

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_prime_permutations <tables file> <digest header>\n");
        return 2;
    }
    TsUtils::Table<int32_t> primes;
    nebx::buildPrimeList(primes);
    TsUtils::Table<int32_t> words;
    {
        nebx::PrimePermutationTables tables(primes);
        tables.flatten(words);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t count = static_cast<size_t>(words.count());
    const bool written = std::fwrite(words.items(), sizeof(int32_t), count, file) == count;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "make_prime_permutations: could not write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    // FNV-1a over the bytes.
    uint64_t digest = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(words.items());
    for (size_t i = 0; i < count * sizeof(int32_t); ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
    std::FILE* header = std::fopen(argv[2], "w");
    if (!header) {
        std::perror(argv[2]);
        return 1;
    }
    const bool described = std::fprintf(header, "#define KESTRIX_PRIME_PERMUTATIONS_DIGEST \"%016llx\"\n",
                                        static_cast<unsigned long long>(digest)) > 0;
    if (std::fclose(header) != 0 || !described) {
        std::fprintf(stderr, "make_prime_permutations: could not write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
