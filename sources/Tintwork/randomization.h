// Per-object variation: the settings group that chooses which identifiers of the shading point
// feed a 64-bit hash, its evaluator, and the integer mixing from which maps draw their random
// values. Nothing here keeps generator state, so every draw is a function of the shading point.
#pragma once

#include <cstdint>

#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/seeded_random.h"

namespace Verrin {

class GenericDataObject;

struct TINTWORK_API Randomization {
    DataObjects::DataObject<Randomization> group;
    DataObjects::Property<bool> hash_instance;
    DataObjects::Property<bool> hash_materialName;
    DataObjects::Property<bool> hash_subPrimitive;
    DataObjects::Property<bool> hash_primitive;
    DataObjects::Property<bool> hash_ngon;
    DataObjects::Property<bool> hash_component;
    DataObjects::Property<bool> hash_decal;
    DataObjects::Property<bool> exact_objectGBufferId;
    DataObjects::Property<bool> exact_materialGBufferId;
    DataObjects::Property<bool> exact_materialId;
    DataObjects::Property<int32_t> seed;  // editable while a "hash_" flag is on

    Randomization();

    struct TINTWORK_API Evaluator {
        // In the order of the group's flags, the three exact ones last.
        bool hashInstance = false, hashMaterialName = false, hashSubPrimitive = false, hashPrimitive = false,
             hashNgon = false, hashComponent = false, hashDecal = false;
        bool exactObjectGBufferId = false, exactMaterialGBufferId = false, exactMaterialId = false;
        int32_t seed = 0;

        // Empty off surfaces and when no chosen identifier is present. The "hash_" sources are
        // hashed with the seed and combined by XOR; the "exact_" ones are added as they are, so
        // equal identifiers give equal hashes whatever the seed.
        Optional<uint64_t> getHash(const IShadeContext& context) const;
    };

    Evaluator getEvaluator() const;
    // True while one of the seven "hash_" flags is on; the exact ones do not count.
    bool isHashingActive() const;

    // The same for a group held as a nested data object (a map's "randomization" property).
    static Evaluator getEvaluator(const GenericDataObject& group);
    static bool isHashingActive(const Evaluator& evaluator) noexcept;
};

// The group a property of owner holds, as a view of owner's store.
TINTWORK_API GenericDataObject nestedDataObject(const GenericDataObject& owner, const char16_t* name);

// The draw of a hash under a seed: mix(low word, high word, seed).
inline float unitRandom(uint64_t h, uint32_t seed) noexcept {
    return unitFromBits(jenkinsMix(uint32_t(h), uint32_t(h >> 32), seed));
}

}  // namespace Verrin
