// A pixel box from its corners, as the EXR tests write data and display windows.
#pragma once

#include <ImathBox.h>

namespace kxtest {

inline Imath::Box2i box(int x0, int y0, int x1, int y1) {
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

}  // namespace kxtest
