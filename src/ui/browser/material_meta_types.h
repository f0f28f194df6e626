// The material types list items carry, as Qt meta-types: the material pointer (registered as
// "nebx::Material*") and its persistent id, the identity it is found again by (registered as
// "nebx::PersistentID": number, scene name, plugin name).
#pragma once

#include "src/materials/material_ex.h"
// Qt's keyword macros after the materials' containers.
#include <QMetaType>

Q_DECLARE_METATYPE(nebx::MaterialEx*)
Q_DECLARE_METATYPE(nebx::MaterialIdentity)
