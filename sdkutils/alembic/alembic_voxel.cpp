/*
 * Turns an Alembic object's extra parameters into map channels and its chain of transforms into
 * one world transform at a given time. Channel index, name and data follow one layout, vector
 * names first and then scalars singly or in threes, so the methods that count, name and read
 * channels must change together. Reading needs the name registered with the file beforehand,
 * because the channel id comes from that number. A channel is built in a local and handed over
 * once complete. World transforms pick one or two samples per link, blend them and compose the
 * links outwards.
 */
#include "sdkutils/alembic/alembic_voxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math/vector_math.h"
#include "sdkutils/alembic/samplers.h"

using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using TsUtils::Transform;

// The settings are copied here, so a later change in the file does not reach this voxel; set
// alembicMode before building one. The owner must not be null and must outlive the voxel, since
// readMapChannel looks up channel numbers through it.
AlembicVoxel::AlembicVoxel(AlembicFileSettings* owner) : file(owner) {
    sampling.alembicMode = uint32_t(owner->alembicMode);
    sampling.flags = uint32_t(owner->objectFlags);
    visibilityCheck = owner->visibilityCheck;
}

AlembicVoxel::~AlembicVoxel() = default;

int32_t AlembicVoxel::getNumMapChannels() const {
    const int32_t v = vectorChannelNames.count(), s = scalarChannelNames.count();
    if (sampling.alembicMode != 0) return v + s;
    // Rounds up, so a last group with one or two scalars still gets a channel: 4 scalars give 4 /
    // 3 + 1 = 2.
    return v + s / 3 + (s % 3 != 0 ? 1 : 0);
}

// The returned text is also the key under which the channel is registered, so changing its format
// changes which number is found.
CharString AlembicVoxel::getMapChannelName(int32_t i) const {
    const int32_t v = vectorChannelNames.count(), s = scalarChannelNames.count();
    if (i < 0) return CharString();
    if (i < v) return vectorChannelNames[i];
    const int32_t j = i - v;
    if (sampling.alembicMode != 0) return j < s ? scalarChannelNames[j] : CharString();
    // Multiplied in 64 bits, as 3 * j could overflow for a large index. Past this check 3 * j is
    // below s, and the 32-bit products that follow fit.
    if (3 * int64_t(j) >= s) return CharString();
    static const char* const kPrefixes[3] = {"r_", "g_", "b_"};
    std::string name;
    // The last group may be short: with "a" to "d", group 1 is just "r_d; ". The closing "; "
    // belongs to the name.
    for (int32_t k = 0; k < 3 && 3 * j + k < s; ++k) {
        name += kPrefixes[k];
        name += scalarChannelNames[3 * j + k].c_str();
        name += "; ";
    }
    return CharString(std::string_view(name));
}

namespace {

// One below the largest int32_t, so an accepted count converts to int32_t without loss.
constexpr int32_t kMaxVoxelCount = 0x7FFFFFFE;

// Meshes accept any count from 1, other kinds exactly their point count. The sign test matters: a
// pointCount of -1 turns into 4294967295 in the cast and could otherwise equal a huge count.
bool countFits(bool meshCase, uint64_t count, int32_t pointCount) {
    if (meshCase) return count >= 1 && count <= uint64_t(kMaxVoxelCount);
    return count == uint64_t(uint32_t(pointCount)) && pointCount >= 0;
}

}  // namespace

