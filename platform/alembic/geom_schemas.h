// The geometry schemas: polygon meshes, subdivision meshes, curves, points, face sets and
// transforms, and the geometry parameters (values, optionally indexed, with a scope).
//
// An object of a schema names it in its "schema" metadata and keeps the schema's properties in
// its compound ".geom" (".xform" for transforms).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/alembic/typed_properties.h"

namespace kxabc {

constexpr const char* kPolyMeshSchema = "AbcGeom_PolyMesh_v1";
constexpr const char* kSubDSchema = "AbcGeom_SubD_v1";
constexpr const char* kCurvesSchema = "AbcGeom_Curve_v2";
constexpr const char* kPointsSchema = "AbcGeom_Points_v1";
constexpr const char* kXformSchema = "AbcGeom_Xform_v3";
constexpr const char* kFaceSetSchema = "AbcGeom_FaceSet_v1";
constexpr const char* kGeomCompound = ".geom";
constexpr const char* kXformCompound = ".xform";

enum GeometryScope {
    kConstantScope = 0,
    kUniformScope = 1,
    kVaryingScope = 2,
    kVertexScope = 3,
    kFacevaryingScope = 4,
    kUnknownScope = 127
};
// From "geoScope" metadata ("con", "uni", "var", "vtx", "fvr"); absent or empty is constant.
GeometryScope getGeometryScope(const MetaData& metaData);
const char* geometryScopeName(GeometryScope scope);

// Whether an object's metadata names the schema.
bool objectHasSchema(const ObjectHeader& header, const char* title);

// The values' type of a geometry parameter: an array's own, or what an indexed compound records
// in "podName" and "podExtent"; false for anything else.
bool geomParamDataType(const PropertyHeader& header, DataType& out);

// A geometry parameter: an array property, or (indexed) a compound of ".vals" and ".indices"
// whose metadata "podName" and "podExtent" record the values' type.
template <class Traits>
class ITypedGeomParam {
public:
    struct Sample {
        ArraySamplePtr vals;
        ArraySamplePtr indices;  // null when not indexed
        GeometryScope scope = kConstantScope;
        const ArraySamplePtr& getVals() const { return vals; }
        const ArraySamplePtr& getIndices() const { return indices; }
        bool isIndexed() const { return indices != nullptr; }
    };

    ITypedGeomParam() = default;
    // Invalid when the parent has no such parameter or it does not match under kNoMatching.
    ITypedGeomParam(const ICompoundProperty& parent, const std::string& name);

    static bool matches(const PropertyHeader& header, SchemaInterpMatching matching = kStrictMatching);

    bool valid() const { return m_vals.valid(); }
    bool isIndexed() const { return m_indexed; }
    const PropertyHeader& getHeader() const { return m_header; }
    GeometryScope getScope() const { return getGeometryScope(m_vals.getMetaData()); }
    const ITypedArrayProperty<Traits>& getValueProperty() const { return m_vals; }
    const IUInt32ArrayProperty& getIndexProperty() const { return m_indices; }
    index_t getNumSamples() const {
        return m_indexed ? std::max(m_vals.getNumSamples(), m_indices.getNumSamples())
                         : m_vals.getNumSamples();
    }
    bool isConstant() const { return m_vals.isConstant() && (!m_indexed || m_indices.isConstant()); }
    TimeSamplingPtr getTimeSampling() const { return m_vals.getTimeSampling(); }
    void getIndexed(Sample& out, const ISampleSelector& selector = ISampleSelector()) const {
        m_vals.get(out.vals, selector);
        out.indices.reset();
        if (m_indexed) m_indices.get(out.indices, selector);
        out.scope = getScope();
    }

private:
    PropertyHeader m_header;
    bool m_indexed = false;
    ITypedArrayProperty<Traits> m_vals;
    IUInt32ArrayProperty m_indices;
};

using IV2fGeomParam = ITypedGeomParam<V2fTPTraits>;
using IN3fGeomParam = ITypedGeomParam<N3fTPTraits>;
using IFloatGeomParam = ITypedGeomParam<Float32TPTraits>;

enum MeshTopologyVariance { kConstantTopology, kHomogenousTopology, kHeterogenousTopology };

using Box3d = std::array<double, 6>;  // minimum x, y, z, maximum x, y, z

// What every geometry schema has: its compound, positions, velocities, self bounds and the
// arbitrary and user parameters.
class IGeomBaseSchema {
public:
    // What a sample of every schema holds.
    struct BaseSample {
        ArraySamplePtr positions, velocities;
        Box3d selfBounds{};
        const ArraySamplePtr& getPositions() const { return positions; }
        const ArraySamplePtr& getVelocities() const { return velocities; }
        const Box3d& getSelfBounds() const { return selfBounds; }
    };

