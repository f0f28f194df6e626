// Reading IES files into an IESProfile; the sampling is in ies_profile_sampling.cpp.
#include "sdkutils/texbuf/ies_profile.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/os/text_escape.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/string_format.h"

namespace TsUtils {

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

ErrorCode iesError(const char* format, const char* path = nullptr) {
    return path ? makeError(nullptr, -1, format, path) : makeError(nullptr, -1, "%s", format);
}

// A block of n zeroed floats after the coarse index, when there is one; the angle pointer.
float* newAngleBlock(int n, int indexLength) {
    auto* block = static_cast<float*>(std::calloc(size_t(n) + size_t(indexLength), sizeof(float)));
    return block ? block + indexLength : nullptr;
}
void freeAngleBlock(float*& angles, int indexLength) {
    if (angles) std::free(angles - indexLength);
    angles = nullptr;
}

// Reads n angles behind their coarse index, which is built when they are many. The lookups
// search them by halves, so angles out of order or not finite are refused; kind names them.
ErrorCode readAngles(FILE* f, int n, float*& angles, int& indexLength, const char* kind, const char* path) {
    indexLength = n > kIESCoarseIndexThreshold ? kIESCoarseIndexLength : 0;
    angles = newAngleBlock(n, indexLength);
    if (!angles) {
        indexLength = 0;
        return makeError(nullptr, -1, "Out of memory reading IES profile \"%s\"", path);
    }
    for (int i = 0; i < n; ++i) {
        if (!readIESFloat(f, angles[i])) return makeError(nullptr, -1, "Error reading %s angle", kind);
        if (!std::isfinite(angles[i]) || (i > 0 && angles[i] < angles[i - 1]))
            return makeError(nullptr, -1, "The %s angles of IES profile \"%s\" are not finite and ascending",
                             kind, path);
    }
    if (indexLength) buildCoarseAngleIndex(angles - indexLength, angles, n);
    return ErrorCode();
}

int signOf(float x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }  // a NaN counts as 0

// Older editions: the shape from the signs of (width, length, height), each - 0 +.
constexpr uint8_t kShapeBySigns[3][3][3] = {
    {{0, 0, 0}, {3, 2, 4}, {9, 7, 7}},     // width -
    {{0, 0, 0}, {0, 0, 16}, {5, 1, 16}},   // width 0
    {{10, 8, 8}, {6, 1, 16}, {0, 1, 16}},  // width +
};

}  // namespace

void IESProfile::clear() {
    freeAngleBlock(horizontalAngles, horizontalIndexLength);
    freeAngleBlock(verticalAngles, verticalIndexLength);
    std::free(candelaValues);
    candelaValues = nullptr;
    flags = 2;
    horizontalCount = verticalCount = 0;
    horizontalIndexLength = verticalIndexLength = 0;
    maxIntensity = 1;
    luminousFlux = 0;
    integratedPower = -1;
    width = length = height = 0;
}

ErrorCode IESProfile::load(const char* path) {
    CLocaleScope numbers;  // files write "0.5" whatever the user's locale
    return parse(path);
}

ErrorCode IESProfile::parse(const char* path) {
    clear();
    if (!path) return iesError("No IES profile specified");
    FILE* f = fopenUtf8(path, "rb");
    if (!f) return iesError("Cannot open IES profile \"%s\"", path);
    ErrorCode result = parseStream(f, path);
    std::fclose(f);
    // Absolute photometry gives -1 lumens: the flux is the web's own power.
    if (!result && !(luminousFlux > 0)) luminousFlux = getIntegratedLightPower();
    return result;
}

