// Test support: scenes of square quads before the sky, as tsscene text.
#pragma once

#include <string>

namespace nebx::testing {

// The camera 10 m back along -y, looking along +y, and quad_mesh, a square of side 1.6 about
// the origin in the xz plane, facing it.
inline std::string quadCameraAndMesh() {
    return "RenderView renderView {\n"
           "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -10, 0));\n"
           "  fov=0.785398;\n}\n"
           "GeomStaticMesh quad_mesh {\n"
           "  vertices=ListVector(Vector(-0.8, 0, -0.8), Vector(0.8, 0, -0.8), Vector(0.8, 0, 0.8), "
           "Vector(-0.8, 0, 0.8));\n"
           "  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\n";
}

// The diffuse material mtl<n> over brdf<n>, one for each quad.
inline std::string quadMaterial(const std::string& n) {
    return "BRDFDiffuse brdf" + n + " {\n  color=Color(0.8, 0.5, 0.2);\n}\n" + "MtlSingleBRDF mtl" + n +
           " {\n  brdf=brdf" + n + ";\n}\n";
}

}  // namespace nebx::testing
