// The flattened prime permutation tables, written at build time by make_prime_permutations
// (tables/) and read by bundledPrimePermutations (noise_tables.cpp).
#if !defined(KESTRIX_PRIME_PERMUTATIONS_FILE) || !defined(KESTRIX_PRIME_PERMUTATIONS_DIGEST_FILE)
#error "KESTRIX_PRIME_PERMUTATIONS_FILE and _DIGEST_FILE name the tables' file and their digest"
#endif
// The digest of the tables, in the source text: a compiler cache does not read the file that
// .incbin takes in, and would otherwise hand back an object with tables of an earlier build.
#include KESTRIX_PRIME_PERMUTATIONS_DIGEST_FILE

asm("# prime permutation tables " KESTRIX_PRIME_PERMUTATIONS_DIGEST
    "\n"
    ".section .rodata\n"
    ".balign 16\n"
    ".globl kxBundledPrimePermutations\n"
    ".hidden kxBundledPrimePermutations\n"
    "kxBundledPrimePermutations:\n"
    ".incbin \"" KESTRIX_PRIME_PERMUTATIONS_FILE
    "\"\n"
    ".globl kxBundledPrimePermutationsEnd\n"
    ".hidden kxBundledPrimePermutationsEnd\n"
    "kxBundledPrimePermutationsEnd:\n"
    ".previous\n");
