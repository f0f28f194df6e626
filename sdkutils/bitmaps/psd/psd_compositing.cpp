// Compositing of a Photoshop document's layers into one 8-bit RGBA canvas: the merged
// image, a top-level group composited from its members, or a single layer. Blends are
// computed in single-precision floats on non-premultiplied colours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "sdkutils/bitmaps/psd/psd_internal.h"

namespace TsUtils {

namespace {

// Groups nested deeper than this are left out: every level holds a buffer.
constexpr int kMaxGroupDepth = 16;

bool keyIs(const char key[4], const char* name) { return std::memcmp(key, name, 4) == 0; }

float lum(const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

void rgbToHsl(const float c[3], float hsl[3]) {
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const float L = (mx + mn) / 2, d = mx - mn;
    float H = 0, S = 0;
    if (d != 0) {
        S = L >= 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
        const float dR = ((mx - c[0]) / 6 + d / 2) / d, dG = ((mx - c[1]) / 6 + d / 2) / d,
                    dB = ((mx - c[2]) / 6 + d / 2) / d;
        if (c[0] == mx)
            H = dB - dG;
        else if (c[1] == mx)
            H = 0.3333333f + dR - dB;
        else
            H = 0.666666f + dG - dR;
        if (H < 0) H += 1;
        if (H > 1) H -= 1;
    }
    hsl[0] = H, hsl[1] = S, hsl[2] = L;
}

void hslToRgb(const float hsl[3], float c[3]) {
    const float H = hsl[0], S = hsl[1], L = hsl[2];
    if (S == 0) {
        c[0] = c[1] = c[2] = L;
        return;
    }
    const float q = L >= 0.5f ? S + L - S * L : (1 + S) * L, p = 2 * L - q;
    auto h = [p, q](float t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 0.166667f) return p + (q - p) * 6 * t;
        if (t < 0.5f) return q;
        if (t < 0.666666f) return p + (q - p) * (0.666666f - t) * 6;
        return p;
    };
    c[0] = h(H + 0.333333f);
    c[1] = h(H);
    c[2] = h(H - 0.333333f);
}

float dodge(float cb, float t) { return cb == 0 ? 0 : t == 1 ? 1 : std::min(cb / (1 - t), 1.0f); }
float burn(float cb, float t) { return t == 0 ? 0 : std::max(0.0f, 1 - (1 - cb) / t); }

// The separable blend of one channel; -1 for the modes that are not separable.
float separable(const char k[4], float cb, float cs) {
    if (keyIs(k, "dark")) return std::min(cs, cb);
    if (keyIs(k, "mul ")) return cs * cb;
    if (keyIs(k, "idiv")) return cs != 0 ? std::max(0.0f, 1 - (1 - cb) / cs) : (cb == 1 ? 1.0f : 0.0f);
    if (keyIs(k, "lbrn")) return std::max(cs + cb - 1, 0.0f);
    if (keyIs(k, "lite")) return std::max(cs, cb);
    if (keyIs(k, "scrn")) return 1 - (1 - cs) * (1 - cb);
    if (keyIs(k, "div ")) return cb == 0 ? 0 : cs == 1 ? 1 : std::min(cb / (1 - cs), 1.0f);
    if (keyIs(k, "lddg")) return std::min(cs + cb, 1.0f);
    if (keyIs(k, "over")) return cb >= 0.5f ? 1 - 2 * (1 - cb) * (1 - cs) : 2 * cs * cb;
    if (keyIs(k, "sLit"))
        return cs >= 0.5f ? std::sqrt(cb) * (2 * cs - 1) + 2 * cb * (1 - cs)
                          : cb * cb * (1 - 2 * cs) + 2 * cb * cs;
    if (keyIs(k, "hLit")) return cs >= 0.5f ? 1 - 2 * (1 - cs) * (1 - cb) : 2 * cs * cb;
    if (keyIs(k, "vLit")) return cs >= 0.5f ? dodge(cb, 2 * cs - 1) : burn(cb, 2 * cs);
    if (keyIs(k, "lLit"))
        return cs >= 0.5f ? std::min(cb + 2 * cs - 1, 1.0f) : std::max(cb + 2 * cs - 1, 0.0f);
    if (keyIs(k, "pLit")) return cs >= 0.5f ? std::max(2 * cs - 1, cb) : std::min(2 * cs, cb);
    if (keyIs(k, "hMix")) {
        float v;
        if (cb >= 0.5f) {
            const float t = 2 * cs - 1;
            v = t == 1 ? 1 : std::min(cb / (1 - t), 1.0f);
        } else {
            const float t = 2 * cs;
            v = (t == 0 || cb == 0) ? 0 : std::max(0.0f, 1 - (1 - cb) / t);
        }
        return v >= 0.5f ? 1 : 0;
    }
    if (keyIs(k, "diff")) return std::fabs(cb - cs);
    if (keyIs(k, "smud")) return std::max(cs + cb - 2 * cs * cb, 0.0f);
    if (keyIs(k, "hue ") || keyIs(k, "sat ") || keyIs(k, "colr") || keyIs(k, "lum ") || keyIs(k, "dkCl") ||
        keyIs(k, "lgCl"))
        return -1;
    return cs;  // "norm", "pass" and every unknown key
}

}  // namespace

void psdBlend(const char key[4], const float cb[3], float ab, const float cs[3], float as, float out[4]) {
    const float alpha = as + ab - as * ab;
    const float k = (ab != 0 || as != 0) ? 1 / alpha : 0;
    out[3] = alpha;
    float whole[3];
    bool hsl = false;
    if (keyIs(key, "dkCl")) {
        std::memcpy(whole, lum(cb) >= lum(cs) ? cs : cb, sizeof whole);
    } else if (keyIs(key, "lgCl")) {
        std::memcpy(whole, lum(cb) > lum(cs) ? cb : cs, sizeof whole);
    } else if (keyIs(key, "hue ") || keyIs(key, "sat ") || keyIs(key, "colr") || keyIs(key, "lum ")) {
        float b[3], s[3], mixed[3];
        rgbToHsl(cb, b);
        rgbToHsl(cs, s);
        if (keyIs(key, "hue "))
            mixed[0] = s[0], mixed[1] = b[1], mixed[2] = b[2];
        else if (keyIs(key, "sat "))
            mixed[0] = b[0], mixed[1] = s[1], mixed[2] = b[2];
        else if (keyIs(key, "colr"))
            mixed[0] = s[0], mixed[1] = s[1], mixed[2] = b[2];
        else
            mixed[0] = b[0], mixed[1] = b[1], mixed[2] = s[2];
        hslToRgb(mixed, whole);
        hsl = true;
    } else {
        for (int c = 0; c < 3; ++c) {
            const float B = separable(key, cb[c], cs[c]);
            out[c] = (as * cs[c] + ab * cb[c] - as * ab * (cs[c] + cb[c] - B)) * k;
        }
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = hsl ? (as * whole[c] + ab * cb[c] - as * ab * cb[c]) * k
                     : (as * cs[c] + ab * cb[c] - as * ab * (cs[c] + cb[c] - whole[c])) * k;
}

namespace {

// What a layer is composited onto: R, G, B, A over a rectangle of the document.
struct Target {
    std::vector<uint8_t>* channels;
    PsdRect rect;
    size_t at(int32_t y, int32_t x) const {
        return size_t(int64_t(y - rect.top) * rect.width() + (x - rect.left));
    }
};

uint8_t toByte(float v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255); }

PsdRect intersect(const PsdRect& a, const PsdRect& b) {
    PsdRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
              std::min(a.right, b.right)};
    return r;
}

bool hasBuffers(const PsdLayer& L) {
    return uint64_t(L.rgba[3].size()) == uint64_t(L.bufferRect.area()) && L.bufferRect.area() > 0;
}

void freeBuffers(PsdLayer& L) {
    for (std::vector<uint8_t>& c : L.rgba) std::vector<uint8_t>().swap(c);
    std::vector<uint8_t>().swap(L.mask);
}

void loadMask(PsdDocument& d, PsdLayer& L) {
    L.mask.clear();
    for (const PsdChannel& c : L.channels)
        if (c.id == -2) {
            std::vector<uint8_t> data = reduceToEightBits(decodeLayerChannel(d, c), d.header.depth);
            if (uint64_t(data.size()) == uint64_t(L.maskRect.area())) L.mask = std::move(data);
        }
}

// The layer's pixels as R, G, B, A over its rectangle: its first channel the transparency,
// the next ones the colour channels of the mode, taken by position.
void loadLayer(PsdDocument& d, PsdLayer& L) {
    freeBuffers(L);
    L.bufferRect = L.rect;
    const int64_t area = L.rect.area();
    loadMask(d, L);
    if (area <= 0 || area > layerAreaLimit(d)) return;
    const int n = colorChannelsOfMode(d.header.mode);
    std::vector<std::vector<uint8_t>> planes(size_t(1 + n));
    const std::vector<uint8_t> zeros(size_t(area), 0);
    for (size_t k = 0; k < planes.size() && k < L.channels.size(); ++k) {
        if (L.channels[k].id == -3) continue;
        planes[k] = reduceToEightBits(decodeLayerChannel(d, L.channels[k]), d.header.depth);
        if (uint64_t(planes[k].size()) != uint64_t(area)) planes[k].clear();
    }
    std::vector<const uint8_t*> color(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
        color[size_t(c)] = planes[size_t(1 + c)].empty() ? zeros.data() : planes[size_t(1 + c)].data();
    for (std::vector<uint8_t>& c : L.rgba) c.assign(size_t(area), 0);
    if (!planes[0].empty()) L.rgba[3] = planes[0];
    for (size_t i = 0; i < size_t(area); ++i) {
        uint8_t rgb[3];
        convertToRgb(d, color.data(), i, rgb);
        L.rgba[0][i] = rgb[0];
        L.rgba[1][i] = rgb[1];
        L.rgba[2][i] = rgb[2];
    }
}

float maskValue(const PsdLayer& L, int32_t y, int32_t x) {
    if (!L.hasMask || L.maskDisabled) return 1;
    float v = L.maskDefault / 255.0f;
    if (L.maskRect.contains(y, x) && !L.mask.empty())
        v = L.mask[size_t(int64_t(y - L.maskRect.top) * L.maskRect.width() + (x - L.maskRect.left))] / 255.0f;
    return L.maskInverted ? 1 - v : v;
}

void blendPixel(Target& t, size_t i, const char key[4], const float cs[3], float as) {
    const float cb[3] = {t.channels[0][i] / 255.0f, t.channels[1][i] / 255.0f, t.channels[2][i] / 255.0f};
    float out[4];
    psdBlend(key, cb, t.channels[3][i] / 255.0f, cs, as, out);
    for (int c = 0; c < 4; ++c) t.channels[c][i] = toByte(out[c]);
}

void compositeClipped(PsdDocument& d, size_t baseIndex) {
    PsdLayer& base = d.layers[baseIndex];
    if (!hasBuffers(base)) return;
    Target bt{base.rgba, base.bufferRect};
    for (size_t j = baseIndex + 1; j < d.layers.size() && d.layers[j].clipping; ++j) {
        PsdLayer& C = d.layers[j];
        if (!C.visible) continue;
        loadLayer(d, C);
        if (hasBuffers(C)) {
            const PsdRect r = intersect(C.bufferRect, base.bufferRect);
            Target ct{C.rgba, C.bufferRect};
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) {
                    const size_t bi = bt.at(y, x), ci = ct.at(y, x);
                    const float cb[3] = {base.rgba[0][bi] / 255.0f, base.rgba[1][bi] / 255.0f,
                                         base.rgba[2][bi] / 255.0f};
                    const float ab = base.rgba[3][bi] / 255.0f * maskValue(base, y, x);
                    const float cs[3] = {C.rgba[0][ci] / 255.0f, C.rgba[1][ci] / 255.0f,
                                         C.rgba[2][ci] / 255.0f};
                    const float as = C.rgba[3][ci] / 255.0f * (C.opacity / 255.0f * maskValue(C, y, x));
                    float out[4];
                    psdBlend(C.key, cb, ab, cs, as, out);
                    for (int c = 0; c < 3; ++c) base.rgba[c][bi] = toByte(out[c]);
                }
        }
        C.visible = false;
        freeBuffers(C);
    }
}

void compositeLayer(PsdDocument& d, PsdLayer& L, Target& target) {
    if (!L.visible) return;
    const bool ordinary = L.section == 0;
    if (ordinary) {
        loadLayer(d, L);
        compositeClipped(d, size_t(&L - d.layers.data()));
    }
    if (!hasBuffers(L)) {
        if (ordinary) freeBuffers(L);
        return;
    }
    float a = L.opacity / 255.0f;
    Target lt{L.rgba, L.bufferRect};
    if (keyIs(L.key, "diss")) {
        std::minstd_rand random(737893334);
        auto draw = [&random] { return float(random() % 1001) * 0.001f; };
        for (int32_t y = L.bufferRect.top; y < L.bufferRect.bottom; ++y)
            for (int32_t x = L.bufferRect.left; x < L.bufferRect.right; ++x) {
                uint8_t& A = L.rgba[3][lt.at(y, x)];
                const float m = maskValue(L, y, x);
                if (ordinary) {
                    const float v = A / 255.0f * a * m;
                    A = v == 0 ? 0 : v == 1 ? 255 : (v > draw() ? 255 : 0);
                } else {
                    const float am = a * m;
                    if (am == 0 || (am != 1 && !(am > draw()))) A = 0;
                }
            }
        L.hasMask = false;
        std::memcpy(L.key, "norm", 4);
        a = 1;
    }
    for (const PsdLayer* p = L.parent; p && keyIs(p->key, "pass"); p = p->parent) a *= p->opacity / 255.0f;
    const PsdRect r = intersect(L.bufferRect, target.rect);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            float M = maskValue(L, y, x);
            for (const PsdLayer* p = L.parent; p && keyIs(p->key, "pass"); p = p->parent)
                M *= maskValue(*p, y, x);
            const size_t i = lt.at(y, x);
            const float cs[3] = {L.rgba[0][i] / 255.0f, L.rgba[1][i] / 255.0f, L.rgba[2][i] / 255.0f};
            blendPixel(target, target.at(y, x), L.key, cs, L.rgba[3][i] / 255.0f * a * M);
        }
    if (ordinary) freeBuffers(L);
}

