// The curves as value types, named by their canonical names and compared as curves.
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/utility/curves.h"

namespace Verrin::DataObjects::Detail {

bool registerCurveValueType() { return registerValueTypeByCanonicalName<Curve>(); }
bool registerColorCurveValueType() { return registerValueTypeByCanonicalName<ColorCurve>(); }

}  // namespace Verrin::DataObjects::Detail
