// How a material is found again across loads and lists: its source's number and two names.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"

namespace nebx {

// By display name within its source, or by plugin name.
struct MaterialIdentity {
    int32_t sourceId = -1;
    TsUtils::CharString name;
    TsUtils::CharString pluginName;
};

// The identity the matte lists and MultiMatte configurations carry.
using PersistentID = MaterialIdentity;

// Two names are the same when they are one stored string, or both present with the same text,
// or both absent.
inline bool samePersistentName(const TsUtils::CharString& a, const TsUtils::CharString& b) {
    if (a.ptr() == b.ptr()) return true;
    return a.ptr() && b.ptr() && a.view() == b.view();
}

inline bool operator==(const MaterialIdentity& a, const MaterialIdentity& b) {
    return a.sourceId == b.sourceId && samePersistentName(a.name, b.name) &&
           samePersistentName(a.pluginName, b.pluginName);
}

}  // namespace nebx
