// 7zdec: the 7-Zip decoder the program starts to unpack downloaded sample scenes.
//   7zdec x <archive>   unpacks into the current folder; exit 0, else 1 with the reason on
//                       standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/7zdec/seven_zip_decoder.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "x") != 0) {
        std::printf("Usage: 7zdec x <archive>\n");
        return 1;
    }
    std::string message;
    const int rc = kx7z::extractArchive(argv[2], message);
    if (rc != 0) std::printf("ERROR: %s\n", message.c_str());
    else std::printf("Everything is Ok\n");
    return rc;
}
