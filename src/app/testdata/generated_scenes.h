// Generated scene files for the tests of a long scene load: many small meshes, and textured
// ones whose load waits for its textures at its end.
#pragma once

#include <QImage>
#include <QString>
#include <fstream>
#include <random>
#include <string>

namespace kestrix::testing {

// n meshes of one triangle each, each in a node of its own: the builds go in batches of 100.
inline void writeManyMeshes(const std::string& path, int n) {
    std::ofstream out(path);
    for (int i = 0; i < n; ++i)
        out << "GeomStaticMesh mesh" << i
            << " {\n  vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));\n"
               "  faces=ListInt(0, 1, 2);\n}\nNode node"
            << i
            << " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector("
            << i << ", 0, 0));\n  geometry=mesh" << i << ";\n}\n";
}

// folder/textured.tsscene: n triangles in nodes of their own, each with a material of its own
// over a bitmap of its own, side by side pixels of noise (slow to decode). False when an image
// could not be written.
inline bool writeTexturedMeshes(const std::string& folder, int n, int side) {
    std::ofstream out(folder + "/textured.tsscene");
    out << "GeomStaticMesh tri {\n  vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));\n"
           "  faces=ListInt(0, 1, 2);\n  map_channels=List(List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, "
           "0), Vector(0, 1, 0)), ListInt(0, 1, 2)));\n}\nUVWGenChannel uvw {\n  uvw_channel=1;\n}\n";
    std::mt19937 random(7);
    for (int i = 0; i < n; ++i) {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < side; ++x) line[x] = QRgb(random()) | 0xFF000000u;
        }
        const std::string name = "noise" + std::to_string(i) + ".png";
        if (!image.save(QString::fromStdString(folder + "/" + name))) return false;
        out << "BitmapBuffer bitmap" << i << " {\n  file=\"" << name << "\";\n}\nTexBitmap tex" << i
            << " {\n  bitmap=bitmap" << i << ";\n  uvwgen=uvw;\n}\nBRDFDiffuse brdf" << i
            << " {\n  color_tex=tex" << i << ";\n}\nMtlSingleBRDF mtl" << i << " {\n  brdf=brdf" << i
            << ";\n}\nNode node" << i
            << " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector("
            << i << ", 0, 0));\n  geometry=tri;\n  material=mtl" << i << ";\n}\n";
    }
    return true;
}

}  // namespace kestrix::testing
