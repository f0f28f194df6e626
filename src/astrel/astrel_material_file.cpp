#include <QFile>
#include <algorithm>
#include <string>

#include "platform/os/text_escape.h"
#include "src/astrel/astrel_client_impl.h"

namespace kestrix {

namespace {

// Qt's numbers have '.' whatever the user's locale, as the file's readers expect.
void appendVector(QByteArray& out, double x, double y, double z) {
    out += "<x>" + QByteArray::number(x, 'f', 6) + "</x><y>" + QByteArray::number(y, 'f', 6) + "</y><z>" +
           QByteArray::number(z, 'f', 6) + "</z>";
}

// The definitions inside the file's root: from after its first "<tsmat>" to before its last
// "</tsmat>"; nothing for a file that cannot be read or lacks either tag.
QByteArray tsmatBody(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QByteArray();
    const QByteArray text = file.readAll();
    static const QByteArray open = "<tsmat>", close = "</tsmat>";
    const int first = text.indexOf(open);
    const int last = text.lastIndexOf(close);
    if (first < 0 || last < 0 || last < first + open.size()) return QByteArray();
    return text.mid(first + open.size(), last - first - open.size());
}

}  // namespace

QString tsmatFileProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "cannot be opened";
    const QByteArray text = file.readAll();
    const int first = text.indexOf("<tsmat>");
    if (first < 0 || text.lastIndexOf("</tsmat>") < first + 7) return "holds no complete <tsmat> element";
    return QString();
}

QByteArray escapeTsmatText(const QByteArray& text) {
    std::string out;
    kxos::appendEscaped(out, std::string_view(text.constData(), size_t(text.size())),
                        kxos::EscapeStyle::kMarkup);
    return QByteArray(out.data(), int(out.size()));
}

namespace {

// The pieces every added definition is made of: one plugin of version 15 in an Asset, and its
// parameters, each with the value the caller writes between begin and end.
void beginAsset(QByteArray& out, const char* url, const char* plugin) {
    out += QByteArray(" <Asset renderer=\"zelk\" url=\"") + url + "\" type=\"\" layout=\"\">\n" +
           "  <plugin>\n" + "   <zelkplugin name=\"" + plugin + "\" type=\"\" version=\"15\">\n" +
           "    <parameters>\n";
}

void endAsset(QByteArray& out) {
    out +=
        "    </parameters>\n"
        "   </zelkplugin>\n"
        "  </plugin>\n"
        " </Asset>\n";
}

void beginParameter(QByteArray& out, const char* name, const char* type) {
    out += QByteArray("     <parameter handler=\"default\" label=\"") + name + "\" name=\"" + name +
           "\" listType=\"none\" type=\"" + type + "\">\n      <value>";
}

void endParameter(QByteArray& out) { out += "</value>\n     </parameter>\n"; }

}  // namespace

QByteArray AstrelClientImpl::rewriteMaterialFile(const QString& geometryPath, const QString& materialPath,
                                                 const QString& lightPath, bool zUp, const float pivot[3]) {
    QByteArray out = "<tsmat>\n";
    beginAsset(out, "/unitsInfo", "SettingsUnitsInfo");
    beginParameter(out, "meters_scale", "float");
    out += "0.01";
    endParameter(out);
    beginParameter(out, "scene_upDir", "vector");
    appendVector(out, 0, zUp ? 0 : 1, zUp ? 1 : 0);
    endParameter(out);
    endAsset(out);
    if (!geometryPath.isEmpty()) {
        out += "\n";
        beginAsset(out, "/geomFile", "GeomMeshFile");
        beginParameter(out, "file", "string");
        // A folder such as "R&D" must not break the document.
        out += escapeTsmatText(geometryPath.toUtf8());
        endParameter(out);
        endAsset(out);
        out += "\n";
        beginAsset(out, "/geometry", "Node");
        beginParameter(out, "geometry", "plugin");
        out += "/geomFile";
        endParameter(out);
        beginParameter(out, "pivot_offset", "vector");
        appendVector(out, pivot[0], pivot[1], pivot[2]);
        endParameter(out);
        endAsset(out);
    }
    out += tsmatBody(materialPath);
    out += tsmatBody(lightPath);
    out += "</tsmat>";
    return out;
}

QByteArray tokenSearchText(const QString& token) {
    QString text = token;
    if (text.startsWith('\\') || text.startsWith('/')) text.remove(0, 1);
    return text.replace('\\', '/').toUtf8();
}

QByteArray replaceTokenTexts(const QByteArray& document,
                             const std::vector<std::pair<QByteArray, QByteArray>>& paths) {
    // Longest first, the first of equal tokens first: at each place the longest match wins.
    // A token is a file name in element text: one with markup in it matches nothing.
    std::vector<const std::pair<QByteArray, QByteArray>*> order;
    for (const auto& p : paths)
        if (!p.first.isEmpty() && !p.first.contains('<') && !p.first.contains('>')) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    std::vector<QByteArray> escaped;
    escaped.reserve(order.size());
    for (const auto* p : order) escaped.push_back(escapeTsmatText(p->second));
    QByteArray out;
    out.reserve(document.size());
    bool inTag = false;
    for (int at = 0; at < document.size();) {
        // The document's own markup (tags and their attributes) is never replaced.
        if (inTag || document[at] == '<') {
            inTag = document[at] != '>';
            out += document[at++];
            continue;
        }
        size_t hit = order.size();
        for (size_t i = 0; i < order.size() && hit == order.size(); ++i) {
            const QByteArray& token = order[i]->first;
            if (document.size() - at >= token.size() &&
                std::equal(token.begin(), token.end(), document.begin() + at))
                hit = i;
        }
        if (hit == order.size()) {
            out += document[at++];
            continue;
        }
        out += escaped[hit];
        at += order[hit]->first.size();
    }
    return out;
}

}  // namespace kestrix
