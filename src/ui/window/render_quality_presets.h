// The render-quality presets' documents: the cached copy of the presets server's document
// (presets "Low" to "Ultra") and the user's Custom preset, both in the per-user data folder,
// and the download that refreshes the cache. The main window switches presets with them.
#pragma once

#include <QString>
#include <QUrl>

namespace nebx {
class PropertyList;
}

namespace kestrix {

class RenderQualityPresets {
public:
    // folder: where both documents live (empty: the application's per-user data folder).
    explicit RenderQualityPresets(const QString& folder = QString());

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    // The server the presets document comes from; empty means the document shipped beside the
    // program, read as a file: URL.
    void setServer(const QString& server) { m_server = server; }
    QString server() const { return m_server; }
    static QString defaultServer();

    QString presetsPath() const;  // folder + "/render_quality_presets.json"
    QString customPath() const;   // folder + "/custom_quality_preset.json"
    // The document's address on the server; invalid (and logged) for an address this program
    // does not fetch from: only file:, https and plain http to this machine. A remote plain
    // http server is asked over https.
    QUrl documentUrl() const;

    // Fetches the document into the cache, waiting at most timeoutMs while non-input events
    // keep being processed. The cache is replaced (atomically) only by a body that is a JSON
    // object naming at least one preset; anything else leaves the old cache as it was. False
    // when the cache was not replaced; a download already running makes this one return false.
    bool download(int timeoutMs = 5000);
    bool downloading() const { return m_downloading; }

    // Applies the preset member name of the document (the Custom document for "Custom") to the
    // options. False with the reason in error when the document could not be read or its root
    // is not an object; true (applying nothing) when the member is missing or not an object.
    bool apply(const QString& name, bool custom, nebx::PropertyList& options, QString& error) const;

    // The Custom document exists afterwards: a missing file is created as "{}", an unreadable
    // one is moved aside (".bak", numbered when taken) and then created. With the preset
    // current (saveValues), its member "Custom" is replaced by the quality options of the list
    // that were changed or are always saved. False when the document could not be written.
    bool saveCustom(const nebx::PropertyList* options, bool saveValues);
    // The file an unreadable Custom document was last moved to (empty: none).
    QString lastBackup() const { return m_lastBackup; }

private:
    bool ensureCustomDocument();

    QString m_folder;
    QString m_server;
    QString m_lastBackup;
    bool m_downloading = false;
};

// The body of a presets document is usable: a JSON object holding at least one of "Low",
// "Medium", "High" and "Ultra".
bool isUsablePresetsDocument(const QByteArray& body);

}  // namespace kestrix
