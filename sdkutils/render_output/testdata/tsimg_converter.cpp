// Converts an image into a tsimg file, for the end-to-end tests that render with one.
// Usage: kestrix_tsimg_converter IMAGE OUTPUT
#include <cstdio>

#include "sdkutils/render_output/tsimg_conversion.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE OUTPUT\n", argv[0]);
        return 2;
    }
    char converted[512];
    TsUtils::ErrorCode error;
    TsUtils::convertImageToTsImg(error, argv[1], nullptr, nullptr, converted, sizeof converted);
    if (error.isOk() && std::rename(converted, argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    if (error.isError()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.toString().c_str());
        return 1;
    }
    return 0;
}
