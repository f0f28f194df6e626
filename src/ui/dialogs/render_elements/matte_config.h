// MatteConfig: one MultiMatte render element, its name and, per channel R, G, B and A, the
// scene objects (instancers apart) or the materials whose coverage it records. Copies share
// their text and lists until one is modified, which the render elements dialog uses to tell
// records it handed out, unchanged, from new ones.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>
#include <cstdint>

#include "src/materials/material_identity.h"

namespace kestrix {

inline constexpr int kMatteChannels = 4;

struct MatteConfig {
    QString name;
    QVector<int32_t> objectIds[kMatteChannels];
    QVector<nebx::PersistentID> materialIds[kMatteChannels];
    QVector<int32_t> instancerIds[kMatteChannels];

    // A configuration names materials or objects, never both.
    bool isMaterialMode() const {
        for (const auto& ids : materialIds)
            if (!ids.isEmpty()) return true;
        return false;
    }
    // The name and all twelve lists are the very storage of other's (not merely equal).
    bool sharesStorageWith(const MatteConfig& other) const {
        if (!name.isSharedWith(other.name)) return false;
        for (int k = 0; k < kMatteChannels; ++k)
            if (!objectIds[k].isSharedWith(other.objectIds[k]) || !materialIds[k].isSharedWith(other.materialIds[k]) ||
                !instancerIds[k].isSharedWith(other.instancerIds[k]))
                return false;
        return true;
    }
};

}  // namespace kestrix

// List items carry the material identity under this type ("nebx::PersistentID").
// Declared through the alias, so that Qt knows it first by that name.
#ifndef KESTRIX_PERSISTENT_ID_METATYPE
#define KESTRIX_PERSISTENT_ID_METATYPE
Q_DECLARE_METATYPE(nebx::PersistentID)
#endif
