// What the program registers before it runs: the Qt classes' links to their Qt bases, the
// resource tree with the style sheet, and the shared interface texts.
#include <gtest/gtest.h>

#include <QFile>
#include <QDialog>
#include <QMainWindow>
#include <QMovie>
#include <QResource>
#include <QTreeWidget>

#include "src/app/testdata/app_test_support.h"
#include "src/preferences/tamiro_props_base.h"
#include "src/ui/ui_text_constants.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/window_companions.h"

namespace kestrix {
namespace {

// Each test stands alone and checks something fixed at build time: meta-object links, entries of
// the resource tree, an animation file on disk, and string constants. The two tests that read
// ":/res/" paths first construct a main window on three null pointers, since those paths resolve
// only once its resources are registered.
TEST(Registration, QtClassesLinkToTheirQtBases) {
    const struct {
        const QMetaObject* meta;
        const QMetaObject* base;
    } cases[] = {
        {&TamiroQMainWindow::staticMetaObject, &QMainWindow::staticMetaObject},
        {&TamiroViewportWidget::staticMetaObject, &QWidget::staticMetaObject},
        {&TamiroApp::staticMetaObject, &QObject::staticMetaObject},
        {&TamiroPropsBase::staticMetaObject, &QObject::staticMetaObject},
        {&ToolGroup::staticMetaObject, &QObject::staticMetaObject},
        {&WorkInProgressPopup::staticMetaObject, &QDialog::staticMetaObject},
        {&TamiroDarkDialog::staticMetaObject, &QDialog::staticMetaObject},
        {&TamiroQTreeWidget::staticMetaObject, &QTreeWidget::staticMetaObject},
    };
    // Compares addresses, so only the direct base passes. A class without Q_OBJECT would inherit
    // its base's staticMetaObject, and superClass() would then give the base's own parent: QWidget
    // instead of QMainWindow, for example.
    for (const auto& c : cases) EXPECT_EQ(c.meta->superClass(), c.base) << c.meta->className();
}

TEST(Registration, StyleSheetReadsBackFromTheResourceTree) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);  // registers the window's resources
    QFile style(":/res/tamiro_style.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    const QByteArray text = style.readAll();
    EXPECT_TRUE(text.contains("#vpFrame"));
    EXPECT_TRUE(text.contains("#bgDark"));
    EXPECT_TRUE(text.contains("#primaryButton"));
    EXPECT_TRUE(QFile::exists(":/res/icons/play.svg"));
}

TEST(Registration, LicenceListingIsStoredCompressed) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    const QResource listing(":/res/third_party_licenses.md");
    ASSERT_TRUE(listing.isValid());
    // QResource describes the entry as stored, while the QFile below reads the same path already
    // decompressed, so the text checks work on plain text.
    EXPECT_NE(listing.compressionAlgorithm(), QResource::NoCompression);
    QFile file(":/res/third_party_licenses.md");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("# Third-party components"));
    for (const char* name : {"Qt 5", "Embree", "FFmpeg", "OpenEXR"}) EXPECT_TRUE(text.contains(name)) << name;
}

TEST(Registration, SplashAnimationLiesBesideTheProgram) {
    QMovie movie(QStringLiteral(KESTRIX_SPLASH_DAT), "gif");
    ASSERT_TRUE(movie.isValid());
    // frameCount() gives 0 when the count is unknown, so this also rejects a file whose frames
    // can't be counted.
    EXPECT_GT(movie.frameCount(), 1);
    // currentImage() has no picture until a frame is decoded, so the jump must come before the
    // size check.
    ASSERT_TRUE(movie.jumpToFrame(0));
    // The area above the logo on the splash canvas.
    EXPECT_EQ(movie.currentImage().size(), QSize(1280, 596));
}

TEST(Registration, SharedTexts) {
    EXPECT_EQ(kDegreeSuffix.size(), 2);
    EXPECT_EQ(kDegreeSuffix.at(0), QChar(0x20));
    EXPECT_EQ(kDegreeSuffix.at(1), QChar(0xB0));
    // U+00B0 lies above the ASCII range and takes two bytes in UTF-8, C2 B0, so the two characters
    // become three bytes.
    EXPECT_EQ(kDegreeSuffix.toUtf8(), QByteArray("\x20\xC2\xB0"));
    EXPECT_EQ(kOriginalSceneState, QString("ORIGINAL SCENE"));
    EXPECT_EQ(kCurrentSceneState, QString("CURRENT"));
    EXPECT_EQ(kMixedValues, QString("<mixed>"));
}

}  // namespace
}  // namespace kestrix
