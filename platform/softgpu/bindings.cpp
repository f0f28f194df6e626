/*
 * Turns register lookups into descriptors, raw bytes and texture views, and holds part of the
 * texture filtering. A dispatch calls clear and then add for each range; kernels then look ranges
 * up through find, which tries a small hash table, falls back to a linear scan and leaves indexing
 * to slotOf. Buffer views continue through resolveBuffer, which checks the descriptor, and then
 * through the structured or typed checks. A failed lookup gives an empty view, or default state
 * for samplers, and validation may report or count it. The count of out-of-range accesses is
 * shared by the whole process.
 */
#include "platform/softgpu/bindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/detail/sampler_descriptor.h"
#include "platform/softgpu/format.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/texture_filter.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
// Relaxed ordering is enough throughout, since this is a plain tally that no other data is
// published through.
std::atomic<uint64_t> g_outOfRange{0};

// Indexed by the value of RegisterClass, so the order must follow that enum.
const char kLetter[] = {'t', 'u', 'b', 's'};

DescriptorKind kindOf(RegisterClass cls) {
    switch (cls) {
        case RegisterClass::Srv:
            return DescriptorKind::ShaderResource;
        case RegisterClass::Uav:
            return DescriptorKind::UnorderedAccess;
        case RegisterClass::Cbv:
            return DescriptorKind::ConstantBuffer;
        default:
            return DescriptorKind::Sampler;
    }
}

// The elements of a view that lie inside its bytes. Views fetched per group or tile
// nearly always fit, so the division is left to those that do not.
void clipToSize(BufferBinding& b) {
    // The product is taken in 64 bits so that it cannot wrap. Ten elements of 16 bytes in a
    // 100-byte view become 6. A stride of 0 makes the product 0 and never reaches the division.
    if (uint64_t(b.count) * b.stride > b.size) b.count = static_cast<uint32_t>(b.size / b.stride);
}

// Only reports, for example "kernel binding t3, space 0: nothing is bound there"; the caller still
// has to return its empty result.
void mismatch(RegisterClass cls, uint32_t reg, uint32_t space, const char* what) {
    if (validationEnabled())
        reportValidationError("kernel binding %c%u, space %u: %s", kLetter[static_cast<int>(cls)], reg, space,
                              what);
}
}  // namespace

void detail::noteOutOfRange() {
    if (validationEnabled()) g_outOfRange.fetch_add(1, std::memory_order_relaxed);
}

uint64_t outOfRangeAccessCount() { return g_outOfRange.load(std::memory_order_relaxed); }
void resetOutOfRangeAccessCount() { g_outOfRange.store(0, std::memory_order_relaxed); }

const SamplerState& Sampler::defaultState() {
    static const SamplerState state;
    return state;
}

// ---- Bindings -------------------------------------------------------------------------

void Bindings::clear() {
    // Clearing the vectors keeps their capacity, so binding a similar set again needs no new
    // allocation.
    m_slots.clear();
    for (std::vector<SlotKey>& k : m_keys) k.clear();
    m_firstCount = 0;
    // Raising the generation makes all table entries stale at once. When the counter wraps to 0,
    // entries of long-past generations could match again, so the table is wiped and counting
    // restarts at 1; 0 stays the mark of an entry never filled.
    if (++m_generation == 0) {
        for (FirstRegister& f : m_first) f = {};
        m_generation = 1;
    }
}

// Appends a range; among overlapping ranges of a class the one added first wins. A range left out
// of the table, because 192 entries are in use or the key index might not fit 16 bits, is still
// found by scan, only more slowly.
void Bindings::add(const BindingSlot& slot) {
    std::vector<SlotKey>& keys = m_keys[static_cast<int>(slot.cls)];
    // The slot index is read from m_slots before the slot is pushed, so these two steps must stay
    // in this order.
    keys.push_back({slot.space, slot.baseRegister, slot.count, static_cast<uint32_t>(m_slots.size())});
    m_slots.push_back(slot);
    // Later keys never change what the scan finds first for a register an earlier one
    // covers, so the entry made now stays right.
    if (m_firstCount >= kMostFirstRegisters || keys.size() > 0xFFFF ||
        firstRegisterKey(slot.cls, slot.baseRegister, slot.space) >= 0)
        return;
    // The scan is asked because an earlier, wider range may already cover this register. With
    // registers 0 to 9 bound first and a range from 5 bound next, the entry for 5 must name the
    // first range.
    const int32_t key = scan(slot.cls, slot.baseRegister, slot.space);
    for (uint32_t h = firstRegisterHash(slot.cls, slot.baseRegister, slot.space);; ++h) {
        FirstRegister& f = m_first[h % kFirstRegisterSlots];
        // Linear probing: an entry of the current generation is taken, and a stale one counts as
        // free and is overwritten.
        if (f.generation == m_generation) continue;
        f = {m_generation, slot.space, slot.baseRegister, static_cast<uint16_t>(slot.cls),
             static_cast<uint16_t>(key)};
        ++m_firstCount;
        return;
    }
}

