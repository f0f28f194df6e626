// The scene import question and the proxy-mesh conversion: answers and preferences, the
// converter's options per extension, runs of a scriptable converter double (failing, missing,
// slow, hung, cancelled) and of the real ply2tsmesh, whose output the application imports.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/misc/import_tsscene_dialog.h"
#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"

namespace kestrix {
namespace {

// ---- Scene import

TEST(ImportTssceneDialog, DoNotAskAgainWithPlaceStoresThreeAndAnswersTwo) {
    // The answer for the caller and the drop behaviour for the preferences are separate constants,
    // so both are checked after the one click.
    AppProps props;
    TamiroImportTssceneDialog dialog(nullptr, &props, true);
    EXPECT_EQ(dialog.windowTitle(), QString("Open or merge scene?"));
    dialog.doNotAskBox->setChecked(true);
    dialog.placeButton->click();
    EXPECT_EQ(dialog.answer, kImportPlace);
    EXPECT_EQ(props.dropBehavior(), kDropPlace);
    // The qualified call reads QDialog's own result, whatever the dialog class may declare under
    // that name.
    EXPECT_EQ(dialog.QDialog::result(), int(QDialog::Accepted));
}

TEST(ImportTssceneDialog, EachButtonAnswersAndStoresItsDropBehaviour) {
    struct Case {
        bool dropped;
        const char* button;
        int answer, stored;
    };
    // A dropped scene offers Open and Merge. A scene that was not dropped has an Import button
    // instead, which answers and stores the same as Merge.
    const Case cases[] = {{true, "Open", kImportOpen, kDropOpen},
                          {true, "Merge", kImportMerge, kDropMerge},
                          {false, "Import", kImportMerge, kDropMerge}};
    for (const Case& c : cases) {
        AppProps props;
        TamiroImportTssceneDialog dialog(nullptr, &props, c.dropped);
        // The stored behaviour changes only with this box checked; the last part of the test
        // clicks without it.
        dialog.doNotAskBox->setChecked(true);
        QPushButton* button = nullptr;
        // The button is looked up by its text, because the table is about the labels the user
        // sees. A label that is missing leaves the pointer null, and the assertion below ends the
        // test before the click.
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == c.button) button = b;
        ASSERT_TRUE(button) << c.button;
        button->click();
        EXPECT_EQ(dialog.answer, c.answer) << c.button;
        EXPECT_EQ(props.dropBehavior(), c.stored) << c.button;
    }
    AppProps props;
    TamiroImportTssceneDialog dialog(nullptr, &props, false);
    EXPECT_EQ(dialog.windowTitle(), QString("Import scene?"));
    // The open button does not exist for a scene that was not dropped: the pointer is null, so
    // code using it must test it first.
    EXPECT_FALSE(dialog.openButton);
    dialog.mergeButton->click();
    EXPECT_EQ(props.dropBehavior(), kDropAsk) << "without Do not ask again nothing is stored";
}

TEST(ImportTssceneDialog, TheDescriptionSpeaksOfADropOnlyForADroppedScene) {
    for (const bool dropped : {true, false}) {
        AppProps props;
        TamiroImportTssceneDialog dialog(nullptr, &props, dropped);
        // The label is found by its object name, which therefore has to stay as it is in the
        // dialog.
        auto* description = dialog.findChild<QLabel*>(QStringLiteral("descriptionText"));
        ASSERT_TRUE(description);
        EXPECT_EQ(description->text().contains(QStringLiteral("dropped")), dropped)
            << description->text().toStdString();
    }
    AppProps props;
    TamiroImportTssceneDialog imported(nullptr, &props, false);
    EXPECT_EQ(imported.findChild<QLabel*>(QStringLiteral("descriptionText"))->text(),
              QString("Press <b>Import</b> to include the scene at<br/>the origin of the current scene."));
}

TEST(ImportTssceneDialog, CancelAnswersZeroAndKeepsTheFiltersWritten) {
    AppProps props;
    TamiroImportTssceneDialog dialog(nullptr, &props, true);
    // A real click emits clicked, as a user's would, which setChecked does not. The filter is
    // written to the preferences at once, not when the dialog is accepted, so Cancel has nothing
    // to take back and the change stays.
    QTest::mouseClick(dialog.lightsBox, Qt::LeftButton);
    EXPECT_FALSE(props.importLights());
    dialog.cancelButton->click();
    EXPECT_EQ(dialog.answer, kImportCancelled);
    EXPECT_FALSE(props.importLights());
}

TEST(ImportTssceneDialog, GeometryForcesMaterialsWithoutWritingThem) {
    AppProps props;
    // Both preferences start off, so any later true value must come from the dialog.
    props.setImportGeometry(false);
    props.setImportMaterials(false);
    TamiroImportTssceneDialog dialog(nullptr, &props, true);
    EXPECT_TRUE(dialog.materialsBox->isEnabled()) << "whatever Geometry shows at first";
    // Switching Geometry on checks and locks Materials. Geometry's own preference is written,
    // while the one for Materials stays false, because the user did not choose it.
    QTest::mouseClick(dialog.geometryBox, Qt::LeftButton);
    EXPECT_TRUE(props.importGeometry());
    EXPECT_TRUE(dialog.materialsBox->isChecked());
    EXPECT_FALSE(dialog.materialsBox->isEnabled());
    EXPECT_FALSE(props.importMaterials());
    // Switching Geometry off again unlocks Materials but leaves its check mark, so the box now
    // shows on while the stored preference is still off.
    QTest::mouseClick(dialog.geometryBox, Qt::LeftButton);
    EXPECT_TRUE(dialog.materialsBox->isEnabled());
    EXPECT_TRUE(dialog.materialsBox->isChecked());
}

// ---- Converter options

// The converter reads PLY alone: any other file is offered no conversion and no options, the
// dialog says why and offers the import as it is where the program reads the file.
TEST(ParseToTsmeshDialog, TheExtensionDecidesTheOptionsShown) {
    // The mask decides the conversion: 0 means no options and no Convert button. importable is a
    // separate matter, the presence of the Import button.
    struct Case {
        const char* file;
        uint16_t mask;
        bool importable;
    };
    // Three outcomes are covered: a PLY file can be converted or imported, whatever the case of
    // its extension; obj and abc can only be imported; the others leave Cancel alone.
    const Case cases[] = {
        {"/m/a.PLY", 0x02, true},     {"/m/a.obj", 0, true},  {"/m/a.abc", 0, true},
        {"/m/a.hclassic", 0, false},  {"/m/a.bin", 0, false}, {"/m/a.bgeo", 0, false},
        {"/m/a.bhclassic", 0, false}, {"/m/a.prt", 0, false}, {"/m/a.xyz", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = c.file;
        TamiroParseToTsmeshDialog dialog(nullptr, path);
        EXPECT_EQ(dialog.currentMask(), c.mask);
        EXPECT_EQ(dialog.convertible(), c.mask != 0);
        // The up axis is the one option, shown in the one group for a PLY file alone.
        EXPECT_EQ(dialog.findChildren<QCheckBox*>(), QList<QCheckBox*>{dialog.flipYZBox});
        // The dialog is never shown here, so isVisible would be false for every child. isHidden
        // tells whether the widget itself was hidden, which is what the dialog decides.
        EXPECT_EQ(dialog.flipYZBox->isHidden(), !dialog.convertible());
        EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), dialog.convertible() ? 1 : 0);
        if (!dialog.convertible()) EXPECT_TRUE(dialog.optionArguments().isEmpty());
        EXPECT_EQ(dialog.convertButton->isHidden(), !dialog.convertible());
        EXPECT_EQ(dialog.importButton->isHidden(), !c.importable);
        EXPECT_FALSE(dialog.cancelButton->isHidden());
        const QString text = dialog.findChild<QLabel*>(QStringLiteral("descriptionText"))->text();
        EXPECT_EQ(text.contains(QStringLiteral("reads <b>PLY</b> files only")), !dialog.convertible())
            << text.toStdString();
        // The offer to import is checked in the text only where there is no conversion, since
        // there it must agree with the Import button.
        if (!dialog.convertible())
            EXPECT_EQ(text.contains(QStringLiteral("Press <b>Import</b>")), c.importable)
                << text.toStdString();
    }
    // The title follows the same three outcomes: Convert for PLY, Import for a file the program
    // reads itself, Cannot read for the rest. The file name keeps its case.
    const std::string ply = "/m/a.PLY";
    TamiroParseToTsmeshDialog dialog(nullptr, ply);
    EXPECT_EQ(dialog.windowTitle(), QString("Convert a.PLY to .tsmesh?"));
    EXPECT_EQ(dialog.flipYZBox->text(), QString("Flip Up Axis Y<->Z"));
    const std::string abc = "/m/a.abc", bgeo = "/m/a.bgeo";
    EXPECT_EQ(TamiroParseToTsmeshDialog(nullptr, abc).windowTitle(), QString("Import a.abc?"));
    EXPECT_EQ(TamiroParseToTsmeshDialog(nullptr, bgeo).windowTitle(), QString("Cannot read a.bgeo"));
}

