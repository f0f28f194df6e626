// Rotation helpers of the saved cameras, camera transitions and gizmos: Euler angles of a
// matrix (both solutions), and blending of rotations and camera keyframes through those angles
// the short way round, so that a camera never turns the long way about.
#pragma once

#include "platform/zelk/value_types.h"

namespace nebx {

// One keyframe of a saved camera.
struct CameraKeyframe {
    TsUtils::Matrix matrix = TsUtils::Matrix::identity();  // the view's three axes
    TsUtils::Vector position;
    float roll = 0.0f;
    float focalLength = 0.0f;  // millimetres
    float orthoWidth = 0.0f;
    float time = 0.0f;  // milliseconds from the start of the walkthrough
};

// Euler angles (x, y, z) stand for R = Rz(z) * Ry(y) * Rx(x); a0.z = -sin y ties them together.
struct EulerAngles {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

TsUtils::Matrix rotationX(float angle);
TsUtils::Matrix rotationY(float angle);
TsUtils::Matrix rotationZ(float angle);
// R = Rz(z) * Ry(y) * Rx(x), angles in radians.
TsUtils::Matrix eulerToMatrix(double x, double y, double z);

// Into 0 .. 2 pi by whole turns; 2 pi itself stays.
double wrapAngle(double angle);

// The Euler angles of a rotation matrix in degrees, each in 0 .. 360: the solution with the
// smaller sum of magnitudes, and the other one in *second. Looking straight up or down, the
// only solution has x = 0 and the whole heading in z.
EulerAngles matrixToEuler(const TsUtils::Matrix& m, EulerAngles* second = nullptr);

// Blends the rotations of a and b (each made orthonormal and right-handed first) through the
// pair of Euler solutions nearest to each other, every angle the short way round. With scale,
// the matrices' scale and shear are blended too; without it the result is a pure rotation.
TsUtils::Matrix interpolateRotation(const TsUtils::Matrix& a, const TsUtils::Matrix& b, double t,
                                    bool withScale);

// a's matrix at t = 0 exactly, b's at t = 1, else the blended rotation; position, roll, focal
// length and ortho width linear. The result's time is 0.
CameraKeyframe interpolateKeyframe(const CameraKeyframe& a, const CameraKeyframe& b, double t);

}  // namespace nebx