ErrorCode IESProfile::parseStream(FILE* f, const char* path) {
    clear();
    if (!path) path = "";
    char line[512];
    int edition = 0;
    for (;;) {
        if (!readIESLine(f, line)) return iesError("File \"%s\" does not contain photometric data", path);
        if (std::strstr(line, "LM-63-2002")) edition = 1;
        if (kxos::asciiCaseCompare(line, "TILT=", 5) == 0) break;
    }
    char tilt[20] = {};
    // NONE and a tilt file name (or a word the pattern misses, as in "tilt=") read on.
    if (std::sscanf(line, "TILT= %19s", tilt) == 1 && kxos::asciiCaseCompare(tilt, "INCLUDE") == 0) {
        // Lamp geometry, pair count, angles and factors, read past as values: the lists may
        // run over several lines. The factors follow the lamp's tilt from the position it was
        // measured in, which a light in a scene does not give, so they are never applied.
        int geometry = 0, pairs = 0;
        bool read = readIESInt(f, geometry) && readIESInt(f, pairs) && pairs >= 0;
        for (int64_t i = 0; read && i < 2 * int64_t(pairs); ++i) {
            float value = 0;
            read = readIESFloat(f, value);
        }
        if (!read) return iesError("Error in IES profile format \"%s\"", path);
    }

    int lamps = 1, type = 0, units = 0;
    float lumens = 0, multiplier = 1, ballast = 1, unused = 0;
    if (!readIESInt(f, lamps)) return iesError("Error reading number of lamps");
    if (!readIESFloat(f, lumens)) return iesError("Error reading lumens per lamp");
    if (!readIESFloat(f, multiplier)) return iesError("Error reading candela multiplier");
    // A factor of 0, below it or not a number would leave the light black.
    if (!(multiplier > 0) || !std::isfinite(multiplier))
        return iesError("The candela multiplier of IES profile \"%s\" is not a positive number", path);
    if (!readIESInt(f, verticalCount)) return iesError("Error reading number of vertical angles");
    if (!readIESInt(f, horizontalCount)) return iesError("Error reading number of horizontal angles");
    // Both grids need an angle, and the candela block must stay of a size a file can hold.
    if (verticalCount < 1 || horizontalCount < 1 ||
        int64_t(verticalCount) * horizontalCount > kIESMaxCandelaCount) {
        verticalCount = horizontalCount = 0;
        return iesError("Error in IES profile format \"%s\"", path);
    }
    // The type shares its word with the flag bits, so only the defined types are taken.
    if (!readIESInt(f, type) || type < 0 || type > 3) return iesError("Error reading photometric type");
    if (!readIESInt(f, units)) return iesError("Error reading units type");
    width = length = height = 0;
    if (!readIESFloat(f, width)) return iesError("Error reading width");
    if (!readIESFloat(f, length)) return iesError("Error reading length");
    if (!readIESFloat(f, height)) return iesError("Error reading height");

    flags = (uint32_t(edition) << kIESEditionShift) | uint32_t(type);
    if (width == 0 && height == 0 && length < 0) {
        width = length;
        length = 0;
    }
    luminousFlux = float(lamps) * lumens;
    if (units == 1) flags |= kIESFeet;
    classifyOpening();

    if (!readIESFloat(f, ballast)) return iesError("Error reading ballast factor");
    if (!(ballast > 0) || !std::isfinite(ballast))
        return iesError("The ballast factor of IES profile \"%s\" is not a positive number", path);
    if (!readIESFloat(f, unused)) return iesError("Error reading reserved value");
    if (!readIESFloat(f, unused)) return iesError("Error reading input watts");

    // The counts stay 0 until their arrays exist, so a failed read leaves a consistent profile.
    const int nV = verticalCount, nH = horizontalCount;
    verticalCount = horizontalCount = 0;
    ErrorCode e = readAngles(f, nV, verticalAngles, verticalIndexLength, "vertical", path);
    if (e) return e;
    verticalCount = nV;
    e = readAngles(f, nH, horizontalAngles, horizontalIndexLength, "horizontal", path);
    if (e) return e;
    horizontalCount = nH;
    lastHorizontalAngle = horizontalAngles[nH - 1];
    firstHorizontalAngle = horizontalAngles[0];
    horizontalShift = 0;
    horizontalShiftAngle = 0;

    const float last = lastHorizontalAngle, first = firstHorizontalAngle;
    if (type == 1) {
        if (last < 1e-6f) {
            flags |= kIESAxial;
        } else if (last < 90.001f) {
            flags |= kIESLateral | kIESQuadrant;
        } else if (last < 180.001f) {
            flags |= kIESLateral;
        } else if (std::fabs(last - 270.0f) < 1e-6f && std::fabs(first - 90.0f) < 0.001f) {
            flags |= kIESLateral;
            horizontalShiftAngle = kHalfPi;
            horizontalShift = 1;
        }
    } else if (type == 2 || type == 3) {
        if (std::fabs(first) < 1e-5f && last - 90.0001f <= 0) flags |= kIESLateral;
    }

    maxIntensity = 0;
    const int64_t count = int64_t(nH) * nV;
    candelaValues = static_cast<float*>(std::calloc(size_t(count), sizeof(float)));
    if (!candelaValues) return makeError(nullptr, -1, "Out of memory reading IES profile \"%s\"", path);
    const float scale = ballast * multiplier;
    for (int64_t i = 0; i < count; ++i) {
        float value;
        if (!readIESFloat(f, value)) return iesError("Error reading intensity value");
        // One value of infinity or NaN spreads through the interpolation over the whole web.
        value *= scale;
        if (!std::isfinite(value))
            return makeError(nullptr, -1, "Intensity value %lld of IES profile \"%s\" is not a finite number",
                             static_cast<long long>(i + 1), path);
        candelaValues[i] = value;
        if (value > maxIntensity) maxIntensity = value;
    }
    return ErrorCode();
}

