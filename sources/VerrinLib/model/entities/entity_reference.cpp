#include "sources/VerrinLib/model/entities/entity_reference.h"

namespace Verrin {

IEntityReferenceSaver::~IEntityReferenceSaver() = default;
IEntityReferenceLoader::~IEntityReferenceLoader() = default;

}  // namespace Verrin
