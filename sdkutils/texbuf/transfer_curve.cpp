#include "sdkutils/texbuf/transfer_curve.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace TsUtils {

namespace {

constexpr float kMaxExpArgument = 88.37626f;

float gammaPower(float x, float exponent) {
    if (!(x > 0.0f)) return 0.0f;
    float t = exponent * std::log(x);
    if (t < -kMaxExpArgument) t = -kMaxExpArgument;
    if (t > kMaxExpArgument) t = kMaxExpArgument;
    return std::exp(t);
}

float srgbToLinear(float x) {
    if (x < 0.04045f) return x * 0.07739938f;
    return std::pow((x + 0.055f) * 0.94786733f, 2.4f);
}

float linearToSrgb(float x) {
    if (x <= 0.0031308f) return 12.92f * x;
    return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

TransferCurve::TransferCurve(const TransferSpec& setting, int32_t inverse)
    : m_mode(setting.mode), m_gamma(setting.gamma), m_inverse(inverse), m_exponent(1.0f), m_tables(-1) {
    if (m_mode == TransferSpec::kGamma) {
        if (!inverse)
            m_exponent = m_gamma;
        else
            m_exponent = m_gamma > 1e-6f ? 1.0f / m_gamma : 1e18f;
    }
}

TransferCurve::~TransferCurve() {
    for (TransferLookupTable* t : m_tables) {
        std::free(t->values);
        delete t;
    }
    delete m_converter.load();
}

void TransferCurve::apply(AColor& c) const {
    if (m_mode == TransferSpec::kSRGB)
        applySRGB(c);
    else if (m_mode == TransferSpec::kGamma)
        applyGamma(c);
}

void TransferCurve::applyGamma(AColor& c) const {
    c.r = gammaPower(c.r, m_exponent);
    c.g = gammaPower(c.g, m_exponent);
    c.b = gammaPower(c.b, m_exponent);
}

float TransferCurve::applyToValue(float v) const {
    if (m_mode == TransferSpec::kSRGB) return m_inverse ? srgbToLinear(v) : linearToSrgb(v);
    if (m_mode == TransferSpec::kGamma) return gammaPower(v, m_exponent);
    return v;
}

void TransferCurve::applySRGB(AColor& c) const {
    float (*f)(float) = m_inverse ? srgbToLinear : linearToSrgb;
    c.r = f(c.r);
    c.g = f(c.g);
    c.b = f(c.b);
}

const TransferLookupTable* TransferCurve::getLookupTable(int32_t kind) {
    if (kind == 0) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    for (TransferLookupTable* t : m_tables)
        if (t->kind == kind) return t;
    int32_t n = 0;
    float step = 0.0f;
    if (kind == 1) {
        n = 256;
        step = 0.003921569f;
    } else if (kind == 2) {
        n = 65536;
        step = 1.5259022e-05f;
    }
    auto* table = new (std::nothrow) TransferLookupTable{nullptr, kind, n};
    if (!table) return nullptr;
    if (n > 0) {
        table->values = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
        if (!table->values) {
            delete table;
            return nullptr;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(i) * step;
        AColor c = {v, v, v, 1.0f};
        apply(c);
        table->values[i] = c.r;
    }
    if (m_tables.add(table) < 0) {
        std::free(table->values);
        delete table;
        return nullptr;
    }
    return table;
}

TransferConverter* TransferCurve::getConverter() {
    if (TransferConverter* c = m_converter.load(std::memory_order_acquire)) return c;
    std::lock_guard<std::mutex> guard(m_lock);
    if (TransferConverter* c = m_converter.load(std::memory_order_relaxed)) return c;
    TransferSpec setting{m_mode, m_gamma};
    auto* c = new (std::nothrow) TransferConverter(setting, m_inverse ? 0 : 1);
    m_converter.store(c, std::memory_order_release);
    return c;
}

TransferCurve* makeTransferCurve(const TransferSpec& setting) {
    if (setting.mode == TransferSpec::kNone || setting.mode == TransferSpec::kAutomatic) return nullptr;
    if (setting.mode == TransferSpec::kGamma &&
        (std::isnan(setting.gamma) || std::fabs(setting.gamma - 1.0f) < 1e-6f))
        return nullptr;
    return new (std::nothrow) TransferCurve(setting, 1);
}

}  // namespace TsUtils