// Under the application's group-box rules (the title drawn in the box's top margin), nothing
// inside a group of either dialog covers the group's title.
TEST(ParseToTsmeshDialog, NoGroupContentCoversItsTitle) {
    // The style sheet belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(
        "QGroupBox { border: none; font-size: 13px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 10px; top: 10px; }");
    // An assertion that fails in this lambda leaves the lambda alone, so the test still reaches
    // the line that restores the style sheet.
    auto check = [](QDialog& dialog, const char* name) {
        // Positions are final only once the dialog is shown and its pending layout and style
        // events have run.
        dialog.show();
        QCoreApplication::processEvents();
        int titled = 0;
        for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
            // A group without a title or hidden in this dialog has nothing to cover, so it is not
            // counted either.
            if (group->title().isEmpty() || !group->isVisibleTo(&dialog)) continue;
            ++titled;
            // The option is filled by hand because QGroupBox keeps its own initStyleOption
            // protected. The style needs the text, the alignment and the label among the
            // sub-controls to place the title.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            ASSERT_FALSE(title.isEmpty()) << name;
            // Only direct children are compared: a child's geometry is relative to its parent, so
            // theirs is in the same coordinates as the title's rectangle.
            for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(group)) {
                    // QRect's bottom is the last row inside the rectangle, so the child must start
                    // beyond it. A title from row 10 with a height of 16 ends at 25, and the child
                    // may start at 26.
                    EXPECT_GT(child->geometry().top(), title.bottom())
                        << name << ": " << group->title().toStdString() << " / "
                        << child->metaObject()->className();
                }
        }
        // Without this count the check would pass for a dialog that shows no titled group at all.
        EXPECT_GT(titled, 0) << name;
    };
    for (const char* file : {"/m/a.ply"}) {
        const std::string path = file;
        TamiroParseToTsmeshDialog dialog(nullptr, path);
        check(dialog, file);
    }
    AppProps props;
    TamiroImportTssceneDialog import(nullptr, &props, true);
    check(import, "import");
    qApp->setStyleSheet(sheet);
}

