#include "platform/softgpu/state_object.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "platform/os/text_format.h"
#include "platform/softgpu/device.h"
#include "platform/softgpu/root_signature.h"
#include "platform/softgpu/validation.h"

namespace softgpu {

namespace {
std::atomic<uint64_t> g_nextStateObjectId{1};

std::string narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s.push_back(*w > 0 && *w < 0x80 ? static_cast<char>(*w) : '?');
    return s;
}
}  // namespace

StateObject::StateObject(Device* device)
    : m_device(device), m_id(g_nextStateObjectId.fetch_add(1, std::memory_order_relaxed)) {}

StateObject::~StateObject() = default;

const void* StateObject::getShaderIdentifier(const wchar_t* exportName) const {
    if (!exportName) return nullptr;
    auto it = m_byName.find(exportName);
    if (it == m_byName.end()) return nullptr;
    return m_identifiers.data() + size_t(it->second) * kShaderIdentifierSize;
}

StateObject::Resolution StateObject::resolve(const void* identifier, const Export** out) const {
    ShaderIdentifier id;
    std::memcpy(&id, identifier, sizeof id);
    *out = nullptr;
    if (id.magic != kShaderIdentifierMagic) {
        static const uint8_t zeros[kShaderIdentifierSize] = {};
        return std::memcmp(identifier, zeros, kShaderIdentifierSize) == 0 ? Resolution::Null
                                                                          : Resolution::Foreign;
    }
    if (id.stateObjectId != m_id || id.exportIndex >= m_exports.size()) return Resolution::Foreign;
    *out = &m_exports[id.exportIndex];
    return Resolution::Ok;
}

struct StateObjectBuilder {
    const StateObjectDesc& desc;
    StateObject& so;
    std::string error;