void compositeGroup(PsdDocument& d, PsdLayer& G, Target& target, int depth);

void compositeMembers(PsdDocument& d, PsdLayer& G, Target& target, int depth) {
    for (PsdLayer* m : G.members) {
        if (m->section == 0)
            compositeLayer(d, *m, target);
        else if (m->section == 1)
            compositeGroup(d, *m, target, depth + 1);
    }
}

void compositeGroup(PsdDocument& d, PsdLayer& G, Target& target, int depth) {
    if (depth > kMaxGroupDepth || G.members.empty() || !G.visible || G.opacity == 0) return;
    loadMask(d, G);
    if (keyIs(G.key, "pass")) {
        compositeMembers(d, G, target, depth);
    } else {
        const int64_t area = G.bounds.area();
        if (area > 0 && area <= layerAreaLimit(d)) {
            for (std::vector<uint8_t>& c : G.rgba) c.assign(size_t(area), 0);
            G.bufferRect = G.bounds;
            Target gt{G.rgba, G.bounds};
            compositeMembers(d, G, gt, depth);
            compositeLayer(d, G, target);
        }
    }
    freeBuffers(G);
}

void buildTree(PsdDocument& d) {
    PsdLayer* current = nullptr;
    for (size_t i = d.layers.size(); i-- > 0;) {
        PsdLayer& L = d.layers[i];
        L.parent = current;
        if (current) current->members.push_back(&L);
        if (L.section == 1)
            current = &L;
        else if (L.section == 2)
            current = current ? current->parent : nullptr;
    }
    for (PsdLayer& L : d.layers) std::reverse(L.members.begin(), L.members.end());
}