uint32_t Bindings::firstRegisterHash(RegisterClass cls, uint32_t reg, uint32_t space) {
    uint32_t h = reg * 0x9E3779B1u ^ space * 0x85EBCA77u ^ (static_cast<uint32_t>(cls) + 1) * 0xC2B2AE3Du;
    // Shifts bind tighter than xor, so this folds the high half into the low half. The table index
    // uses just the low 8 bits, which would otherwise miss what the high bits hold.
    return h ^ h >> 16;
}

// A result of -1 means that the table has no entry, not that the register is unbound; find scans
// before deciding that.
int32_t Bindings::firstRegisterKey(RegisterClass cls, uint32_t reg, uint32_t space) const {
    // The table is never more than three quarters full, so a probe meets a free entry.
    for (uint32_t h = firstRegisterHash(cls, reg, space);; ++h) {
        const FirstRegister& f = m_first[h % kFirstRegisterSlots];
        // Stopping at the first stale entry is right because add fills the first one on the same
        // path and nothing is removed within a generation.
        if (f.generation != m_generation) return -1;
        if (f.reg == reg && f.space == space && f.cls == static_cast<uint16_t>(cls)) return f.key;
    }
}

// Returns an index into the keys of this class, not into m_slots; the key's `slot` member leads
// there.
int32_t Bindings::scan(RegisterClass cls, uint32_t reg, uint32_t space) const {
    const std::vector<SlotKey>& keys = m_keys[static_cast<int>(cls)];
    for (size_t i = 0; i < keys.size(); ++i) {
        const SlotKey& k = keys[i];
        if (k.space != space || reg < k.baseRegister) continue;
        // Compares the distance from the base, since base plus count could overflow. A range of 3
        // from register 4 covers 4 to 6: register 7 is at distance 3 and is skipped.
        if (k.count != 0xFFFFFFFFu && uint64_t(reg) - k.baseRegister >= k.count) continue;
        return static_cast<int32_t>(i);
    }
    return -1;
}

const BindingSlot* Bindings::slotOf(const SlotKey& k, uint32_t reg, uint32_t index,
                                    const Descriptor** descriptor) const {
    const BindingSlot& s = m_slots[k.slot];
    // Root bindings and static samplers hold a single item, so only index 0 is valid. The
    // descriptor stays null for them, which is how callers tell them from table ranges.
    if (s.source != BindingSlot::TableRange) {
        if (index != 0) {
            detail::noteOutOfRange();
            return nullptr;
        }
        return &s;
    }
    // The index counts on from the register asked for: register 5 with index 2, in a range based
    // at 3, is descriptor 4 of the range.
    const uint64_t at = uint64_t(reg) - k.baseRegister + index;
    // Both limits are needed. An unbounded range has no count to check, so the end of the heap is
    // what stops it, and a bounded range may also run past the heap.
    if ((s.count != 0xFFFFFFFFu && at >= s.count) || s.descriptors + at >= s.heapEnd) {
        detail::noteOutOfRange();
        return nullptr;
    }
    *descriptor = s.descriptors + at;
    return &s;
}

const BindingSlot* Bindings::find(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                                  const Descriptor** descriptor) const {
    *descriptor = nullptr;
    int32_t key = firstRegisterKey(cls, reg, space);
    // A miss is normal for a register in the middle of a range, as the table knows first registers
    // only.
    if (key < 0) key = scan(cls, reg, space);
    if (key >= 0) return slotOf(m_keys[static_cast<int>(cls)][key], reg, index, descriptor);
    // An unbound register produces a message, whereas an index outside a bound range is only
    // counted in slotOf.
    mismatch(cls, reg, space, "nothing is bound there");
    return nullptr;
}

