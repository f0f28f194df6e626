// A scene of a sun seen directly, for tests of very bright light in the picture.
#pragma once

#include <sstream>
#include <string>

namespace kestrix::testing {

// The sun through a physical camera at ISO 100 whose 2000 mm lens fills half the frame's width
// with its disc; nothing else is in the view. fNumber and the shutter (as 1/s) set the exposure,
// ISO x time / (120 f-number squared); whiteBalance, the components of a Color, its balance.
inline std::string sunThroughLongLens(double fNumber, double shutter, const char* whiteBalance = nullptr) {
    std::ostringstream scene;
    // A photometric scale of 1: the sun's disc at its full radiance, about 2.8e9.
    scene << "SettingsUnitsInfo settingsUnitsInfo { meters_scale=1.0; seconds_scale=1.0; frames_scale=24.0; "
             "scene_upDir=Vector(0, 0, 1); photometric_scale=1.0; }\n"
             "RenderView renderView {\n"
             "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, -0.5, 0.866025), "
             "Vector(0, -0.866025, -0.5)), Vector(0, 0, 1));\n  fov=0.785398;\n}\n"
             "CameraPhysical camera { film_width=36.0; focal_length=2000.0; specify_fov=0; f_number="
          << fNumber << "; ISO=100.0; shutter_speed=" << shutter << "; exposure=1;"
          << (whiteBalance ? std::string(" white_balance=Color(") + whiteBalance + ");" : "")
          << " }\n"
             "SunLight sun {\n"
             "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0.5, -0.866025), "
             "Vector(0, 0.866025, 0.5)), Vector(0, 50, 28.87));\n  turbidity=2.5;\n}\n"
             "TexSky sky { sun=sun; }\n"
             "SettingsEnvironment environment { use_gi=1; gi_tex=sky; use_bg=1; bg_tex=sky; }\n";
    return scene.str();
}

}  // namespace kestrix::testing
