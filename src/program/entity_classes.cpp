// The entity class the program itself makes known while it loads: the shading library's map
// base, abstract. The library registers the same class under the same name while it loads,
// before the program; the entity database accepts the second registration and answers the name
// it holds.
#include "sources/Tintwork/map.h"
#include "sources/VerrinLib/model/entities/entity.h"

namespace {
const Verrin::StringView s_mapClassName = Verrin::EntityClassRegistration<Verrin::IMap>::registerAbstract();
}  // namespace