const Descriptor* Bindings::descriptor(RegisterClass cls, uint32_t reg, uint32_t space,
                                       uint32_t index) const {
    const Descriptor* d = nullptr;
    // The slot is ignored: `d` stays null both for a failed lookup and for a binding without a
    // descriptor.
    find(cls, reg, space, index, &d);
    return d;
}

bool Bindings::resolveBuffer(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                             BufferBinding& out) const {
    const Descriptor* d = nullptr;
    const BindingSlot* slot = find(cls, reg, space, index, &d);
    if (!slot) return false;
    // No descriptor means a root descriptor or root constants: the slot itself gives address and
    // size. Stride and count stay 0, and structuredBinding fills them in from the element type.
    if (!d) {
        if (slot->source == BindingSlot::StaticSampler) return false;
        out.data = reinterpret_cast<uint8_t*>(slot->address);
        out.size = slot->address ? slot->size : 0;
        out.stride = 0;
        out.count = 0;
        out.format = Format::Unknown;
        return out.data != nullptr;
    }
    if (d->kind != kindOf(cls)) {
        // An empty descriptor fails quietly, as an unfilled table entry; a message is kept for one
        // of the wrong kind.
        if (d->kind != DescriptorKind::Empty) mismatch(cls, reg, space, "the descriptor is of another kind");
        return false;
    }
    // Constant buffer descriptors are exempt because the dimension is compared for SRVs and UAVs
    // alone.
    if (cls != RegisterClass::Cbv && d->dimension != static_cast<uint8_t>(SrvDimension::Buffer)) {
        mismatch(cls, reg, space, "read as a buffer but the view is not one");
        return false;
    }
    out.data = reinterpret_cast<uint8_t*>(d->address);
    out.size = d->address ? d->sizeInBytes : 0;
    out.stride = d->elementStride;
    out.count = d->elementCount;
    out.format = d->format;
    return out.data != nullptr;
}

const uint8_t* Bindings::constantData(uint32_t b, uint32_t space, uint64_t* size) const {
    BufferBinding buf;
    // The size is set to 0 on failure too, so a caller need not initialise it.
    bool ok = resolveBuffer(RegisterClass::Cbv, b, space, 0, buf);
    if (size) *size = ok ? buf.size : 0;
    return ok ? buf.data : nullptr;
}

bool Bindings::structuredBinding(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                                 uint32_t elementSize, BufferBinding& out) const {
    if (!resolveBuffer(cls, reg, space, index, out)) return false;
    // The binding states no stride, so elements are packed at the size of the type: 100 bytes of
    // 12-byte elements give 8, and the partial ninth is dropped. The cap keeps a huge buffer's
    // count within 32 bits.
    if (out.stride == 0) {
        out.stride = elementSize;
        out.count = static_cast<uint32_t>(std::min<uint64_t>(out.size / elementSize, UINT32_MAX));
        return true;
    }
    // A stride larger than the type is accepted: elements are then stepped by the view's stride
    // and only their leading bytes are read.
    if (out.stride < elementSize) {
        mismatch(cls, reg, space, "the element type is larger than the view's stride");
        return false;
    }
    clipToSize(out);
    return true;
}

bool Bindings::typedBinding(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                            BufferBinding& out) const {
    if (!resolveBuffer(cls, reg, space, index, out)) return false;
    TexelCodec codec = texelCodec(out.format);
    // Root descriptors arrive with stride 0, so a typed buffer has to be bound through a table.
    if (!codec.decode || out.stride == 0) {
        mismatch(cls, reg, space, "read as a typed buffer but the view has no texel format");
        return false;
    }
    clipToSize(out);
    return true;
}

namespace {
bool isTexture2DView(const Descriptor* d) {
    return d->dimension == static_cast<uint8_t>(SrvDimension::Texture2D) ||
           d->dimension == static_cast<uint8_t>(SrvDimension::Texture2DArray);
}
MipLevel mipOf(const Resource* r, uint32_t slice, uint32_t mip) {
    const ResourceDesc& rd = r->getDesc();
    uint32_t mips = mipLevelCount(rd);
    // Subresources run through all mips of a slice before the next slice: with 5 mips, slice 2 mip
    // 1 is number 11. Without the separate mip check, mip 5 of slice 0 would quietly become mip 0
    // of slice 1.
    uint32_t sub = slice * mips + mip;
    if (mip >= mips || sub >= r->subresourceCount()) return {};
    const SubresourceLayout& l = r->layout(sub);
    return {r->hostData() + l.offset, l.width, l.height, l.rowPitch};
}
}  // namespace

