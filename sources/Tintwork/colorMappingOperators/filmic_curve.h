// The filmic tone curve of the advanced filmic operator: a toe, a straight middle part and a
// shoulder, each a power segment, joined with equal slopes and scaled to reach 1 at the white
// point (a piecewise power curve after Hable, without its gamma term).
#pragma once

#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

struct FilmicCurveParams {
    float x0 = 0.25f;  // input where the toe ends
    float y0 = 0.25f;
    float x1 = 0.75f;  // input where the shoulder begins
    float y1 = 0.75f;
    float whitePoint = 1.0f;
    float overshootX = 0.0f;
    float overshootY = 0.0f;
};

// scaleY exp(lnA + b ln t) + offsetY with t = (x - offsetX) scaleX; offsetY where t <= 0 or NaN.
struct TINTWORK_API FilmicCurveSegment {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float lnA = 0.0f;
    float b = 1.0f;

    float eval(float x) const;
    float evalInverse(float y) const;
};

// The shape of the curve from the operator's five user values.
TINTWORK_API FilmicCurveParams computeFilmicCurveParams(float toeStrength, float toeLength,
                                                        float shoulderStrength, float shoulderLength,
                                                        float shoulderAngle);

class TINTWORK_API FilmicCurve {
public:
    void reset() { *this = FilmicCurve(); }
    float eval(float x) const;
    float evalInverse(float y) const;

    float whitePoint = 1.0f;
    float invWhitePoint = 1.0f;
    // The break inputs normalised by the white point, and their outputs on the scaled curve.
    float x0 = 0.25f;
    float x1 = 0.75f;
    float y0 = 0.25f;
    float y1 = 0.75f;
    FilmicCurveSegment toe, middle, shoulder;
};

TINTWORK_API FilmicCurve createFilmicCurve(const FilmicCurveParams& params);

}  // namespace Verrin
