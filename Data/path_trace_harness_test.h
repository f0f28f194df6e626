// A test harness for the path tracer: a small scene built through the scene's own bottom-
// and top-level structures, BRDF and material records, the per-frame constant blocks, the
// scene heap laid out by register, the ray-tracing pipeline and its shader table, and
// DispatchRays on the software GPU, one frame per call.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "platform/softgpu/softgpu.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/gpu/shader_binding_table.h"
#include "src/gpu/shading_graph_types.h"
#include "src/renderer/frame_params.h"
#include "src/scene/scene_gpu_fixture_test.h"
#include "src/scene/scene_root_signatures.h"

namespace nebx::testing {

// Gives tests small meshes, BRDF records and camera constants, and a fixture that turns them into
// a scene, renders it and reads pixels back. A test adds BRDFs first, then objects that refer to
// them by slot, sets the camera, calls prepare once with the image size, and then render. Prepare
// builds the structures, pipeline, heap, shader table and buffers; render only refills the
// constant buffers and dispatches. The readback methods index those buffers with the width stored
// by prepare, and beauty also divides by the frame count stored by render, so both calls have to
// come first.
struct V3 {
    float x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross3(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Divides by the length without a test for zero, so the input must not be the zero vector.
inline V3 unit(V3 a) { return a * (1.0f / std::sqrt(dot3(a, a))); }

// A triangle mesh in object space: corners wind counter-clockwise seen from the front.
struct TriangleMesh {
    std::vector<V3> positions;
    // Indices into positions, three per triangle, so the size stays a multiple of three;
    // toGeomDesc and addObject both walk it in threes.
    std::vector<int32_t> corners;

    // Adds four vertices of its own and splits the quad along the diagonal a-c into (a, b, c) and
    // (a, c, d). Pass the corners counter-clockwise seen from the front, because both triangles
    // inherit that winding. The base index is taken before the vertices are pushed, so a second
    // quad starts at index 4.
    void quad(V3 a, V3 b, V3 c, V3 d) {
        const int32_t i = int32_t(positions.size());
        for (V3 p : {a, b, c, d}) positions.push_back(p);
        for (int32_t k : {0, 1, 2, 0, 2, 3}) corners.push_back(i + k);
    }
};

// A square of side 2 s centred at c, facing along +n for n one of the axes.
inline TriangleMesh squareMesh(V3 c, V3 n, float s) {
    // Starts from an axis that is not parallel to n, as the cross product would otherwise be zero.
    // The two products then give t and b with t x b = n, which makes the corner order below
    // counter-clockwise from the side n points to. For n = (0, 0, 1), t is (1, 0, 0) and b is (0,
    // 1, 0).
    V3 t = std::fabs(n.x) > 0.5f ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 b = cross3(n, t);
    t = cross3(b, n);
    TriangleMesh m;
    m.quad(c - t * s - b * s, c + t * s - b * s, c + t * s + b * s, c - t * s + b * s);
    return m;
}

// An axis-aligned cube of half-size s at the origin; faces look outwards, or inwards.
inline TriangleMesh cubeMesh(float s, bool inwards) {
    TriangleMesh m;
    const V3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (V3 n : axes) {
        // The centre stays at n * s in both cases and only the facing flips, so an inward cube has
        // the same extent but reversed winding.
        TriangleMesh f = squareMesh(n * s, inwards ? n * -1.0f : n, s);
        // Each face numbers its corners from 0, so they are shifted by the vertices already
        // present, counted before the insertion. The finished cube has 24 vertices and 36 corners:
        // faces share no vertices.
        const int32_t base = int32_t(m.positions.size());
        m.positions.insert(m.positions.end(), f.positions.begin(), f.positions.end());
        for (int32_t c : f.corners) m.corners.push_back(base + c);
    }
    return m;
}

// Converts the mesh to the scene's geometry description with a single channel, the positions. No
// normals or UVs are supplied, so a test that needs them has to add channels here.
inline GeomDesc toGeomDesc(const char* name, const TriangleMesh& mesh) {
    GeomDesc d;
    d.name = name;
    d.faceCount = int32_t(mesh.corners.size() / 3);
    GeometryChannel p;
    p.kind = kChannelPositions;
    p.elements.allocate(int32_t(mesh.positions.size()));
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        p.elements[int32_t(i)] = {mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z};
    p.faceIndices.allocate(int32_t(mesh.corners.size()));
    for (size_t i = 0; i < mesh.corners.size(); ++i) p.faceIndices[int32_t(i)] = mesh.corners[i];
    d.channels.add(std::move(p));
    return d;
}

// A BRDF record with the defaults and the given diffuse, reflection and emission colours.
inline HLSLBRDFData brdfRecord(V3 diffuse, V3 reflection = {0, 0, 0}, V3 emission = {0, 0, 0}) {
    HLSLBRDFData b;
    // The defaults come first because the loop and the flags below override only part of the
    // record.
    b.setDefaults();
    const float d[3] = {diffuse.x, diffuse.y, diffuse.z}, r[3] = {reflection.x, reflection.y, reflection.z},
                e[3] = {emission.x, emission.y, emission.z};
    for (int k = 0; k < 3; ++k) {
        b.diffuse.value[k] = d[k];
        b.reflection.value[k] = r[k];
        b.emission.value[k] = e[k];
    }
    // The reflection flag is raised only for a colour with a positive component; a black
    // reflection leaves the default flags alone. Likewise emissionAffectsGI is set only for an
    // emitter. A test can clear it on the returned record before addBRDF, and addObject then keeps
    // that emitter out of the light list.
    if (reflection.x > 0 || reflection.y > 0 || reflection.z > 0) b.flags |= kBRDFReflection;
    if (emission.x > 0 || emission.y > 0 || emission.z > 0) b.emissionAffectsGI = 1;
    return b;
}

// Camera constants of a camera at `eye` looking along `forward`, as the camera record
// fills them: perspective with the horizontal field of view in degrees, or orthographic
// with its width when orthoWidth > 0.
inline HLSLCameraData cameraConstants(V3 eye, V3 forward, V3 upHint, float fovDegrees, int32_t w, int32_t h,
                                      float orthoWidth = 0) {
    HLSLCameraData c;
    std::memset(&c, 0, sizeof c);
    const V3 f = unit(forward);
    // Right is forward x up, and the true up is rebuilt from the two, so upHint need not be
    // perpendicular to forward. It must not be parallel to it, though, since unit would then
    // divide by zero. Forward (0, 0, -1) with hint (0, 1, 0) gives right (1, 0, 0) and up (0, 1,
    // 0).
    const V3 r = unit(cross3(f, upHint));
    const V3 u = cross3(r, f);
    const V3 cols[4] = {r, u, f, eye};
    float* dst[4] = {c.c2w_x, c.c2w_y, c.c2w_z, c.c2w_offs};
    for (int k = 0; k < 4; ++k) {
        dst[k][0] = cols[k].x;
        dst[k][1] = cols[k].y;
        dst[k][2] = cols[k].z;
        dst[k][3] = 1;
    }
    // The inverse of an orthonormal frame is its transpose.
    const float rows[3][3] = {{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}};
    float* inv[3] = {c.w2c_x, c.w2c_y, c.w2c_z};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) inv[k][j] = rows[k][j];
        inv[k][3] = 1;
    }
    // World to camera is the transposed rotation applied to p - eye, so the offset is minus the
    // eye projected on each axis. The eye itself therefore maps to the origin.
    c.w2c_offs[0] = -dot3(r, eye);
    c.w2c_offs[1] = -dot3(u, eye);
    c.w2c_offs[2] = -dot3(f, eye);
    c.w2c_offs[3] = 1;
    c.hfov = fovDegrees * 3.1415927f / 180.0f;
    // With aperture distance and zoom both 1, the film width is the width of the view at distance
    // 1, and precalc below comes out equal to it. For 90 degrees both are 2.
    c.physProp.filmWidth = 2.0f * std::tan(0.5f * c.hfov);
    c.physProp.apertureDist = 1;
    c.physProp.focalLength = 1;
    c.physProp.zoomFactor = 1;
    c.physProp.focusDist = 10;
    c.physProp.biasPower = 1;
    c.precalc = c.physProp.filmWidth / (c.physProp.zoomFactor * c.physProp.apertureDist);
    c.pxWidth = w;
    c.pxHeight = h;
    c.upAxis = 1;
    c.upscaleFactor = 1;
    c.clipNear = 0;
    c.clipFar = 1e27f;
    // An orthographic camera has parallel rays: its pixel footprint is a constant width and the
    // spread angle stays at the zero from the memset. A perspective camera does the reverse. For
    // example, an orthoWidth of 4 over 100 pixels gives 0.04 per pixel, while 90 degrees over 100
    // pixels gives a spread of atan(0.02).
    if (orthoWidth > 0) {
        c.physProp.cameraTypeAndFlags = kCameraOrthographic;
        c.physProp.orthoWidth = orthoWidth;
        c.initialPixelWidth = orthoWidth / float(w);
    } else {
        c.pixelSpreadAngle = std::atan(2.0f * std::tan(0.5f * c.hfov) / float(w));
    }
    return c;
}

// The frame options of a plain progressive render: every lobe on, emission on, no roulette.
inline FrameConstants defaultFrameConstants() {
    FrameConstants o;
    // Options not named below stay zero, which is why each lobe has to be switched on explicitly.
    std::memset(&o, 0, sizeof o);
    o.numTotalBounces = 8;
    o.enableGi = 1;
    o.enableRefl = 1;
    o.enableCoat = 1;
    o.enableRefr = 1;
    o.emissionMult = 1;
    o.envColor[3] = 1;
    o.envIntensity = 1;
    o.bgColor[3] = 1;
    o.bgIntensity = 1;
    return o;
}

class PathTraceHarness : public SceneGpuTest {
public:
    // Render outputs read back per pixel.
    struct Pixel {
        float r, g, b, a;
    };

protected:
    // The harness's objects were created on the base fixture's devices, and the shader table also
    // holds a plain pointer to one, so they are released before the base class tears down.
    void TearDown() override {
        pipeline.reset();
        sbt.reset();
        heap.reset();
        samplers.reset();
        buffers.clear();
        globalSignature.reset();
        localSignature.reset();
        SceneGpuTest::TearDown();
    }

