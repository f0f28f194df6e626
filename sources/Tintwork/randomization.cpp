/*
 * Reduces the identifiers of a shading point to one optional 64-bit value. The constructor
 * registers the group's properties, getEvaluator copies their values into a plain Evaluator, and
 * getHash asks the context for the identifiers the switched-on flags name. Registration, reading
 * and the test for active hashing all walk kFlags, so its names and row order bind them together.
 * Within getHash the XORed sources come first and the added ones last, and the result depends on
 * that order.
 */
#include "sources/Tintwork/randomization.h"

#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const DataObjects::GroupRegistration<Randomization> s_randomizationGroup;

// The group's flags by name, in declaration order, with the evaluator member each fills.
struct Flag {
    const char16_t* name;
    bool Randomization::Evaluator::*member;
    bool defaultValue;
};
// Row order matters: the constructor pairs row i with entry i of its own member list, and the
// hashed sources must stay in front of the exact ones.
constexpr Flag kFlags[] = {
    {u"hash_instance", &Randomization::Evaluator::hashInstance, true},
    {u"hash_materialName", &Randomization::Evaluator::hashMaterialName, false},
    {u"hash_subPrimitive", &Randomization::Evaluator::hashSubPrimitive, false},
    {u"hash_primitive", &Randomization::Evaluator::hashPrimitive, false},
    {u"hash_ngon", &Randomization::Evaluator::hashNgon, false},
    {u"hash_component", &Randomization::Evaluator::hashComponent, false},
    {u"hash_decal", &Randomization::Evaluator::hashDecal, false},
    {u"exact_objectGBufferId", &Randomization::Evaluator::exactObjectGBufferId, false},
    {u"exact_materialGBufferId", &Randomization::Evaluator::exactMaterialGBufferId, false},
    {u"exact_materialId", &Randomization::Evaluator::exactMaterialId, false},
};
// Length of the leading run of hashed rows in kFlags: rows 0 to 6 count, rows 7 to 9 do not. A
// hashed row added without raising this would leave the last one out of isHashingActive and of the
// seed's enabling test.
constexpr int kHashFlagCount = 7;

constexpr uint64_t kPersistentIdKey = stringHash64("tinwk.persistentId");
constexpr uint64_t kGBufferIdKey = stringHash64("tinwk.gBufferId");

// Shifts fix the byte order at low byte first, so the hash does not depend on the machine's
// endianness: 0x0102 is hashed as 02 01 followed by six zero bytes.
uint64_t hashWord(uint64_t v) noexcept {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = char(v >> (8 * i));
    return hashBytes(bytes, 8);
}

// Only an integer payload is an identifier; any other kind counts as absent rather than being
// read past its end.
const UserPropertyValue* userProperty(const IShadeContext& context, uint64_t key) {
    const UserPropertyValue* p = context.getUserProperty(UserPropertyKey{nullptr, key});
    const bool integer = p && (p->type == UserPropertyType::UInt64 || p->type == UserPropertyType::UInt32);
    // Callers may dereference data of a non-null result without more checks, since a null pointer
    // and an empty count end up as absent too.
    return integer && p->data && p->count > 0 ? p : nullptr;
}
// A stored unsigned value of either width.
uint64_t readUnsigned(const UserPropertyValue& p) {
    // Expects a value that userProperty let through: whatever is not UInt32 is read as eight
    // bytes. The 32-bit case is zero-extended.
    return p.type == UserPropertyType::UInt32 ? *static_cast<const uint32_t*>(p.data)
                                              : *static_cast<const uint64_t*>(p.data);
}

}  // namespace

Randomization::Randomization() {
    DataObjects::Property<bool>* members[] = {&hash_instance,
                                              &hash_materialName,
                                              &hash_subPrimitive,
                                              &hash_primitive,
                                              &hash_ngon,
                                              &hash_component,
                                              &hash_decal,
                                              &exact_objectGBufferId,
                                              &exact_materialGBufferId,
                                              &exact_materialId};
    // The bound is the length of both arrays. A default is set only where the registration call
    // returned true.
    for (int i = 0; i < 10; ++i)
        if (registerBoolProperty(*members[i], StringView(kFlags[i].name)))
            setPropertyDefault(*members[i], kFlags[i].defaultValue);
    if (registerIntProperty(seed, u"seed")) {
        setPropertyDefault(seed, int32_t{0});
        setUiEnabledIfUserData(seed.property->getMutableUserData(),
                               UiEnabledIf{[](const GenericDataObject& data) {
                                   // Reads from the object it is handed and captures nothing, so
                                   // the stored predicate does not depend on the instance under
                                   // construction. The exact flags are left out because the seed
                                   // has no effect on them.
                                   for (int i = 0; i < kHashFlagCount; ++i)
                                       if (readProperty<bool>(data, kFlags[i].name)) return true;
                                   return false;
                               }});
    }
}