void computeBounds(PsdLayer& G, int depth) {
    G.bounds = PsdRect();
    bool any = false;
    for (PsdLayer* m : G.members) {
        if (m->section == 2) continue;
        if (m->section == 1) {
            if (depth < kMaxGroupDepth) computeBounds(*m, depth + 1);
        } else {
            m->bounds = m->rect;
        }
        const PsdRect& r = m->section == 1 ? m->bounds : m->rect;
        if (r.area() == 0) continue;
        if (!any) {
            G.bounds = r;
            any = true;
        } else {
            G.bounds = {std::min(G.bounds.top, r.top), std::min(G.bounds.left, r.left),
                        std::max(G.bounds.bottom, r.bottom), std::max(G.bounds.right, r.right)};
        }
    }
}

PsdRect documentRect(const PsdDocument& d) { return {0, 0, d.header.height, d.header.width}; }

// Copies a canvas over another rectangle into document-sized buffers.
void placeIntoDocument(PsdDocument& d, std::vector<uint8_t>* canvas, const PsdRect& rect) {
    const PsdRect doc = documentRect(d);
    std::vector<uint8_t> out[4];
    for (std::vector<uint8_t>& c : out) c.assign(size_t(doc.area()), 0);
    const PsdRect r = intersect(rect, doc);
    const Target from{canvas, rect}, to{out, doc};
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            for (int c = 0; c < 4; ++c) out[c][to.at(y, x)] = canvas[c][from.at(y, x)];
    for (int c = 0; c < 4; ++c) d.canvas[c] = std::move(out[c]);
}