    // ---- Scene content
    int32_t addBRDF(const HLSLBRDFData& b) {
        brdfs.push_back(b);
        return int32_t(brdfs.size()) - 1;
    }
    // An instance of a new structure holding the mesh, with a BRDF slot; its triangles
    // join the light list when the BRDF emits and `listLights` is set.
    int32_t addObject(const char* name, const TriangleMesh& mesh, int32_t brdfSlot, int32_t objectId = 0,
                      const Transform* transform = nullptr) {
        // The structure is uploaded and built before an instance refers to it. brdfSlot must come
        // from an earlier addBRDF, because the record is read here to decide whether the object is
        // a light.
        BLASWrapper* blas = tlas->addBLAS(name, nullptr);
        EXPECT_GE(blas->addGeomDesc(toGeomDesc(name, mesh), 0), 0);
        upload({blas});
        build(blas);
        InstanceUserInfo info;
        info.flags = InstanceUserInfo::kObjectId;
        info.objectId = objectId;
        // A built-in material is named by the complement of its slot, so slot 0 is passed as -1
        // and slot 3 as -4.
        const int32_t id = tlas->addInstance(blas, transform, builtInMaterialWord(~brdfSlot), &info);
        const HLSLBRDFData& b = brdfs[size_t(brdfSlot)];
        // Only emission that lights the scene is sampled as light.
        const bool emits = (b.emission.value[0] > 0 || b.emission.value[1] > 0 || b.emission.value[2] > 0) &&
                           b.emissionAffectsGI;
        if (emits && listLights) {
            for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
                HLSLTriangleLight l{};
                const V3 a = mesh.positions[size_t(mesh.corners[t])],
                         b1 = mesh.positions[size_t(mesh.corners[t + 1])],
                         c = mesh.positions[size_t(mesh.corners[t + 2])];
                // A light is stored as one corner and two edges, and its area is half the length
                // of their cross product. A square of half-size 1 yields edges (2, 0, 0) and (2,
                // 2, 0) for its first triangle, a cross product of length 4 and an area of 2; its
                // two triangles sum to the square's 4.
                const V3 e1 = b1 - a, e2 = c - a;
                const float v[3][3] = {{a.x, a.y, a.z}, {e1.x, e1.y, e1.z}, {e2.x, e2.y, e2.z}};
                std::memcpy(l.v0, v[0], 12);
                std::memcpy(l.edge1, v[1], 12);
                std::memcpy(l.edge2, v[2], 12);
                std::memcpy(l.emission, b.emission.value, 12);
                const V3 n = cross3(e1, e2);
                l.area = 0.5f * std::sqrt(dot3(n, n));
                // Ties the light to the instance that carries its triangle, so the id has to come
                // from addInstance above.
                l.instanceID = id;
                triangleLights.push_back(l);
            }
        }
        return id;
    }

