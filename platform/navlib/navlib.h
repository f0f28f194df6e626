// The 3D-mouse navigation library: a session between the application (the client) and the
// library, which reads the view, the model and the selection through the client's accessors and
// writes the camera back. Values travel as named properties of a few kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace navlib {

// Row-major 4 x 4 matrix.
struct Matrix {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double at(int row, int column) const { return m[row * 4 + column]; }
};
struct Box {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
};
struct Point {
    double x = 0, y = 0, z = 0;
};
struct Command {
    std::string id, label;
};
struct Category {
    std::string id, label;
    std::vector<Command> commands;
};
// The commands the device's buttons may run.
struct CommandSet {
    std::string id, label;
    std::vector<Category> categories;
};

using Value = std::variant<std::monostate, Matrix, Box, Point, bool, double, int64_t, std::string, CommandSet>;

// What an accessor answers besides a value.
enum class Status { ok = 0, noData = 1, notSupported = 2, invalidArgument = 3 };

const std::error_category& navlibCategory();
inline std::error_code make_error_code(Status status) { return {int(status), navlibCategory()}; }

struct Reply {
    Status status = Status::notSupported;
    Value value;
};

class Navigation3DBase;

// One open session, as the library keeps it.
class Nav3DSession {
public:
    virtual ~Nav3DSession() = default;
    // A property the client sets (frame time, command set...); false with the reason.
    virtual bool write(const std::string& name, const Value& value, std::string& error) = 0;
    // A property's value as the library holds it.
    virtual Reply read(const std::string& name) = 0;
};

class Nav3DLibrary {
public:
    virtual ~Nav3DLibrary() = default;
    // Opens a session for the client under that profile; null with the reason.
    virtual std::unique_ptr<Nav3DSession> open(const std::string& profile, Navigation3DBase& client,
                                               std::string& error) = 0;
    // The machine's library, null with the reason when there is none (always on this platform).
    static std::shared_ptr<Nav3DLibrary> load(std::string& error);
};

// The client side: the session and one accessor per property the library may read or write.
// Accessors not overridden answer notSupported. Everything runs on the caller's thread.
class Navigation3DBase {
public:
    // A null library: the machine's (Nav3DLibrary::load).
    explicit Navigation3DBase(std::shared_ptr<Nav3DLibrary> library = nullptr);
    virtual ~Navigation3DBase();
    Navigation3DBase(const Navigation3DBase&) = delete;
    Navigation3DBase& operator=(const Navigation3DBase&) = delete;

    // Throws std::system_error when there is no library or it refuses the session.
    void open(const std::string& profile);
    void close();
    bool isOpen() const { return m_session != nullptr; }
    // Throws std::system_error when not open or the library refuses the value.
    void write(const std::string& name, const Value& value);
    // Throws std::system_error when not open.
    Reply read(const std::string& name);

    // The library's calls: dispatched by property name to the accessors below.
    Reply getProperty(const std::string& name);
    Status setProperty(const std::string& name, const Value& value);

protected:
    virtual Status getCoordinateSystem(Matrix&) { return Status::notSupported; }
    virtual Status getFrontView(Matrix&) { return Status::notSupported; }
    virtual Status getCameraMatrix(Matrix&) { return Status::notSupported; }
    virtual Status setCameraMatrix(const Matrix&) { return Status::notSupported; }
    virtual Status getViewExtents(Box&) { return Status::notSupported; }
    virtual Status getViewFov(double&) { return Status::notSupported; }
    virtual Status setViewFov(double) { return Status::notSupported; }
    virtual Status getIsViewRotatable(bool&) { return Status::notSupported; }
    virtual Status getModelExtents(Box&) { return Status::notSupported; }
    virtual Status getIsSelectionEmpty(bool&) { return Status::notSupported; }
    virtual Status getSelectionExtents(Box&) { return Status::notSupported; }
    virtual Status getPivotPosition(Point&) { return Status::notSupported; }
    virtual Status setPivotPosition(const Point&) { return Status::notSupported; }
    virtual Status getPivotVisible(bool&) { return Status::notSupported; }
    virtual Status setPivotVisible(bool) { return Status::notSupported; }
    virtual Status getLookAt(Point&) { return Status::notSupported; }
    virtual Status setActiveCommand(const std::string&) { return Status::notSupported; }

private:
    std::shared_ptr<Nav3DLibrary> m_library;
    std::string m_loadError;
    std::unique_ptr<Nav3DSession> m_session;
};

}  // namespace navlib

template <>
struct std::is_error_code_enum<navlib::Status> : std::true_type {};