// The merged image as the canvas, opaque; the alpha channel (when asked for) returned.
int32_t mergedOutput(PsdDocument& d, int alphaIndex, std::vector<uint8_t>& alpha) {
    const int mode = d.header.mode, n = colorChannelsOfMode(mode);
    std::vector<int> wanted;
    for (int c = 0; c < n; ++c) wanted.push_back(c);
    if (alphaIndex >= 0) wanted.push_back(alphaIndex);
    std::vector<std::vector<uint8_t>> planes;
    if (const int32_t r = readMergedChannels(d, wanted, planes)) return r;
    const size_t pixels = size_t(d.header.width) * size_t(d.header.height);
    // Every channel must hold what the conversion below reads: packed bits in bitmap mode,
    // a byte per pixel otherwise.
    const size_t needed = mode == 0 ? (size_t(d.header.width) + 7) / 8 * size_t(d.header.height) : pixels;
    for (const std::vector<uint8_t>& p : planes)
        if (p.size() < needed) return kPsdInvalid;
    for (std::vector<uint8_t>& c : d.canvas) c.assign(pixels, 255);
    if (mode == 0) {
        const size_t stride = (size_t(d.header.width) + 7) / 8;
        for (size_t y = 0; y < size_t(d.header.height); ++y)
            for (size_t x = 0; x < size_t(d.header.width); ++x) {
                const bool set = planes[0][y * stride + x / 8] & (0x80 >> (x % 8));
                const size_t i = y * size_t(d.header.width) + x;
                d.canvas[0][i] = d.canvas[1][i] = d.canvas[2][i] = set ? 0 : 255;
            }
    } else {
        std::vector<const uint8_t*> color(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) color[size_t(c)] = planes[size_t(c)].data();
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t rgb[3];
            convertToRgb(d, color.data(), i, rgb);
            d.canvas[0][i] = rgb[0];
            d.canvas[1][i] = rgb[1];
            d.canvas[2][i] = rgb[2];
        }
    }
    if (alphaIndex >= 0) alpha = std::move(planes.back());
    return kPsdOk;
}