// After shared checks the index leads to one of three routes: a vector parameter, one scalar
// spread over three components, or up to three scalars packed together. Each sizes its channel
// from the opened samplers and assigns target as its last step, which is why a failure leaves
// target alone.
bool AlembicVoxel::readMapChannel(MeshChannel& target, const kxabc::ICompoundProperty& params, double time,
                                  int32_t i, kxabc::IUInt32ArrayProperty* indices, int* scope) {
    if (!params.valid()) return false;
    // The low five bits hold the kind: bit 0 selects the mesh count rule, and 0x10 marks the data
    // as per particle instead of per vertex.
    const uint32_t kind = getFlags(0) & 0x1F;
    const bool meshCase = (kind & 0x1) != 0;
    uint32_t channelFlags = (kind & 0x10) ? TsUtils::kChanFlagPerParticle : TsUtils::kChanFlagPerVertex;
    const CharString name = getMapChannelName(i);
    if (!name.ptr()) return false;
    // With velocityChannel set, a parameter of this name is not offered again as a map channel.
    if (velocityChannel && name.view() == "velocity") return false;
    // A name that was never registered has no number and so no id. Number 2 gives id 1002.
    const int32_t number = file->channels.find(name.c_str());
    if (number < 0) return false;
    const uint16_t id = uint16_t(TsUtils::kChanMapVertices + number);
    const int32_t v = vectorChannelNames.count();

    if (i < v) {
        const kxabc::PropertyHeader* header = params.getPropertyHeader(name.c_str());
        // The header is looked up just for the colour mark; without one the channel goes on as
        // plain data.
        if (header) {
            const std::string interp = header->metaData.get("interpretation");
            if (interp == "rgb" || interp == "rgba") channelFlags |= TsUtils::kChanFlagColours;
        }
        const int colour = (channelFlags & TsUtils::kChanFlagColours) ? 1 : 0;
        SamplerPtr<QuatSampler> quat;
        SamplerPtr<VectorSampler> vec;
        SamplerPtr<AColorSampler> acolor;
        SamplerPtr<ScalarSampler> scalar;
        int extent = 1;
        // The first opener that succeeds decides the layout, so the order matters. The bodies are
        // empty because the work happens in the conditions. The scalar opener comes last and
        // reports how many floats form one element.
        if (openQuatSampler(sampling, time, params, name, 1, quat, indices, scope)) {
        } else if (openVectorSampler(sampling, time, params, name, colour, 0, vec, indices, scope)) {
        } else if (openAColorSampler(sampling, time, params, name, 0, acolor, indices, scope)) {
        } else if (openScalarSampler(sampling, time, params, name, 0, scalar, indices, scope, &extent)) {
        } else {
            return false;
        }
        uint64_t count = 0;
        // Three floats by default; quaternions and four-part colours take 16 bytes. A colour
        // opened by the vector sampler stays at 12.
        int32_t elementSize = 12;
        if (quat || acolor) {
            count = quat ? quat->getCount() : acolor->getCount();
            elementSize = 16;
        } else if (vec) {
            count = vec->getCount();
        } else {
            // Scalars count as a vector here just in groups of 2 to 4. Eight values with extent 4
            // give 2 elements, and an incomplete group at the end is dropped by the division.
            if (extent < 2 || extent > 4) return false;
            count = scalar->getCount() / uint64_t(extent);
        }
        if (!countFits(meshCase, count, pointCount)) return false;
        MeshChannel c;
        if (!MeshVoxel::initChannel(c, elementSize, int32_t(count), id, 0, channelFlags, true)) return false;
        float* out = c.as<float>();
        for (int32_t k = 0; k < int32_t(count); ++k) {
            if (quat)
                quat->getValue(k, out + 4 * k);
            else if (acolor)
                acolor->getValue(k, out + 4 * k);
            else if (vec)
                vec->getValue(k, out + 3 * k);
            else {
                // Cut or filled to three components: extent 4 turns 1 to 8 into 1, 2, 3 and 5, 6,
                // 7, while extent 2 gets 0 as its third.
                const int32_t e = extent;
                out[3 * k] = scalar->getValue(e * k);
                out[3 * k + 1] = scalar->getValue(e * k + 1);
                out[3 * k + 2] = e > 2 ? scalar->getValue(e * k + 2) : 0.0f;
            }
        }
        target = c;
        return true;
    }

    // A name was found above, so j lies inside the scalar list, or is a valid group number when
    // alembicMode is 0.
    const int32_t j = i - v;
    if (sampling.alembicMode != 0) {
        SamplerPtr<ScalarSampler> scalar;
        if (!openScalarSampler(sampling, time, params, scalarChannelNames[j], 0, scalar, indices, scope))
            return false;
        const uint64_t count = scalar->getCount();
        // An empty scalar is refused even where pointCount is 0 and the counts would agree.
        if (count == 0 || !countFits(meshCase, count, pointCount)) return false;
        MeshChannel c;
        if (!MeshVoxel::initChannel(c, 12, int32_t(count), id, 0, channelFlags, true)) return false;
        float* out = c.as<float>();
        for (int32_t k = 0; k < int32_t(count); ++k)
            out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = scalar->getValue(k);
        target = c;
        return true;
    }

    SamplerPtr<ScalarSampler> members[3];
    // Marks the members that go into the channel. One that does not open or has the wrong count is
    // passed over without failing the group.
    bool used[3] = {false, false, false};
    uint64_t n = 0;
    const int32_t s = scalarChannelNames.count();
    for (int32_t k = 0; k < 3 && 3 * j + k < s; ++k) {
        const CharString& member = scalarChannelNames[3 * j + k];
        if (meshCase) {
            // Indices are requested until a member has been accepted, so they belong to the one
            // that set n and a later member cannot replace them.
            if (!openScalarSampler(sampling, time, params, member, 0, members[k], n == 0 ? indices : nullptr,
                                   scope))
                continue;
            const uint64_t count = members[k]->getCount();
            // The first member with values sets the size and the others must match it: after five
            // values in "a", a "d" of three is left out.
            if (n == 0) {
                if (count != 0 && count <= uint64_t(kMaxVoxelCount)) {
                    n = count;
                    used[k] = true;
                }
            } else if (count == n) {
                used[k] = true;
            }
        } else {
            if (!openScalarSampler(sampling, time, params, member, 0, members[k], indices, scope)) continue;
            // Outside meshes the size is known in advance, so each member is checked against
            // pointCount on its own.
            if (countFits(false, members[k]->getCount(), pointCount) && pointCount > 0) {
                n = uint64_t(pointCount);
                used[k] = true;
            }
        }
    }
    if (n == 0) return false;
    MeshChannel c;
    if (!MeshVoxel::initChannel(c, 12, int32_t(n), id, 0, channelFlags, true)) return false;
    float* out = c.as<float>();
    // Member k fills component k. An unused member's component keeps what initChannel put there.
    for (int32_t k = 0; k < 3; ++k) {
        if (!used[k]) continue;
        for (int32_t e = 0; e < int32_t(n); ++e) out[3 * e + k] = members[k]->getValue(e);
    }
    target = c;
    return true;
}