Texture2D Bindings::texture2D(uint32_t t, uint32_t space, uint32_t index) const {
    Texture2D view;
    const Descriptor* d = nullptr;
    // A root binding has no descriptor and so cannot supply a texture; the view stays empty.
    if (!find(RegisterClass::Srv, t, space, index, &d) || !d) return view;
    if (d->kind != DescriptorKind::ShaderResource || !isTexture2DView(d)) {
        if (d->kind != DescriptorKind::Empty)
            mismatch(RegisterClass::Srv, t, space, "the view is not a 2D texture");
        return view;
    }
    if (!d->resource) return view;
    MipLevel mips[kMaxViewMips];
    // The cap keeps the loop inside the fixed `mips` array.
    uint32_t count = std::min(d->mipCount, kMaxViewMips);
    // An array view exposes its first slice only. Mips past the resource come back with null data,
    // and setUp cuts the chain there.
    for (uint32_t m = 0; m < count; ++m) mips[m] = mipOf(d->resource, d->firstSlice, d->firstMip + m);
    view.setUp(d->format, texelCodec(d->format), count, mips, d->minLodClamp);
    return view;
}

RWTexture2D Bindings::rwTexture2D(uint32_t u, uint32_t space, uint32_t index) const {
    const Descriptor* d = nullptr;
    if (!find(RegisterClass::Uav, u, space, index, &d) || !d) return {};
    if (d->kind != DescriptorKind::UnorderedAccess ||
        (d->dimension != static_cast<uint8_t>(UavDimension::Texture2D) &&
         d->dimension != static_cast<uint8_t>(UavDimension::Texture2DArray))) {
        if (d->kind != DescriptorKind::Empty)
            mismatch(RegisterClass::Uav, u, space, "the view is not a 2D texture");
        return {};
    }
    if (!d->resource) return {};
    // A mip outside the resource gives a level without data, so the view reports itself invalid.
    return RWTexture2D(mipOf(d->resource, d->firstSlice, d->firstMip), d->format);
}

Sampler Bindings::sampler(uint32_t s, uint32_t space, uint32_t index) const {
    const Descriptor* d = nullptr;
    const BindingSlot* slot = find(RegisterClass::Sampler, s, space, index, &d);
    // With nothing bound the sampler has no state of its own and falls back to the shared default,
    // so sampling still works.
    if (!slot) return Sampler();
    if (slot->source == BindingSlot::StaticSampler) return Sampler(slot->sampler);
    if (!d || d->kind != DescriptorKind::Sampler) return Sampler();
    return Sampler(detail::samplerStateOf(d));
}

uint64_t Bindings::accelerationStructure(uint32_t t, uint32_t space, uint32_t index) const {
    const Descriptor* d = nullptr;
    const BindingSlot* slot = find(RegisterClass::Srv, t, space, index, &d);
    if (!slot) return 0;
    // A root descriptor carries the structure's address itself; other bindings without a
    // descriptor give 0.
    if (!d) return slot->source == BindingSlot::RootDescriptor ? slot->address : 0;
    // A view of another kind gives 0 without a message, unlike the buffer and texture lookups.
    if (d->kind != DescriptorKind::ShaderResource ||
        d->dimension != static_cast<uint8_t>(SrvDimension::RaytracingAccelerationStructure))
        return 0;
    return d->address;
}

// ---- Texture2D sampling ---------------------------------------------------------------

void Texture2D::setUp(Format format, TexelCodec codec, uint32_t mipCount, const MipLevel* mips,
                      float minLod) {
    // Reset first, so that a format without a decoder leaves an invalid view with no mips.
    m_mipCount = 0;
    if (!codec.decode) return;
    m_format = format;
    m_decode = codec.decode;
    m_texelBytes = codec.bytes;
    m_halfRgba = format == Format::R16G16B16A16Float;
    m_halfChannels = m_halfRgba ? 4 : format == Format::R16G16Float ? 2 : format == Format::R16Float ? 1 : 0;
    m_minLod = minLod;
    // Stops at the first mip without data, so the levels below m_mipCount are all usable: if mip 2
    // has none, the count is 2 even when mip 3 has some.
    for (uint32_t m = 0; m < mipCount && m < kMaxViewMips && mips[m].data; ++m) {
        m_mips[m] = mips[m];
        m_mipCount = m + 1;
    }
}

