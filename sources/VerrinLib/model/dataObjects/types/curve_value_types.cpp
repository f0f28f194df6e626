// The curves as value types, named by their canonical names and compared as curves.
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/utility/curves.h"

namespace Verrin::DataObjects {
namespace {

const TypeRegistration<Curve> s_curve;
const TypeRegistration<ColorCurve> s_colorCurve;

}  // namespace
}  // namespace Verrin::DataObjects
