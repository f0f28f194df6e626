// Ray-tracing state objects: the exports of their libraries resolved by name in the shader
// registry, hit groups, local root signatures and their associations, and a 32-byte
// identifier per export that shader records carry. An identifier encodes the state
// object and the export, so a dispatch resolves a record to its kernels without lookups.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/softgpu/object.h"
#include "platform/softgpu/pipeline_types.h"
#include "platform/softgpu/shader_registry.h"

namespace softgpu {

class Device;
class RootSignature;

// The identifiers of a state object's exports.
class StateObjectProperties : public Object {
public:
    // 32 bytes that stay valid as long as the state object; null for a name it does not export.
    virtual const void* getShaderIdentifier(const wchar_t* exportName) const = 0;

protected:
    StateObjectProperties() = default;
};

class StateObject final : public StateObjectProperties {
public:
    // One shader or hit group of the state object.
    struct Export : ExportKernels {
        std::wstring name;
        HitGroupType hitGroupType = HitGroupType::Triangles;  // hit groups
        int32_t members[3] = {-1, -1, -1};  // hit groups: closest-hit, any-hit, intersection exports
        Ref<RootSignature> localRootSignature;
        uint32_t registryIndex = 0;  // shaders: the registry entry
    };

    const void* getShaderIdentifier(const wchar_t* exportName) const override;

    uint64_t id() const { return m_id; }
    const std::vector<Export>& exports() const { return m_exports; }
    // The exports' kernels in the same order, for dispatches to index by record code.
    const std::vector<const ExportKernels*>& exportKernels() const { return m_exportKernels; }
    RootSignature* globalRootSignature() const { return m_globalRootSignature.get(); }
    uint32_t maxPayloadSize() const { return m_maxPayloadSize; }
    uint32_t maxAttributeSize() const { return m_maxAttributeSize; }
    uint32_t maxTraceRecursionDepth() const { return m_maxRecursionDepth; }

    enum class Resolution { Ok, Null, Foreign };
    // The export a shader record's identifier names: Null for an all-zero identifier,
    // Foreign for bytes that are not an identifier of this state object.
    Resolution resolve(const void* identifier, const Export** out) const;

private:
    friend class Device;
    friend struct StateObjectBuilder;
    explicit StateObject(Device* device);
    ~StateObject() override;

    Ref<Device> m_device;
    uint64_t m_id;
    std::vector<Export> m_exports;
    std::vector<const ExportKernels*> m_exportKernels;  // into m_exports
    std::vector<uint8_t> m_identifiers;  // 32 bytes per export, never reallocated
    std::unordered_map<std::wstring, uint32_t> m_byName;
    Ref<RootSignature> m_globalRootSignature;
    uint32_t m_maxPayloadSize = 0;
    uint32_t m_maxAttributeSize = 0;
    uint32_t m_maxRecursionDepth = 0;
};

// The layout of a shader identifier.
struct ShaderIdentifier {
    uint32_t magic;  // kShaderIdentifierMagic
    uint32_t exportIndex;
    uint64_t stateObjectId;
    uint32_t kind;  // ShaderKind, or 0 for a hit group
    uint32_t registryIndex;
    uint32_t reserved[2];
};
static_assert(sizeof(ShaderIdentifier) == kShaderIdentifierSize, "shader identifiers are 32 bytes");
inline constexpr uint32_t kShaderIdentifierMagic = 0x4449584Bu;  // "KXID"

}  // namespace softgpu