namespace {
// The texel index an address mode gives, or -1 for the border.
int32_t address(int32_t i, int32_t n, TextureAddressMode mode) {
    if (i >= 0 && i < n) return i;
    switch (mode) {
        case TextureAddressMode::Wrap:
            // The remainder keeps the sign of `i`, hence the second step: for n = 4, -1 gives -1,
            // then 3, the last texel.
            return ((i % n) + n) % n;
        case TextureAddressMode::Mirror: {
            int32_t period = 2 * n;
            // A period runs forwards and then backwards, with the edge texel repeated. For n = 4,
            // index 4 maps to 3, and -1 becomes 7 and then 0.
            int32_t k = ((i % period) + period) % period;
            return k < n ? k : period - 1 - k;
        }
        case TextureAddressMode::MirrorOnce: {
            // Mirrors once around zero and then clamps: for n = 4, -1 gives 0 and -5 gives 4,
            // which is held at 3.
            int32_t k = i < 0 ? -i - 1 : i;
            return k < n ? k : n - 1;
        }
        case TextureAddressMode::Border:
            return -1;
        default:
            return i < 0 ? 0 : n - 1;
    }
}
}  // namespace

float4 TextureFilter::texelAt(const Texture2D& t, const MipLevel& m, int32_t x, int32_t y,
                              const SamplerState& s) {
    int32_t ax = address(x, static_cast<int32_t>(m.width), s.address[0]);
    int32_t ay = address(y, static_cast<int32_t>(m.height), s.address[1]);
    // One axis on the border is enough to give the border colour. Coordinates outside the mip are
    // ordinary for a filter, so they are not counted as out of range.
    if (ax < 0 || ay < 0) return {s.border[0], s.border[1], s.border[2], s.border[3]};
    return decodeAt(t, m.data + uint64_t(ay) * m.rowPitch + uint64_t(ax) * t.m_texelBytes);
}

void TextureFilter::edgeTexels(const Texture2D& t, const MipLevel& m, int32_t ix, int32_t iy,
                               const SamplerState& s, float4 out[4]) {
    // Each texel is addressed separately because neighbours need not be adjacent in memory: with
    // Wrap and width 4, the texel right of column 3 is column 0. The order is the a, b, c, d that
    // reduceFootprint expects.
    out[0] = texelAt(t, m, ix, iy, s);
    out[1] = texelAt(t, m, ix + 1, iy, s);
    out[2] = texelAt(t, m, ix, iy + 1, s);
    out[3] = texelAt(t, m, ix + 1, iy + 1, s);
}

// Minimum or maximum samplers: per component, the least or greatest of the texels of the
// footprint that carry weight (a at the top left, b right of it, c below it, d diagonal).
float4 TextureFilter::reduceFootprint(const float4& a, const float4& b, const float4& c, const float4& d,
                                      float tx, float ty, bool maximum) {
    const float4* texels[4] = {&a, &b, &c, &d};
    // These are the texels whose bilinear weight is above zero. At tx = 0 and ty = 0 only `a`
    // counts; a neighbour without weight must not set the minimum or maximum.
    const bool weighted[4] = {tx < 1.0f && ty<1.0f, tx> 0.0f && ty<1.0f, tx<1.0f && ty> 0.0f, tx> 0.0f &&
                              ty > 0.0f};
    float4 out{};
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        if (!weighted[i]) continue;
        for (int k = 0; k < 4; ++k) {
            const float v = (*texels[i])[k];
            // The first weighted texel seeds the result, since comparing with the initial zeros
            // would give a wrong minimum for positive values and a wrong maximum for negative
            // ones.
            out[k] = first ? v : (maximum ? std::max(out[k], v) : std::min(out[k], v));
        }
        first = false;
    }
    return out;
}

float4 Texture2D::sampleLevel(const Sampler& sampler, float u, float v, float lod) const {
    return TextureFilter::sampleLevel(*this, sampler, u, v, lod);
}

}  // namespace softgpu