int alphaChannelIndex(const PsdDocument& d, const std::string& alphaText) {
    const CodePointString name = codePointsFromUtf8(alphaText.c_str());
    for (size_t i = 0; i < d.alphaNames.size(); ++i)
        if (d.alphaNames[i] == name) {
            const int index = int(i) + colorChannelsOfMode(d.header.mode);
            return index < d.header.channels ? index : -1;
        }
    return -1;
}

int32_t readAlphaChannel(PsdDocument& d, int alphaIndex, std::vector<uint8_t>& alpha) {
    if (alphaIndex < 0) return kPsdOk;
    std::vector<std::vector<uint8_t>> planes;
    if (const int32_t r = readMergedChannels(d, {alphaIndex}, planes)) return r;
    alpha = std::move(planes[0]);
    return kPsdOk;
}

// After a group or a layer: with "Default" the composited alpha stays; otherwise the
// image is made opaque (white where it was transparent) and takes the alpha channel.
void finishAlpha(PsdDocument& d, const std::string& alphaText, const std::vector<uint8_t>& alpha) {
    if (alphaText == "Default") return;
    const size_t pixels = d.canvas[3].size();
    for (size_t i = 0; i < pixels; ++i) {
        if (d.canvas[3][i] == 0) d.canvas[0][i] = d.canvas[1][i] = d.canvas[2][i] = 255;
        d.canvas[3][i] = alpha.size() == pixels ? alpha[i] : 255;
    }
}

