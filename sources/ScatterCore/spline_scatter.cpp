/*
 * Places instances at a regular spacing along splines. A run clears all state, turns each spline
 * into world-space segments, counts the points each one gets, deals whole splines to workers and
 * joins their lists in spline order. Every spline's random streams start from the number of points
 * counted before it, so the outcome does not depend on how many workers run. Instances follow the
 * current geometry, while lengths and collision boxes come from the rest pose.
 */
#include "sources/ScatterCore/spline_scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sources/ScatterCore/random_streams.h"
#include "sources/ScatterCore/scatter_core.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/utility/byte_hash.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::Scatter {

namespace {

float length(const Dir& d) noexcept { return std::sqrt(dot(d, d)); }
bool isZero(const Dir& d) noexcept { return d.x == 0 && d.y == 0 && d.z == 0; }

// The up vector carried from direction b to direction e by the smallest rotation; kept as it is
// where that rotation is undefined (a U-turn) or a direction is missing.
Dir transportUp(const Dir& up, const Dir& b, const Dir& e) noexcept {
    // With unit directions c is the cosine of the turn. The factor 1 / (1 + c) grows without bound
    // as c nears -1, hence the early return. Example: b = x, e = y, up = x gives c = 0, k = z, kv
    // = y and cross(k, kv) = -x, so the result is x + y - x = y.
    const float c = dot(b, e);
    if (c <= -1 + 1e-6f || isZero(b) || isZero(e)) return up;
    const Dir k = cross(b, e);
    const Dir kv = cross(k, up);
    return normalized(up + kv + cross(k, kv) * (1 / (1 + c)));
}

// A spline's share of the work: its index and the number of points counted for the splines before
// it.
struct Entry {
    int32_t spline;
    int64_t first;
};

}  // namespace

// Segments of all splines lie in one shared array; the record keeps where its own begin and how
// many there are.
void SplineScatter::addSpline(const SplineObjectInput& input) {
    const int32_t index = splines.size();
    SplineRecord record;
    record.nativeObject = input.nativeObject;
    record.firstSegment = segments.size();
    record.segmentCount = input.segments.size();
    for (const LineSegment& in : input.segments) {
        // The id is hashed from the object-space ends, before the transform, so moving the spline
        // leaves it unchanged. The shifts make it depend on the order of the segments.
        char bytes[32];
        std::memcpy(bytes, &in.start, 16);
        std::memcpy(bytes + 16, &in.end, 16);
        const uint64_t h = hashBytes(bytes, sizeof bytes);
        record.objectId ^= h + 2654435769ull + (record.objectId << 6) + (record.objectId >> 2);
        const Pos a = transformPoint(input.objectToWorld, in.start),
                  b = transformPoint(input.objectToWorld, in.end);
        // Measured after the transform, so the spacing counts in world units and a scaled spline
        // gets more or fewer points.
        const float l = length(b - a);
        record.segmentLengths.add(l);
        record.length += l;
        // Current and rest ends both start as the rest pose. Segments that the current geometry
        // does not cover simply keep it.
        segments.add(SplineSegment{a, b, a, b, {}, Int4{index, 0, 0, 0}});
    }
    totalLength += record.length;
    if (input.hasCurrentGeometry) {
        // Only as many segments as both geometries have.
        const int32_t n = std::min(record.segmentCount, input.currentGeometry.segments.size());
        for (int32_t i = 0; i < n; ++i) {
            SplineSegment& s = segments[record.firstSegment + i];
            s.start =
                transformPoint(input.currentGeometry.objectToWorld, input.currentGeometry.segments[i].start);
            s.end =
                transformPoint(input.currentGeometry.objectToWorld, input.currentGeometry.segments[i].end);
        }
        // The lengths are not measured again, so point counts and fractions along the spline stay
        // the same while it deforms.
        record.hasCurrentGeometry = true;
    }
    // Only the first segment uses the given up vector. Each later one turns its predecessor's by
    // the bend between them, which keeps the frame from twisting suddenly along the spline.
    Dir up = normalized(input.upVector);
    Dir previous{};
    for (int32_t i = 0; i < record.segmentCount; ++i) {
        SplineSegment& s = segments[record.firstSegment + i];
        const Dir direction = normalized(s.restEnd - s.restStart);
        if (i > 0) up = transportUp(up, previous, direction);
        s.up = up;
        previous = direction;
    }
    splines.add(std::move(record));
}

