// What a kernel reads its inputs through: the bindings of one dispatch (root constants,
// root descriptors, descriptor tables and static samplers, found by register and space)
// and the typed views fetched from them: constant buffers, structured, byte-address and
// typed buffers, textures with samplers and mips, read-write textures. Kernels fetch a
// view once per thread group or tile and then index it; reads outside a view give zero
// and writes outside it are dropped, as on the GPU.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/softgpu/half4.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/sampler_state.h"
#include "platform/softgpu/texel_format.h"
#include "platform/softgpu/types.h"

namespace softgpu {

struct Descriptor;

// Register classes: t, u, b and s registers.
enum class RegisterClass : uint8_t { Srv = 0, Uav = 1, Cbv = 2, Sampler = 3 };
inline constexpr int kRegisterClassCount = static_cast<int>(RegisterClass::Sampler) + 1;

namespace detail {
// Counts an access outside its view (under validation).
void noteOutOfRange();
}  // namespace detail

// Accesses outside their views since the last reset (counted under validation).
uint64_t outOfRangeAccessCount();
void resetOutOfRangeAccessCount();

// ---- Buffers ------------------------------------------------------------------------

template <class T>
class StructuredBuffer {
public:
    StructuredBuffer() = default;
    StructuredBuffer(const uint8_t* data, uint32_t count, uint32_t stride)
        : m_data(const_cast<uint8_t*>(data)), m_count(count), m_stride(stride) {}

    uint32_t size() const { return m_count; }
    uint32_t stride() const { return m_stride; }
    bool valid() const { return m_data != nullptr; }
    T operator[](uint32_t i) const {
        T v{};
        if (i < m_count) [[likely]]
            std::memcpy(&v, m_data + uint64_t(i) * m_stride, sizeof(T));
        else
            detail::noteOutOfRange();
        return v;
    }
    // The element in place, null outside the view (records read by pointer).
    const T* pointer(uint32_t i) const {
        if (i < m_count) [[likely]]
            return reinterpret_cast<const T*>(m_data + uint64_t(i) * m_stride);
        detail::noteOutOfRange();
        return nullptr;
    }

protected:
    uint8_t* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_stride = sizeof(T);
};

template <class T>
class RWStructuredBuffer : public StructuredBuffer<T> {
public:
    using StructuredBuffer<T>::StructuredBuffer;

    T* pointer(uint32_t i) const { return const_cast<T*>(StructuredBuffer<T>::pointer(i)); }
    void store(uint32_t i, const T& v) const {
        if (i < this->m_count) [[likely]]
            std::memcpy(this->m_data + uint64_t(i) * this->m_stride, &v, sizeof(T));
        else
            detail::noteOutOfRange();
    }
    // Atomics on elements of 32-bit integers; they return the previous value.
    T interlockedAdd(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) { return a.fetch_add(v); });
    }
    T interlockedOr(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) { return a.fetch_or(v); });
    }
    T interlockedAnd(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) { return a.fetch_and(v); });
    }
    T interlockedExchange(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) { return a.exchange(v); });
    }
    T interlockedCompareExchange(uint32_t i, T expected, T desired) const {
        return atomic(i, [&](std::atomic_ref<T> a) {
            a.compare_exchange_strong(expected, desired);
            return expected;
        });
    }
    T interlockedMax(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) {
            T old = a.load();
            while (old < v && !a.compare_exchange_weak(old, v)) {
            }
            return old;
        });
    }
    T interlockedMin(uint32_t i, T v) const {
        return atomic(i, [&](std::atomic_ref<T> a) {
            T old = a.load();
            while (v < old && !a.compare_exchange_weak(old, v)) {
            }
            return old;
        });
    }

private:
    template <class F>
    T atomic(uint32_t i, F&& f) const {
        static_assert(std::is_integral_v<T> && sizeof(T) == 4, "atomics work on 32-bit integers");
        if (i >= this->m_count) [[unlikely]] {
            detail::noteOutOfRange();
            return T{};
        }
        return f(std::atomic_ref<T>(*reinterpret_cast<T*>(this->m_data + uint64_t(i) * this->m_stride)));
    }
};

