// ply2tsmesh: converts a PLY file to a tsmesh proxy file.
//
//   ply2tsmesh <input.ply> <output.tsmesh> [options]
//
// -flipYZ turns a y-up file into a z-up one; -voxelFaces N sets the most triangles per voxel.
// The options the program passes for other interchange formats are accepted and have no effect
// on a PLY file. Exit codes: 0 written, 1 the input could not be read or the output written,
// 2 a bad command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "sdkutils/proxy/voxel_list_mesh.h"
#include "tools/ply2tsmesh/ply_reader.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: ply2tsmesh <input.ply> <output.tsmesh> [-flipYZ] [-voxelFaces N]\n"
                 "  (-flipNormals -smoothNormals -smoothAngle N -frame N -padding N -oneFramePerFile\n"
                 "   -alembicMode N -subdivideAllMeshes -subdivisionLevel N -subdivideUVs\n"
                 "   -preserveGeomBorders -preserveMapBordersMode M are accepted for other formats)\n");
}

// Whether the output names the input itself (by the same path, a link or another spelling):
// the input is read whole before the output is written, so converting onto it would lose it.
bool sameFile(const char* input, const char* output) {
    std::error_code error;
    return std::filesystem::equivalent(input, output, error) && !error;
}

// Why the output could not be written: the saver's numbers alone ("Failed to open file: 2 (3)")
// do not say that its folder is missing or closed to the user.
std::string writeFailure(const char* output, const TsUtils::ErrorCode& error) {
    std::error_code e;
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (folder.empty()) folder = ".";
    if (!std::filesystem::exists(folder, e)) return "its folder " + folder.string() + " does not exist";
    if (!std::filesystem::is_directory(folder, e)) return folder.string() + " is a file, not a folder";
    // The file is written beside its name and renamed over it: the folder takes the writing.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder " + folder.string() + " cannot be written";
    return error.toString().c_str();
}

bool isOneOf(const char* arg, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(arg, n) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        usage();
        return 2;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    bool flip = false;
    long voxelFaces = 262144;
    for (int i = 3; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-flipYZ") == 0) {
            flip = true;
        } else if (std::strcmp(a, "-voxelFaces") == 0) {
            char* end = nullptr;
            voxelFaces = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (!end || *end || voxelFaces < 1 || voxelFaces > (1L << 30)) {
                std::fprintf(stderr, "ply2tsmesh: -voxelFaces needs a count from 1 to %ld\n", 1L << 30);
                return 2;
            }
            ++i;
        } else if (isOneOf(a, {"-smoothAngle", "-frame", "-padding", "-alembicMode", "-subdivisionLevel",
                               "-preserveMapBordersMode"})) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ply2tsmesh: %s needs a value\n", a);
                return 2;
            }
            std::printf("note: %s %s does not apply to a PLY file\n", a, argv[i + 1]);
            ++i;
        } else if (isOneOf(a, {"-flipNormals", "-smoothNormals", "-oneFramePerFile", "-subdivideAllMeshes",
                               "-subdivideUVs", "-preserveGeomBorders"})) {
            std::printf("note: %s does not apply to a PLY file\n", a);
        } else {
            std::fprintf(stderr, "ply2tsmesh: unknown option %s\n", a);
            usage();
            return 2;
        }
    }

    if (sameFile(input, output)) {
        std::fprintf(stderr, "ply2tsmesh: the output %s is the input file itself\n", output);
        return 2;
    }

    std::printf("Reading %s\n", input);
    std::fflush(stdout);
    kxply::PlyMesh mesh;
    std::string error;
    if (!kxply::readPlyFile(input, mesh, error)) {
        std::fprintf(stderr, "ply2tsmesh: %s: %s\n", input, error.c_str());
        return 1;
    }
    std::printf("%d vertices, %lld faces, %d triangles\n", mesh.vertexCount(),
                static_cast<long long>(mesh.faces), mesh.triangleCount());
    if (mesh.triangleCount() == 0) {
        std::fprintf(stderr, "ply2tsmesh: %s holds no triangles\n", input);
        return 1;
    }
    if (const int32_t turned = kxply::orientNormals(mesh))
        std::printf("note: %d vertex normals pointed against their faces' winding and were turned\n", turned);
    if (flip) kxply::flipYZ(mesh);

    TsUtils::VoxelListMesh out;
    const int32_t voxels = kxply::addVoxels(mesh, int32_t(voxelFaces), out);
    if (voxels <= 0) {
        std::fprintf(stderr, "ply2tsmesh: out of memory while cutting the mesh into voxels\n");
        return 1;
    }
    std::printf("Writing %s (%d voxels)\n", output, voxels);
    std::fflush(stdout);
    TsUtils::ErrorCode writeError;
    if (!out.saveToFile(output, &writeError)) {
        // The mesh is written whole or not at all: an older file of that name stays.
        std::fprintf(stderr, "ply2tsmesh: %s: %s\n", output, writeFailure(output, writeError).c_str());
        return 1;
    }
    std::printf("Done\n");
    return 0;
}