namespace {

// W <- L o W.
void compose(Transform& w, const Transform& l) {
    // Built in a separate result because w is still being read. Matrices are stored by columns,
    // entry (row, col) at 3 * col + row.
    Transform r;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += l.matrix.m[3 * k + row] * w.matrix.m[3 * col + k];
            r.matrix.m[3 * col + row] = sum;
        }
    for (int row = 0; row < 3; ++row) {
        // Offsets are summed in double so that far-away positions keep their precision. A w offset
        // of (1, 0, 0) under an l with scale 2 and offset (0, 100, 0) becomes (2, 100, 0).
        double sum = l.offset[row];
        for (int k = 0; k < 3; ++k) sum += double(l.matrix.m[3 * k + row]) * w.offset[k];
        r.offset[row] = sum;
    }
    w = r;
}

// Mixes entry by entry and does not preserve rotation: halfway between 0 and 180 degrees about z,
// the x and y axes shrink to about nothing. It serves sample pairs that canInterpolateXformOps
// refuses.
Transform plainBlend(const Transform& a, const Transform& b, double alpha) {
    const float wa = float(1.0 - alpha), wb = float(alpha);
    Transform r;
    for (int k = 0; k < 9; ++k) r.matrix.m[k] = a.matrix.m[k] * wa + b.matrix.m[k] * wb;
    for (int k = 0; k < 3; ++k) r.offset[k] = a.offset[k] * double(wa) + b.offset[k] * double(wb);
    return r;
}

using kxmath::float3;

// Orthonormalises the 3x3 part of a matrix operation (rows x, y, z); false for an axis of
// zero length.
bool orthonormalise(const kxabc::XformOp& op, float3 out[3]) {
    // Each axis takes four channels, and the fourth is skipped.
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k) out[a][k] = float(op.getChannelValue(4 * a + k));
    // The original axes are kept for the handedness test below, as the loop overwrites out.
    const float3 in[3] = {out[0], out[1], out[2]};
    for (int a = 0; a < 3; ++a) {
        // Removes the parts along the axes already finished, so a later axis depends on the
        // earlier ones and not the reverse.
        for (int p = 0; p < a; ++p) out[a] -= dot(out[a], out[p]) * out[p];
        const float length = kxmath::length(out[a]);
        // Catches a zero axis, where 0 >= 0 holds, and a length too tiny to divide by, before the
        // division.
        if (maxAbsComponent(out[a]) >= 1e18f * length) return false;
        for (int k = 0; k < 3; ++k) out[a][k] /= length;
    }
    // A negative triple product means mirrored axes; flipping z makes the result a right-handed
    // rotation.
    if (dot(in[0], cross(in[1], in[2])) < 0.0f) out[2] = -out[2];
    return true;
}

// Allows a change in translation or in rotation, but not in both. From 30 to 60 degrees in place
// agrees; the same turn with a move of 5 gives moved = 25 and then fails on the axes. Scale is not
// compared, because the axes are normalised first.
bool matrixOpsAgree(const kxabc::XformOp& a, const kxabc::XformOp& b) {
    float moved = 0.0f;
    for (int k = 12; k < 15; ++k) {
        const float d = float(a.getChannelValue(k)) - float(b.getChannelValue(k));
        moved += d * d;
    }
    if (!(moved > 1e-6f)) return true;
    float3 x[3], y[3];
    if (!orthonormalise(a, x) || !orthonormalise(b, y)) return false;
    for (int axis = 0; axis < 3; ++axis) {
        const float3 d = x[axis] - y[axis];
        if (dot(d, d) > 1e-6f) return false;
    }
    return true;
}

}  // namespace