class ByteAddressBuffer {
public:
    ByteAddressBuffer() = default;
    ByteAddressBuffer(const uint8_t* data, uint64_t size)
        : m_data(const_cast<uint8_t*>(data)), m_size(size) {}

    uint64_t size() const { return m_size; }
    bool valid() const { return m_data != nullptr; }
    template <class T = uint32_t>
    T load(uint64_t offset) const {
        T v{};
        if (offset <= m_size && sizeof(T) <= m_size - offset) [[likely]]
            std::memcpy(&v, m_data + offset, sizeof(T));
        else
            detail::noteOutOfRange();
        return v;
    }

protected:
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

class RWByteAddressBuffer : public ByteAddressBuffer {
public:
    using ByteAddressBuffer::ByteAddressBuffer;

    template <class T>
    void store(uint64_t offset, const T& v) const {
        if (offset <= m_size && sizeof(T) <= m_size - offset) [[likely]]
            std::memcpy(m_data + offset, &v, sizeof(T));
        else
            detail::noteOutOfRange();
    }
    // 32-bit atomics at a 4-byte aligned offset; they return the previous value.
    uint32_t interlockedAdd(uint64_t offset, uint32_t v) const {
        uint32_t* p = word(offset);
        return p ? std::atomic_ref<uint32_t>(*p).fetch_add(v) : 0;
    }
    uint32_t interlockedOr(uint64_t offset, uint32_t v) const {
        uint32_t* p = word(offset);
        return p ? std::atomic_ref<uint32_t>(*p).fetch_or(v) : 0;
    }
    uint32_t interlockedCompareExchange(uint64_t offset, uint32_t expected, uint32_t desired) const {
        uint32_t* p = word(offset);
        if (!p) return 0;
        std::atomic_ref<uint32_t>(*p).compare_exchange_strong(expected, desired);
        return expected;
    }

private:
    uint32_t* word(uint64_t offset) const {
        if (offset % 4 == 0 && offset <= m_size && 4 <= m_size - offset) [[likely]]
            return reinterpret_cast<uint32_t*>(m_data + offset);
        detail::noteOutOfRange();
        return nullptr;
    }
};

// A buffer of typed elements (R32_FLOAT, R32_SINT, R32_UINT and the other texel formats),
// converted to T: float, int32_t, uint32_t or float4.
template <class T>
class TypedBuffer {
public:
    TypedBuffer() = default;
    TypedBuffer(const uint8_t* data, uint32_t count, uint32_t stride, Format format)
        : m_data(const_cast<uint8_t*>(data)), m_count(count), m_stride(stride), m_format(format) {
        m_codec = texelCodec(format);
        if (!m_codec.decode) m_count = 0;
    }

