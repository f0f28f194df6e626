#include <QFile>
#include <cstdio>

#include "src/astrel/astrel_client_impl.h"

namespace kestrix {

namespace {

void appendVector(QByteArray& out, double x, double y, double z) {
    char text[160];
    std::snprintf(text, sizeof text, "<x>%f</x><y>%f</y><z>%f</z>", x, y, z);
    out += text;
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

QByteArray escapeTsmatText(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

QByteArray AstrelClientImpl::rewriteMaterialFile(const QString& geometryPath, const QString& materialPath,
                                                 const QString& lightPath, bool zUp, const float pivot[3]) {
    QByteArray out = "<tsmat>\n";
    out +=
        " <Asset renderer=\"zelk\" url=\"/unitsInfo\" type=\"\" layout=\"\">\n"
        "  <plugin>\n"
        "   <zelkplugin name=\"SettingsUnitsInfo\" type=\"\" version=\"15\">\n"
        "    <parameters>\n"
        "     <parameter handler=\"default\" label=\"meters_scale\" name=\"meters_scale\" listType=\"none\" "
        "type=\"float\">\n"
        "      <value>0.01</value>\n"
        "     </parameter>\n"
        "     <parameter handler=\"default\" label=\"scene_upDir\" name=\"scene_upDir\" listType=\"none\" "
        "type=\"vector\">\n"
        "      <value>";
    appendVector(out, 0, zUp ? 0 : 1, zUp ? 1 : 0);
    out +=
        "</value>\n"
        "     </parameter>\n"
        "    </parameters>\n"
        "   </zelkplugin>\n"
        "  </plugin>\n"
        " </Asset>\n";
    if (!geometryPath.isEmpty()) {
        out +=
            "\n"
            " <Asset renderer=\"zelk\" url=\"/geomFile\" type=\"\" layout=\"\">\n"
            "  <plugin>\n"
            "   <zelkplugin name=\"GeomMeshFile\" type=\"\" version=\"15\">\n"
            "    <parameters>\n"
            "     <parameter handler=\"default\" label=\"file\" name=\"file\" listType=\"none\" type=\"string\">\n"
            "      <value>";
        // A folder such as "R&D" must not break the document.
        out += escapeTsmatText(geometryPath.toUtf8());
        out +=
            "</value>\n"
            "     </parameter>\n"
            "    </parameters>\n"
            "   </zelkplugin>\n"
            "  </plugin>\n"
            " </Asset>\n"
            "\n"
            " <Asset renderer=\"zelk\" url=\"/geometry\" type=\"\" layout=\"\">\n"
            "  <plugin>\n"
            "   <zelkplugin name=\"Node\" type=\"\" version=\"15\">\n"
            "    <parameters>\n"
            "     <parameter handler=\"default\" label=\"geometry\" name=\"geometry\" listType=\"none\" "
            "type=\"plugin\">\n"
            "      <value>/geomFile</value>\n"
            "     </parameter>\n"
            "     <parameter handler=\"default\" label=\"pivot_offset\" name=\"pivot_offset\" listType=\"none\" "
            "type=\"vector\">\n"
            "      <value>";
        appendVector(out, pivot[0], pivot[1], pivot[2]);
        out +=
            "</value>\n"
            "     </parameter>\n"
            "    </parameters>\n"
            "   </zelkplugin>\n"
            "  </plugin>\n"
            " </Asset>\n";
    }
    out += tsmatBody(materialPath);
    out += tsmatBody(lightPath);
    out += "</tsmat>";
    return out;
}

}  // namespace kestrix
