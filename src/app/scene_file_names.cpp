/*
 * Works on the text of names and on figures the caller hands in: it reads no disk and keeps no
 * state, so the functions can be called in any order.
 */
#include "src/app/scene_file_names.h"

#include <QDateTime>
#include <cstdio>

namespace kestrix {

bool isTssceneFile(const QString& name) { return name.endsWith(QLatin1String(".tsscene"), Qt::CaseInsensitive); }

bool isSceneChangesFile(const QString& name) {
    return name.endsWith(QLatin1String(".kestrix"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".nebx"), Qt::CaseInsensitive);
}

QString withSceneExtension(const QString& path, const QString& extension) {
    // Without a separator this is -1, so the test below becomes dot <= 0 and a bare "scene" (dot
    // -1) gets the extension appended.
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name, or a name of a dot alone (".kestrix"), is no suffix.
    if (dot <= slash + 1) return path + QLatin1Char('.') + extension;
    // The left part keeps its dot, so extension is given without one: "a.b.nebx" with "kestrix"
    // gives "a.b.kestrix".
    return path.left(dot + 1) + extension;
}

QString quickImagePath(const QString& sceneFile, const QDateTime& when) {
    QString base = sceneFile;
    for (const char* end : {".tsscene", ".nebx", ".kestrix"}) {
        if (base.endsWith(QLatin1String(end), Qt::CaseInsensitive)) {
            base.chop(int(qstrlen(end)));
            // One end at most comes off: "a.nebx.tsscene" leaves "a.nebx".
            break;
        }
    }
    return base + when.toString(QStringLiteral("_yy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral(".png");
}

QString loadStatisticsText(double totalSeconds, const double (&s)[kLoadStepCount]) {
    double sum = 0.0;
    for (double step : s) sum += step;
    char text[1024];
    // Labels and arguments pair by position. A step added to kLoadStepCount enters the sum by
    // itself but needs its own label and argument here; text beyond the buffer is cut off.
    std::snprintf(text, sizeof text,
                  "Total load time : %.2f s.\nIncluded in the total load time, ordered as executed :\n"
                  "%.2f s. - Scene parse\n%.2f s. - Nodes load\n%.2f s. - Instancers load\n"
                  "%.2f s. - waiting for async geometry loading to finish\n"
                  "%.2f s. - animated parameters loading\n%.2f s. - copy geometry to GPU\n"
                  "%.2f s. - BLASes build\n%.2f s. - BLASes compact\n%.2f s. - TLAS build\n"
                  "%.2f s. - waiting for async RawBitmapBuffer loading to finish\n"
                  "%.2f s. - waiting for async texture loading to finish\n%.2f s. - sum of the above",
                  totalSeconds, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], sum);
    return QString::fromUtf8(text);
}

}  // namespace kestrix