void SplineScatter::generate(const Stack<SplineObjectInput>& inputs, int32_t limit,
                             Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    instances = {};
    boxes = {};
    segments = {};
    splines = {};
    totalLength = 0;
    for (const SplineObjectInput& input : inputs) addSpline(input);
    instanceCountLimit = limit;
    // The weights must come first: the call also fills the cumulative weights that pickModel reads
    // later. If any condition fails, both output lists stay empty, as cleared above.
    if (accumulateModelWeights(core.models) > 1e-6f && !splines.empty() && !segments.empty() && limit > 0 &&
        settings.spline)
        scatterOnSplines(instances, boxes);
}

void SplineScatter::scatterOnSplines(Stack<InstanceData>& instances, Stack<OrientedBoundingBox>& boxes) {
    Verrin::Detail::TraceElapsedTime trace("ScatterCore/SplineScatter",
                                           "Verrin::Scatter::SplineScatter::scatterOnSplines",
                                           "Scatter: Generating regular on-spline pattern", 0);
    const SplineSettings& cfg = *settings.spline;
    const double S = cfg.spacing;
    // Counts in 64 bits, cut to what the limit leaves before they narrow: a tiny spacing over a
    // long spline asks for more points than an int32 holds.
    Stack<int32_t> counts;
    int64_t total = 0;
    for (const SplineRecord& r : splines) {
        // Both ends count, so length 10 at spacing 3 gives trunc(3.33) + 1 = 4 points, at 0, 3, 6
        // and 9.
        const double wanted = std::trunc(double(r.length) / S) + 1;
        const int64_t room = int64_t(instanceCountLimit) - total;
        // A zero spacing gives infinity and takes all the room that is left. Zero length over zero
        // spacing gives NaN, which fails both comparisons and counts as 0.
        const int64_t n = wanted >= double(room) ? room : wanted >= 0 ? int64_t(wanted) : 0;
        counts.add(int32_t(n));
        total += n;
    }
    const int32_t workers = std::max(1, core.scheduler.parallelWorkerThreadsCount());
    // Rounded up: 10 points for 4 workers make a quota of 3.
    const int64_t quota = (total + workers - 1) / workers;
    Stack<Stack<Entry>> items;
    for (int32_t k = 0; k < workers; ++k) items.emplace();
    int64_t first = 0, taken = 0;
    int32_t item = 0;
    for (int32_t i = 0; i < splines.size(); ++i) {
        if (counts[i] == 0) continue;
        // Splines are never split, so a worker can pass its quota, and the last one takes whatever
        // remains. Counts 4, 4, 2 for two workers give a quota of 5: the first worker gets 8
        // points and the second 2.
        if (taken >= quota && item + 1 < workers) {
            ++item;
            taken = 0;
        }
        items[item].add(Entry{i, first});
        first += counts[i];
        taken += counts[i];
    }

    const bool withBoxes = settings.collision.hasValue();
    const bool clipped = dependentConfig.clippedSplinePattern;
    const int32_t seed = settings.seed;
    const float F = cfg.followAmount;
    // One list per worker, so the tasks can append without a lock.
    Stack<Stack<InstanceData>> found;
    Stack<Stack<OrientedBoundingBox>> foundBoxes;
    for (int32_t k = 0; k < workers; ++k) {
        found.emplace();
        foundBoxes.emplace();
    }
    // Blends the model's own axes with the spline's frame: a follow amount of 0 keeps the model's
    // z and x, 1 takes the up vector and the segment's direction.
    const auto makeInstance = [&](InstanceData& in, const Pos& a, const Pos& b, const Dir& up, float h) {
        in.position = a * (1 - h) + b * h;
        in.position.w = 0;
        const AffineTm& m = core.models[in.modelIndex].transform;
        const Dir z{m.rows[0].z, m.rows[1].z, m.rows[2].z, 0}, x{m.rows[0].x, m.rows[1].x, m.rows[2].x, 0};
        const Dir normal = z * (1 - F) + up * F;
        // Opposite vectors cancel out at an amount of one half, and a zero vector has no
        // direction, so the model's axis steps in.
        in.normal = isZero(normal) ? z : normalized(normal);
        const float l = length(b - a);
        // The segment vector is as long as the segment, so x is scaled by the same length to weigh
        // both sides alike.
        const Dir tangent = (b - a) * F + x * ((1 - F) * l);
        in.tangent = isZero(tangent) ? x * l : normalized(tangent);
    };
    const auto run = [&](int32_t k) {
        for (const Entry& e : items[k]) {
            const SplineRecord& r = splines[e.spline];
            const int32_t n = counts[e.spline];
            const double L = r.length;
            PcgStream pattern = splinePatternStream(seed);
            pattern.advance(uint64_t(e.first));
            struct Point {
                float t, model;
            };
            Stack<Point> points;
            points.reserve(n);
            if (!clipped) {
                // The points are laid on a cycle of whole cells that can reach past the end. For
                // length 10 and spacing 3 there are 4 cells, a = 1.2 and b = 0.25, so point 1 lies
                // at 0.25 * 1.2 = 0.3, which is distance 3. An offset or jitter can push a point
                // beyond 1, and it is dropped further down.
                double a = 1, b = 0;
                if (L > 1e-6 && S > 1e-6) {
                    const double cells = std::floor(L / S);
                    a = S / L * (cells + 1);
                    b = 1 / (cells + 1);
                }
                for (int32_t i = 0; i < n; ++i) {
                    const float r1 = pattern.next(), r2 = pattern.next();
                    const double g = ((double(r1) - 0.5) * cfg.jitter + i + cfg.offset) * b;
                    points.add(Point{float((g - std::floor(g)) * a), r2});
                }
            } else {
                // Here nothing wraps around: the offset is reduced to less than one spacing, and
                // points that fall outside the spline are left out.
                const double x = S / L, o = cfg.offset / double(n), shifted = o - std::floor(o / x) * x;
                for (int32_t i = 0; i < n; ++i) {
                    const float r1 = pattern.next();
                    const double t = shifted + ((double(r1) - 0.5) * cfg.jitter + i) * x;
                    // Skipped before the model draw, so a dropped point uses one number of the
                    // stream and a kept one two. A spline of zero length ends here too, as its
                    // fractions are not finite.
                    if (!std::isfinite(t) || t < 0 || t > 1) continue;
                    points.add(Point{float(t), pattern.next()});
                }
            }
            PcgStream transform = splineTransformStream(seed);
            // Ten numbers per point: one discarded below and three vectors of three. The factor
            // must change along with those draws, or neighbouring splines would share numbers.
            transform.advance(10 * uint64_t(e.first));
            Stack<double> c;
            // Running lengths with a leading 0, so segment j spans c[j] to c[j + 1].
            c.add(0);
            for (const float l : r.segmentLengths) c.add(c.last() + l);
            for (const Point& p : points) {
                float t = p.t;
                const bool kept = std::isfinite(t) && t >= 0 && t <= 1;
                // A point beyond the end is wrapped only to give the steps below a valid place. It
                // still takes its ten draws before it is dropped, so the points after it keep
                // their random values.
                if (!kept) t = std::isfinite(t) ? t - std::floor(t) : 0;
                const double f = double(t) * L;
                // Binary search for the segment that holds distance f. With c = 0, 2, 5, 9, f = 3
                // ends in segment 1 at h = 1/3, while f = 5 meets a joint exactly and takes
                // segment 2 at h = 0.
                int32_t lo = 0, hi = r.segmentCount, j = -1;
                while (hi - lo > 1 && j < 0) {
                    const int32_t mid = (lo + hi) / 2;
                    if (f < c[mid])
                        hi = mid;
                    else if (f > c[mid])
                        lo = mid;
                    else
                        j = mid;
                }
                if (j < 0) j = lo;
                j = std::min(j, r.segmentCount - 1);
                // A zero-length segment has no inside: its start serves.
                const double span = c[j + 1] - c[j];
                const float h = span > 0 ? float((f - c[j]) / span) : 0.0f;
                const SplineSegment& s = segments[r.firstSegment + j];
                InstanceData in;
                in.targetIndex = e.spline;
                in.modelIndex = pickModel(core.models, p.model);
                transform.next();
                in.scaleRandom = transform.nextVector3();
                in.translationRandom = transform.nextVector3();
                in.rotationRandom = transform.nextVector3();
                makeInstance(in, s.start, s.end, s.up, h);
                if (!kept) continue;
                found[k].add(in);
                if (!withBoxes) continue;
                InstanceData rest = in;
                // The box is built from the rest ends with the same model and random values, so a
                // deforming spline does not change which instances collide.
                if (r.hasCurrentGeometry) makeInstance(rest, s.restStart, s.restEnd, s.up, h);
                foundBoxes[k].add(core.computeCollisionBox(rest));
            }
        }
    };
    if (workers > 1)
        Verrin::Detail::parallelFor(0, workers, 1, TaskPriority::Highest, core.scheduler, {}, run);
    else
        run(0);
    instances = {};
    boxes = {};
    // Workers hold consecutive splines, so joining them in order restores the spline order. Both
    // lists are cut at the same limit, which keeps box i matched to instance i when boxes are
    // built.
    for (int32_t k = 0; k < workers; ++k) {
        for (const InstanceData& i : found[k])
            if (instances.size() < instanceCountLimit) instances.add(i);
        for (const OrientedBoundingBox& b : foundBoxes[k])
            if (boxes.size() < instanceCountLimit) boxes.add(b);
    }
}

}  // namespace Verrin::Scatter
