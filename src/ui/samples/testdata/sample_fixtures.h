// Sample scenes as the fixture server serves them, for the tests of the downloads, the tiles
// and the home window: the list entry, the 7-Zip archive (written with libarchive) and the
// scene-changes file.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <vector>

#include "platform/os/testdata/fixture_server.h"
#include "tools/7zdec/testdata/test_archives.h"

namespace kxtest {

// Base64 of a PNG picture of one colour.
QString thumbnailBase64(const QColor& colour, int width = 162, int height = 81);

struct FixtureSample {
    FixtureSample(QString n, QString b, QColor c = Qt::red, std::vector<kx7z::TestEntry> e = {},
                  std::string changes = "{\"version\": 9}")
        : name(std::move(n)),
          baseName(std::move(b)),
          colour(c),
          entries(std::move(e)),
          sceneChanges(std::move(changes)) {}
    QString name;      // the list's "name"
    QString baseName;  // the archive is "/scenes/<baseName>.r2.7z"
    QColor colour;
    std::vector<kx7z::TestEntry> entries;  // empty: one "<baseName>.tsscene"
    std::string sceneChanges;
};

// Serves each sample's archive and scene-changes file and "/kestrix/sample_scenes.json"
// listing them (with extra raw JSON elements appended). False when an archive could not be
// written into scratchFolder.
bool serveSamples(FixtureServer& server, const std::vector<FixtureSample>& samples,
                  const std::string& scratchFolder, const std::vector<std::string>& extraElements = {});
// The list element of one sample.
std::string sampleListElement(const FixtureServer& server, const FixtureSample& sample);

}  // namespace kxtest