    uint32_t size() const { return m_count; }
    bool valid() const { return m_data != nullptr && m_count > 0; }
    T operator[](uint32_t i) const {
        if (i >= m_count) [[unlikely]] {
            detail::noteOutOfRange();
            return T{};
        }
        const uint8_t* p = m_data + uint64_t(i) * m_stride;
        if constexpr (std::is_same_v<T, float4>) {
            return m_codec.decode(p);
        } else {
            // 32-bit scalar formats keep their exact integer values.
            uint32_t bits;
            switch (m_format) {
                case Format::R32Uint:
                    std::memcpy(&bits, p, 4);
                    return static_cast<T>(bits);
                case Format::R32Sint: {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    return static_cast<T>(v);
                }
                case Format::R32Float: {
                    float v;
                    std::memcpy(&v, p, 4);
                    return static_cast<T>(v);
                }
                default:
                    return static_cast<T>(m_codec.decode(p).x);
            }
        }
    }

protected:
    uint8_t* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_stride = 0;
    Format m_format = Format::Unknown;
    TexelCodec m_codec;
};

template <class T>
class RWTypedBuffer : public TypedBuffer<T> {
public:
    using TypedBuffer<T>::TypedBuffer;
    void store(uint32_t i, const float4& v) const {
        if (i < this->m_count) [[likely]]
            this->m_codec.encode(this->m_data + uint64_t(i) * this->m_stride, v);
        else
            detail::noteOutOfRange();
    }
    // A scalar into a 32-bit scalar format exactly (as operator[] reads it back); other
    // formats take it converted to float.
    void storeScalar(uint32_t i, T v) const {
        static_assert(!std::is_same_v<T, float4>, "scalars only");
        if (i >= this->m_count) [[unlikely]] {
            detail::noteOutOfRange();
            return;
        }
        uint8_t* p = this->m_data + uint64_t(i) * this->m_stride;
        switch (this->m_format) {
            case Format::R32Uint: {
                const uint32_t u = static_cast<uint32_t>(v);
                std::memcpy(p, &u, 4);
                break;
            }
            case Format::R32Sint: {
                const int32_t s = static_cast<int32_t>(v);
                std::memcpy(p, &s, 4);
                break;
            }
            case Format::R32Float: {
                const float f = static_cast<float>(v);
                std::memcpy(p, &f, 4);
                break;
            }
            default:
                this->m_codec.encode(p, float4{static_cast<float>(v), 0, 0, 0});
        }
    }
};

// ---- Textures and samplers ----------------------------------------------------------

class Sampler {
public:
    Sampler() = default;
    explicit Sampler(const SamplerState* state) : m_state(state) {}
    // A sampler without state filters linearly and clamps.
    const SamplerState& state() const { return m_state ? *m_state : defaultState(); }
    bool valid() const { return m_state != nullptr; }

private:
    static const SamplerState& defaultState();
    const SamplerState* m_state = nullptr;
};

inline constexpr uint32_t kMaxViewMips = 16;

struct MipLevel {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0;
};

class Texture2D {
public:
    uint32_t mipCount() const { return m_mipCount; }
    uint32_t width(uint32_t mip = 0) const { return mip < m_mipCount ? m_mips[mip].width : 0; }
    uint32_t height(uint32_t mip = 0) const { return mip < m_mipCount ? m_mips[mip].height : 0; }
    bool valid() const { return m_mipCount > 0; }
    Format format() const { return m_format; }
    // A mip's bytes, for kernels that read a float table in place; empty past the last mip.
    const MipLevel& level(uint32_t mip = 0) const {
        static const MipLevel none;
        return mip < m_mipCount ? m_mips[mip] : none;
    }

    // The texel at (x, y) of a mip, zero outside.
    float4 load(int32_t x, int32_t y, uint32_t mip = 0) const {
        if (mip >= m_mipCount) [[unlikely]] {
            detail::noteOutOfRange();
            return {};
        }
        const MipLevel& m = m_mips[mip];
        if (uint32_t(x) >= m.width || uint32_t(y) >= m.height) [[unlikely]] {
            detail::noteOutOfRange();
            return {};
        }
        const uint8_t* p = m.data + uint64_t(y) * m.rowPitch + uint64_t(x) * m_texelBytes;
        // The filters read many half-float texels per pixel: decoded here rather than through
        // the codec's call, to the same values.
        if (m_halfChannels == 4) {
            float4 r;
            uint16_t h[4];
            std::memcpy(h, p, sizeof h);
            halfBitsToFloats(h, &r.x);
            return r;
        }
        if (m_halfChannels != 0) {
            // One or two channels widened in a register: a copy of a length known only here
            // is a call, and its narrow stores would hold up the decode's wider load.
            uint32_t bits;
            if (m_halfChannels == 2) {
                std::memcpy(&bits, p, sizeof bits);
            } else {
                uint16_t one;
                std::memcpy(&one, p, sizeof one);
                bits = one;
            }
            const uint64_t wide = bits;
            uint16_t h[4];
            std::memcpy(h, &wide, sizeof h);
            float f[4];
            halfBitsToFloats(h, f);
            return {f[0], m_halfChannels == 2 ? f[1] : 0.0f, 0.0f, 1.0f};
        }
        return m_decode(p);
    }
    // Filtered read at normalised coordinates and an explicit level of detail. Kernels that
    // read many texels call sampleLevelInline (texture_filter.h), the same read inline.
    float4 sampleLevel(const Sampler& sampler, float u, float v, float lod) const;
    float4 sampleLevel(const Sampler& sampler, float2 uv, float lod) const {
        return sampleLevel(sampler, uv.x, uv.y, lod);
    }

    // ---- set up by the bindings
    void setUp(Format format, TexelCodec codec, uint32_t mipCount, const MipLevel* mips, float minLod);

private:
    friend struct TextureFilter;