    // ---- Set-up of the GPU side once the content is in place.
    void prepare(int32_t width, int32_t height) {
        w = width;
        h = height;
        // The top-level build is submitted first because the steps below read its results: the
        // hit-group bases, the instance records and the address of the structure.
        ASSERT_TRUE(tlas->scheduleBuildTLAS(nullptr));
        submit();
        Device& d = *devices[0];
        const softgpu::Ref<softgpu::Device>& dev = d.device;
        globalSignature = createSceneGlobalRootSignature(dev);
        localSignature = createGeometryLocalRootSignature(dev);
        ASSERT_TRUE(globalSignature && localSignature);
        descriptorsPerGeometry = kGeometryDescriptors;

        // Pipeline and identifiers.
        pipeline = std::make_unique<RayTracingPipelineTable>(1);
        pipeline->build(0, dev, globalSignature, localSignature, noGraphs);
        ASSERT_TRUE(pipeline->entries[0].stateObject);
        sbt = std::make_unique<ShaderBindingTable>();
        sbt->setDeviceCount(1);
        sbt->devices[0].device = &d;
        // The identifiers come from the finished state object and must be in place before map
        // writes the shader records.
        pipeline->entries[0].desc->getShaderIdentifiers(
            asStateObjectProperties(pipeline->entries[0].stateObject), sbt->devices[0].identifiers);

        // The heap: the fixed region, one texture slot, then the geometry blocks.
        uint32_t geometryBlocks = 0;
        // Counts geometries per structure, not per instance, so several instances of one structure
        // share its blocks. Groups without a structure are skipped here and again when the shader
        // table is filled.
        for (auto e : tlas->groups)
            if (e.value->blas) geometryBlocks += e.value->blas->geometryCount();
        softgpu::DescriptorHeapDesc hd;
        hd.numDescriptors = kSceneFixedDescriptors + 1 + geometryBlocks * kGeometryDescriptors;
        hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        ASSERT_EQ(dev->createDescriptorHeap(hd, heap), softgpu::kOk);
        softgpu::DescriptorHeapDesc sd;
        sd.type = softgpu::DescriptorHeapType::Sampler;
        sd.numDescriptors = kSceneSamplerCount;
        sd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        ASSERT_EQ(dev->createDescriptorHeap(sd, samplers), softgpu::kOk);
        for (uint32_t s = 0; s < kSceneSamplerCount; ++s) {
            const softgpu::SamplerDesc desc = sceneSamplerDesc(s);
            dev->createSampler(
                &desc, {samplers->getCpuDescriptorHandleForHeapStart().ptr +
                        s * dev->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::Sampler)});
        }
        // The start index has to agree with the heap size above: fixed slots, one texture slot,
        // then the geometry blocks. With a different start the last block would run past the end
        // of the heap.
        tlas->fillDescriptors(0, heap.get(), kSceneFixedDescriptors + 1);

