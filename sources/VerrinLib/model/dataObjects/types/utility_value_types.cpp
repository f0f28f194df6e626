// The value types of the utility layer: opaque handles ("handle") and sample interpolations,
// and the group pairing an interpolation with its samples' paths.
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/sample_interpolation_with_paths.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"

namespace Verrin {

namespace DataObjects::Detail {

// Handles with a type tag (pointers, the empty handle) come before index handles; within each
// kind the first words compare unsigned.
template <>
struct ValueOperations<OpaqueHandle> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const OpaqueHandle& a, const OpaqueHandle& b) {
        return a.value == b.value && (a.typeTag == 0) == (b.typeTag == 0);
    }
    static bool less(const OpaqueHandle& a, const OpaqueHandle& b) {
        const bool aTagged = a.typeTag != 0, bTagged = b.typeTag != 0;
        if (aTagged != bTagged) return aTagged;
        return reinterpret_cast<uintptr_t>(a.value) < reinterpret_cast<uintptr_t>(b.value);
    }
};

template <>
struct ValueOperations<SampleInterpolation> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const SampleInterpolation& a, const SampleInterpolation& b) { return a == b; }
};

bool registerSampleInterpolationValueType() {
    return registerValueTypeByCanonicalName<SampleInterpolation>();
}

}  // namespace DataObjects::Detail

namespace {

const DataObjects::TypeRegistration<OpaqueHandle> s_handle(String(u"handle"));

}  // namespace

bool Detail::queueSampleInterpolationWithPathsGroup() {
    static const DataObjects::GroupRegistration<SampleInterpolationWithPaths> s_group;
    return s_group.isQueued();
}

}  // namespace Verrin