bool canInterpolateXformOps(const kxabc::XformSample& a, const kxabc::XformSample& b) {
    if (a.getNumOps() != b.getNumOps()) return false;
    // The furthest stage reached: 1 translate, 2 rotate, 3 scale, 4 matrix. An operation may
    // repeat its stage but not go back, so scale followed by rotate fails as 3 > 2. Two samples
    // without operations agree.
    int stage = 0;
    for (size_t i = 0; i < a.getNumOps(); ++i) {
        const kxabc::XformOp& opA = a.getOp(i);
        const kxabc::XformOp& opB = b.getOp(i);
        if (opA.getType() != opB.getType()) return false;
        switch (opA.getType()) {
            case kxabc::kTranslateOperation:
                // Translations with hints 1 to 4 are refused wherever they stand.
                if ((opA.getHint() >= 1 && opA.getHint() <= 4) || stage > 1) return false;
                stage = 1;
                break;
            case kxabc::kRotateOperation:
            case kxabc::kRotateXOperation:
            case kxabc::kRotateYOperation:
            case kxabc::kRotateZOperation:
                if (stage > 2) return false;
                stage = 2;
                break;
            case kxabc::kScaleOperation:
                if (stage > 3) return false;
                stage = 3;
                break;
            case kxabc::kMatrixOperation:
                // A matrix may follow translations alone, and stage 4 then blocks any further
                // operation.
                if (stage > 1 || !matrixOpsAgree(opA, opB)) return false;
                stage = 4;
                break;
            default:
                return false;
        }
    }
    return true;
}

Transform AlembicVoxel::getWorldTransform(double time) const {
    Transform world;
    for (const AlembicTransformRecord& record : transformChain) {
        const int64_t n = record.schema.getNumSamples();
        // A transform without usable samples is skipped: it neither moves the object nor ends the
        // chain.
        if (n <= 0 || n > kMaxVoxelCount) continue;
        const kxabc::TimeSamplingPtr ts = record.schema.getTimeSampling();
        const SampleSelection s = selectSamples(sampling, time, 1, ts, uint64_t(n));
        kxabc::XformSample a;
        record.schema.get(a, s.first);
        bool inherits = a.getInheritsXforms();
        Transform local = matrixToTransform(a.getMatrix().data());
        const double alpha = std::fabs(s.alpha);
        // Blends when alpha reaches 1e-6 and both selectors resolve to different stored samples.
        // Otherwise the first sample's matrix is used unchanged.
        if (alpha >= std::max(alpha * 1e-6, 1e-6) && s.second.getIndex(ts, n) != s.first.getIndex(ts, n)) {
            kxabc::XformSample b;
            record.schema.get(b, s.second);
            // When blending, one inheriting sample is enough to continue up the chain.
            inherits = inherits || b.getInheritsXforms();
            const Transform tb = matrixToTransform(b.getMatrix().data());
            local = canInterpolateXformOps(a, b) ? TsUtils::interpolateTransform(local, tb, s.alpha)
                                                 : plainBlend(local, tb, s.alpha);
        }
        compose(world, local);
        // Tested after composing, so the transform that does not inherit still applies and just
        // those above it are dropped.
        if (!inherits) break;
    }
    return world;
}

const TsUtils::MeshBox* AlembicVoxel::findBox(double time, float interval) const {
    // The map reports a missing key as its capacity. A hit returns a pointer into the cache, so it
    // must not be kept beyond the entry.
    const uint32_t at = boxCache.find(AlembicBoxKey{time, interval});
    return at == boxCache.capacity() ? nullptr : &boxCache.valueAt(at);
}

// Keys match exactly, without tolerance, so look the box up with the same time and interval
// values.
uint32_t AlembicVoxel::insertBox(double time, float interval, const TsUtils::MeshBox& box) {
    return boxCache.insert(AlembicBoxKey{time, interval}, box);
}

bool compareVoxelsByFullName(AlembicVoxel* a, AlembicVoxel* b) {
    const CharString nb = b->getFullName();
    // Testing b first makes two nameless voxels compare false both ways, which a sort needs. A
    // nameless a against a named b gives true.
    if (nb.empty()) return false;
    const CharString na = a->getFullName();
    if (na.empty()) return true;
    const signed char* x = reinterpret_cast<const signed char*>(na.ptr());
    const signed char* y = reinterpret_cast<const signed char*>(nb.ptr());
    for (;; ++x, ++y) {
        // Stops at the first difference or at a shared end. The ending 0 is below the ASCII
        // letters, so "/a" comes before "/ab", but above bytes from 0x80 up, which are negative
        // here.
        if (*x != *y || *x == 0) return *x < *y;
    }
}
