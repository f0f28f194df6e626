#include "src/scene/scene_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

void SceneObjectTree::collectSubtree(int32_t id, std::vector<uint8_t>& marks, TsUtils::Table<int32_t>& out,
                                     bool skipEmpty) const {
    const int32_t n = count();
    if (id < 0 || id >= n || objects[id].removed) return;
    if (marks.size() < size_t(n)) marks.resize(size_t(n), 0);
    // Parents come before their children in the table, so one forward pass finds the subtree.
    std::vector<uint8_t> inside(size_t(n), 0);
    inside[size_t(id)] = 1;
    for (int32_t i = id; i < n; ++i) {
        const SceneObjectRecord& r = objects[i];
        if (i != id) {
            if (r.removed || r.parent < 0 || r.parent >= n || !inside[size_t(r.parent)]) continue;
            inside[size_t(i)] = 1;
        }
        if (marks[size_t(i)]) continue;
        marks[size_t(i)] = 1;
        if (skipEmpty && r.instanceId < 0 && !r.movable) continue;
        out.add(i);
    }
}

TsUtils::CharString SceneObjectTree::makeUniqueChildName(int32_t parent, const char* name,
                                                         const char* suffixFormat) const {
    const char* base = name ? name : "";
    const size_t baseLength = std::strlen(base);
    int32_t highest = 0;
    for (const SceneObjectRecord& r : objects) {
        if (r.removed || r.parent != parent) continue;
        const char* other = r.name.c_str();
        if (std::strncmp(other, base, baseLength) != 0) continue;
        const char* rest = other + baseLength;
        int32_t number = 0;
        if (*rest == 0) {
            number = 1;
        } else {
            // A numbered form: the suffix format's text around one number.
            int consumed = 0;
            int value = 0;
            char format[64];
            std::snprintf(format, sizeof format, "%s%%n", suffixFormat);
            if (std::sscanf(rest, format, &value, &consumed) == 1 && rest[consumed] == 0 && value > 0)
                number = value;
        }
        if (number > highest) highest = number;
    }
    if (highest == 0) return TsUtils::CharString(base);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, suffixFormat, highest + 1);
    return TsUtils::CharString(std::string(base) + suffix);
}

}  // namespace nebx
