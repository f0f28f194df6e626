// Colour transfer curves of bitmaps (gamma or sRGB) and their look-up tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdkutils/base/table.h"
#include "sdkutils/texbuf/acolor.h"

namespace TsUtils {

// The transfer setting of a bitmap request. Mode 3 (automatic) is resolved to 0 or 2
// before a curve is made.
struct TransferSpec {
    enum Mode : int32_t { kNone = 0, kGamma = 1, kSRGB = 2, kAutomatic = 3 };
    int32_t mode = kNone;
    float gamma = 1.0f;
};

// A curve's table of converted codes: kind 1 has 256 entries, kind 2 65536.
struct TransferLookupTable {
    float* values;
    int32_t kind;
    int32_t count;
};

class TransferCurve;
// The curve of the opposite direction, used to encode linear values back into the
// file's encoding; an object of the same kind.
using TransferConverter = TransferCurve;

class TransferCurve {
public:
    // inverse nonzero: the curve turns file values into linear ones.
    TransferCurve(const TransferSpec& setting, int32_t inverse);
    ~TransferCurve();
    TransferCurve(const TransferCurve&) = delete;
    TransferCurve& operator=(const TransferCurve&) = delete;

    int32_t mode() const { return m_mode; }
    float gamma() const { return m_gamma; }
    int32_t inverse() const { return m_inverse; }
    float exponent() const { return m_exponent; }

    // r, g and b in place; alpha never changes. Modes other than 1 and 2 change nothing.
    void apply(AColor& c) const;
    void applyGamma(AColor& c) const;
    void applySRGB(AColor& c) const;
    // One channel's value, as apply treats each of r, g and b alike.
    float applyToValue(float v) const;

    // The table of a kind (null for 0), built once on first request and kept for the
    // curve's life; safe to call from several threads.
    const TransferLookupTable* getLookupTable(int32_t kind);
    // The curve of the opposite direction, made once on first request; owned by this curve.
    TransferConverter* getConverter();

    // The sharing count: 1 at creation. The owner destroys the curve when it reaches 0.
    int32_t addReference() { return ++m_refCount; }
    int32_t releaseReference() { return --m_refCount; }
    int32_t referenceCount() const { return m_refCount.load(); }

private:
    int32_t m_mode;
    float m_gamma;
    int32_t m_inverse;
    float m_exponent;
    Table<TransferLookupTable*> m_tables;
    std::atomic<TransferConverter*> m_converter{nullptr};
    std::mutex m_lock;
    std::atomic<int32_t> m_refCount{1};
};

// Null for mode 0 or 3, and for a gamma curve whose gamma is 1 within 1e-6 or not a
// number; otherwise a new curve from file values to linear, sharing count 1.
TransferCurve* makeTransferCurve(const TransferSpec& setting);

}  // namespace TsUtils