void IESProfile::classifyOpening() {
    flags &= ~kIESShapeMask;
    const float W = width, L = length, H = height;
    int code = 0;
    if (edition() == 1) {
        if (H < 0) {
            if (L == 0) {
                if (W == H) {
                    code = 14;
                } else {
                    code = 15;
                    width = -std::fabs(W);
                }
            } else if (W >= 0) {
                code = L == H ? 6 : 13;
            } else if (W < 0) {
                if (L < 0) {
                    if (W == L && L == H) {
                        code = 3;
                    } else {
                        code = 9;
                        length = std::fabs(L);
                    }
                } else if (L > 0) {
                    code = W == H ? 5 : 12;
                }
            }
        } else if (H > 0) {
            if (W >= 0) {
                code = 16;
                length = std::fabs(L);
            } else if (W < 0) {
                if (W == L) {
                    code = 4;
                } else {
                    code = 11;
                    length = -std::fabs(L);
                }
            }
        } else if (H == 0) {
            if (W < 0) {
                if (W == L) {
                    code = 2;
                } else {
                    code = 7;
                    length = std::fabs(L);
                }
            } else if (W > 0) {
                code = 1;
                length = std::fabs(L);
            }
        }
    } else {
        code = kShapeBySigns[signOf(W) + 1][signOf(L) + 1][signOf(H) + 1];
    }
    flags |= uint32_t(code) << kIESShapeShift;
}

void buildCoarseAngleIndex(float* index, const float* angles, int n) {
    index[0] = angles[n - 1];
    for (int i = 1; i < kIESCoarseIndexLength; ++i) index[i] = angles[int64_t(n) * (16 - i) / 16];
}

bool readIESLine(FILE* f, char line[512]) {
    const long start = std::ftell(f);
    if (!std::fgets(line, 512, f)) return false;
    // A bare carriage return ends the line: the rest is read again as the next one.
    for (int i = 0; i < 511 && line[i]; ++i) {
        if (line[i] != '\r' || line[i + 1] == '\n' || line[i + 1] == '\0') continue;
        line[i + 1] = '\0';
        if (start >= 0) std::fseek(f, start + i + 1, SEEK_SET);
        break;
    }
    return true;
}

int skipIESSeparators(FILE* f) {
    bool comma = false;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) return EOF;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        if (c == ',' && !comma) {
            comma = true;
            continue;
        }
        std::ungetc(c, f);
        return c;
    }
}

bool readIESInt(FILE* f, int& value) {
    return skipIESSeparators(f) != EOF && std::fscanf(f, "%i", &value) == 1;
}

bool readIESFloat(FILE* f, float& value) {
    return skipIESSeparators(f) != EOF && std::fscanf(f, "%f", &value) == 1;
}

}  // namespace TsUtils