    bool valid() const { return m_compound.valid(); }
    const IObject& getObject() const { return m_object; }
    const ICompoundProperty& getCompound() const { return m_compound; }
    IP3fArrayProperty getPositionsProperty() const { return IP3fArrayProperty(m_compound, "P"); }
    IV3fArrayProperty getVelocitiesProperty() const { return IV3fArrayProperty(m_compound, ".velocities"); }
    IBox3dProperty getSelfBoundsProperty() const { return IBox3dProperty(m_compound, ".selfBnds"); }
    ICompoundProperty getArbGeomParams() const { return m_compound.getCompound(".arbGeomParams"); }
    ICompoundProperty getUserProperties() const { return m_compound.getCompound(".userProperties"); }
    // That of the positions, or the archive's sampling 0 without valid positions.
    TimeSamplingPtr getTimeSampling() const;
    // The largest sample count among the schema's own scalar and array properties.
    index_t getNumSamples() const;

protected:
    IGeomBaseSchema() = default;
    IGeomBaseSchema(const IObject& object, const char* title, const char* compound = kGeomCompound);
    // Positions, velocities and self bounds at the selector.
    void getBase(BaseSample& out, const ISampleSelector& selector) const;

    IObject m_object;
    ICompoundProperty m_compound;
};

class IFaceSetSchema : public IGeomBaseSchema {
public:
    struct Sample {
        ArraySamplePtr faces;
        const ArraySamplePtr& getFaces() const { return faces; }
    };
    IFaceSetSchema() = default;
    explicit IFaceSetSchema(const IObject& object) : IGeomBaseSchema(object, kFaceSetSchema) {}
    IInt32ArrayProperty getFacesProperty() const { return IInt32ArrayProperty(m_compound, ".faces"); }
    Sample get(const ISampleSelector& selector = ISampleSelector()) const {
        Sample s;
        getFacesProperty().get(s.faces, selector);
        return s;
    }
};

// Polygon and subdivision meshes share their topology and face sets.
class IMeshBaseSchema : public IGeomBaseSchema {
public:
    struct MeshSample : BaseSample {
        ArraySamplePtr faceIndices, faceCounts;
        const ArraySamplePtr& getFaceIndices() const { return faceIndices; }
        const ArraySamplePtr& getFaceCounts() const { return faceCounts; }
    };
    IInt32ArrayProperty getFaceIndicesProperty() const {
        return IInt32ArrayProperty(m_compound, ".faceIndices");
    }
    IInt32ArrayProperty getFaceCountsProperty() const {
        return IInt32ArrayProperty(m_compound, ".faceCounts");
    }
    IV2fGeomParam getUVsParam() const { return IV2fGeomParam(m_compound, "uv"); }
    MeshTopologyVariance getTopologyVariance() const;
    // The names of the child objects that are face sets, in order.
    std::vector<std::string> getFaceSetNames() const;
    // An invalid schema when there is no such face set.
    IFaceSetSchema getFaceSet(const std::string& name) const;

protected:
    using IGeomBaseSchema::IGeomBaseSchema;
    // The base and topology of the sample at the selector.
    void getMesh(MeshSample& out, const ISampleSelector& selector) const;
};

class IPolyMeshSchema : public IMeshBaseSchema {
public:
    using Sample = MeshSample;
    IPolyMeshSchema() = default;
    explicit IPolyMeshSchema(const IObject& object) : IMeshBaseSchema(object, kPolyMeshSchema) {}
    IN3fGeomParam getNormalsParam() const { return IN3fGeomParam(m_compound, "N"); }
    void get(Sample& out, const ISampleSelector& selector = ISampleSelector()) const;
};

class ISubDSchema : public IMeshBaseSchema {
public:
    struct Sample : MeshSample {
        ArraySamplePtr creaseIndices, creaseLengths, creaseSharpnesses, cornerIndices, cornerSharpnesses;
    };
    ISubDSchema() = default;
    explicit ISubDSchema(const IObject& object) : IMeshBaseSchema(object, kSubDSchema) {}
    IInt32ArrayProperty getCreaseIndicesProperty() const {
        return IInt32ArrayProperty(m_compound, ".creaseIndices");
    }
    IInt32ArrayProperty getCreaseLengthsProperty() const {
        return IInt32ArrayProperty(m_compound, ".creaseLengths");
    }
    IFloatArrayProperty getCreaseSharpnessesProperty() const {
        return IFloatArrayProperty(m_compound, ".creaseSharpnesses");
    }
    IInt32ArrayProperty getCornerIndicesProperty() const {
        return IInt32ArrayProperty(m_compound, ".cornerIndices");
    }
    IFloatArrayProperty getCornerSharpnessesProperty() const {
        return IFloatArrayProperty(m_compound, ".cornerSharpnesses");
    }
    void get(Sample& out, const ISampleSelector& selector = ISampleSelector()) const;
};

class ICurvesSchema : public IGeomBaseSchema {
public:
    struct Sample : BaseSample {
        ArraySamplePtr curvesNumVertices;
        const ArraySamplePtr& getCurvesNumVertices() const { return curvesNumVertices; }
    };
    ICurvesSchema() = default;
    explicit ICurvesSchema(const IObject& object) : IGeomBaseSchema(object, kCurvesSchema) {}
    IInt32ArrayProperty getNumVerticesProperty() const {
        return IInt32ArrayProperty(m_compound, "nVertices");
    }
    IFloatGeomParam getWidthsParam() const { return IFloatGeomParam(m_compound, "width"); }
    IV2fGeomParam getUVsParam() const { return IV2fGeomParam(m_compound, "uv"); }
    IN3fGeomParam getNormalsParam() const { return IN3fGeomParam(m_compound, "N"); }
    void get(Sample& out, const ISampleSelector& selector = ISampleSelector()) const;
};

class IPointsSchema : public IGeomBaseSchema {
public:
    struct Sample : BaseSample {
        ArraySamplePtr ids;
        const ArraySamplePtr& getIds() const { return ids; }
    };
    IPointsSchema() = default;
    explicit IPointsSchema(const IObject& object) : IGeomBaseSchema(object, kPointsSchema) {}
    IUInt64ArrayProperty getIdsProperty() const { return IUInt64ArrayProperty(m_compound, ".pointIds"); }
    IFloatGeomParam getWidthsParam() const { return IFloatGeomParam(m_compound, ".widths"); }
    void get(Sample& out, const ISampleSelector& selector = ISampleSelector()) const;
};

// Transforms: a list of operations, each with its channels.
enum XformOperationType {
    kScaleOperation = 0,
    kTranslateOperation = 1,
    kRotateOperation = 2,
    kMatrixOperation = 3,
    kRotateXOperation = 4,
    kRotateYOperation = 5,
    kRotateZOperation = 6
};
// Channels of an operation type (0 for a type that is not one).
size_t xformOpChannels(int type);

using M44d = std::array<double, 16>;  // row-major, row vectors: the fourth row is the translation

class XformOp {
public:
    XformOp() = default;
    XformOp(XformOperationType type, uint8_t hint = 0);
    XformOperationType getType() const { return m_type; }
    uint8_t getHint() const { return m_hint; }
    size_t getNumChannels() const { return m_channels.size(); }
    double getChannelValue(size_t i) const { return i < m_channels.size() ? m_channels[i] : 0.0; }
    void setChannelValue(size_t i, double v) {
        if (i < m_channels.size()) m_channels[i] = v;
    }
    // Scale and translate: (x, y, z); rotate: axis (x, y, z) and angle in degrees; rotate
    // about an axis: the angle; matrix: 16 values row by row.
    M44d getMatrix() const;

private:
    XformOperationType m_type = kTranslateOperation;
    uint8_t m_hint = 0;
    std::vector<double> m_channels = std::vector<double>(3, 0.0);
};

class XformSample {
public:
    void addOp(const XformOp& op) { m_ops.push_back(op); }
    size_t getNumOps() const { return m_ops.size(); }
    const XformOp& getOp(size_t i) const { return m_ops.at(i); }
    bool getInheritsXforms() const { return m_inherits; }
    void setInheritsXforms(bool inherits) { m_inherits = inherits; }
    // The operations composed, the first operation outermost: a point is transformed by the
    // last operation first (row vector times the matrix).
    M44d getMatrix() const;

private:
    std::vector<XformOp> m_ops;
    bool m_inherits = true;
};

// ".ops" (uint8 per operation: type << 4 | hint, scalar), ".vals" (float64 per channel, scalar,
// or an array when an extent cannot hold them), ".inherits" (bool scalar).
class IXformSchema {
public:
    IXformSchema() = default;
    explicit IXformSchema(const IObject& object);
    bool valid() const { return m_compound.valid(); }
    const ICompoundProperty& getCompound() const { return m_compound; }
    index_t getNumSamples() const;
    TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const { return getNumSamples() <= 1; }
    void get(XformSample& out, const ISampleSelector& selector = ISampleSelector()) const;

private:
    IObject m_object;
    ICompoundProperty m_compound;
};

// Matrix products of the row-vector convention.
M44d multiply(const M44d& a, const M44d& b);
M44d identityMatrix();

// Definitions of the geometry parameter template.

template <class Traits>
bool ITypedGeomParam<Traits>::matches(const PropertyHeader& header, SchemaInterpMatching matching) {
    DataType stored;
    if (!geomParamDataType(header, stored)) return false;
    return matchesTraits<Traits>(stored, header.metaData.get("interpretation"), matching);
}

template <class Traits>
ITypedGeomParam<Traits>::ITypedGeomParam(const ICompoundProperty& parent, const std::string& name) {
    const PropertyHeader* h = parent.getPropertyHeader(name);
    if (!h || !matches(*h, kNoMatching)) return;
    m_header = *h;
    if (h->isArray()) {
        m_vals = ITypedArrayProperty<Traits>(parent.getArray(name));
        return;
    }
    const ICompoundProperty compound = parent.getCompound(name);
    m_vals = ITypedArrayProperty<Traits>(compound, ".vals");
    m_indices = IUInt32ArrayProperty(compound, ".indices");
    m_indexed = m_indices.valid();
}

}  // namespace kxabc
