/*
 * Keeps metadata and native values in two sorted maps and lets an owner allocate them on demand.
 * Merging chooses between single inserts and one linear pass by the number of entries. The owner
 * holds a raw pointer that it alone deletes; reads without data fall back to a shared empty
 * object, and storing empty data returns it to the null state.
 */
#include "sources/VerrinLib/model/dataObjects/user_data.h"

#include <utility>
#include <vector>

namespace Verrin::DataObjects {

UserData::UserData() noexcept = default;

UserData::UserData(UserData&& o) noexcept
    : m_metadata(std::move(o.m_metadata)), m_nativeValues(std::move(o.m_nativeValues)) {
    o.m_metadata.clear();
    o.m_nativeValues.clear();
}

UserData::UserData(const UserData& o)
    : Object(), m_metadata(o.m_metadata), m_nativeValues(o.m_nativeValues) {}

UserData& UserData::operator=(UserData&& o) noexcept {
    if (this == &o) return *this;
    // The source's destruction then disposes of what this held.
    std::swap(m_metadata, o.m_metadata);
    std::swap(m_nativeValues, o.m_nativeValues);
    return *this;
}

// Native values go first (the later member), then the metadata.
UserData::~UserData() = default;

void UserData::includeMetadata(const MetadataMap& metadata) {
    const int32_t incoming = metadata.size();
    const int32_t present = m_metadata.size();
    // Single inserts suit few entries. With 40960 present the limit is 10, so 9 incoming are
    // inserted singly and 10 are merged; with 100 present, 5 already merge.
    if (incoming < 5 || incoming < present / 4096) {
        for (const auto& [key, value] : metadata) m_metadata.insert(key, value);
        return;
    }
    // Many at once: one merge of the two sorted runs instead of shifting the array per entry;
    // a present entry stays ahead of an incoming one with the same key.
    std::vector<const std::pair<String, ValueStorage>*> merged;
    merged.reserve(static_cast<std::size_t>(present + incoming));
    auto mine = m_metadata.begin();
    auto theirs = metadata.begin();
    const HeteroOperatorLess less;
    while (mine != m_metadata.end() || theirs != metadata.end()) {
        // Takes the present entry unless the incoming key is strictly smaller. Present b, d with
        // incoming a, b, c gives a, b, c, d, where b is the present one and the incoming b is
        // skipped.
        if (theirs == metadata.end() || (mine != m_metadata.end() && !less((*theirs).first, (*mine).first))) {
            const bool same = theirs != metadata.end() && !less((*mine).first, (*theirs).first);
            merged.push_back(&*mine);
            ++mine;
            if (same) ++theirs;
        } else {
            merged.push_back(&*theirs);
            ++theirs;
        }
    }
    MetadataMap result;
    // The pointers refer into both maps, so m_metadata must stay unchanged until this loop ends.
    // Keys arrive in ascending order, so each insert lands at the end.
    for (const auto* entry : merged) result.insert(entry->first, entry->second);
    m_metadata = std::move(result);
}

UserDataOwner::UserDataOwner(const UserDataOwner& o)
    : m_userData(o.m_userData ? new UserData(*o.m_userData) : nullptr) {}

UserDataOwner::~UserDataOwner() { delete m_userData; }

const UserData& UserDataOwner::getUserData() const noexcept {
    return m_userData ? *m_userData : Detail::defaultUserData();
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
    // Built before the old data is deleted: if the allocation throws, the owner keeps what it had.
    UserData* replacement = new UserData(std::move(data));
    delete m_userData;
    m_userData = replacement;
}

}  // namespace Verrin::DataObjects