int32_t compositeOutput(PsdDocument& d, const std::string& alphaText, bool callerAlpha, int alphaIndex) {
    std::vector<uint8_t> alpha;
    if (const int32_t r = mergedOutput(d, alphaIndex, alpha)) return r;
    if (alphaText != "Default" && callerAlpha && alpha.size() == d.canvas[3].size()) d.canvas[3] = alpha;
    return kPsdOk;
}

}  // namespace

int32_t composePsd(PsdDocument& d, const char* layerText, const char* alphaText) {
    const bool callerAlpha = alphaText && *alphaText;
    const bool given = layerText && *layerText && callerAlpha;
    const std::string layer = given ? layerText : "Composite", alphaName = given ? alphaText : "Transparency";
    const int alphaIndex = alphaChannelIndex(d, alphaName);
    if (layer == "Composite") return compositeOutput(d, alphaName, callerAlpha, alphaIndex);
    buildTree(d);
    const CodePointString name = codePointsFromUtf8(layer.c_str());
    PsdLayer* group = nullptr;
    for (PsdLayer& L : d.layers)
        if (L.section == 1 && !L.parent && L.name == name) {
            group = &L;
            break;
        }
    if (!group) return kPsdReadError;
    group->visible = true;
    computeBounds(*group, 0);
    if (!keyIs(group->key, "diss")) std::memcpy(group->key, "norm", 4);
    std::vector<uint8_t> canvas[4];
    const int64_t area = group->bounds.area();
    if (area > layerAreaLimit(d)) return kPsdInvalid;
    for (std::vector<uint8_t>& c : canvas) c.assign(size_t(area), 0);
    Target t{canvas, group->bounds};
    compositeGroup(d, *group, t, 0);
    placeIntoDocument(d, canvas, group->bounds);
    std::vector<uint8_t> alpha;
    if (const int32_t r = readAlphaChannel(d, alphaIndex, alpha)) return r;
    finishAlpha(d, alphaName, alpha);
    return kPsdOk;
}

int32_t composePsdSingleLayer(PsdDocument& d, const char* layerText) {
    const bool given = layerText && *layerText;
    const std::string layer = given ? layerText : "Composite", alphaName = given ? "Default" : "Transparency";
    const int alphaIndex = alphaChannelIndex(d, alphaName);
    if (layer == "Composite") return compositeOutput(d, alphaName, true, alphaIndex);
    const CodePointString name = codePointsFromUtf8(layer.c_str());
    PsdLayer* chosen = nullptr;
    for (PsdLayer& L : d.layers)
        if (L.name == name) {
            chosen = &L;
            break;
        }
    if (!chosen) return kPsdReadError;
    chosen->visible = true;
    if (!keyIs(chosen->key, "diss")) std::memcpy(chosen->key, "norm", 4);
    std::vector<uint8_t> alpha;
    if (const int32_t r = readAlphaChannel(d, alphaIndex, alpha)) return r;
    const PsdRect doc = documentRect(d);
    const PsdRect& r = chosen->rect;
    if (r.top >= 0 && r.left >= 0 && r.bottom <= doc.bottom && r.right <= doc.right) {
        for (std::vector<uint8_t>& c : d.canvas) c.assign(size_t(doc.area()), 0);
        Target t{d.canvas, doc};
        compositeLayer(d, *chosen, t);
    } else {
        std::vector<uint8_t> unused;
        if (const int32_t result = mergedOutput(d, -1, unused)) return result;
    }
    finishAlpha(d, alphaName, alpha);
    return kPsdOk;
}

}  // namespace TsUtils