    TexelDecode m_decode = nullptr;
    uint32_t m_texelBytes = 0;
    // Four half floats, the post-processing chain's format: decoded inline rather than
    // through the codec's call, which dominates a filtered read.
    bool m_halfRgba = false;
    // 1, 2 or 4 for the half-float formats load decodes inline, else 0.
    uint8_t m_halfChannels = 0;
    uint32_t m_mipCount = 0;
    float m_minLod = 0.0f;
    Format m_format = Format::Unknown;
    MipLevel m_mips[kMaxViewMips];
};

// One mip of a texture, read and written with format conversion.
class RWTexture2D {
public:
    RWTexture2D() = default;
    RWTexture2D(const MipLevel& level, Format format) : m_level(level), m_format(format) {
        m_codec = texelCodec(format);
        if (!m_codec.decode) m_level = {};
    }

    uint32_t width() const { return m_level.width; }
    uint32_t height() const { return m_level.height; }
    bool valid() const { return m_level.data != nullptr; }
    Format format() const { return m_format; }

    float4 load(int32_t x, int32_t y) const {
        if (uint32_t(x) >= m_level.width || uint32_t(y) >= m_level.height) [[unlikely]] {
            detail::noteOutOfRange();
            return {};
        }
        return m_codec.decode(address(x, y));
    }
    void store(int32_t x, int32_t y, const float4& v) const {
        if (uint32_t(x) >= m_level.width || uint32_t(y) >= m_level.height) [[unlikely]] {
            detail::noteOutOfRange();
            return;
        }
        m_codec.encode(address(x, y), v);
    }
    // The raw texel, null outside (integer formats and atomics on R32 textures).
    uint8_t* texel(int32_t x, int32_t y) const {
        if (uint32_t(x) >= m_level.width || uint32_t(y) >= m_level.height) [[unlikely]] {
            detail::noteOutOfRange();
            return nullptr;
        }
        return address(x, y);
    }

private:
    uint8_t* address(int32_t x, int32_t y) const {
        return m_level.data + uint64_t(y) * m_level.rowPitch + uint64_t(x) * m_codec.bytes;
    }
    MipLevel m_level;
    Format m_format = Format::Unknown;
    TexelCodec m_codec;
};

// ---- The bindings of one dispatch ---------------------------------------------------

// One bound register range: a descriptor-table range, a root descriptor, a block of
// root constants or a static sampler.
struct BindingSlot {
    enum Source : uint8_t { TableRange, RootDescriptor, RootConstants, StaticSampler };
    RegisterClass cls;
    Source source;
    uint32_t space;
    uint32_t baseRegister;
    uint32_t count;                 // registers covered; 0xFFFFFFFF for an unbounded range
    const Descriptor* descriptors;  // table ranges: the range's first descriptor
    const Descriptor* heapEnd;      // table ranges: the end of the heap holding it
    uint64_t address;               // root descriptors and constants
    uint64_t size;                  // bytes from address
    const SamplerState* sampler;    // static samplers
};

// A buffer binding resolved to bytes.
struct BufferBinding {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t stride = 0;  // 0 when the binding does not say (root descriptors)
    uint32_t count = 0;
    Format format = Format::Unknown;
};

class Bindings {
public:
    // A constant buffer (table CBV, root CBV or root constants) copied into T; bytes past
    // the bound size read as zero.
    template <class T>
    T cbuffer(uint32_t b, uint32_t space = 0) const {
        static_assert(std::is_trivially_copyable_v<T>, "constant buffers are plain records");
        T v{};
        BufferBinding buf;
        if (resolveBuffer(RegisterClass::Cbv, b, space, 0, buf))
            std::memcpy(&v, buf.data, buf.size < sizeof(T) ? buf.size : sizeof(T));
        return v;
    }
    template <class T>
    T rootConstants(uint32_t b, uint32_t space = 0) const {
        return cbuffer<T>(b, space);
    }
    // The constant bytes in place and their size (null and 0 when unbound).
    const uint8_t* constantData(uint32_t b, uint32_t space, uint64_t* size) const;