TEST(ParseToTsmeshDialog, TheArgumentsFollowTheEditors) {
    const std::string ply = "/m/tree.ply";
    TamiroParseToTsmeshDialog dialog(nullptr, ply);
    // The options start empty and do not include the input and output paths, which a run puts in
    // front of them.
    EXPECT_TRUE(dialog.optionArguments().isEmpty());
    dialog.flipYZBox->setChecked(true);
    EXPECT_EQ(dialog.optionArguments().join(' '), QString("-flipYZ"));
    // The hidden box of a file the converter cannot read gives nothing, however it stands.
    const std::string abc = "/m/tree.abc";
    TamiroParseToTsmeshDialog abcDialog(nullptr, abc);
    abcDialog.flipYZBox->setChecked(true);
    EXPECT_TRUE(abcDialog.optionArguments().isEmpty());
}

// ---- Converter runs

class ConverterRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The converter double records its arguments in this file. It does not exist until the
        // double has run, which is how passed() can tell that nothing was started.
        args = dir.filePath("args.txt");
        ::setenv("FAKE_CONVERTER_ARGS", args.toUtf8().constData(), 1);
        // The replacement records title and text together and answers OK, so a failing run does
        // not wait for a user and its message can be compared exactly.
        previous = setAppMessageBoxHandler(
            [](QWidget*, const QString& title, const QString& text, int, AppMessageKind) {
                boxes().append(title + ": " + text);
                return int(kButtonOk);
            });
        // The list is static and outlives a test, so it has to be emptied before each one.
        boxes().clear();
    }
    void TearDown() override {
        // The variables script the double and belong to the process: one left behind would change
        // the runs of the next test.
        for (const char* name : {"FAKE_CONVERTER_ARGS", "FAKE_CONVERTER_LINES", "FAKE_CONVERTER_DELAY",
                                 "FAKE_CONVERTER_WRITE", "FAKE_CONVERTER_EXIT"})
            ::unsetenv(name);
        setAppMessageBoxHandler(previous);
    }
    static QStringList& boxes() {
        static QStringList list;
        return list;
    }
    // Creates the file in the temporary folder and returns its full path. One line of content is
    // enough for the double; the tests of the real converter write their own files.
    std::string input(const char* name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ply\n");
        return path.toStdString();
    }
    // The double writes one argument per line. An empty list means the file is missing or holds
    // nothing.
    QStringList passed() const {
        QFile f(args);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString args;
    AppMessageBoxHandler previous = nullptr;
};

