// File-name rules of opening and saving scenes: which files are scenes and scene-changes
// files, the scene-changes file beside a scene, the quick image name and the load report.
#pragma once

#include <QString>

class QDateTime;

namespace kestrix {

// ".tsscene", in any letter case.
bool isTssceneFile(const QString& name);
// ".kestrix" or the older ".nebx", in any letter case.
bool isSceneChangesFile(const QString& name);

// The path with the suffix of its file name (the text after the file name's last ".")
// replaced by extension, or extension appended when the file name has no suffix. Only the
// file name is looked at: "/p/proj.v2/scene" gives "/p/proj.v2/scene.kestrix", never a name
// made from the folder's dot.
QString withSceneExtension(const QString& path, const QString& extension);

// The quick image beside the scene: the name without a ".tsscene", ".nebx" or ".kestrix" end
// (any case; other extensions stay), then the local time as "_yy-MM-dd_HH-mm-ss-zzz" and ".png".
QString quickImagePath(const QString& sceneFile, const QDateTime& when);

// The load report: the total, the eleven steps in the order they run and their sum.
inline constexpr int kLoadStepCount = 11;
QString loadStatisticsText(double totalSeconds, const double (&steps)[kLoadStepCount]);

}  // namespace kestrix
