/*
 * Weighs an instance's position against spline and mesh areas and either drops the instance or
 * scales it. The constructor flattens each area's geometry along the area's own axis and builds
 * one search tree per area, at the same index as the area in its source list. For each instance,
 * apply projects the position the same way, gets the distance to the area, turns it into a weight
 * and merges the weights: the smallest exclude weight against the largest include weight. The
 * merged density is compared with a random number stored in the instance.
 */
#include "sources/ScatterCore/instanceFiltering/include_exclude_filter.h"

#include <algorithm>
#include <cmath>

#include "sources/VerrinLib/common/exception.h"

namespace Verrin::Scatter {

namespace {

constexpr float kAreaInf = __builtin_huge_valf();

float dot2(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
Vector2 sub2(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }

// Squared distance from p to the segment: perpendicular while the projection lies on the
// segment, else to the nearer end point (also for a segment of zero length).
float segmentDistance2(const Vector2& start, const Vector2& delta, const Vector2& p) {
    const Vector2 w = sub2(p, start);
    const float length = std::sqrt(dot2(delta, delta));
    if (length > 0) {
        const Vector2 unit{delta.x / length, delta.y / length};
        const float along = dot2(w, unit);
        if (along >= -1e-6f && along <= length + 1e-6f) {
            // The cross product with the unit direction is the signed distance from the line, and
            // squaring drops the sign. Start (0, 0), delta (4, 0) and p (3, 2) give -2 and so 4.
            const float across = w.x * unit.y - w.y * unit.x;
            return across * across;
        }
    }
    const Vector2 toEnd = sub2(w, delta);
    return std::min(dot2(w, w), dot2(toEnd, toEnd));
}

// Measures to the outline, so a point inside the triangle gets a distance above 0 too; the inside
// test has to come before this one.
float triangleDistance2(const SearchTriangle2& t, const Vector2& p) {
    float best = kAreaInf;
    for (int i = 0; i < 3; ++i) {
        const Vector2& a = t.corners[i];
        best = std::min(best, segmentDistance2(a, sub2(t.corners[(i + 1) % 3], a), p));
    }
    return best;
}

// For a box from 0 to 2 on both axes and p (5, 1) this is 3 x 3 = 9, and inside the box it is 0.
// Nothing in the box can be nearer, which lets a whole subtree be skipped.
float boxDistance2(const BoundingBox<Vector2>& b, const Vector2& p) {
    const float dx = std::max({b.min.x - p.x, 0.0f, p.x - b.max.x});
    const float dy = std::max({b.min.y - p.y, 0.0f, p.y - b.max.y});
    return dx * dx + dy * dy;
}

// The smallest squared record distance below best2 (best2 itself when none is), nearer child
// first, the other one pending on a bounded stack; ends at once on a distance of zero.
template <class RecordDistance2>
float nearestDistance2(const Bvh<Vector2>& bvh, const Vector2& p, float best2,
                       RecordDistance2&& recordDistance2) {
    using Node = Bvh<Vector2>::Node;
    if (bvh.nodes.empty()) return best2;
    int32_t pending[Bvh<Vector2>::kStackSize];
    float pendingDistance[Bvh<Vector2>::kStackSize];
    int32_t size = 0;
    int32_t current = 0;
    float d = boxDistance2(bvh.nodes[0].box, p);
    for (;;) {
        // This also rechecks popped nodes, because best2 may have shrunk since the node was put
        // aside.
        if (d < best2) {
            const Node& node = bvh.nodes[current];
            if (!(node.child & Bvh<Vector2>::kLeaf)) {
                const int32_t a = int32_t(node.child), b = a + 1;
                const float da = boxDistance2(bvh.nodes[a].box, p), db = boxDistance2(bvh.nodes[b].box, p);
                const bool first = da < db;
                if (size < Bvh<Vector2>::kStackSize) {
                    pending[size] = first ? b : a;
                    pendingDistance[size++] = first ? db : da;
                }
                current = first ? a : b;
                d = first ? da : db;
                continue;
            }
            bool zero = false;
            Bvh<Vector2>::forEachRecord(bvh, node, [&](int32_t record) {
                // Returning here just skips one record, so the flag carries the early end out of
                // the callback.
                if (zero) return;
                const float r = recordDistance2(record);
                if (r < best2) best2 = r;
                zero = best2 == 0;
            });
            if (zero) return 0;
        }
        if (size == 0) return best2;
        current = pending[--size];
        d = pendingDistance[size];
    }
}

BoundingBox<Vector2> boundsOf(const Vector2* points, int n) {
    BoundingBox<Vector2> b = BvhDimension<Vector2>::empty();
    for (int i = 0; i < n; ++i) {
        b.min = BvhDimension<Vector2>::min(b.min, points[i]);
        b.max = BvhDimension<Vector2>::max(b.max, points[i]);
    }
    return b;
}

constexpr int32_t kAreaLeafSize = 3;

}  // namespace

float areaFalloff(AreaModifier::Mode mode, float g, float nearDistance, float farDistance) {
    const float band = farDistance - nearDistance;
    float t;
    switch (mode) {
        case AreaModifier::Mode::Include:
            if (!(band > 1e-6f)) return g < farDistance ? 1.0f : 0.0f;
            // With near 2 and far 6, g = 3 gives (6 - 3) / 4 = 0.75 here and (3 - 2) / 4 = 0.25
            // for an exclude area.
            t = (farDistance - g) / band;
            break;
        case AreaModifier::Mode::Exclude:
            if (!(band > 1e-6f)) return g < farDistance ? 0.0f : 1.0f;
            t = (g - nearDistance) / band;
            break;
        default:
            Verrin::Detail::throwStopException("ScatterCore/ScatterCore", 127);
    }
    // Infinite distances are settled here: inside a mesh area g is minus infinity, so t is plus
    // infinity for an include area and becomes 1, or minus infinity for an exclude area and
    // becomes 0.
    return std::clamp(t, 0.0f, 1.0f);
}

Vector2 projectToArea(const Pos& p, uint8_t axis) noexcept {
    switch (axis) {
        case 0:
            return {p.y, p.z};
        case 1:
            return {p.x, p.z};
        default:
            return {p.x, p.y};
    }
}

IncludeExcludeFilter::IncludeExcludeFilter(const Stack<MeshTriangle>& triangles,
                                           const Stack<SplineModifier>& splineAreas,
                                           const Stack<MeshModifier>& meshAreas)
    : m_splineAreas(splineAreas), m_meshAreas(meshAreas) {
    if (triangles.empty() || (splineAreas.empty() && meshAreas.empty())) return;
    for (const MeshModifier& area : meshAreas) {
        MeshArea& m = m_meshes.emplace();
        Stack<BoundingBox<Vector2>> boxes;
        m.triangles.reserve(area.triangles.size());
        for (const ScatterTriangle& source : area.triangles) {
            SearchTriangle2& t = m.triangles.emplace();
            for (int k = 0; k < 3; ++k) t.corners[k] = projectToArea(source.positions[k], area.projection);
            t.edge1 = sub2(t.corners[1], t.corners[0]);
            t.edge2 = sub2(t.corners[2], t.corners[0]);
            t.e11 = dot2(t.edge1, t.edge1);
            t.e12 = dot2(t.edge1, t.edge2);
            t.e22 = dot2(t.edge2, t.edge2);
            // The square of twice the area: corners (0, 0), (2, 0), (0, 3) give 4 x 9 - 0 = 36. It
            // is 0 for a triangle that projects to a line.
            t.determinant = t.e11 * t.e22 - t.e12 * t.e12;
            // Boxes go in the same order as the triangles, because the tree's record numbers are
            // used as indices into m.triangles.
            boxes.add(boundsOf(t.corners.begin(), 3));
        }
        m.bvh.build(boxes, kAreaLeafSize);
    }
    for (const SplineModifier& area : splineAreas) {
        SplineArea& s = m_splines.emplace();
        Stack<BoundingBox<Vector2>> boxes;
        s.segments.reserve(area.segments.size());
        for (const LineSegment& source : area.segments) {
            const Vector2 ends[2] = {projectToArea(source.start, area.projection),
                                     projectToArea(source.end, area.projection)};
            s.segments.add(LineSegment2{ends[0], sub2(ends[1], ends[0])});
            boxes.add(boundsOf(ends, 2));
        }
        s.bvh.build(boxes, kAreaLeafSize);
    }
    m_built = true;
}

float IncludeExcludeFilter::distance(const AreaModifier& area, const SplineArea* spline, const MeshArea* mesh,
                                     const Vector2& p) const {
    if (mesh) {
        bool inside = false;
        for (auto hits = mesh->bvh.getIntersectingRecords(p); !inside;) {
            const Bvh<Vector2>::Node* leaf = hits.next();
            if (!leaf) break;
            Bvh<Vector2>::forEachRecord(mesh->bvh, *leaf, [&](int32_t record) {
                const SearchTriangle2& t = mesh->triangles[record];
                // The determinant is a divisor below. A triangle skipped here has no inside but
                // still counts by its edges in the distance search.
                if (inside || t.determinant == 0) return;
                const Vector2 w = sub2(p, t.corners[0]);
                const float r1 = dot2(w, t.edge1), r2 = dot2(w, t.edge2);
                // Solves for p = corner 0 + s x edge1 + u x edge2. For corners (0, 0), (2, 0), (0,
                // 3) and p (1, 1), r1 = 2 and r2 = 3 give s = 18 / 36 = 0.5 and u = 12 / 36 =
                // 0.333; the sum 0.833 is below 1, so p is inside.
                const float s = (t.e22 * r1 - t.e12 * r2) / t.determinant;
                const float u = (t.e11 * r2 - t.e12 * r1) / t.determinant;
                // The margin of about 0.001 keeps a point on an edge shared by two triangles from
                // falling between them.
                inside = std::min(s, u) > -0.000999f && std::max(s, u) < 1.000999f && s + u < 1.000999f;
            });
        }
        // Returned before the far distance is looked at, so a mesh area with no reach still acts
        // on what lies inside it.
        if (inside) return -kAreaInf;
    }
    if (!(area.farDistance > 1e-6f)) return kAreaInf;
    const float limit2 = area.farDistance * area.farDistance;
    const float best2 =
        mesh ? nearestDistance2(mesh->bvh, p, limit2,
                                [&](int32_t r) { return triangleDistance2(mesh->triangles[r], p); })
             : nearestDistance2(spline->bvh, p, limit2, [&](int32_t r) {
                   return segmentDistance2(spline->segments[r].start, spline->segments[r].delta, p);
               });
    return best2 < limit2 ? std::sqrt(best2) : kAreaInf;
}

bool IncludeExcludeFilter::apply(InstanceData& instance) const {
    if (!m_built) return true;
    float excludeScale = 1, excludeDensity = 1, includeScale = 0, includeDensity = 0;
    int32_t includes = 0;
    const int32_t areas = m_splineAreas.size() + m_meshAreas.size();
    for (int32_t k = 0; k < areas; ++k) {
        // Once an exclude area has removed the instance no other area can bring it back.
        if (excludeScale <= 1e-6f || excludeDensity <= 1e-6f) break;
        const bool isSpline = k < m_splineAreas.size();
        const int32_t index = isSpline ? k : k - m_splineAreas.size();
        const AreaModifier& area =
            isSpline ? static_cast<const AreaModifier&>(m_splineAreas[index]) : m_meshAreas[index];
        const float g =
            distance(area, isSpline ? &m_splines[index] : nullptr, isSpline ? nullptr : &m_meshes[index],
                     projectToArea(instance.position, area.projection));
        const float f = areaFalloff(area.mode, g, area.nearDistance, area.farDistance);
        // The area's own scale and density act just inside the fading band; nearer or farther the
        // bare weight counts. With f = 0.75 and a scale of 0.5 the result is 0.375.
        const bool inBand =
            area.farDistance - area.nearDistance > 1e-6f && g > area.nearDistance && g < area.farDistance;
        const float scale = inBand ? f * area.scale : f;
        const float density = inBand ? f * area.density : f;
        switch (area.mode) {
            case AreaModifier::Mode::Exclude:
                excludeScale = std::min(excludeScale, scale);
                excludeDensity = std::min(excludeDensity, density);
                break;
            case AreaModifier::Mode::Include:
                includeScale = std::max(includeScale, scale);
                includeDensity = std::max(includeDensity, density);
                ++includes;
                break;
            default:
                Verrin::Detail::throwStopException("ScatterCore/instanceFiltering/IncludeExcludeFilter", 207);
        }
    }
    // Without include areas the include values are still 0 and would reject every instance, so the
    // exclude values stand alone.
    const float factor = includes ? std::min(includeScale, excludeScale) : excludeScale;
    const float threshold = includes ? std::min(includeDensity, excludeDensity) : excludeDensity;
    // A threshold of 0.375 keeps the instances whose random number is below it. The number comes
    // with the instance, so the same input gets the same answer.
    if (factor <= 1e-6f || instance.translationRandom.x >= threshold) return false;
    instance.scaleMultiplier = instance.scaleMultiplier * factor;
    return true;
}

}  // namespace Verrin::Scatter
