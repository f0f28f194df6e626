#include "sources/VerrinLib/model/dataObjects/user_data.h"

#include <utility>

namespace Verrin::DataObjects {

UserData::UserData() noexcept = default;
UserData::UserData(UserData&&) noexcept {}
UserData& UserData::operator=(UserData&&) noexcept { return *this; }
UserData::~UserData() = default;

UserDataOwner::~UserDataOwner() { delete m_userData; }

const UserData& UserDataOwner::getUserData() const noexcept {
    static const UserData s_empty;
    return m_userData ? *m_userData : s_empty;
}

UserData& UserDataOwner::getMutableUserData() {
    if (!m_userData) m_userData = new UserData;
    return *m_userData;
}

void UserDataOwner::setUserData(UserData&& data) {
    if (data.empty()) {
        delete m_userData;
        m_userData = nullptr;
        return;
    }
    if (!m_userData)
        m_userData = new UserData(std::move(data));
    else
        *m_userData = std::move(data);
}

}  // namespace Verrin::DataObjects
