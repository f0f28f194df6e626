/*
 * Answers the 3D mouse library's questions about view, model and selection from the host
 * application, and hands the camera moves it computes back. Once enable() has opened the session,
 * the library pulls state through the get accessors and pushes changes through the set ones, each
 * answering with a Status. The pivot is kept here, whereas camera, bounds and field of view stay
 * with the host. Commands travel as decimal ids: exported as text with their labels, and turned
 * into key presses when the device sends one back.
 */
#include "src/animation/mouse3d_navigation.h"

#include <cmath>

#include "sdkutils/log/log.h"

namespace nebx {

using navlib::Status;

// The host is held by reference and must outlive this object.
Mouse3DNavigation::Mouse3DNavigation(Mouse3DHost& host, std::shared_ptr<navlib::Nav3DLibrary> library)
    : navlib::Navigation3DBase(std::move(library)), m_host(host) {}

// May be called again: a session already open under the profile stays open, but the commands are
// exported anew, with labels read afresh from the host.
bool Mouse3DNavigation::enable() {
    try {
        if (m_profile != kProfile) {
            m_profile = kProfile;
            if (isOpen()) {
                close();
                open(m_profile);
            }
        }
        if (!isOpen()) open(m_profile);
        if (m_timingSource != 1) {
            m_timingSource = 1;
            write("frame.timingSource", int64_t(1));
        }
        exportCommands();
        return true;
    } catch (const std::system_error& e) {
        // Most machines have no 3D mouse: its missing library is news, not an error.
        if (e.code() == navlib::make_error_code(Status::notSupported))
            logInfo("3D mouse: %s", e.what());
        else
            logError("3D mouse: %s", e.what());
        return false;
    } catch (const std::exception& e) {
        logError("3D mouse: %s", e.what());
        return false;
    }
}

// Offers 36 commands: the 49 ids from 7 to 55 less 13 left out. Each id is written as the decimal
// text that setActiveCommand parses.
navlib::CommandSet Mouse3DNavigation::commandSet(Mouse3DHost& host) {
    navlib::CommandSet set{kProfile, "Shortcuts", {}};
    navlib::Category general{"General", "General", {}};
    for (int id = 7; id <= 55; ++id) {
        // Flipping the up axis and the walk and turn keys make no sense on the device.
        if (id == 11 || (id >= 38 && id <= 49)) continue;
        general.commands.push_back({std::to_string(id), host.commandLabel(id)});
    }
    set.categories.push_back(std::move(general));
    return set;
}

void Mouse3DNavigation::exportCommands() {
    navlib::CommandSet set = commandSet(m_host);
    // The id is written before the set is moved from on the next line.
    write("commands.activeSet", set.id);
    write("commands.tree", std::move(set));
}

// Does nothing without a session, and a failed write is only logged, so the frame goes on.
// 16,666,667 ns is sent as about 16.67 ms.
void Mouse3DNavigation::writeFrameTime(int64_t nanoseconds) {
    if (!isOpen()) return;
    m_lastFrameTime = nanoseconds;
    try {
        write("frame.time", double(nanoseconds) * 1e-6);
    } catch (const std::exception& e) {
        logWarning("3D mouse: %s", e.what());
    }
}

// The front view is answered by this method too, so a change here alters both.
Status Mouse3DNavigation::getCoordinateSystem(navlib::Matrix& m) {
    m = navlib::Matrix{};
    if (m_host.sceneZUp()) {
        // The library's Y-up space onto Z-up: rows (1,0,0,0), (0,0,1,0), (0,-1,0,0), (0,0,0,1).
        const double rows[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i) m.m[i] = rows[i];
    }
    return Status::ok;
}

Status Mouse3DNavigation::getCameraMatrix(navlib::Matrix& m) {
    float f[12];
    if (!m_host.cameraFrame(f)) return Status::noData;
    // Columns: the three axes (x, y, z, 0) and the position (x, y, z, 1).
    for (int column = 0; column < 4; ++column) {
        // The host's frame is stored column after column, the matrix row after row: the position's
        // x, f[9], lands in m.m[3].
        for (int row = 0; row < 3; ++row) m.m[row * 4 + column] = f[column * 3 + row];
        m.m[12 + column] = column == 3 ? 1 : 0;
    }
    return Status::ok;
}

Status Mouse3DNavigation::setCameraMatrix(const navlib::Matrix& m) {
    float f[12];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 3; ++row) f[column * 3 + row] = float(m.at(row, column));
    // Checked after narrowing to float and before the host is touched, so a refused matrix leaves
    // the camera as it was.
    for (float v : f)
        if (!std::isfinite(v)) return Status::invalidArgument;
    m_host.setCameraFrame(f);
    m_host.markUsed(false);
    return Status::ok;
}

