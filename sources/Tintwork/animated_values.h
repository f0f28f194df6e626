// What the library does with animated values of its six element types (float, AffineTm, Dir,
// Matrix33, Pos, PosRotScaleTm): their stored form, bounds, inversion and validity tests. An
// operation on a static value gives a static value, one on samples as many samples.
#pragma once

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/math/animated_type.h"

namespace Verrin {

// An array with one "key" element per sample (a static value is one). Reading takes as many
// elements as the reader states, else up to the end of the array; one element makes a static
// value, none leaves the static value as it was.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<float>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<AffineTm>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<Dir>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<Matrix33>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<Pos>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, AnimatedType<PosRotScaleTm>& value);
// "hasValue" and, when present, "value"; a present value is read into a fresh static zero.
TINTWORK_API void defineSerialization(SerializationVisitor visitor, Optional<AnimatedType<float>>& value);
TINTWORK_API void defineSerialization(SerializationVisitor visitor, Optional<AnimatedType<Pos>>& value);

namespace Detail {
// Each sample's component-wise maximum (minimum) with the bound, on all four lanes of a vector.
TINTWORK_API AnimatedType<float> getMaximum(const AnimatedType<float>& value, float bound);
TINTWORK_API AnimatedType<Dir> getMaximum(const AnimatedType<Dir>& value, const Dir& bound);
TINTWORK_API AnimatedType<Pos> getMaximum(const AnimatedType<Pos>& value, const Pos& bound);
TINTWORK_API AnimatedType<float> getMinimum(const AnimatedType<float>& value, float bound);
TINTWORK_API AnimatedType<Dir> getMinimum(const AnimatedType<Dir>& value, const Dir& bound);
TINTWORK_API AnimatedType<Pos> getMinimum(const AnimatedType<Pos>& value, const Pos& bound);
}  // namespace Detail

// Every sample inverted (adjugate over determinant).
TINTWORK_API AnimatedType<AffineTm> inverse(const AnimatedType<AffineTm>& value);

// Every sample finite: a float itself; a direction or position its three components; a matrix
// or transform the components of the sum of its rows (translations included); a
// position-rotation-scale transform its three parts and the row sum of its fourth.
TINTWORK_API bool isReal(const AnimatedType<float>& value);
TINTWORK_API bool isReal(const AnimatedType<AffineTm>& value);
TINTWORK_API bool isReal(const AnimatedType<Dir>& value);
TINTWORK_API bool isReal(const AnimatedType<Matrix33>& value);
TINTWORK_API bool isReal(const AnimatedType<Pos>& value);
TINTWORK_API bool isReal(const AnimatedType<PosRotScaleTm>& value);
// Every sample finite and with a determinant other than zero.
TINTWORK_API bool isRegular(const AnimatedType<AffineTm>& value);

}  // namespace Verrin