    template <class T>
    StructuredBuffer<T> structured(uint32_t t, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!structuredBinding(RegisterClass::Srv, t, space, index, sizeof(T), b)) return {};
        return StructuredBuffer<T>(b.data, b.count, b.stride);
    }
    template <class T>
    RWStructuredBuffer<T> rwStructured(uint32_t u, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!structuredBinding(RegisterClass::Uav, u, space, index, sizeof(T), b)) return {};
        return RWStructuredBuffer<T>(b.data, b.count, b.stride);
    }
    ByteAddressBuffer byteAddress(uint32_t t, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!resolveBuffer(RegisterClass::Srv, t, space, index, b)) return {};
        return ByteAddressBuffer(b.data, b.size);
    }
    RWByteAddressBuffer rwByteAddress(uint32_t u, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!resolveBuffer(RegisterClass::Uav, u, space, index, b)) return {};
        return RWByteAddressBuffer(b.data, b.size);
    }
    template <class T>
    TypedBuffer<T> typed(uint32_t t, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!typedBinding(RegisterClass::Srv, t, space, index, b)) return {};
        return TypedBuffer<T>(b.data, b.count, b.stride, b.format);
    }
    template <class T>
    RWTypedBuffer<T> rwTyped(uint32_t u, uint32_t space = 0, uint32_t index = 0) const {
        BufferBinding b;
        if (!typedBinding(RegisterClass::Uav, u, space, index, b)) return {};
        return RWTypedBuffer<T>(b.data, b.count, b.stride, b.format);
    }
    Texture2D texture2D(uint32_t t, uint32_t space = 0, uint32_t index = 0) const;
    RWTexture2D rwTexture2D(uint32_t u, uint32_t space = 0, uint32_t index = 0) const;
    Sampler sampler(uint32_t s, uint32_t space = 0, uint32_t index = 0) const;
    // The address of an acceleration structure (SRV), 0 when none is bound.
    uint64_t accelerationStructure(uint32_t t, uint32_t space = 0, uint32_t index = 0) const;

    // The descriptor of a table binding, null for root bindings and unbound registers.
    const Descriptor* descriptor(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index = 0) const;

    // ---- built by dispatches
    void clear();
    void add(const BindingSlot& slot);

private:
    // The slot covering a register and, for table ranges, the descriptor (index counts on
    // from the register inside its range, for arrays of views).
    const BindingSlot* find(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                            const Descriptor** descriptor) const;
    bool resolveBuffer(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                       BufferBinding& out) const;
    bool structuredBinding(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                           uint32_t elementSize, BufferBinding& out) const;
    bool typedBinding(RegisterClass cls, uint32_t reg, uint32_t space, uint32_t index,
                      BufferBinding& out) const;

    // What a lookup compares, per register class and in binding order.
    struct SlotKey {
        uint32_t space, baseRegister, count, slot;
    };
    const BindingSlot* slotOf(const SlotKey& k, uint32_t reg, uint32_t index,
                              const Descriptor** descriptor) const;
    // The first key of its class covering (space, reg), or -1.
    int32_t scan(RegisterClass cls, uint32_t reg, uint32_t space) const;

    // Kernels name a range by its first register nearly always, and a pipeline's signature
    // has some fifty ranges of a class: scanning them took a fifth of a textured scene's
    // render. So each range's first register maps, in a small open-addressed table, to the
    // key the scan finds first; other registers are scanned. Entries of an earlier binding
    // are told apart by their generation, so that clearing costs nothing.
    struct FirstRegister {
        uint32_t generation, space, reg;
        uint16_t cls, key;
    };
    static constexpr uint32_t kFirstRegisterSlots = 256;
    static constexpr uint32_t kMostFirstRegisters = kFirstRegisterSlots * 3 / 4;
    static uint32_t firstRegisterHash(RegisterClass cls, uint32_t reg, uint32_t space);
    int32_t firstRegisterKey(RegisterClass cls, uint32_t reg, uint32_t space) const;

    std::vector<BindingSlot> m_slots;
    std::vector<SlotKey> m_keys[kRegisterClassCount];
    FirstRegister m_first[kFirstRegisterSlots] = {};
    uint32_t m_generation = 1;
    uint32_t m_firstCount = 0;
};

// The thread group a compute kernel runs.
struct ComputeGroup {
    const Bindings* bindings;
    uint3 groupId;
    uint3 groupCount;
    uint3 threads;  // the kernel's thread-group size
};

}  // namespace softgpu