TEST_F(ConverterRuns, ASuccessfulRunGivesModeZeroAndTheOutput) {
    ::setenv("FAKE_CONVERTER_WRITE", "1", 1);
    ::setenv("FAKE_CONVERTER_LINES", "reading|writing", 1);
    const std::string in = input("bunny.ply");
    TamiroParseToTsmeshDialog dialog(nullptr, in);
    // The converter is looked for in this folder, so the test chooses between the double, the real
    // program and none at all.
    dialog.applicationFolder = KESTRIX_FAKE_CONVERTER_DIR;
    dialog.flipYZBox->setChecked(true);
    dialog.convertButton->click();
    EXPECT_EQ(dialog.mode, TamiroParseToTsmeshDialog::kConverted);
    // The output lies beside the input, with the extension replaced: bunny.ply gives bunny.tsmesh.
    const std::string base = dir.filePath("bunny").toStdString();
    EXPECT_EQ(dialog.outputPath, base + ".tsmesh");
    const QStringList a = passed();
    // The two elements read next must exist, so the test stops here if the double was given fewer.
    ASSERT_GE(a.size(), 2);
    EXPECT_EQ(a[0].toStdString(), in);
    EXPECT_EQ(a[1].toStdString(), base + ".tsmesh");
    EXPECT_EQ(a.mid(2).join(' '), QString("-flipYZ"));
    EXPECT_TRUE(boxes().isEmpty());
}

// A file the converter cannot read is never handed to it: the box says why, and nothing is
// written for the caller to import.
TEST_F(ConverterRuns, AFileTheConverterCannotReadRunsNothingAndSaysSo) {
    ::setenv("FAKE_CONVERTER_WRITE", "1", 1);
    for (const char* name : {"tree.abc", "part.obj", "cloud.bgeo", "drops.prt"}) {
        SCOPED_TRACE(name);
        boxes().clear();
        const std::string in = input(name);
        TamiroParseToTsmeshDialog dialog(nullptr, in);
        dialog.applicationFolder = KESTRIX_FAKE_CONVERTER_DIR;
        // convert() is called directly, because the Convert button is hidden for these extensions.
        // It has to refuse the file by itself.
        dialog.convert();
        // The mode is the same as after a successful run. A caller therefore cannot rely on the
        // mode alone and has to see whether the output exists.
        EXPECT_EQ(dialog.mode, TamiroParseToTsmeshDialog::kConverted);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dialog.outputPath)));
        EXPECT_TRUE(passed().isEmpty()) << "the converter never ran";
        EXPECT_EQ(boxes(),
                  QStringList{QString("Conversion failed!: %1 cannot be converted: ply2tsmesh reads PLY "
                                      "files only.")
                                  .arg(name)});
    }
}

TEST_F(ConverterRuns, AnExistingOutputRunsNothing) {
    const std::string in = input("mesh.ply");
    // The twin is empty, which shows that the existence of the output counts and not its content.
    // The run ends in the same mode as a conversion, without starting the converter.
    QFile twin(dir.filePath("mesh.tsmesh"));
    ASSERT_TRUE(twin.open(QIODevice::WriteOnly));
    twin.close();
    TamiroParseToTsmeshDialog dialog(nullptr, in);
    dialog.applicationFolder = KESTRIX_FAKE_CONVERTER_DIR;
    dialog.convert();
    EXPECT_EQ(dialog.mode, 0);
    EXPECT_TRUE(passed().isEmpty()) << "the converter never ran";
}

