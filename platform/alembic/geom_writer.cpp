/*
 * Builds geometry and transform objects in an archive being written, so that callers add samples
 * by property name and need not track which properties exist. OGeomObject makes the child object
 * and its schema compound at once; array, scalar and compound then look a name up in a map and
 * create the property only on a miss, and the add functions push their samples through them.
 * OXform instead declares its properties at its first sample, because their extents come from that
 * sample. Both give one time sampling index to the arrays and scalars they create.
 */
#include "platform/alembic/geom_writer.h"

#include <algorithm>

#include "platform/alembic/abc_error.h"

namespace kxabc {

namespace {
MetaData schemaMetaData(const char* schema, const char* compound) {
    MetaData md;
    md.set("schema", schema);
    md.set("schemaObjTitle", std::string(schema) + ":" + compound);
    return md;
}
MetaData interpretationMetaData(const char* interpretation) {
    MetaData md;
    // A null or empty interpretation leaves the key out instead of storing an empty value.
    if (interpretation && *interpretation) md.set("interpretation", interpretation);
    return md;
}
}  // namespace

OGeomObject::OGeomObject(OObject parent, const std::string& name, const char* schema, uint32_t tsIndex)
    : m_tsIndex(tsIndex) {
    m_object = parent.addChild(name, schemaMetaData(schema, kGeomCompound));
    MetaData md;
    md.set("schema", schema);
    m_geom = m_object.getProperties().addCompound(kGeomCompound, md);
}

// Type and interpretation count only in the first call for a name; later calls get the stored
// property whatever they pass, so a name has to keep one type.
OArrayProperty OGeomObject::array(const std::string& name, DataType type, const char* interpretation) {
    auto it = m_arrays.find(name);
    if (it == m_arrays.end())
        it =
            m_arrays
                .emplace(name, m_geom.addArray(name, type, interpretationMetaData(interpretation), m_tsIndex))
                .first;
    return it->second;
}

OScalarProperty OGeomObject::scalar(const std::string& name, DataType type, const char* interpretation) {
    auto it = m_scalars.find(name);
    if (it == m_scalars.end())
        it = m_scalars
                 .emplace(name,
                          m_geom.addScalar(name, type, interpretationMetaData(interpretation), m_tsIndex))
                 .first;
    return it->second;
}

OCompoundProperty OGeomObject::compound(const std::string& name) {
    auto it = m_compounds.find(name);
    if (it == m_compounds.end()) it = m_compounds.emplace(name, m_geom.addCompound(name)).first;
    return it->second;
}

void OGeomObject::addPositions(const std::vector<float>& xyz) {
    // Checked before any sample is added, so a bad length leaves both properties as they were.
    if (xyz.size() % 3 != 0) fail("positions that are not whole points");
    array("P", DataType(kFloat32POD, 3), "point").addSample(xyz.data(), xyz.size() / 3);
    // The box starts inside out, so a first finite point replaces all six values. Slots 0 to 2 are
    // the minimum and 3 to 5 the maximum: the points (1, 2, 3) and (4, 0, 5) give {1, 0, 3, 4, 2,
    // 5}.
    Box3d box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (size_t i = 0; i < xyz.size(); ++i) {
        box[i % 3] = std::min(box[i % 3], double(xyz[i]));
        box[3 + i % 3] = std::max(box[3 + i % 3], double(xyz[i]));
    }
    // Without points the inverted start values would be left in the box.
    if (xyz.empty()) box = Box3d{};
    scalar(".selfBnds", DataType(kFloat64POD, 6), "box").addSample(box.data());
}

void OGeomObject::addFaces(const std::vector<int32_t>& indices, const std::vector<int32_t>& counts) {
    addInts(".faceIndices", indices);
    addInts(".faceCounts", counts);
}

void OGeomObject::addFloats(const std::string& name, uint8_t extent, const char* interpretation,
                            const std::vector<float>& v) {
    // Zero is tested first because a remainder by zero is undefined. With extent 3, 6 floats make
    // two elements and 7 fail.
    if (extent == 0 || v.size() % extent != 0) fail("values that are not whole elements");
    array(name, DataType(kFloat32POD, extent), interpretation).addSample(v.data(), v.size() / extent);
}

void OGeomObject::addInts(const std::string& name, const std::vector<int32_t>& v) {
    array(name, DataType(kInt32POD, 1)).addSample(v.data(), v.size());
}

OArrayProperty addGeomParam(OCompoundProperty parent, const std::string& name, DataType type,
                            const char* interpretation, GeometryScope scope, uint32_t tsIndex,
                            OArrayProperty* indicesOut, const MetaData& extra) {
    MetaData md = extra;
    if (interpretation && *interpretation) md.set("interpretation", interpretation);
    md.set("geoScope", geometryScopeName(scope));
    if (!indicesOut) return parent.addArray(name, type, md, tsIndex);
    // A compound has no data type of its own, so the type of its values is put in the metadata as
    // text.
    MetaData compoundMd = md;
    compoundMd.set("podName", podName(type.pod));
    compoundMd.set("podExtent", std::to_string(type.extent));
    compoundMd.set("isGeomParam", "true");
    OCompoundProperty param = parent.addCompound(name, compoundMd);
    *indicesOut = param.addArray(".indices", DataType(kUint32POD, 1), MetaData(), tsIndex);
    return param.addArray(".vals", type, md, tsIndex);
}

OGeomObject addFaceSet(OGeomObject& mesh, const std::string& name, const std::vector<int32_t>& faces) {
    OGeomObject set(mesh.object(), name, kFaceSetSchema, mesh.tsIndex());
    set.addInts(".faces", faces);
    return set;
}

OXform::OXform(OObject parent, const std::string& name, uint32_t tsIndex) : m_tsIndex(tsIndex) {
    m_object = parent.addChild(name, schemaMetaData(kXformSchema, kXformCompound));
    MetaData md;
    md.set("schema", kXformSchema);
    m_compound = m_object.getProperties().addCompound(kXformCompound, md);
}

void OXform::addSample(const XformSample& sample) {
    std::vector<uint8_t> codes;
    std::vector<double> values;
    for (size_t i = 0; i < sample.getNumOps(); ++i) {
        const XformOp& op = sample.getOp(i);
        // The type fills the high four bits and the hint the low four: type 1 with hint 2 gives
        // 0x12.
        codes.push_back(static_cast<uint8_t>((op.getType() << 4) | (op.getHint() & 0xf)));
        for (size_t c = 0; c < op.getNumChannels(); ++c) values.push_back(op.getChannelValue(c));
    }
    if (!m_started) {
        m_started = true;
        m_channels = values.size();
        if (codes.size() > 255) fail("more transform operations than the writer can hold");
        // A scalar of extent 0 is avoided by leaving the property out; a sample without operations
        // writes only ".inherits".
        if (!codes.empty())
            m_ops = m_compound.addScalar(".ops", DataType(kUint8POD, uint8_t(codes.size())), {}, m_tsIndex);
        // A scalar's extent is one byte, so up to 255 channels go into one scalar, and 256 or more
        // become an array with one element per channel.
        if (m_channels > 255)
            m_arrayVals = m_compound.addArray(".vals", DataType(kFloat64POD, 1), {}, m_tsIndex);
        else if (m_channels > 0)
            m_vals = m_compound.addScalar(".vals", DataType(kFloat64POD, uint8_t(m_channels)), {}, m_tsIndex);
        m_inherits = m_compound.addScalar(".inherits", DataType(kBooleanPOD, 1), {}, m_tsIndex);
    }
    // The extent of ".vals" is fixed by the first sample, so later samples need the same number of
    // values.
    if (values.size() != m_channels) fail("transform samples with different operations");
    if (!codes.empty()) m_ops.addSample(codes.data());
    if (m_channels > 255)
        m_arrayVals.addSample(values.data(), values.size());
    else if (m_channels > 0)
        m_vals.addSample(values.data());
    const uint8_t inherits = sample.getInheritsXforms() ? 1 : 0;
    m_inherits.addSample(&inherits);
}

void addVisibility(OObject object, const std::vector<int8_t>& values, uint32_t tsIndex) {
    // The property is made even when values is empty; it then has no samples.
    OScalarProperty visible = object.getProperties().addScalar("visible", DataType(kInt8POD, 1), {}, tsIndex);
    for (int8_t v : values) visible.addSample(&v);
}

}  // namespace kxabc
