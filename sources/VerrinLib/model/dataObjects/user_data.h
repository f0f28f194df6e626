// Metadata that the user interface attaches to shared definitions (names, descriptions under
// dotted keys such as "Morvek.Ui.Name"). An owner holds none until the first write, so the
// many definitions without metadata cost one null pointer each.
#pragma once

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

// The keyed values; for now only what an owner needs to make, move and release one.
class VERRIN_API UserData : public Object {
public:
    UserData() noexcept;
    // Takes the source's values over and leaves it empty.
    UserData(UserData&& o) noexcept;
    UserData& operator=(UserData&& o) noexcept;
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;
    ~UserData();

    bool empty() const noexcept { return true; }
};

class VERRIN_API UserDataOwner {
public:
    UserDataOwner() noexcept = default;
    UserDataOwner(const UserDataOwner&) = delete;
    UserDataOwner& operator=(const UserDataOwner&) = delete;
    ~UserDataOwner();

    // The held data, or a shared empty one when none is held.
    const UserData& getUserData() const noexcept;
    // Creates an empty one when none is held.
    UserData& getMutableUserData();
    // Stores the data; an empty one drops what is held.
    void setUserData(UserData&& data);
    bool hasUserData() const noexcept { return m_userData != nullptr; }

private:
    UserData* m_userData = nullptr;
};

}  // namespace Verrin::DataObjects
