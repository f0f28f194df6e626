// Writing geometry schema objects for test fixtures, in the layout geom_schemas.h reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_schemas.h"

namespace kxabc {

// An object of a geometry schema with its schema compound; its properties are made on first
// use and timed by the object's time sampling.
class OGeomObject {
public:
    OGeomObject(OObject parent, const std::string& name, const char* schema, uint32_t tsIndex = 0);

    OObject& object() { return m_object; }
    OCompoundProperty& geom() { return m_geom; }
    uint32_t tsIndex() const { return m_tsIndex; }

    OArrayProperty array(const std::string& name, DataType type, const char* interpretation = "");
    OScalarProperty scalar(const std::string& name, DataType type, const char* interpretation = "");
    OCompoundProperty compound(const std::string& name);
    OCompoundProperty arbGeomParams() { return compound(".arbGeomParams"); }
    OCompoundProperty userProperties() { return compound(".userProperties"); }

    // A sample of "P" (x, y, z per point) and of ".selfBnds", the box around them.
    void addPositions(const std::vector<float>& xyz);
    // Polygon and subdivision meshes: a sample of ".faceIndices" and ".faceCounts".
    void addFaces(const std::vector<int32_t>& indices, const std::vector<int32_t>& counts);
    void addVelocities(const std::vector<float>& xyz) { addFloats(".velocities", 3, "vector", xyz); }
    // A sample of an array of float components (extent per element).
    void addFloats(const std::string& name, uint8_t extent, const char* interpretation,
                   const std::vector<float>& v);
    void addInts(const std::string& name, const std::vector<int32_t>& v);

private:
    OObject m_object;
    OCompoundProperty m_geom;
    uint32_t m_tsIndex;
    std::map<std::string, OArrayProperty> m_arrays;
    std::map<std::string, OScalarProperty> m_scalars;
    std::map<std::string, OCompoundProperty> m_compounds;
};

// A geometry parameter under parent: an array property, or with indicesOut a compound of
// ".vals" and ".indices" (the indices are returned there). Samples go to the returned values.
OArrayProperty addGeomParam(OCompoundProperty parent, const std::string& name, DataType type,
                            const char* interpretation, GeometryScope scope, uint32_t tsIndex = 0,
                            OArrayProperty* indicesOut = nullptr, const MetaData& extra = {});

// A face set child of a mesh with one sample of its faces.
OGeomObject addFaceSet(OGeomObject& mesh, const std::string& name, const std::vector<int32_t>& faces);

// A transform object; the first sample fixes its operations.
class OXform {
public:
    OXform(OObject parent, const std::string& name, uint32_t tsIndex = 0);
    OObject& object() { return m_object; }
    void addSample(const XformSample& sample);

private:
    OObject m_object;
    OCompoundProperty m_compound;
    uint32_t m_tsIndex;
    OScalarProperty m_ops, m_inherits;
    OScalarProperty m_vals;
    OArrayProperty m_arrayVals;
    size_t m_channels = 0;
    bool m_started = false;
};

// A "visible" (int8) property with one sample per value on any object.
void addVisibility(OObject object, const std::vector<int8_t>& values, uint32_t tsIndex = 0);

}  // namespace kxabc