Status Mouse3DNavigation::getViewExtents(navlib::Box& box) {
    int w = 0, h = 0;
    float nearClip = 0, farClip = 0;
    m_host.renderSize(w, h);
    m_host.clipDistances(nearClip, farClip);
    // The extents are in render pixels about the centre: 1920 x 1080 gives -960 to 960 and -540 to
    // 540. Dividing by 2.0 keeps the half of an odd size.
    box = navlib::Box{{-w / 2.0, -h / 2.0, -double(farClip)}, {w / 2.0, h / 2.0, double(nearClip)}};
    return Status::ok;
}

Status Mouse3DNavigation::getViewFov(double& fov) {
    fov = m_host.fieldOfView();
    return Status::ok;
}

Status Mouse3DNavigation::setViewFov(double fov) {
    if (!std::isfinite(fov)) return Status::invalidArgument;
    // Compared in the host's float precision, so the value it already holds does not set the field
    // of view again.
    if (float(fov) != m_host.fieldOfView()) m_host.setFieldOfView(float(fov));
    return Status::ok;
}

Status Mouse3DNavigation::getIsViewRotatable(bool& rotatable) {
    rotatable = true;
    return Status::ok;
}

Status Mouse3DNavigation::getModelExtents(navlib::Box& box) {
    float b[6];
    if (!m_host.sceneBounds(b)) return Status::noData;
    box = navlib::Box{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
    return Status::ok;
}

Status Mouse3DNavigation::getIsSelectionEmpty(bool& empty) {
    float b[6];
    // Only the answer counts here; the bounds are scratch.
    empty = !m_host.selectionBounds(b);
    return Status::ok;
}

// Gives a cube about the selection's centre whose edge is the box's diagonal, so it holds the
// selection however it is turned. A flat 3 x 4 x 0 box has diagonal 5 and becomes a cube of edge
// 5; a single point stays a cube of size zero.
Status Mouse3DNavigation::getSelectionExtents(navlib::Box& box) {
    float b[6];
    if (!m_host.selectionBounds(b)) return Status::noData;
    double centre[3], diagonal = 0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (double(b[i]) + b[i + 3]) * 0.5;
        diagonal += (double(b[i + 3]) - b[i]) * (double(b[i + 3]) - b[i]);
    }
    const double half = std::sqrt(diagonal) * 0.5;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = centre[i] - half;
        box.max[i] = centre[i] + half;
    }
    return Status::ok;
}

Status Mouse3DNavigation::getPivotPosition(navlib::Point& p) {
    p = navlib::Point{m_pivot[0], m_pivot[1], m_pivot[2]};
    return Status::ok;
}

// Only stores the point; the host receives it with the next setPivotVisible.
Status Mouse3DNavigation::setPivotPosition(const navlib::Point& p) {
    m_pivot[0] = float(p.x);
    m_pivot[1] = float(p.y);
    m_pivot[2] = float(p.z);
    return Status::ok;
}

Status Mouse3DNavigation::getPivotVisible(bool& visible) {
    visible = m_host.pivotShown();
    return Status::ok;
}

Status Mouse3DNavigation::setPivotVisible(bool visible) {
    m_host.showPivot(visible, m_pivot);
    return Status::ok;
}

Status Mouse3DNavigation::getLookAt(navlib::Point& p) {
    float hit[3];
    if (!m_host.pickCentre(hit)) return Status::noData;
    p = navlib::Point{hit[0], hit[1], hit[2]};
    return Status::ok;
}

Status Mouse3DNavigation::setActiveCommand(const std::string& command) {
    // The command id as decimal text; the device runs the user's binding of it, so a rebound
    // command keeps working.
    if (command.empty() || command.size() > 4) return Status::invalidArgument;
    int id = 0;
    for (char c : command) {
        if (c < '0' || c > '9') return Status::invalidArgument;
        // At most four digits get here, so the id stays within 9999 and cannot overflow.
        id = id * 10 + (c - '0');
    }
    if (id < 1 || id > 55) return Status::invalidArgument;
    const int key = m_host.commandShortcut(id);
    // An unbound command is still a valid one: it is accepted and sends no key.
    if (key == 0) return Status::ok;
    // Press and release go out as a pair, so the key is not left held down.
    m_host.sendKey(key, true);
    m_host.sendKey(key, false);
    m_host.markUsed(true);
    return Status::ok;
}

}  // namespace nebx