    bool fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        error = kxos::formattedV(fmt, args);
        va_end(args);
        return false;
    }

    int32_t findExport(const wchar_t* name) const {
        auto it = so.m_byName.find(name);
        return it == so.m_byName.end() ? -1 : static_cast<int32_t>(it->second);
    }

    bool addExport(StateObject::Export e) {
        if (so.m_byName.count(e.name))
            return fail("the export name '%s' is used twice", narrow(e.name.c_str()).c_str());
        so.m_byName.emplace(e.name, static_cast<uint32_t>(so.m_exports.size()));
        so.m_exports.push_back(std::move(e));
        return true;
    }

    bool library(const DxilLibraryDesc& lib) {
        const KernelBlob* blob = readKernelBlob(lib.dxilLibrary.bytecode, lib.dxilLibrary.bytecodeLength);
        if (!blob || blob->kind != BlobKind::Library)
            return fail("a library's bytecode is not a shader library");
        if (blob->registerKernels) blob->registerKernels();
        if (lib.numExports == 0 || !lib.exports)
            return fail("library '%s' names no exports (every export is listed by name)", blob->name);
        for (uint32_t i = 0; i < lib.numExports; ++i) {
            const ExportDesc& x = lib.exports[i];
            if (!x.name || !*x.name) return fail("library '%s': export %u has no name", blob->name, i);
            const wchar_t* internal = x.exportToRename ? x.exportToRename : x.name;
            const ShaderEntry* entry = findShader(internal);
            if (!entry) return fail("export '%s' has no registered kernel", narrow(internal).c_str());
            if (entry->kind == ShaderKind::Compute)
                return fail("export '%s' is a compute kernel, not a ray-tracing shader",
                            narrow(internal).c_str());
            StateObject::Export e;
            e.name = x.name;
            e.kind = entry->kind;
            e.function = entry->function;
            e.registryIndex = entry->index;
            if (!addExport(std::move(e))) return false;
        }
        return true;
    }

    bool member(const HitGroupDesc& g, const wchar_t* import, ShaderKind kind, const char* role,
                AnyKernel* function, int32_t* index) {
        *function = nullptr;
        *index = -1;
        if (!import) return true;
        int32_t i = findExport(import);
        if (i < 0 || so.m_exports[i].hitGroup || so.m_exports[i].kind != kind)
            return fail("hit group '%s' names '%s' as its %s shader, which is not exported as one",
                        narrow(g.hitGroupExport).c_str(), narrow(import).c_str(), role);
        *function = so.m_exports[i].function;
        *index = i;
        return true;
    }

    bool hitGroup(const HitGroupDesc& g) {
        if (!g.hitGroupExport || !*g.hitGroupExport) return fail("a hit group has no name");
        if (g.type != HitGroupType::Triangles && g.type != HitGroupType::ProceduralPrimitive)
            return fail("hit group '%s' has an unknown type", narrow(g.hitGroupExport).c_str());
        if ((g.type == HitGroupType::ProceduralPrimitive) != (g.intersectionShaderImport != nullptr))
            return fail("hit group '%s': only procedural hit groups have an intersection shader",
                        narrow(g.hitGroupExport).c_str());
        AnyKernel closest, any, intersection;
        StateObject::Export e;
        if (!member(g, g.closestHitShaderImport, ShaderKind::ClosestHit, "closest-hit", &closest,
                    &e.members[0]) ||
            !member(g, g.anyHitShaderImport, ShaderKind::AnyHit, "any-hit", &any, &e.members[1]) ||
            !member(g, g.intersectionShaderImport, ShaderKind::Intersection, "intersection", &intersection,
                    &e.members[2]))
            return false;
        e.name = g.hitGroupExport;
        e.hitGroup = true;
        e.hitGroupType = g.type;
        e.closestHit = reinterpret_cast<ClosestHitKernel>(closest);
        e.prefetchHit = hitPrefetchOf(e.closestHit);
        e.anyHit = reinterpret_cast<AnyHitKernel>(any);
        e.intersection = reinterpret_cast<IntersectionKernel>(intersection);
        return addExport(std::move(e));
    }

    // Gives an export the local root signature; a second, different one is a conflict.
    bool giveLocal(uint32_t index, RootSignature* rs) {
        StateObject::Export& e = so.m_exports[index];
        if (e.localRootSignature && e.localRootSignature.get() != rs &&
            !e.localRootSignature->sameLayout(*rs))
            return fail("export '%s' is associated with two local root signatures",
                        narrow(e.name.c_str()).c_str());
        e.localRootSignature = rs;
        return true;
    }

    bool build() {
        if (desc.type != StateObjectType::RaytracingPipeline)
            return fail("only ray-tracing pipelines can be created (type %u)",
                        static_cast<unsigned>(desc.type));
        if (desc.numSubobjects == 0 || !desc.subobjects) return fail("no sub-objects");
        const StateSubobject* first = desc.subobjects;
        const StateSubobject* last = first + desc.numSubobjects;
        const RaytracingShaderConfig* shaderConfig = nullptr;
        const RaytracingPipelineConfig* pipelineConfig = nullptr;
        std::vector<const SubobjectToExportsAssociation*> associations;
        // Libraries first, so hit groups and associations can name exports in any order.
        for (const StateSubobject* s = first; s < last; ++s) {
            if (!s->desc) return fail("sub-object %d has no description", int(s - first));
            if (s->type == StateSubobjectType::DxilLibrary &&
                !library(*static_cast<const DxilLibraryDesc*>(s->desc)))
                return false;
        }
        for (const StateSubobject* s = first; s < last; ++s) {
            int index = int(s - first);
            switch (s->type) {
                case StateSubobjectType::DxilLibrary:
                    break;
                case StateSubobjectType::HitGroup:
                    if (!hitGroup(*static_cast<const HitGroupDesc*>(s->desc))) return false;
                    break;
                case StateSubobjectType::GlobalRootSignature: {
                    RootSignature* rs =
                        static_cast<const GlobalRootSignatureDesc*>(s->desc)->globalRootSignature;
                    if (!rs) return fail("sub-object %d: a global root signature without a signature", index);
                    if (any(rs->flags() & RootSignatureFlags::LocalRootSignature))
                        return fail("sub-object %d: a local root signature used as the global one", index);
                    if (so.m_globalRootSignature && so.m_globalRootSignature.get() != rs)
                        return fail("more than one global root signature");
                    so.m_globalRootSignature = rs;
                    break;
                }
                case StateSubobjectType::LocalRootSignature: {
                    RootSignature* rs =
                        static_cast<const LocalRootSignatureDesc*>(s->desc)->localRootSignature;
                    if (!rs) return fail("sub-object %d: a local root signature without a signature", index);
                    if (!any(rs->flags() & RootSignatureFlags::LocalRootSignature))
                        return fail("sub-object %d: the local root signature lacks the local flag", index);
                    break;
                }
                case StateSubobjectType::SubobjectToExportsAssociation:
                    associations.push_back(static_cast<const SubobjectToExportsAssociation*>(s->desc));
                    break;
                case StateSubobjectType::RaytracingShaderConfig: {
                    auto* c = static_cast<const RaytracingShaderConfig*>(s->desc);
                    if (shaderConfig && (shaderConfig->maxPayloadSizeInBytes != c->maxPayloadSizeInBytes ||
                                         shaderConfig->maxAttributeSizeInBytes != c->maxAttributeSizeInBytes))
                        return fail("two different shader configurations");
                    shaderConfig = c;
                    break;
                }
                case StateSubobjectType::RaytracingPipelineConfig: {
                    auto* c = static_cast<const RaytracingPipelineConfig*>(s->desc);
                    if (pipelineConfig && pipelineConfig->maxTraceRecursionDepth != c->maxTraceRecursionDepth)
                        return fail("two different pipeline configurations");
                    pipelineConfig = c;
                    break;
                }
                case StateSubobjectType::NodeMask:
                    if (!so.m_device->isValidNodeMask(static_cast<const NodeMaskDesc*>(s->desc)->nodeMask,
                                                      false))
                        return fail("sub-object %d: bad node mask", index);
                    break;
                default:
                    return fail("sub-object %d: type %u is not supported", index,
                                static_cast<unsigned>(s->type));
            }
        }
        if (!shaderConfig) return fail("no shader configuration");
        if (!pipelineConfig) return fail("no pipeline configuration");
        if (shaderConfig->maxAttributeSizeInBytes > kMaxAttributeSize)
            return fail("attributes of %u bytes exceed %u", shaderConfig->maxAttributeSizeInBytes,
                        kMaxAttributeSize);
        if (pipelineConfig->maxTraceRecursionDepth > kMaxTraceRecursionDepth)
            return fail("a recursion depth of %u exceeds %u", pipelineConfig->maxTraceRecursionDepth,
                        kMaxTraceRecursionDepth);
        so.m_maxPayloadSize = shaderConfig->maxPayloadSizeInBytes;
        so.m_maxAttributeSize = shaderConfig->maxAttributeSizeInBytes;
        so.m_maxRecursionDepth = pipelineConfig->maxTraceRecursionDepth;

        // Explicit associations first, then the default ones (no export list) for the rest.
        for (int pass = 0; pass < 2; ++pass)
            for (const SubobjectToExportsAssociation* a : associations) {
                const StateSubobject* target = a->subobjectToAssociate;
                if (!target || target < first || target >= last)
                    return fail("an association points at a sub-object outside this state object");
                if (target->type != StateSubobjectType::LocalRootSignature)
                    return fail("associations of sub-objects of type %u are not supported",
                                static_cast<unsigned>(target->type));
                RootSignature* rs =
                    static_cast<const LocalRootSignatureDesc*>(target->desc)->localRootSignature;
                bool all = a->numExports == 0;
                if (all != (pass == 1)) continue;
                if (all) {
                    for (uint32_t i = 0; i < so.m_exports.size(); ++i)
                        if (!so.m_exports[i].localRootSignature && !giveLocal(i, rs)) return false;
                    continue;
                }
                if (!a->exports) return fail("an association without its export names");
                for (uint32_t k = 0; k < a->numExports; ++k) {
                    int32_t i = a->exports[k] ? findExport(a->exports[k]) : -1;
                    if (i < 0)
                        return fail("an association names '%s', which is not exported",
                                    narrow(a->exports[k]).c_str());
                    if (!giveLocal(static_cast<uint32_t>(i), rs)) return false;
                }
            }
        // A hit group takes the local root signature of its members unless it has its own.
        for (StateObject::Export& e : so.m_exports) {
            if (!e.hitGroup) continue;
            for (int32_t m : e.members) {
                if (m < 0 || !so.m_exports[m].localRootSignature) continue;
                RootSignature* rs = so.m_exports[m].localRootSignature.get();
                if (e.localRootSignature && e.localRootSignature.get() != rs &&
                    !e.localRootSignature->sameLayout(*rs))
                    return fail("the shaders of hit group '%s' have different local root signatures",
                                narrow(e.name.c_str()).c_str());
                e.localRootSignature = rs;
            }
        }

        so.m_exportKernels.clear();
        for (const StateObject::Export& e : so.m_exports) so.m_exportKernels.push_back(&e);
        so.m_identifiers.assign(so.m_exports.size() * kShaderIdentifierSize, 0);
        for (uint32_t i = 0; i < so.m_exports.size(); ++i) {
            const StateObject::Export& e = so.m_exports[i];
            ShaderIdentifier id{
                kShaderIdentifierMagic, i,     so.m_id, e.hitGroup ? 0u : static_cast<uint32_t>(e.kind),
                e.registryIndex,        {0, 0}};
            std::memcpy(so.m_identifiers.data() + size_t(i) * kShaderIdentifierSize, &id, sizeof id);
        }
        return true;
    }
};

Result Device::createStateObject(const StateObjectDesc& desc, Ref<StateObject>& out) {
    out.reset();
    Ref<StateObject> so = Ref<StateObject>::adopt(new StateObject(this));
    StateObjectBuilder builder{desc, *so, {}};
    if (!builder.build()) {
        reportValidationError("createStateObject: %s", builder.error.c_str());
        return kErrorInvalidArg;
    }
    out = std::move(so);
    return kOk;
}

}  // namespace softgpu
