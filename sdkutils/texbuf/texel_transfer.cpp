#include "sdkutils/texbuf/texel_transfer.h"

namespace TsUtils {

namespace {

constexpr int32_t kBatch = 32;

// Shared-exponent rows decode with alpha 1 whatever the variant, so both read alike.
template <int maya>
void rgbeRow(const TransferCurve* curve, RGBE32Bmp<maya>* row, int32_t count) {
    if (!curve) return;
    AColor batch[kBatch];
    for (int32_t start = 0; start < count; start += kBatch) {
        const int32_t n = count - start < kBatch ? count - start : kBatch;
        for (int32_t i = 0; i < n; ++i) {
            const RGBE32Bmp<maya>& p = row[start + i];
            batch[i] = fromPixel(RGBE32Bmp<0>{p.r, p.g, p.b, p.e});
        }
        for (int32_t i = 0; i < n; ++i) curve->apply(batch[i]);
        for (int32_t i = 0; i < n; ++i) toPixel(batch[i], row[start + i]);
    }
}

// The curve treats r, g and b alike, so a grey value needs it once.
template <class Mono>
void monoRow(const TransferCurve* curve, Mono* row, int32_t count) {
    if (!curve) return;
    for (int32_t i = 0; i < count; ++i) row[i].v = curve->applyToValue(row[i].v);
}

}  // namespace

void TexelTransfer::applyCurveToRGBERow(RGBE32Bmp<0>* row, int32_t count) const {
    rgbeRow(transferCurve, row, count);
}
void TexelTransfer::applyCurveToRGBERow(RGBE32Bmp<1>* row, int32_t count) const {
    rgbeRow(transferCurve, row, count);
}

void TexelTransfer::applyCurveToAColorRow(AColorBmp* row, int32_t count) const {
    if (!transferCurve) return;
    for (int32_t i = 0; i < count; ++i) {
        AColor c = fromPixel(row[i]);
        transferCurve->apply(c);
        toPixel(c, row[i]);
    }
}

void TexelTransfer::applyCurveToMonoFloatRow(MonoFPBmp* row, int32_t count) const {
    monoRow(transferCurve, row, count);
}
void TexelTransfer::applyCurveToMonoFloatRow(MonoFPBmpMaya* row, int32_t count) const {
    monoRow(transferCurve, row, count);
}

}  // namespace TsUtils