TEST_F(ConverterRuns, FailuresEndInModeZeroWithoutOutputAndSayWhy) {
    struct Case {
        const char* name;
        const char* folder;  // null: the double
        const char* exitCode;
        const char* delay;
        int limitMs;
        QString box;
    };
    // Of the three lines printed in the second case, the box quotes the one that begins with the
    // converter's name. In the hung case the double's delay of 30 outlasts the limit of 700 ms,
    // and the message counts whole seconds: 700 / 1000 gives 0.
    const Case cases[] = {
        {"exit 3", nullptr, "3", nullptr, 60000, "Conversion failed!: Error: ply2tsmesh exited with code 3"},
        {"exit 1 with a reason", nullptr, "1", nullptr, 60000,
         "Conversion failed!: Error: ply2tsmesh exited with code 1\n\nply2tsmesh: part.ply holds no triangles"},
        {"missing", "/nonexistent-folder", nullptr, nullptr, 60000,
         "Conversion failed!: Failed to run ply2tsmesh!"},
        {"hung", nullptr, nullptr, "30", 700,
         "Conversion failed!: Error: ply2tsmesh did not finish within 0 s and was stopped."},
    };
    for (const Case& c : cases) {
        boxes().clear();
        ::setenv("FAKE_CONVERTER_WRITE", "1", 1);  // a partial file that must not be imported
        if (c.exitCode) ::setenv("FAKE_CONVERTER_EXIT", c.exitCode, 1);
        if (c.delay) ::setenv("FAKE_CONVERTER_DELAY", c.delay, 1);
        if (std::string(c.name) == "exit 1 with a reason")
            ::setenv("FAKE_CONVERTER_LINES",
                     "Reading part.ply|ply2tsmesh: part.ply holds no triangles|3 vertices", 1);
        const std::string in = input("part.ply");
        // An output that is already there would keep the converter from running, so each case
        // starts without one.
        QFile::remove(dir.filePath("part.tsmesh"));
        TamiroParseToTsmeshDialog dialog(nullptr, in);
        dialog.applicationFolder = c.folder ? c.folder : KESTRIX_FAKE_CONVERTER_DIR;
        dialog.timeLimitMs = c.limitMs;
        QElapsedTimer t;
        t.start();
        dialog.convert();
        // The bound shows that a hung converter is really stopped: waiting out its delay would
        // take longer.
        EXPECT_LT(t.elapsed(), 10000) << c.name;
        EXPECT_EQ(dialog.mode, 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("part.tsmesh"))) << c.name;
        EXPECT_EQ(boxes(), QStringList{c.box}) << c.name;
        ::unsetenv("FAKE_CONVERTER_EXIT");
        ::unsetenv("FAKE_CONVERTER_DELAY");
        ::unsetenv("FAKE_CONVERTER_LINES");
    }
}

// The real converter on PLY files it cannot convert: the box says why, and no file is left.
TEST_F(ConverterRuns, TheRealConverterSaysWhyAFileDoesNotConvert) {
    struct Case {
        const char* name;
        const char* content;
        const char* reason;
    };
    // The first two files end before the header does, one with no content and one in the middle of
    // end_header. The third is a complete file with three points and no faces.
    const Case cases[] = {
        {"empty.ply", "", "the header has no end_header line"},
        {"cut.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nend_he",
         "the header has no end_header line"},
        {"points.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n0 0 0\n1 0 0\n1 1 0\n",
         "holds no triangles"},
    };
    for (const Case& c : cases) {
        boxes().clear();
        const QString path = dir.filePath(c.name);
        {
            // The inner block closes the stream, so the content is on disk before another process
            // reads it.
            std::ofstream f(path.toStdString());
            f << c.content;
        }
        const std::string in = path.toStdString();
        TamiroParseToTsmeshDialog dialog(nullptr, in);
        dialog.applicationFolder = KESTRIX_PLY2TSMESH_DIR;
        dialog.convert();
        EXPECT_EQ(dialog.mode, 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dialog.outputPath))) << c.name;
        ASSERT_EQ(boxes().size(), 1) << c.name;
        // The beginning and the end of the message are checked separately, which leaves the text
        // between them open.
        EXPECT_TRUE(
            boxes()[0].startsWith("Conversion failed!: Error: ply2tsmesh exited with code 1\n\nply2tsmesh: "))
            << boxes()[0].toStdString();
        EXPECT_TRUE(boxes()[0].endsWith(c.reason)) << boxes()[0].toStdString();
    }
}

