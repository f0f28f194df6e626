/*
 * Builds the web content for sample scenes and hands it to a FixtureServer. serveSamples writes
 * each sample's archive to disk, reads it back as a response body and registers it with the
 * scene-changes text. The list goes out last, so a failed archive leaves no new list. The download
 * address in sampleListElement and the path registered in serveSamples must keep the same
 * "/scenes/<baseName>.r2.7z" form.
 */
#include "src/ui/samples/testdata/sample_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/os/scratch_folder_for_tests.h"

namespace kxtest {

QString thumbnailBase64(const QColor& colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

std::string sampleListElement(const FixtureServer& server, const FixtureSample& sample) {
    QJsonObject element;
    element["name"] = sample.name;
    element["creator"] = QStringLiteral("Morvek");
    element["size"] = QStringLiteral("12 MB");
    element["thumbnail"] = thumbnailBase64(sample.colour);
    element["downloadURL"] =
        QString::fromStdString(server.baseUrl()) + "/scenes/" + sample.baseName + ".r2.7z";
    return QJsonDocument(element).toJson(QJsonDocument::Compact).toStdString();
}

bool serveSamples(FixtureServer& server, const std::vector<FixtureSample>& samples,
                  const std::string& scratchFolder, const std::vector<std::string>& extraElements) {
    std::string list = "{\"scenes\": [";
    bool first = true;
    for (const FixtureSample& s : samples) {
        const std::string base = s.baseName.toStdString();
        // A copy, because the default entry is added to it while the sample stays const.
        std::vector<kx7z::TestEntry> entries = s.entries;
        if (entries.empty())
            entries.push_back({kx7z::TestEntry::File, base + ".tsscene", "# scene " + base + "\n"});
        const std::string archive = scratchFolder + "/" + base + ".fixture.7z";
        if (!kx7z::writeTestArchive(archive, entries)) return false;
        FixtureResponse r;
        r.body = kxos::fileContent(archive);
        server.set("/scenes/" + base + ".r2.7z", r);
        server.setJson("/scenes/" + base + ".r2.kestrix", s.sceneChanges);
        // The flag carries over into the second loop, so the extras get a comma only when
        // something precedes them.
        list += (first ? "" : ", ") + sampleListElement(server, s);
        first = false;
    }
    for (const std::string& e : extraElements) {
        // Extras are inserted unparsed, so a test can also list malformed elements.
        list += (first ? "" : ", ") + e;
        first = false;
    }
    list += "]}";
    server.setJson("/kestrix/sample_scenes.json", list);
    return true;
}

}  // namespace kxtest
