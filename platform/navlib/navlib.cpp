/*
 * Connects a client's accessors to a 3D-mouse library through properties looked up by name. The
 * client opens a session, then writes and reads the library's properties through it; in the other
 * direction getProperty and setProperty turn a name into a call of one virtual accessor. The two
 * directions report failure differently: open and write throw std::system_error when refused,
 * while the dispatchers answer with a Status.
 */
#include "platform/navlib/navlib.h"

namespace navlib {

namespace {

class NavlibCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "navlib"; }
    std::string message(int code) const override {
        switch (Status(code)) {
            case Status::ok:
                return "ok";
            case Status::noData:
                return "no data";
            case Status::notSupported:
                return "not supported";
            case Status::invalidArgument:
                return "invalid argument";
        }
        // Reached by a code outside Status, since an error_code can carry any int: 7 gives
        // "navigation library error 7".
        return "navigation library error " + std::to_string(code);
    }
};

// On any status but ok the reply's value stays empty, so whatever an accessor left half filled is
// not passed on.
template <typename T>
Reply answer(Status status, T value) {
    Reply reply;
    reply.status = status;
    if (status == Status::ok) reply.value = std::move(value);
    return reply;
}

// Null when the variant holds another kind. Nothing is converted: an int64_t 1 is not accepted as
// a double.
template <typename T>
const T* valueAs(const Value& value) {
    return std::get_if<T>(&value);
}

}  // namespace

// One instance for the whole program, because error categories compare by address.
const std::error_category& navlibCategory() {
    static const NavlibCategory category;
    return category;
}

std::shared_ptr<Nav3DLibrary> Nav3DLibrary::load(std::string& error) {
    error = "The 3D mouse navigation library is not installed.";
    return nullptr;
}

// A failed load does not throw here: the reason is kept in m_loadError until open needs it, so a
// client can be built on a machine without the library.
Navigation3DBase::Navigation3DBase(std::shared_ptr<Nav3DLibrary> library) : m_library(std::move(library)) {
    if (!m_library) m_library = Nav3DLibrary::load(m_loadError);
}

Navigation3DBase::~Navigation3DBase() = default;

void Navigation3DBase::open(const std::string& profile) {
    // Opening twice keeps the first session, even when the second call names another profile.
    if (m_session) return;
    if (!m_library) throw std::system_error(make_error_code(Status::notSupported), m_loadError);
    std::string error;
    m_session = m_library->open(profile, *this, error);
    // m_session is null here, so after the throw the client still counts as closed and open may be
    // tried again.
    if (!m_session)
        throw std::system_error(make_error_code(Status::invalidArgument),
                                error.empty() ? "the navigation library refused the session" : error);
}

void Navigation3DBase::close() { m_session.reset(); }

void Navigation3DBase::write(const std::string& name, const Value& value) {
    if (!m_session)
        throw std::system_error(make_error_code(Status::invalidArgument), "no open session: " + name);
    std::string error;
    if (!m_session->write(name, value, error))
        throw std::system_error(make_error_code(Status::invalidArgument), name + ": " + error);
}

// Throws only for a missing session; a property the library cannot give comes back as the reply's
// status.
Reply Navigation3DBase::read(const std::string& name) {
    if (!m_session)
        throw std::system_error(make_error_code(Status::invalidArgument), "no open session: " + name);
    return m_session->read(name);
}

Reply Navigation3DBase::getProperty(const std::string& name) {
    // The accessor runs before its value is taken: arguments of one call have no order.
    auto ask = [](auto accessor, auto value) {
        // The value starts as the default passed beside the accessor, whose type also selects the
        // kind held by the reply: 0.0 makes view.fov a double.
        const Status status = accessor(value);
        return answer(status, value);
    };
    using M = Matrix;
    if (name == "coordinateSystem") return ask([&](M& v) { return getCoordinateSystem(v); }, M{});
    if (name == "views.front") return ask([&](M& v) { return getFrontView(v); }, M{});
    if (name == "view.affine") return ask([&](M& v) { return getCameraMatrix(v); }, M{});
    if (name == "view.extents") return ask([&](Box& v) { return getViewExtents(v); }, Box{});
    if (name == "view.fov") return ask([&](double& v) { return getViewFov(v); }, 0.0);
    if (name == "view.rotatable") return ask([&](bool& v) { return getIsViewRotatable(v); }, false);
    if (name == "model.extents") return ask([&](Box& v) { return getModelExtents(v); }, Box{});
    if (name == "selection.empty") return ask([&](bool& v) { return getIsSelectionEmpty(v); }, false);
    if (name == "selection.extents") return ask([&](Box& v) { return getSelectionExtents(v); }, Box{});
    if (name == "pivot.position") return ask([&](Point& v) { return getPivotPosition(v); }, Point{});
    if (name == "pivot.visible") return ask([&](bool& v) { return getPivotVisible(v); }, false);
    if (name == "hit.lookat") return ask([&](Point& v) { return getLookAt(v); }, Point{});
    // An unknown name gives notSupported with an empty value, the same answer as an accessor that
    // is not overridden.
    return Reply{};
}

// Fewer names than getProperty: extents, for one, can be read but not set, while
// commands.activeCommand can only be set.
Status Navigation3DBase::setProperty(const std::string& name, const Value& value) {
    // The setter runs only with a value of its type (that of `like`).
    auto put = [&value](auto setter, auto like) {
        // Only the type of like is used, never its value. An int64_t sent to view.fov yields null
        // here, hence invalidArgument.
        const auto* v = valueAs<decltype(like)>(value);
        return v ? setter(*v) : Status::invalidArgument;
    };
    using M = Matrix;
    if (name == "view.affine") return put([&](const M& v) { return setCameraMatrix(v); }, M{});
    if (name == "view.fov") return put([&](double v) { return setViewFov(v); }, 0.0);
    if (name == "pivot.position") return put([&](const Point& v) { return setPivotPosition(v); }, Point{});
    if (name == "pivot.visible") return put([&](bool v) { return setPivotVisible(v); }, false);
    if (name == "commands.activeCommand")
        return put([&](const std::string& v) { return setActiveCommand(v); }, std::string());
    return Status::notSupported;
}

}  // namespace navlib
