#include "src/gpu/root_signature_desc_wrapper.h"

#include <algorithm>
#include <vector>

#include "Data/records/registers.h"
#include "src/gpu/d3d_error.h"

namespace nebx {

using softgpu::Ref;

namespace {
const char* const kWhere = "nebx::RootSignatureDescWrapper::createRootSignature";
}  // namespace

void DescriptorTableDesc::addRange(softgpu::DescriptorRangeType type, uint32_t numDescriptors,
                                   uint32_t baseShaderRegister) {
    ranges.add({type, numDescriptors, baseShaderRegister, registerSpace, nextOffset});
    nextOffset += numDescriptors;
}

DescriptorTableDesc* RootSignatureDescWrapper::addTable(uint32_t registerSpace) {
    auto* table = new DescriptorTableDesc();
    table->registerSpace = registerSpace;
    tables.add(table);
    return table;
}

void RootSignatureDescWrapper::clear() {
    for (DescriptorTableDesc* t : tables) delete t;
    tables.freeMem();
    staticSamplers.freeMem();
    error.clear();
}

Ref<softgpu::RootSignature>& RootSignatureDescWrapper::createRootSignature(
    Ref<softgpu::RootSignature>& out, const Ref<softgpu::Device>& device, const wchar_t* name,
    softgpu::RootSignatureFlags flags) {
    out.reset();
    // 1. Every table has a register space of its own.
    for (int32_t i = 0; i < tables.count(); ++i)
        for (int32_t j = i + 1; j < tables.count(); ++j)
            if (tables[i]->registerSpace == tables[j]->registerSpace) {
                error = TsUtils::makeError(
                    kWhere, -1,
                    "Root signature cannot be created because some descriptor tables (%d and "
                    "%d) share the same register space !",
                    i, j);
                return out;
            }
    for (int32_t t = 0; t < tables.count(); ++t) {
        const TsUtils::Table<softgpu::DescriptorRange>& r = tables[t]->ranges;
        // 2. Only the last range may be unbounded.
        for (int32_t l = 0; l < r.count(); ++l)
            if (r[l].numDescriptors == softgpu::kUnboundedDescriptorCount && l != r.count() - 1) {
                error = TsUtils::makeError(
                    kWhere, -2,
                    "Root signature cannot be created because only the last range can have "
                    "infinite size (%d in %d)!",
                    l, t);
                return out;
            }
        // 3. Bounded ranges of one table do not share registers, whatever their types.
        for (int32_t i = 0; i < r.count(); ++i)
            for (int32_t n = 0; n < i; ++n) {
                if (r[n].numDescriptors == softgpu::kUnboundedDescriptorCount ||
                    r[i].numDescriptors == softgpu::kUnboundedDescriptorCount)
                    continue;
                int64_t lastN = int64_t(r[n].baseShaderRegister) + r[n].numDescriptors - 1;
                int64_t lastI = int64_t(r[i].baseShaderRegister) + r[i].numDescriptors - 1;
                int64_t maxBase = std::max<int64_t>(r[n].baseShaderRegister, r[i].baseShaderRegister);
                if (std::min(lastN, lastI) >= maxBase) {
                    error =
                        TsUtils::makeError(kWhere, -3,
                                           "Root signature cannot be created because some register ranges "
                                           "overlap (%d and %d in %d) !",
                                           n, i, t);
                    return out;
                }
            }
    }
    // 4. One table parameter per table, then the root constants at b0 in space 10.
    std::vector<softgpu::RootParameter> parameters;
    for (DescriptorTableDesc* t : tables) {
        softgpu::RootParameter p;
        p.parameterType = softgpu::RootParameterType::DescriptorTable;
        p.descriptorTable.numDescriptorRanges = static_cast<uint32_t>(t->ranges.count());
        p.descriptorTable.descriptorRanges = t->ranges.items();
        p.shaderVisibility = softgpu::ShaderVisibility::All;
        parameters.push_back(p);
    }
    if (rootConstantCount != 0) {
        softgpu::RootParameter p;
        p.parameterType = softgpu::RootParameterType::Constants32Bit;
        p.constants = {kRootConstantRegister, kRootConstantSpace, rootConstantCount};
        p.shaderVisibility = softgpu::ShaderVisibility::All;
        parameters.push_back(p);
    }
    softgpu::RootSignatureDesc desc;
    desc.numParameters = static_cast<uint32_t>(parameters.size());
    desc.parameters = parameters.data();
    desc.numStaticSamplers = static_cast<uint32_t>(staticSamplers.count());
    desc.staticSamplers = staticSamplers.items();
    desc.flags = flags;
    // 5. Serialise; the serialiser's text becomes the error.
    Ref<softgpu::Blob> blob, errorBlob;
    if (softgpu::failed(
            softgpu::serializeRootSignature(&desc, softgpu::RootSignatureVersion::V1_0, blob, &errorBlob))) {
        error = TsUtils::makeError(kWhere, -3, "%s",
                                   errorBlob ? static_cast<const char*>(errorBlob->getBufferPointer()) : "");
        return out;
    }
    // 6. Create it for every node of the device.
    softgpu::Result hr = device->createRootSignature(device->getAllNodesMask(), blob->getBufferPointer(),
                                                     blob->getBufferSize(), out);
    if (softgpu::failed(hr)) {
        reportD3DError(hr, kWhere, __LINE__);
        out.reset();
        return out;
    }
    // 7. Its debug name.
    if (name) out->setName(name);
    return out;
}

}  // namespace nebx
