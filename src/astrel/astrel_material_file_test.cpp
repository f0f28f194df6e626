/*
 * Checks the material document that AstrelClientImpl::rewriteMaterialFile() builds, and the text
 * helpers that escape and replace paths, by comparing whole outputs byte for byte. The expected
 * documents are put together from two templates, so a change in the writer's layout, even in white
 * space, has to be made in them too. The fixture writes small material and light files to a
 * temporary folder, and rewriteMaterialFile() reads them back by path. The helpers are tested on
 * strings alone.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "sdkutils/base/comma_locale_test.h"
#include "src/astrel/astrel_client_impl.h"

namespace kestrix {
namespace {

// %1 and %2 take the y and z of the up direction; its x is zero for both axes. The root is left
// open, so a test adds the definitions it expects and the closing tag.
const char* const kUnits =
    "<tsmat>\n"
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
    "      <value><x>0.000000</x><y>%1</y><z>%2</z></value>\n"
    "     </parameter>\n"
    "    </parameters>\n"
    "   </zelkplugin>\n"
    "  </plugin>\n"
    " </Asset>\n";

// The leading line break and the empty line between the two assets are part of what the writer
// puts out. %1 takes the geometry's path in its escaped form, %2 to %4 the pivot with six
// decimals.
const char* const kGeometry =
    "\n"
    " <Asset renderer=\"zelk\" url=\"/geomFile\" type=\"\" layout=\"\">\n"
    "  <plugin>\n"
    "   <zelkplugin name=\"GeomMeshFile\" type=\"\" version=\"15\">\n"
    "    <parameters>\n"
    "     <parameter handler=\"default\" label=\"file\" name=\"file\" listType=\"none\" type=\"string\">\n"
    "      <value>%1</value>\n"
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
    "     <parameter handler=\"default\" label=\"geometry\" name=\"geometry\" listType=\"none\" type=\"plugin\">\n"
    "      <value>/geomFile</value>\n"
    "     </parameter>\n"
    "     <parameter handler=\"default\" label=\"pivot_offset\" name=\"pivot_offset\" listType=\"none\" "
    "type=\"vector\">\n"
    "      <value><x>%2</x><y>%3</y><z>%4</z></value>\n"
    "     </parameter>\n"
    "    </parameters>\n"
    "   </zelkplugin>\n"
    "  </plugin>\n"
    " </Asset>\n";

QByteArray units(bool zUp) {
    return QString(kUnits).arg(zUp ? "0.000000" : "1.000000", zUp ? "1.000000" : "0.000000").toUtf8();
}

class MaterialFileTest : public ::testing::Test {
protected:
    // The QFile closes when it goes out of scope, so the text is on disk before the caller hands
    // the path on. Writing the same name again replaces the earlier content.
    QString write(const char* name, const QByteArray& text) {
        const QString path = folder.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QTemporaryDir folder;
    const float noPivot[3] = {0, 0, 0};
};

TEST_F(MaterialFileTest, UnitsAloneForEitherUpAxis) {
    EXPECT_EQ(units(true) + "</tsmat>", AstrelClientImpl::rewriteMaterialFile("", "", "", true, noPivot));
    EXPECT_EQ(units(false) + "</tsmat>", AstrelClientImpl::rewriteMaterialFile("", "", "", false, noPivot));
}

TEST_F(MaterialFileTest, GeometryWithItsPivotThenTheDefinitions) {
    // The XML declaration before the root is dropped, while the line breaks just inside the root
    // are kept.
    const QString material =
        write("m.tsmat", "<?xml version=\"1.0\"?>\n<tsmat>\n <Asset url=\"/m\"/>\n</tsmat>\n");
    // Two roots in one file: the body runs from the first opening tag to the last closing one, so
    // the inner closing and opening tags stay in the output.
    const QString light = write("l.tsmat", "<tsmat><A/></tsmat>\n<tsmat><B/></tsmat>");
    const float pivot[3] = {1.5f, -2.0f, 0.0f};
    const QByteArray expected =
        units(true) +
        QString(kGeometry).arg("/lib/shelf.tsmesh", "1.500000", "-2.000000", "0.000000").toUtf8() +
        "\n <Asset url=\"/m\"/>\n" + "<A/></tsmat>\n<tsmat><B/>" + "</tsmat>";
    EXPECT_EQ(expected,
              AstrelClientImpl::rewriteMaterialFile("/lib/shelf.tsmesh", material, light, true, pivot));
}

TEST_F(MaterialFileTest, PivotKeepsItsPointUnderACommaLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    const float pivot[3] = {1.5f, -2.25f, 0.0f};
    // uselocale() changes the locale of this thread only. It must be set back before freelocale(),
    // since a locale still in use must not be freed.
    const locale_t previous = uselocale(comma);
    const QByteArray document =
        AstrelClientImpl::rewriteMaterialFile("/lib/shelf.tsmesh", "", "", false, pivot);
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(units(false) +
                  QString(kGeometry).arg("/lib/shelf.tsmesh", "1.500000", "-2.250000", "0.000000").toUtf8() +
                  "</tsmat>",
              document);
}

TEST_F(MaterialFileTest, UnreadableOrRootlessFilesGiveNothing) {
    struct Case {
        const char* what;
        QByteArray text;
    };
    // The tags are found as literal text, so a root with attributes does not count. In the fourth
    // row the opening tag starts at 8 and the closing one at 0, which is before 8 + 7, so there is
    // no body.
    const Case cases[] = {
        {"attributes on the root", "<tsmat version=\"2\"><A/></tsmat>"},
        {"no closing tag", "<tsmat><A/>"},
        {"no opening tag", "<A/></tsmat>"},
        {"closing before opening", "</tsmat><tsmat>"},
        {"empty", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(true) + "</tsmat>",
                  AstrelClientImpl::rewriteMaterialFile("", write("x.tsmat", c.text), "", true, noPivot))
            << c.what;
    const QString material = write("m.tsmat", "<tsmat><M/></tsmat>");
    EXPECT_EQ(
        units(true) + "<M/></tsmat>",
        AstrelClientImpl::rewriteMaterialFile("", material, folder.path() + "/missing.tsmat", true, noPivot));
}

TEST_F(MaterialFileTest, PathsWithMarkupCharactersAreEscaped) {
    const QByteArray document =
        AstrelClientImpl::rewriteMaterialFile("/lib/R&D/<shelf> \"big\".tsmesh", "", "", true, noPivot);
    EXPECT_EQ(
        units(true) +
            QString(kGeometry)
                .arg("/lib/R&amp;D/&lt;shelf&gt; &quot;big&quot;.tsmesh", "0.000000", "0.000000", "0.000000")
                .toUtf8() +
            "</tsmat>",
        document);
}

TEST(EscapeTsmatText, TheFourMarkupCharacters) {
    EXPECT_EQ("a&amp;b&lt;c&gt;d&quot;e'f", escapeTsmatText("a&b<c>d\"e'f"));
    EXPECT_EQ("", escapeTsmatText(""));
}

TEST(TokenSearchText, DropsOneLeadingSeparatorAndTurnsBackslashes) {
    EXPECT_EQ("maps/wood.png", tokenSearchText("\\maps\\wood.png"));
    EXPECT_EQ("maps/wood.png", tokenSearchText("/maps/wood.png"));
    // Only one of the two leading separators goes; the other is turned into a slash.
    EXPECT_EQ("/maps/a.png", tokenSearchText("\\\\maps\\a.png"));
    EXPECT_EQ("", tokenSearchText(""));
}

TEST(ReplaceTokenTexts, OnePassLongestFirstNeverInsideAnInsertedPath) {
    struct Case {
        const char* what;
        QByteArray document;
        std::vector<std::pair<QByteArray, QByteArray>> paths;
        QByteArray expected;
    };
    // In the first row the inserted path contains the token itself; the scan goes on behind the
    // token in the source document, so the path is not replaced again. In the third row the longer
    // token matches at the "m" of maps, and its 13 bytes are passed over before wood.png could
    // match inside it. An empty token is left out, as it would match everywhere without moving the
    // scan on.
    const Case cases[] = {
        {"plain",
         "<a>maps/wood.png</a><b>maps/wood.png</b>",
         {{"maps/wood.png", "/lib/1/maps/wood.png"}},
         "<a>/lib/1/maps/wood.png</a><b>/lib/1/maps/wood.png</b>"},
        {"token listed twice",
         "<a>maps/wood.png</a>",
         {{"maps/wood.png", "/lib/1/maps/wood.png"}, {"maps/wood.png", "/lib/1/maps/wood.png"}},
         "<a>/lib/1/maps/wood.png</a>"},
        {"a suffix of another",
         "<a>wood.png</a><b>maps/wood.png</b>",
         {{"wood.png", "/lib/1/wood.png"}, {"maps/wood.png", "/lib/1/maps/wood.png"}},
         "<a>/lib/1/wood.png</a><b>/lib/1/maps/wood.png</b>"},
        {"empty token", "<a>x</a>", {{"", "/never"}}, "<a>x</a>"},
        {"markup in a path", "<a>t.png</a>", {{"t.png", "/R&D/<t>.png"}}, "<a>/R&amp;D/&lt;t&gt;.png</a>"},
        {"no paths", "<a>t.png</a>", {}, "<a>t.png</a>"},
        // Token texts are file names in element text: the document's own markup stays.
        {"a token that is a tag's text",
         "<tsmat>\n <value>tsmat</value></tsmat>",
         {{"tsmat", "/lib/t"}},
         "<tsmat>\n <value>/lib/t</value></tsmat>"},
        {"a token across markup",
         "<a>x.png</a><b>y</b>",
         {{"x.png</a><b>y", "/lib/z"}},
         "<a>x.png</a><b>y</b>"},
        {"a token in an attribute",
         "<a url=\"t.png\">t.png</a>",
         {{"t.png", "/lib/t.png"}},
         "<a url=\"t.png\">/lib/t.png</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, replaceTokenTexts(c.document, c.paths)) << c.what;
}

}  // namespace
}  // namespace kestrix
