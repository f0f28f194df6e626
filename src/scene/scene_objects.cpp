#include "src/scene/scene_objects.h"

#include <cstring>
#include <vector>

#include "src/scene/transform.h"

namespace nebx {

// The record's twelve floats are a Transform's: three columns, then the offset.
Transform fromWorld(const float w[12]) {
    Transform t;
    for (int c = 0; c < 3; ++c) t.m.col[c] = TsUtils::Vector{w[3 * c], w[3 * c + 1], w[3 * c + 2]};
    t.offs = TsUtils::Vector{w[9], w[10], w[11]};
    return t;
}

void toWorld(const Transform& t, float w[12]) {
    for (int c = 0; c < 3; ++c) {
        w[3 * c] = t.m.col[c].x;
        w[3 * c + 1] = t.m.col[c].y;
        w[3 * c + 2] = t.m.col[c].z;
    }
    w[9] = t.offs.x, w[10] = t.offs.y, w[11] = t.offs.z;
}

namespace {

// a after b, in double so that far offsets keep their fraction.
Transform compose(const Transform& a, const Transform& b) {
    const float* am = &a.m.col[0].x;
    const float* bm = &b.m.col[0].x;
    const float* bo = &b.offs.x;
    const float* ao = &a.offs.x;
    float r[12];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += double(am[3 * k + row]) * bm[3 * c + k];
            r[3 * c + row] = float(s);
        }
    for (int row = 0; row < 3; ++row) {
        double s = ao[row];
        for (int k = 0; k < 3; ++k) s += double(am[3 * k + row]) * bo[k];
        r[9 + row] = float(s);
    }
    return fromWorld(r);
}

}  // namespace

void SceneObjectTree::updateObject(int32_t id, const float world[12], const float pivot[3],
                                   int32_t instanceId) {
    if (id < 0 || id >= count()) return;
    SceneObjectRecord& r = objects[id];
    if (world) std::memcpy(r.world, world, sizeof r.world);
    if (pivot) std::memcpy(r.pivot, pivot, sizeof r.pivot);
    if (instanceId != -1) r.instanceId = instanceId;
}

void SceneObjectTree::setWorldTransform(int32_t id, const float world[12]) {
    if (id < 0 || id >= count() || !world) return;
    Transform inverse = fromWorld(objects[id].world);
    const bool invertible = inverse.invert();
    const Transform delta = compose(fromWorld(world), inverse);
    std::memcpy(objects[id].world, world, sizeof objects[id].world);
    if (!invertible) return;  // a collapsed object gives its children no frame to keep
    // Parents come before their children in the table, so one pass finds every descendant.
    std::vector<uint8_t> moved(size_t(count()), 0);
    moved[size_t(id)] = 1;
    for (int32_t i = id + 1; i < count(); ++i) {
        const int32_t p = objects[i].parent;
        if (p < 0 || p >= count() || !moved[size_t(p)]) continue;
        moved[size_t(i)] = 1;
        toWorld(compose(delta, fromWorld(objects[i].world)), objects[i].world);
    }
}

}  // namespace nebx