        // Shader table with one object per structure.
        std::vector<std::unique_ptr<ShaderTableObject>> objects;
        // The list holds plain pointers while the objects vector owns the entries, so both must
        // live until map has read them.
        ShaderTableObjectList list{-1};
        for (auto e : tlas->groups) {
            BLASGroup* g = e.value;
            if (!g->blas) continue;
            auto o = std::make_unique<ShaderTableObject>();
            o->hitBase = uint32_t(g->hitGroupBase);
            o->geometryCount = g->blas->geometryCount();
            // Points the object's hit records at the first descriptor of its geometry block, which
            // is why the heap is filled before this loop.
            o->firstDescriptors.add(softgpu::GpuDescriptorHandle{g->descriptorHandles[0].gpu});
            o->triangles.add(1);
            list.add(o.get());
            objects.push_back(std::move(o));
        }
        TsUtils::Table<ShaderTableObjectList*> lists{-1};
        lists.add(&list);
        sbt->map(lists, pipeline->callableCount);
        submit();

        // Outputs, accumulation and the records the kernels read.
        const uint32_t n = uint32_t(w * h);
        // The strides fix how results are read back: 16 bytes are the four floats beauty reads, 8
        // bytes the four halves of halfPixel or the two words of materialVar, and 4 bytes the
        // single word of surfaceId. Change a stride together with its reader.
        output = uavBuffer(n, 8, 2);
        accumulation = uavBuffer(n, 16, 3);
        normalDepth = uavBuffer(n, 8, 26);
        albedo = uavBuffer(n, 8, 28);
        surfaceIds = uavBuffer(n, 4, 112);
        materialVars = uavBuffer(n, 8, 114);
        objectMask = uavBuffer(n, 8, 88);
        materialMask = uavBuffer(n, 8, 89);
        // Render copies whole structs into these buffers without checking sizes, so each must be
        // at least as large as the struct it receives.
        options = constantBuffer(768, 5);
        perFrame = constantBuffer(768, 6);
        control = constantBuffer(256, 7);
        // Only a scene with no BRDFs gets here; the grey record keeps structuredSrv from being
        // asked for a buffer of zero bytes.
        if (brdfs.empty()) addBRDF(brdfRecord({0.5f, 0.5f, 0.5f}));
        structuredSrv(brdfs.data(), uint32_t(brdfs.size()), sizeof(HLSLBRDFData), 23);
        if (!triangleLights.empty())
            structuredSrv(triangleLights.data(), uint32_t(triangleLights.size()), sizeof(HLSLTriangleLight),
                          43);
        const DeviceTLASBuffers& tb = tlas->deviceBuffers[0];
        write(18, [&](Device::Handle hnd, uint32_t inc) {
            Device::createBufferSRV(dev, hnd, inc, tb.instanceDataGPU.resource(),
                                    uint32_t(tlas->instanceDataCount), sizeof(HLSLInstanceData), 0);
        });
        write(0, [&](Device::Handle hnd, uint32_t) {
            softgpu::ShaderResourceViewDesc v;
            v.viewDimension = softgpu::SrvDimension::RaytracingAccelerationStructure;
            // An acceleration structure is bound by its GPU address inside the view description,
            // so the resource argument below is null.
            v.raytracingAcceleration.location = tb.tlas.resource()->getGpuVirtualAddress();
            dev->createShaderResourceView(nullptr, &v, hnd);
        });
    }

    // Renders `frames` progressive frames, the first with frame counter `first`.
    void render(int frames, int first = 0) {
        Device& d = *devices[0];
        for (int f = first; f < first + frames; ++f) {
            HLSLPerFrameData pfd;
            std::memset(&pfd, 0, sizeof pfd);
            pfd.frameCounter = f;
            pfd.unitLength = 1;
            pfd.cam = camera;
            // The previous camera equals the current one, so no frame sees camera motion, even if
            // the test moved the camera between two calls.
            pfd.camPrevFrame = camera;
            std::memcpy(perFrame->hostData(), &pfd, sizeof pfd);
            std::memcpy(options->hostData(), &frame, sizeof frame);
            // Works on a copy, so the default of all h rows is filled in for this dispatch while
            // rows keeps what the test set.
            HLSLControlData c = rows;
            if (c.rowTotalForDevice == 0) c.rowTotalForDevice = uint32_t(h);
            std::memcpy(control->hostData(), &c, sizeof c);

            softgpu::CommandList& list = *d.directWrapper->list;
            softgpu::DescriptorHeap* heaps[2] = {heap.get(), samplers.get()};
            list.setDescriptorHeaps(2, heaps);
            list.setComputeRootSignature(globalSignature.get());
            list.setComputeRootDescriptorTable(0, heap->getGpuDescriptorHandleForHeapStart());
            list.setComputeRootDescriptorTable(1, samplers->getGpuDescriptorHandleForHeapStart());
            list.setPipelineState1(pipeline->entries[0].stateObject.get());
            const uint64_t base = sbt->devices[0].gpuBuffer->getGpuVirtualAddress();
            softgpu::DispatchRaysDesc rays;
            // Selects the second record of the table, one stride past its start. The miss, hit and
            // callable ranges use the offsets that map computed.
            rays.rayGenerationShaderRecord = {base + 1ull * sbt->recordStride, sbt->recordStride};
            rays.missShaderTable = {base + sbt->missOffset, sbt->missBytes, sbt->recordStride};
            rays.hitGroupTable = {base + sbt->hitOffset, sbt->hitBytes, sbt->recordStride};
            rays.callableShaderTable = {base + sbt->callableOffset, sbt->callableBytes, sbt->recordStride};
            // Persistent threads, as the scene dispatches the path tracer.
            rays.width = kPathTracingThreads;
            rays.height = 1;
            rays.depth = 1;
            list.dispatchRays(&rays);
            // Submitted inside the loop because the next frame overwrites the same three constant
            // buffers.
            submit();
        }
        framesRendered = first + frames;
    }

    // The mean of the accumulated samples (full precision).
    Pixel beauty(int x, int y) const {
        // The buffer holds sums over frames, four floats per pixel, row by row. With w = 8, pixel
        // (3, 2) is element 19 and starts at float 76. Coordinates are not range-checked, and
        // render must have run or the divisor is zero.
        const float* s = reinterpret_cast<const float*>(accumulation->hostData()) + 4 * (y * w + x);
        const float inv = 1.0f / float(framesRendered);
        return {s[0] * inv, s[1] * inv, s[2] * inv, s[3] * inv};
    }
    // The mean over the whole image.
    Pixel meanBeauty() const {
        Pixel m{0, 0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Pixel p = beauty(x, y);
                m.r += p.r;
                m.g += p.g;
                m.b += p.b;
                m.a += p.a;
            }
        const float inv = 1.0f / float(w * h);
        return {m.r * inv, m.g * inv, m.b * inv, m.a * inv};
    }
    // Reads four 16-bit floats per pixel, so r must be one of the buffers with an 8-byte stride
    // that holds halves.
    Pixel halfPixel(const softgpu::Ref<softgpu::Resource>& r, int x, int y) const {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(r->hostData()) + 4 * (y * w + x);
        return {softgpu::halfBitsToFloat(s[0]), softgpu::halfBitsToFloat(s[1]),
                softgpu::halfBitsToFloat(s[2]), softgpu::halfBitsToFloat(s[3])};
    }
    uint32_t surfaceId(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(surfaceIds->hostData())[y * w + x];
    }
    // k is 0 or 1, choosing one of the pixel's two words; a larger k would read into the next
    // pixel.
    uint32_t materialVar(int x, int y, int k) const {
        return reinterpret_cast<const uint32_t*>(materialVars->hostData())[2 * (y * w + x) + k];
    }

    static constexpr uint32_t kPathTracingThreads = 512;
    // Set by the test before render, usually from cameraConstants; the zeroed default has no image
    // size.
    HLSLCameraData camera{};
    // The row dealing of one device of several; zero: the device renders every row.
    HLSLControlData rows{};
    FrameConstants frame = defaultFrameConstants();
    // Read while an object is added, so clearing it affects only later addObject calls. Emitters
    // added then still glow when hit but are missing from the light list.
    bool listLights = true;
    int32_t w = 0, h = 0;
    int framesRendered = 0;
    softgpu::Ref<softgpu::Resource> output, accumulation, normalDepth, albedo, surfaceIds, materialVars,
        objectMask, materialMask, options, perFrame, control;

