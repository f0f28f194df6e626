// IESProfile: one luminaire's photometric data read from an IES (LM-63) text file, older
// editions and the 2002 one: candela values over horizontal and vertical angles, with the
// photometric type, the symmetry of the data, the luminous opening and the luminous flux.
// It answers the intensity in a direction of the light's frame and the power of the whole
// intensity web.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"

namespace TsUtils {

class ThreadManager;

// Bits of IESProfile::flags.
constexpr uint32_t kIESTypeMask = 3u;       // photometric type: 1 C, 2 B, 3 A (0: none)
constexpr uint32_t kIESLateral = 1u << 2;   // negative angles mirror positive ones
constexpr uint32_t kIESQuadrant = 1u << 3;  // type C: both horizontal components mirrored
constexpr uint32_t kIESAxial = 1u << 4;     // type C: one horizontal angle for every direction
constexpr uint32_t kIESFeet = 1u << 5;      // dimensions in feet; clear: metres
constexpr int kIESEditionShift = 8;         // bits 8-9: 1 for an LM-63-2002 file
constexpr int kIESShapeShift = 10;          // bits 10-14: the luminous opening's shape code
constexpr uint32_t kIESShapeMask = 31u << kIESShapeShift;

// Angle arrays of more entries than this carry a 16-entry coarse index in front.
constexpr int kIESCoarseIndexThreshold = 112;
constexpr int kIESCoarseIndexLength = 16;
// Files whose angle grid is larger are refused.
constexpr int64_t kIESMaxCandelaCount = 10000000;

// The interpolation of IESProfile::getIntensity.
constexpr int kIESBilinear = 1;
constexpr int kIESSmooth = 2;

class IESProfile {
public:
    IESProfile() { clear(); }
    ~IESProfile() { clear(); }
    IESProfile(const IESProfile&) = delete;
    IESProfile& operator=(const IESProfile&) = delete;

    // Frees the arrays and returns to the empty state (type 2, no values, flux 0, integrated
    // power not computed). The thread manager and the shift are kept.
    void clear();

    // Reads the file with the "C" numeric locale on the calling thread. Empty on success;
    // every failure has code -1 and leaves what was read so far until the next clear.
    ErrorCode load(const char* path);
    // Reads the file in the calling thread's locale; a file without a flux gets the web's
    // integrated power as its flux.
    ErrorCode parse(const char* path);
    // Reads an open stream (not closed here) as parse does, without the flux fallback; path
    // names it in the messages.
    ErrorCode parseStream(FILE* file, const char* path);

    // The opening's shape code from width, length and height (the 2002 rules or the signs).
    void classifyOpening();

    // Intensity divided by pi in a unit direction of the light's frame (type C: nadir -Z,
    // horizontal angle 0 toward +X, 90 toward +Y); mode kIESBilinear or kIESSmooth. Never
    // below 0; 1 without candela values or for type 0. Safe on several threads at once.
    float getIntensity(const float direction[3], int mode) const;
    // Total luminous power in lumens, computed once (on the thread manager when set) and kept.
    float getIntegratedLightPower();

    // The neighbour of horizontal index h for interpolation: the next angle, or past the last
    // one its mirror image (data ending at 90, 180, 270 or 360) or the wrap to 360.
    void nextHorizontalAngle(int h, float& angle, int& index) const;
    float interpolateSmooth(float horizontal, float vertical, int h, int v) const;
    float interpolateBilinear(float horizontal, float vertical, int h, int v) const;
    // Adds the mode-1 intensities of row i of the 1000 x 1000 integration grid.
    void sumIntensityRow(int row, double& accumulator) const;

    uint32_t photometricType() const { return flags & kIESTypeMask; }
    int shapeCode() const { return int((flags & kIESShapeMask) >> kIESShapeShift); }
    int edition() const { return int((flags >> kIESEditionShift) & 3u); }
    float candela(int h, int v) const { return candelaValues[int64_t(h) * verticalCount + v]; }

    uint32_t flags = 2;
    ThreadManager* threadManager = nullptr;  // not owned
    int horizontalCount = 0;
    int horizontalIndexLength = 0;      // 0, or 16 when the coarse index precedes the angles
    float* horizontalAngles = nullptr;  // degrees, ascending; the index sits in front
    int verticalCount = 0;
    int verticalIndexLength = 0;
    float* verticalAngles = nullptr;
    float* candelaValues = nullptr;  // [h * verticalCount + v], scaled
    float maxIntensity = 1;
    int horizontalShift = 0;         // 1 for type C data over 90..270
    float horizontalShiftAngle = 0;  // radians: pi/2 with the shift
    float lastHorizontalAngle = 0;
    float firstHorizontalAngle = 0;
    float luminousFlux = 0;      // lumens
    float integratedPower = -1;  // lumens; -1 not computed
    float width = 0, length = 0, height = 0;

private:
    float interpolate(float horizontal, float vertical, int h, int v, int mode) const;
    float smoothHorizontal(float horizontal, int h, int w) const;
};

// The 16 entries of the coarse index of n >= 113 ascending angles.
void buildCoarseAngleIndex(float* index, const float* angles, int n);
// The cell of x: an exact match, else the largest index whose angle is below x, 0 below all.
int findAngleIndex(const float* angles, int n, float x);
// The same, narrowed first by the coarse index.
int findAngleIndexCoarse(const float* index, const float* angles, int n, float x);
// The smooth one-dimensional interpolation between p1 and p2 (x, y points) at x.
float smoothSegment(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float x);

// The file readers: one line (at most 511 characters; a bare carriage return ends it);
// separators with at most one comma (EOF at the end, else the next character, pushed back);
// one "%i" or "%f" value after them.
bool readIESLine(FILE* file, char line[512]);
int skipIESSeparators(FILE* file);
bool readIESInt(FILE* file, int& value);
bool readIESFloat(FILE* file, float& value);

}  // namespace TsUtils
