// The material types list items carry, as Qt meta-types: the material pointer (registered as
// "nebx::Material*") and its persistent id, the identity it is found again by (registered as
// "nebx::PersistentID": number, scene name, plugin name).
#pragma once

#include "src/materials/material_ex.h"
// Qt's keyword macros after the materials' containers.
#include <QMetaType>

namespace nebx {
// The name list items and the application's material slots give the material type.
using Material = MaterialEx;
}  // namespace nebx

// Declared through the aliases, so that Qt knows them first by these names.
Q_DECLARE_METATYPE(nebx::Material*)
#ifndef KESTRIX_PERSISTENT_ID_METATYPE
#define KESTRIX_PERSISTENT_ID_METATYPE
Q_DECLARE_METATYPE(nebx::PersistentID)
#endif