TEST_F(ConverterRuns, ASlowRunShowsThePopUpWhoseCancelStopsIt) {
    ::setenv("FAKE_CONVERTER_DELAY", "30", 1);
    const std::string in = input("slow.ply");
    TamiroParseToTsmeshDialog dialog(nullptr, in);
    dialog.applicationFolder = KESTRIX_FAKE_CONVERTER_DIR;
    bool sawPopup = false;
    // convert() returns only when the run is over, so the click has to come from a timer that
    // fires while it waits. This also shows that it keeps handling events. By 600 ms the pop-up
    // must be visible.
    QTimer::singleShot(600, &dialog, [&] {
        QWidget* popup = dialog.waitPopup();
        sawPopup = popup && popup->isVisible();
        if (popup)
            for (QPushButton* b : popup->findChildren<QPushButton*>())
                if (b->text() == "Cancel") b->click();
    });
    QElapsedTimer t;
    t.start();
    dialog.convert();
    EXPECT_TRUE(sawPopup);
    // If the pop-up were missing, nobody would cancel, and the double's delay would carry the run
    // past this bound.
    EXPECT_LT(t.elapsed(), 10000);
    // A cancelled conversion ends in the mode of a failed one. kCancelled stands for closing the
    // dialog itself, as the next test shows.
    EXPECT_EQ(dialog.mode, 0);
    EXPECT_EQ(boxes(), QStringList{"Conversion failed!: The conversion was cancelled."});
}

TEST_F(ConverterRuns, ClosingTheWindowLeavesModeTwo) {
    const std::string in = input("a.ply");
    TamiroParseToTsmeshDialog dialog(nullptr, in);
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.mode, TamiroParseToTsmeshDialog::kCancelled);
    // The Import button sets its mode whatever the mode was before, here after the window has been
    // closed.
    dialog.importButton->click();
    EXPECT_EQ(dialog.mode, TamiroParseToTsmeshDialog::kImportAsIs);
}

// The real converter on a PLY the test writes, through the application's import road: the
// written tsmesh is what the scene gets.
class RealConversion : public testing::AppLoopTest {};

TEST_F(RealConversion, ConvertAndImportMakesATsmeshThatTheApplicationImports) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ply = dir.filePath("quad.ply");
    {
        std::ofstream f(ply.toStdString());
        // A unit square of four vertices, made of two triangles that share the diagonal from
        // vertex 0 to vertex 2.
        f << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
             "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";
    }
    AppServices services = testing::realCoreServices(machine);
    services.sceneEditing = nullptr;  // the application's own append on the real core
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    // The dialog below runs an event loop, in which the idle timer would otherwise drive the
    // application. The test calls processTasks() itself instead.
    app->idleTimer()->stop();

    // The dialog on the PLY, its "Convert and Import" pressed as the user would.
    const std::string input = ply.toStdString();
    TamiroParseToTsmeshDialog dialog(nullptr, input);
    dialog.applicationFolder = KESTRIX_PLY2TSMESH_DIR;
    dialog.flipYZBox->setChecked(true);  // PLY files are y-up
    // exec() blocks, so the click is queued first and is delivered once the dialog's loop runs.
    QTimer::singleShot(0, dialog.convertButton, &QPushButton::click);
    dialog.exec();
    ASSERT_EQ(dialog.mode, TamiroParseToTsmeshDialog::kConverted);
    const std::string produced = dialog.outputPath;
    EXPECT_EQ(produced, dir.filePath("quad.tsmesh").toStdString());
    // The mode would be the same after a failure, so the file must exist and hold something before
    // it is imported.
    ASSERT_GT(QFileInfo(QString::fromStdString(produced)).size(), 0);

    // The written file imports into the running application's scene.
    app->sceneFiles().imports().choosers.importDialog = [](bool) { return int(kImportMerge); };
    // The import question was replaced above by a function that answers Merge, so no dialog opens
    // here. The list is read after processTasks() has run.
    app->onFileImport(produced, Qt::NoModifier, false);
    app->processTasks();
    // The size is asserted because the lines below read the first entry.
    ASSERT_EQ(app->sceneFiles().importList.size(), 1u);
    EXPECT_EQ(app->sceneFiles().importList[0].fileName.toStdString(), produced);
    EXPECT_GE(app->sceneFiles().importList[0].rootObject, 0);
}

}  // namespace
}  // namespace kestrix