private:
    // Reports no plugin types, so the pipeline is built without any shading-graph programs.
    struct NoGraphs : ShadingGraphTypeRegistry {
        int32_t pluginTypeCount() const override { return 0; }
        const char* pluginTypeName(int32_t) const override { return ""; }
        int32_t pluginTypeFamily(int32_t) const override { return 0; }
    };

    // The heap slot of a register of space 0.
    static uint32_t slotOf(uint32_t kind, uint32_t reg) {
        for (uint32_t s = 0; s < kSceneFixedDescriptors; ++s)
            if (sceneFixedSlotRegister(s) == hlslReg(kind, reg)) return s;
        ADD_FAILURE() << "no slot for register " << reg;
        return 0;
    }

    // Hands f the CPU handle of the register's slot and the descriptor increment. The heap must
    // already exist, so this works only from the later part of prepare onwards.
    template <class F>
    void write(uint32_t reg, F&& f, uint32_t kind = kRegT) {
        const softgpu::Ref<softgpu::Device>& dev = devices[0]->device;
        const uint32_t inc = dev->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
        Device::Handle hnd{heap->getCpuDescriptorHandleForHeapStart().ptr + size_t(slotOf(kind, reg)) * inc};
        f(hnd, inc);
    }
    softgpu::Ref<softgpu::Resource> uavBuffer(uint32_t count, uint32_t stride, uint32_t reg) {
        softgpu::HeapProperties hp;
        hp.type = softgpu::HeapType::Default;
        auto r =
            createBuffer(*devices[0], uint64_t(count) * stride, softgpu::ResourceFlags::AllowUnorderedAccess,
                         softgpu::ResourceStates::UnorderedAccess, hp);
        EXPECT_TRUE(r);
        // A descriptor does not keep its resource alive, so the buffer is held here until
        // TearDown.
        buffers.push_back(r);
        write(
            reg,
            [&](Device::Handle hnd, uint32_t inc) {
                Device::createStructuredBufferUAV(devices[0]->device, hnd, inc, r, count, stride);
            },
            kRegU);
        return r;
    }
    softgpu::Ref<softgpu::Resource> constantBuffer(uint32_t bytes, uint32_t reg) {
        softgpu::HeapProperties hp;
        // Upload memory, because render rewrites the contents through hostData before each
        // dispatch.
        hp.type = softgpu::HeapType::Upload;
        auto r = createBuffer(*devices[0], bytes, softgpu::ResourceFlags::None,
                              softgpu::ResourceStates::GenericRead, hp);
        EXPECT_TRUE(r);
        buffers.push_back(r);
        write(
            reg,
            [&](Device::Handle hnd, uint32_t inc) {
                Device::createConstantBufferView(devices[0]->device, hnd, inc, r->getGpuVirtualAddress(),
                                                 bytes);
            },
            kRegB);
        return r;
    }
    void structuredSrv(const void* data, uint32_t count, uint32_t stride, uint32_t reg) {
        softgpu::HeapProperties hp;
        hp.type = softgpu::HeapType::Upload;
        auto r = createBuffer(*devices[0], uint64_t(count) * stride, softgpu::ResourceFlags::None,
                              softgpu::ResourceStates::GenericRead, hp);
        ASSERT_TRUE(r);
        // The data is copied once, so changes to the source vector after prepare do not reach the
        // kernels.
        std::memcpy(r->hostData(), data, size_t(count) * stride);
        buffers.push_back(r);
        write(reg, [&](Device::Handle hnd, uint32_t inc) {
            Device::createBufferSRV(devices[0]->device, hnd, inc, r, count, stride, 0);
        });
    }

    // The index in this vector is the BRDF slot, so records are only appended and never reordered.
    std::vector<HLSLBRDFData> brdfs;
    std::vector<HLSLTriangleLight> triangleLights;
    NoGraphs noGraphs;
    std::unique_ptr<RayTracingPipelineTable> pipeline;
    std::unique_ptr<ShaderBindingTable> sbt;
    softgpu::Ref<softgpu::DescriptorHeap> heap, samplers;
    softgpu::Ref<softgpu::RootSignature> globalSignature, localSignature;
    std::vector<softgpu::Ref<softgpu::Resource>> buffers;
};

}  // namespace nebx::testing