// The result stays a default-constructed object if the visitor is not called.
GenericDataObject nestedDataObject(const GenericDataObject& owner, const char16_t* name) {
    GenericDataObject nested;
    owner.visitProperty(String(name), [&](const GenericProperty& p) { nested = getNestedDataObject(p); });
    return nested;
}

// Takes a snapshot: later writes to the group do not reach an evaluator already made. Reading by
// name lets it work on a bare data object without a Randomization instance.
Randomization::Evaluator Randomization::getEvaluator(const GenericDataObject& data) {
    Evaluator e;
    for (const Flag& flag : kFlags) e.*flag.member = readProperty<bool>(data, flag.name);
    e.seed = readProperty<int32_t>(data, u"seed");
    return e;
}

Randomization::Evaluator Randomization::getEvaluator() const {
    return getEvaluator(GenericDataObject(group));
}

bool Randomization::isHashingActive(const Evaluator& e) noexcept {
    for (int i = 0; i < kHashFlagCount; ++i)
        if (e.*kFlags[i].member) return true;
    return false;
}

// Reads the whole group for one answer; a caller that already holds an evaluator can pass it to
// the static overload.
bool Randomization::isHashingActive() const { return isHashingActive(getEvaluator()); }

Optional<uint64_t> Randomization::Evaluator::getHash(const IShadeContext& context) const {
    if (context.getHitKind() != HitKind::Surface) return nullOptional;
    // Widened with its sign, so seed -1 becomes 64 one bits and not just 32.
    const uint64_t s = uint64_t(int64_t(seed));
    uint64_t h = 0;
    // Keeps a result of 0 apart from no result: an exact material id of 0 returns 0, not empty.
    bool used = false;
    if (hashMaterialName) {
        const String& name = context.getMaterialName();
        const char16_t* text = name.text();
        uint64_t nameHash = byteHashBasis;
        // Stops at the length or at an embedded zero, whichever comes first.
        for (int32_t i = 0; i < name.length() && text[i] != 0; ++i) {
            const char bytes[2] = {char(text[i] & 0xff), char(text[i] >> 8)};
            // Feeding the previous hash back in makes the steps equal to one hash over all the
            // name's bytes.
            nameHash = hashBytes(bytes, 2, nameHash);
        }
        // A plain assignment, correct only while this is the first source; placed further down it
        // would discard what the others had contributed. An empty name still counts as used.
        h = s ^ nameHash;
        used = true;
    }
    if (hashInstance)
        if (const UserPropertyValue* p = userProperty(context, kPersistentIdKey)) {
            h ^= hashWord(s ^ readUnsigned(*p));
            used = true;
        }
    // The numbers are the id kinds of IShadeContext::getId. XOR makes the order of these rows
    // irrelevant.
    const struct {
        bool on;
        int kind;
    } hashedIds[] = {
        {hashDecal, 6}, {hashSubPrimitive, 1}, {hashPrimitive, 0}, {hashNgon, 3}, {hashComponent, 2}};
    for (const auto& source : hashedIds)
        if (source.on)
            if (const Optional<int64_t> id = context.getId(source.kind)) {
                // The test above is for presence, not value, so an id of 0 is hashed like any
                // other.
                h ^= hashWord(s ^ uint64_t(*id));
                used = true;
            }
    if (exactObjectGBufferId)
        if (const UserPropertyValue* p = userProperty(context, kGBufferIdKey)) {
            // Keeps the low 32 bits even of a 64-bit property: 0x100000005 adds 5.
            h += uint32_t(readUnsigned(*p));
            used = true;
        }
    // Must follow every XOR step, because adding and XORing do not commute. With primitive hash H
    // and material id 7 the result is H + 7, wrapping modulo 2^64.
    const struct {
        bool on;
        int kind;
    } exactIds[] = {{exactMaterialId, 4}, {exactMaterialGBufferId, 5}};
    for (const auto& source : exactIds)
        if (source.on)
            if (const Optional<int64_t> id = context.getId(source.kind)) {
                h += uint64_t(*id);
                used = true;
            }
    if (!used) return nullOptional;
    return h;
}

}  // namespace Verrin
