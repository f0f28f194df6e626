/*
 * Reads geometry and transform samples out of generic object properties. A schema binds to its
 * compound only when the object's metadata carries the expected schema title. Meshes, curves and
 * points share one base step for positions, velocities and bounds, then fetch their own arrays
 * with the same selector. Transforms are rebuilt from packed operation codes plus one flat run of
 * channel values, and their operations are then folded into a single row-vector matrix.
 */
#include "platform/alembic/geom_schemas.h"

#include <algorithm>
#include <cmath>

#include "platform/alembic/abc_error.h"

namespace kxabc {

namespace {

struct ScopeName {
    GeometryScope scope;
    const char* name;
};
constexpr ScopeName kScopes[] = {{kConstantScope, "con"},
                                 {kUniformScope, "uni"},
                                 {kVaryingScope, "var"},
                                 {kVertexScope, "vtx"},
                                 {kFacevaryingScope, "fvr"}};

// A missing property and a compound one both count as zero samples, so callers can take a maximum
// over names without testing for presence.
index_t samplesOf(const ICompoundProperty& compound, const char* name) {
    const PropertyHeader* h = compound.getPropertyHeader(name);
    if (!h) return 0;
    if (h->isScalar()) return compound.getScalar(name).getNumSamples();
    if (h->isArray()) return compound.getArray(name).getNumSamples();
    return 0;
}

}  // namespace

// An empty geoScope counts as constant scope, while a value outside the table, such as "abc",
// gives kUnknownScope.
GeometryScope getGeometryScope(const MetaData& metaData) {
    const std::string value = metaData.get("geoScope");
    if (value.empty()) return kConstantScope;
    for (const ScopeName& s : kScopes)
        if (value == s.name) return s.scope;
    return kUnknownScope;
}

const char* geometryScopeName(GeometryScope scope) {
    for (const ScopeName& s : kScopes)
        if (scope == s.scope) return s.name;
    return "unk";
}

// An array property holds the parameter's values directly, so its own type is the answer; a
// compound one describes its type in the podName and podExtent metadata. When the result is false,
// out has not been touched.
bool geomParamDataType(const PropertyHeader& header, DataType& out) {
    if (header.isArray()) {
        out = header.dataType;
        return true;
    }
    if (!header.isCompound()) return false;
    const std::string extent = header.metaData.get("podExtent");
    // Allowing one to three digits and nothing else keeps stoi from throwing. "3" is accepted,
    // "300" passes here but fails the range check below, and "1000" or "-1" stops here.
    if (extent.empty() || extent.size() > 3 || extent.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int e = std::stoi(extent);
    if (e < 1 || e > 255) return false;
    out = DataType(podFromName(header.metaData.get("podName")), static_cast<uint8_t>(e));
    return true;
}

bool objectHasSchema(const ObjectHeader& header, const char* title) {
    return header.metaData.get("schema") == title;
}

// Geometry base

IGeomBaseSchema::IGeomBaseSchema(const IObject& object, const char* title, const char* compound)
    : m_object(object) {
    // Without a matching title m_compound keeps its default state, although m_object is still set.
    if (object.valid() && objectHasSchema(object.getHeader(), title))
        m_compound = object.getProperties().getCompound(compound);
}

// Positions decide the timing when they exist. Otherwise the archive's identity sampling is used,
// and if that is null a default one is made, so the fallback never yields null.
TimeSamplingPtr IGeomBaseSchema::getTimeSampling() const {
    const IP3fArrayProperty positions = getPositionsProperty();
    if (positions.valid()) return positions.getTimeSampling();
    TimeSamplingPtr ts = m_object.getArchive().getTimeSampling(0);
    return ts ? ts : std::make_shared<TimeSampling>();
}

// The largest count among the direct scalar and array properties: one sample of face counts beside
// 24 of positions gives 24. Properties inside nested compounds are not counted.
index_t IGeomBaseSchema::getNumSamples() const {
    index_t n = 0;
    for (size_t i = 0; i < m_compound.getNumProperties(); ++i) {
        const PropertyHeader& h = m_compound.getPropertyHeader(i);
        if (h.isSimple()) n = std::max(n, samplesOf(m_compound, h.name.c_str()));
    }
    return n;
}

void IGeomBaseSchema::getBase(BaseSample& out, const ISampleSelector& selector) const {
    getPositionsProperty().get(out.positions, selector);
    getVelocitiesProperty().get(out.velocities, selector);
    const IBox3dProperty box = getSelfBoundsProperty();
    // The bounds are assigned in either case, so a sample object that is used again does not keep
    // the box of an earlier call.
    out.selfBounds = box.valid() && box.getNumSamples() > 0 ? box.getValue(selector) : Box3d{};
}

// Meshes

MeshTopologyVariance IMeshBaseSchema::getTopologyVariance() const {
    // A change in either face array makes the topology heterogeneous, even if the array sizes stay
    // equal; positions matter only once both are constant.
    const bool topology = getFaceIndicesProperty().isConstant() && getFaceCountsProperty().isConstant();
    if (!topology) return kHeterogenousTopology;
    return getPositionsProperty().isConstant() ? kConstantTopology : kHomogenousTopology;
}

std::vector<std::string> IMeshBaseSchema::getFaceSetNames() const {
    std::vector<std::string> names;
    if (!valid()) return names;
    // Names are gathered from the child headers in child order; getFaceSet fetches the child
    // itself by name.
    for (size_t i = 0; i < m_object.getNumChildren(); ++i) {
        const ObjectHeader& h = m_object.getChildHeader(i);
        if (objectHasSchema(h, kFaceSetSchema)) names.push_back(h.name);
    }
    return names;
}

IFaceSetSchema IMeshBaseSchema::getFaceSet(const std::string& name) const {
    if (!valid()) return {};
    return IFaceSetSchema(m_object.getChild(name));
}

// The selector goes to each property separately, since they may hold different numbers of samples.
void IMeshBaseSchema::getMesh(MeshSample& out, const ISampleSelector& selector) const {
    getBase(out, selector);
    getFaceIndicesProperty().get(out.faceIndices, selector);
    getFaceCountsProperty().get(out.faceCounts, selector);
}

void IPolyMeshSchema::get(Sample& out, const ISampleSelector& selector) const { getMesh(out, selector); }

void ISubDSchema::get(Sample& out, const ISampleSelector& selector) const {
    getMesh(out, selector);
    getCreaseIndicesProperty().get(out.creaseIndices, selector);
    getCreaseLengthsProperty().get(out.creaseLengths, selector);
    getCreaseSharpnessesProperty().get(out.creaseSharpnesses, selector);
    getCornerIndicesProperty().get(out.cornerIndices, selector);
    getCornerSharpnessesProperty().get(out.cornerSharpnesses, selector);
}

void ICurvesSchema::get(Sample& out, const ISampleSelector& selector) const {
    getBase(out, selector);
    getNumVerticesProperty().get(out.curvesNumVertices, selector);
}

void IPointsSchema::get(Sample& out, const ISampleSelector& selector) const {
    getBase(out, selector);
    getIdsProperty().get(out.ids, selector);
}

// Matrices

M44d identityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Row-major product a * b. With row vectors a acts first and b second, which
// XformSample::getMatrix relies on for its order.
M44d multiply(const M44d& a, const M44d& b) {
    M44d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    return r;
}

// Zero marks an unknown type. The parameter is an int because IXformSchema::get passes a raw
// four-bit code that may match no enumerator.
size_t xformOpChannels(int type) {
    switch (type) {
        case kScaleOperation:
        case kTranslateOperation:
            return 3;
        case kRotateOperation:
            return 4;
        case kMatrixOperation:
            return 16;
        case kRotateXOperation:
        case kRotateYOperation:
        case kRotateZOperation:
            return 1;
    }
    return 0;
}

// A new operation leaves points where they are: scales start at one, matrices at identity, the
// rest at zero. A kRotateOperation therefore starts with a zero axis, which rotation() turns into
// the identity.
XformOp::XformOp(XformOperationType type, uint8_t hint) : m_type(type), m_hint(hint) {
    m_channels.assign(xformOpChannels(type), 0.0);
    if (type == kScaleOperation) m_channels.assign(3, 1.0);
    if (type == kMatrixOperation) {
        const M44d id = identityMatrix();
        m_channels.assign(id.begin(), id.end());
    }
}

namespace {
// The row-vector matrix of a rotation by degrees about an axis.
M44d rotation(double x, double y, double z, double degrees) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negation so that a NaN length is caught along with zero; dividing by either
    // would spoil the whole matrix.
    if (!(length > 0)) return identityMatrix();
    x /= length, y /= length, z /= length;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
    // The column-vector rotation, stored transposed.
    const double col[3][3] = {{c + t * x * x, t * x * y - s * z, t * x * z + s * y},
                              {t * x * y + s * z, c + t * y * y, t * y * z - s * x},
                              {t * x * z - s * y, t * y * z + s * x, c + t * z * z}};
    M44d m = identityMatrix();
    // Swapping the indices transposes for row vectors. For 90 degrees about z, col[1][0] is 1 and
    // lands in m[1], so (1, 0, 0) maps to (0, 1, 0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = col[j][i];
    return m;
}
}  // namespace

M44d XformOp::getMatrix() const {
    M44d m = identityMatrix();
    switch (m_type) {
        case kScaleOperation:
            m[0] = m_channels[0], m[5] = m_channels[1], m[10] = m_channels[2];
            break;
        case kTranslateOperation:
            // With row vectors the translation sits in the last row, elements 12 to 14.
            m[12] = m_channels[0], m[13] = m_channels[1], m[14] = m_channels[2];
            break;
        case kRotateOperation:
            m = rotation(m_channels[0], m_channels[1], m_channels[2], m_channels[3]);
            break;
        case kMatrixOperation:
            std::copy(m_channels.begin(), m_channels.end(), m.begin());
            break;
        case kRotateXOperation:
            m = rotation(1, 0, 0, m_channels[0]);
            break;
        case kRotateYOperation:
            m = rotation(0, 1, 0, m_channels[0]);
            break;
        case kRotateZOperation:
            m = rotation(0, 0, 1, m_channels[0]);
            break;
    }
    return m;
}

M44d XformSample::getMatrix() const {
    M44d m = identityMatrix();
    // Each operation is multiplied in from the left, so the last one in the list acts on a point
    // first. A translation by 1 in x followed in the list by a scale of 2 takes x = 3 to 6 and
    // then to 7, not to 8.
    for (const XformOp& op : m_ops) m = multiply(op.getMatrix(), m);
    return m;
}

// Transforms

IXformSchema::IXformSchema(const IObject& object) : m_object(object) {
    if (object.valid() && objectHasSchema(object.getHeader(), kXformSchema))
        m_compound = object.getProperties().getCompound(kXformCompound);
}

index_t IXformSchema::getNumSamples() const {
    if (!valid()) return 0;
    // The three properties may be sampled differently: one sample of .ops with 48 of .vals gives
    // 48.
    return std::max(
        {samplesOf(m_compound, ".ops"), samplesOf(m_compound, ".vals"), samplesOf(m_compound, ".inherits")});
}

TimeSamplingPtr IXformSchema::getTimeSampling() const {
    // The order sets the priority: if .vals and .ops have different samplings, that of .vals is
    // returned.
    for (const char* name : {".vals", ".inherits", ".ops"}) {
        const PropertyHeader* h = m_compound.getPropertyHeader(name);
        if (h && h->isSimple() && h->timeSampling) return h->timeSampling;
    }
    TimeSamplingPtr ts = m_object.getArchive().getTimeSampling(0);
    return ts ? ts : std::make_shared<TimeSampling>();
}

void IXformSchema::get(XformSample& out, const ISampleSelector& selector) const {
    // Cleared first, so an unbound schema, or one without operations, gives a default sample
    // instead of the caller's old contents. The operation and channel checks below run before any
    // operation is added.
    out = XformSample();
    if (!valid()) return;
    std::vector<uint8_t> codes;
    const IScalarProperty ops = m_compound.getScalar(".ops");
    if (ops.valid() && ops.getNumSamples() > 0) {
        // The type must be checked before reading, because codes gets one byte per element and a
        // wider type would be written past its end.
        if (ops.getDataType().pod != kUint8POD) fail("transform operations of the wrong type");
        codes.resize(ops.getDataType().extent);
        ops.get(codes.data(), selector);
    }
    size_t channels = 0;
    for (uint8_t code : codes) {
        // The high four bits of a code are the operation type and the low four its hint: 0x12 is
        // type 1 with hint 2. Summing the channels first gives the exact size that .vals must
        // have.
        const size_t n = xformOpChannels(code >> 4);
        if (n == 0) fail("a transform operation of an unknown type");
        channels += n;
    }
    std::vector<double> values(channels, 0.0);
    // Without channels .vals is not looked at, so it may be absent.
    if (channels > 0) {
        const PropertyHeader* h = m_compound.getPropertyHeader(".vals");
        if (!h || h->dataType.pod != kFloat64POD) fail("a transform without its channel values");
        if (h->isScalar()) {
            const IScalarProperty vals = m_compound.getScalar(".vals");
            // The read fills extent doubles, so the extent must equal the buffer size. A
            // translation, a kRotateOperation and a scale need 3 + 4 + 3 = 10.
            if (h->dataType.extent != channels || vals.getNumSamples() < 1)
                fail("a transform whose channels do not match its operations");
            vals.get(values.data(), selector);
        } else {
            ArraySamplePtr sample;
            m_compound.getArray(".vals").get(sample, selector);
            // In array form each channel is an element of its own, hence extent 1 and a size equal
            // to the channel count; a larger or smaller sample would put values on the wrong
            // operations.
            if (!sample || h->dataType.extent != 1 || sample->size() != channels)
                fail("a transform whose channels do not match its operations");
            const auto* v = static_cast<const double*>(sample->getData());
            std::copy(v, v + channels, values.begin());
        }
    }
    // One running position serves all operations: a translation takes values 0 to 2 and a
    // following kRotateOperation takes 3 to 6. It ends exactly at channels, as both the sum and
    // the operations use xformOpChannels.
    size_t at = 0;
    for (uint8_t code : codes) {
        XformOp op(static_cast<XformOperationType>(code >> 4), static_cast<uint8_t>(code & 0xf));
        for (size_t i = 0; i < op.getNumChannels(); ++i) op.setChannelValue(i, values[at++]);
        out.addOp(op);
    }
    // If .inherits is missing or has no samples, the default set by XformSample stays.
    const IBoolProperty inherits(m_compound, ".inherits");
    if (inherits.valid() && inherits.getNumSamples() > 0)
        out.setInheritsXforms(inherits.getValue(selector) != 0);
}

}  // namespace kxabc
