// AlembicVoxel: what every voxel kind of an Alembic mesh file shares. It knows one Alembic
// object and its chain of transforms, caches its boxes per (time, interval), reads the
// object's extra map channels and computes its world transform at a time. The kinds (meshes,
// hair, particles, the preview) build the MeshVoxel and the box.
#pragma once

#include <cstdint>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_settings.h"
#include "sdkutils/alembic/sample_selection.h"
#include "sdkutils/base/farm_hash.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/transform_math.h"
#include "sdkutils/proxy/mesh_voxel.h"

// The box cache's key: 0 and -0 are one key (compared and hashed as numbers).
struct AlembicBoxKey {
    double time = 0.0;
    float interval = 0.0f;
};
struct AlembicBoxKeyOps {
    using Arg = const AlembicBoxKey&;
    static uint32_t hash(Arg key) {
        const double time = key.time == 0.0 ? 0.0 : key.time;
        const float interval = key.interval == 0.0f ? 0.0f : key.interval;
        return uint32_t(TsUtils::farmHash64(reinterpret_cast<const char*>(&time), 8) ^
                        TsUtils::farmHash64(reinterpret_cast<const char*>(&interval), 4));
    }
    static bool equal(Arg a, Arg b) { return a.time == b.time && a.interval == b.interval; }
};
using AlembicBoxKeys = TsUtils::FixedKey<AlembicBoxKey, AlembicBoxKeyOps>;
using AlembicBoxCache = TsUtils::HashMap<AlembicBoxKeys, TsUtils::MeshBox>;

// One transform above a voxel's object.
struct AlembicTransformRecord {
    kxabc::IObject object;
    kxabc::IXformSchema schema;
};

class AlembicVoxel {
public:
    // Copies the file's alembicMode, objectFlags and visibilityCheck.
    explicit AlembicVoxel(AlembicFileSettings* file);
    AlembicVoxel(const AlembicVoxel&) = delete;
    AlembicVoxel& operator=(const AlembicVoxel&) = delete;
    virtual ~AlembicVoxel();

    // The flags word with the kind bit.
    virtual uint32_t getFlags(int32_t index) = 0;
    virtual TsUtils::MeshBox getBBox(double time, float interval) = 0;
    // A new voxel mesh, owned by the caller; null when it cannot be built.
    virtual TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) = 0;
    virtual int32_t getNumIDs() { return 1; }
    virtual uint32_t getNumPrimitives(double time) { return 0; }
    virtual TsUtils::CharString getName() { return TsUtils::CharString(""); }
    virtual TsUtils::CharString getFullName() { return TsUtils::CharString(""); }
    virtual int32_t getNumFaceSets() { return 0; }
    virtual TsUtils::CharString getFaceSetName(int32_t index) { return TsUtils::CharString(""); }
    virtual const kxabc::IObject* getAlembicObject() { return nullptr; }

    // Vector parameters one channel each; scalar ones one each with a non-zero alembicMode,
    // else grouped by three.
    int32_t getNumMapChannels() const;
    // "r_a; g_b; b_c; " for a group of three scalars; null past the end of the lists.
    TsUtils::CharString getMapChannelName(int32_t i) const;
    // Fills target with channel i of the parameters at time (id 1000 + the file's number of
    // its name); false, and target untouched, when the channel cannot be read or its count does
    // not fit (any count from 1 for meshes, the point count for the other kinds).
    bool readMapChannel(TsUtils::MeshChannel& target, const kxabc::ICompoundProperty& params, double time,
                        int32_t i, kxabc::IUInt32ArrayProperty* indices, int* scope);
    // The chain composed from the nearest transform outwards, up to the first that does not
    // inherit; the identity for an empty chain.
    TsUtils::Transform getWorldTransform(double time) const;

    // The cached box of the key, null when absent.
    const TsUtils::MeshBox* findBox(double time, float interval) const;
    uint32_t insertBox(double time, float interval, const TsUtils::MeshBox& box);

    AlembicBoxCache boxCache{10, 0.8f, 0.25f};
    AlembicFileSettings* file;
    TsUtils::Table<AlembicTransformRecord> transformChain{100};
    int32_t staticGeometry = 1;
    int32_t staticTransform = 1;
    int32_t objectId = -1;
    int32_t idBase = -1;
    int32_t pointCount = 0;
    int32_t previewRecord = -1;
    int32_t velocityChannel = 0;
    int32_t motionSource = 0;
    uint32_t flags = 0;
    int32_t masterIndex = -1;
    // An instance's id base minus its master's.
    int32_t instanceIdOffset = 0;
    TsUtils::Table<int32_t> instances;
    TsUtils::Table<TsUtils::CharString> uvNames{100};
    TsUtils::Table<TsUtils::CharString> vectorChannelNames{100};
    TsUtils::Table<TsUtils::CharString> scalarChannelNames{100};
    TsUtils::SharedArray<TsUtils::CharString> materialNames;
    TsUtils::SharedArray<TsUtils::CharString> stringParamNames;
    TsUtils::Table<TsUtils::SharedArray<TsUtils::CharString>> stringParamValues{100};
    SamplingSettings sampling;
    int32_t visibilityCheck = 1;
};

// Two transform samples blend through their rotations when their operations agree in type and
// run translate, rotate, scale, or translations then one matrix whose rotation holds while its
// translation moves (or the reverse).
bool canInterpolateXformOps(const kxabc::XformSample& a, const kxabc::XformSample& b);

// By full name, bytes as signed chars; a voxel without a name orders last.
bool compareVoxelsByFullName(AlembicVoxel* a, AlembicVoxel* b);
