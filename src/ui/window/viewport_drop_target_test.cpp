/*
 * Checks the drop target at three levels: the core alone over a host that records its calls, the
 * widget target fed with Qt events, and the main window's own target on a test application. The
 * recording host writes one line for most calls, so comparing its log checks both which calls were
 * made and their order. Many tests clear the log after the enter, so that the comparison covers
 * just the step under test. Events are sent synchronously, so a result can be read right after
 * each send.
 */
#include "src/ui/window/viewport_drop_target.h"

#include "src/app/testdata/app_loop_support.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_frame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace kestrix {
namespace {

// Has both things the core looks for: the leading id key and the asset marker further on.
constexpr const char* kAsset = R"({"id":"pkg","kind":"astrel-asset"})";
// The core matches the leading words alone; the number after them plays no part in these tests.
constexpr const char* kMaterialText = "assign-material-with-ptr 0x1234";

// The flags are the host's answers. By default it takes whatever is offered and no render runs, so
// a test sets just the answer it wants changed.
struct Host : DropTargetHost {
    std::vector<std::string> log;
    bool materialAsset = false, materialDragStarts = true, fileAccepted = true, browserHasMaterial = true;
    bool rendering = false;
    bool readAssetText(const std::string& text, AstrelImportUserParameters& out) override {
        // The application's own parser runs here, so the asset rows cover real parsing and not a
        // canned answer.
        const bool ok = parseAstrelImportRequest(text, out);
        log.push_back(std::string("read ") + (ok ? out.packageId.toStdString() : "nothing"));
        return ok;
    }
    // Not logged, like finalRenderRuns(): the tests do not fix when or how often these two are
    // asked.
    bool isMaterialAsset(const std::string&) override { return materialAsset; }
    bool startMaterialAssetDrag(const AstrelImportUserParameters& p) override {
        log.push_back("material drag " + p.packageId.toStdString());
        return materialDragStarts;
    }
    void startDropPreview() override { log.push_back("preview"); }
    bool acceptDroppedFile(const std::string& path) override {
        log.push_back("accept " + path);
        return fileAccepted;
    }
    bool startBrowserMaterialDrag() override {
        log.push_back("browser material");
        return browserHasMaterial;
    }
    void mouseMove(int x, int y, Qt::KeyboardModifiers m) override {
        // The keys appear as Qt's integer value, so a move without keys reads "move 100,50 0".
        log.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(int(m)));
    }
    void endDrag(bool commit) override { log.push_back(commit ? "end commit" : "end cancel"); }
    void importDroppedAsset(const std::string&) override { log.push_back("import asset"); }
    void importDroppedFile(const std::string& path, Qt::KeyboardModifiers m) override {
        log.push_back("import " + path + " " + std::to_string(int(m)));
    }
    bool finalRenderRuns() override { return rendering; }
    void tellFinalRenderRefusal(bool assignment) override {
        log.push_back(assignment ? "refused assignment" : "refused import");
    }
};

using Effect = DropTargetCore::Effect;
using Log = std::vector<std::string>;

// Runs each kind of drag through enter, move and drop. In the row "asset without id" the id is the
// number 3: the text passes as an asset, but the parser finds no package id and nothing starts.
// The row of JSON with a file shows that text which is no asset leaves the file its turn. The junk
// is 1 << 20 characters long, about a million, and must reach the host not at all.
TEST(DropTarget, TheDecisionTable) {
    const struct {
        const char* name;
        std::string text, file;
        bool materialAsset, starts, fileAccepted, browser;
        Effect enter;
        Log log;
        // clang-format off
    } cases[] = {
        {"asset", kAsset, "", false, true, true, true, DropTargetCore::kCopy, {"read pkg", "preview"}},
        {"material asset", kAsset, "", true, true, true, true, DropTargetCore::kCopy, {"read pkg", "material drag pkg"}},
        {"material asset refused", kAsset, "", true, false, true, true, DropTargetCore::kNone,
         {"read pkg", "material drag pkg"}},
        {"asset without id", R"({"id":3,"x":"astrel-asset"})", "", false, true, true, true, DropTargetCore::kNone,
         {"read nothing"}},
        {"json without the marker", R"({"id":"pkg"})", "", false, true, true, true, DropTargetCore::kNone, {}},
        {"json without the marker, with a file", R"({"id":"pkg"})", "/m/a.fbx", false, true, true, true,
         DropTargetCore::kCopy, {"accept /m/a.fbx"}},
        {"file", "", "/m/a.fbx", false, true, true, true, DropTargetCore::kCopy, {"accept /m/a.fbx"}},
        {"file refused", "", "/m/a.txt", false, true, false, true, DropTargetCore::kNone, {"accept /m/a.txt"}},
        {"material text", kMaterialText, "", false, true, true, true, DropTargetCore::kLink, {"browser material"}},
        {"material text, no browser drag", kMaterialText, "", false, true, true, false, DropTargetCore::kNone,
         {"browser material"}},
        {"junk", std::string(1 << 20, 'x'), "", false, true, true, true, DropTargetCore::kNone, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh host and core for each row, so no verdict or log line carries over.
        Host host;
        host.materialAsset = c.materialAsset;
        host.materialDragStarts = c.starts;
        host.fileAccepted = c.fileAccepted;
        host.browserHasMaterial = c.browser;
        DropTargetCore core(host);
        EXPECT_EQ(core.dragEnter(c.text, c.file), c.enter) << c.name;
        EXPECT_EQ(host.log, c.log) << c.name;
        // A move has to repeat the verdict of the enter, so the cursor does not change its meaning
        // on the way.
        EXPECT_EQ(core.dragOver(1, 1, Qt::NoModifier), c.enter) << c.name;
        // The move above is logged even for a refused drag; without this the check for an empty
        // log below would fail.
        host.log.clear();
        const Effect dropped = core.drop(Qt::ShiftModifier);
        // The material text enters as a link but drops as a copy, so the expected value is not
        // simply the enter's.
        EXPECT_EQ(dropped, c.enter == DropTargetCore::kNone ? DropTargetCore::kNone : DropTargetCore::kCopy)
            << c.name;
        if (c.enter == DropTargetCore::kNone) {
            EXPECT_TRUE(host.log.empty()) << c.name << ": a refused drop does nothing";
        }
    }
}

// A final render holds the scene: every drag it would take is refused at its entry, with the
// status bar's word once, and nothing of it starts; a drag it would not take stays silent.
TEST(DropTarget, AFinalRenderRefusesTheDragAtItsEntry) {
    // The file rows show the order: the host is first asked whether it takes the file, and a file
    // it declines ends there without a word about the render. Asset text is likewise read before
    // the refusal, but neither "preview" nor "material drag" may follow.
    const struct {
        const char* name;
        std::string text, file;
        bool materialAsset, fileAccepted;
        Log log;
    } cases[] = {
        {"asset", kAsset, "", false, true, {"read pkg", "end cancel", "refused import"}},
        {"material asset", kAsset, "", true, true, {"read pkg", "end cancel", "refused import"}},
        {"file", "", "/m/a.fbx", false, true, {"accept /m/a.fbx", "end cancel", "refused import"}},
        {"file it would not take", "", "/m/a.txt", false, false, {"accept /m/a.txt"}},
        {"material text", kMaterialText, "", false, true, {"end cancel", "refused assignment"}},
        {"junk", "plain words", "", false, true, {}},
    };
    for (const auto& c : cases) {
        Host host;
        host.rendering = true;
        host.materialAsset = c.materialAsset;
        host.fileAccepted = c.fileAccepted;
        DropTargetCore core(host);
        EXPECT_EQ(core.dragEnter(c.text, c.file), DropTargetCore::kNone) << c.name;
        EXPECT_EQ(host.log, c.log) << c.name;
        // Cleared so that a second "refused" line from the move or the drop would show up.
        host.log.clear();
        EXPECT_EQ(core.dragOver(3, 4, Qt::NoModifier), DropTargetCore::kNone) << c.name;
        EXPECT_EQ(core.drop(Qt::NoModifier), DropTargetCore::kNone) << c.name;
        // The move still goes to the host, but the drag is no longer accepted, so neither the move
        // nor the drop cancels or speaks again.
        EXPECT_EQ(host.log, Log{"move 3,4 0"}) << c.name << ": said once, and the drop does nothing";
    }
}

// A render that begins mid-drag (a queue's next job) ends the drag at the next move or at the
// drop: a pending assignment is given back and nothing is imported.
TEST(DropTarget, ARenderBegunMidDragEndsItAtTheNextMoveOrTheDrop) {
    // Each kind of drag is ended once by a move and once by the drop itself, and both ways must
    // leave the same two log lines.
    for (const bool atDrop : {false, true}) {
        for (const auto& [text, file, word] :
             {std::tuple{std::string(kMaterialText), std::string(), "refused assignment"},
              std::tuple{std::string(), std::string("/m/a.fbx"), "refused import"},
              std::tuple{std::string(kAsset), std::string(), "refused import"}}) {
            SCOPED_TRACE(std::string(word) + (atDrop ? ", at the drop" : ", at a move"));
            Host host;
            DropTargetCore core(host);
            // The render starts after the enter, so the drag has to be accepted first or the test
            // would prove nothing.
            ASSERT_NE(core.dragEnter(text, file), DropTargetCore::kNone);
            core.dragOver(5, 5, Qt::NoModifier);
            host.log.clear();
            host.rendering = true;
            // The position differs from 5,5 and would normally be sent on, yet no "move 6,5 0" is
            // expected: the refusal returns before the mouse move.
            if (!atDrop) EXPECT_EQ(core.dragOver(6, 5, Qt::NoModifier), DropTargetCore::kNone);
            EXPECT_EQ(core.drop(Qt::NoModifier), DropTargetCore::kNone);
            // When the move has already ended the drag, the drop adds nothing, so the lines appear
            // once in either case.
            EXPECT_EQ(host.log, (Log{"end cancel", word}));
        }
    }
}

// One core takes three drags in a row, which also shows that a new enter replaces the text and
// file of the drag before.
TEST(DropTarget, DropsActByKind) {
    Host host;
    DropTargetCore core(host);
    core.dragEnter("", "/m/a.fbx");
    host.log.clear();
    // Meta is outside the three keys the core keeps, so the import receives Control alone.
    core.drop(Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(host.log, (Log{"end commit", "import /m/a.fbx " + std::to_string(int(Qt::ControlModifier))}));
    core.dragEnter(kAsset, "");
    host.log.clear();
    core.drop(Qt::NoModifier);
    // No "end commit" here: an asset's drop hands over the text and nothing else.
    EXPECT_EQ(host.log, Log{"import asset"});
    core.dragEnter(kMaterialText, "");
    host.log.clear();
    core.drop(Qt::NoModifier);
    // For a browser material the commit is the whole drop; no import follows.
    EXPECT_EQ(host.log, Log{"end commit"});
    // The last drag was dropped already, yet a leave still reaches the host as a cancel.
    core.dragLeave();
    EXPECT_EQ(host.log.back(), "end cancel");
}

// Five moves give three log lines: the first, the one where Shift is added and the one where x
// goes from 100 to 101. The exact repeat and the one that adds Meta are swallowed.
TEST(DropTarget, MovesAreSentWhenThePositionOrTheKeysChange) {
    Host host;
    DropTargetCore core(host);
    core.dragEnter("", "/m/a.fbx");
    host.log.clear();
    core.dragOver(100, 50, Qt::NoModifier);
    core.dragOver(100, 50, Qt::NoModifier);
    core.dragOver(100, 50, Qt::ShiftModifier);
    core.dragOver(100, 50, Qt::ShiftModifier | Qt::MetaModifier);  // other keys are ignored
    core.dragOver(101, 50, Qt::ShiftModifier);
    EXPECT_EQ(host.log, (Log{"move 100,50 0", "move 100,50 " + std::to_string(int(Qt::ShiftModifier)),
                             "move 101,50 " + std::to_string(int(Qt::ShiftModifier))}));
    core.dragEnter("", "/m/a.fbx");  // a new drag forgets the last position
    host.log.clear();
    // The same position and keys as the last move above, so this would be swallowed if the enter
    // had not reset them.
    core.dragOver(101, 50, Qt::ShiftModifier);
    EXPECT_EQ(host.log.size(), 1u);
}

TEST(DropTarget, ToolkitEventsReachTheCoreAndTheTargetDiesWithTheWidget) {
    // The target owns the host; this pointer serves to read the log and stays valid as long as the
    // target exists.
    auto* hostPtr = new Host;
    auto widget = std::make_unique<QWidget>();
    ViewportDropTarget target(widget.get(), std::unique_ptr<DropTargetHost>(hostPtr));
    EXPECT_TRUE(widget->acceptDrops());
    EXPECT_TRUE(target.registered());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/m/first.fbx"), QUrl::fromLocalFile("/m/second.fbx")});
    // Link is offered as well, so the copy action read back below is the core's choice for a file.
    QDragEnterEvent enter(QPoint(10, 20), Qt::CopyAction | Qt::LinkAction, &data, Qt::NoButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(widget.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(10, 20), Qt::CopyAction, &data, Qt::NoButton, Qt::AltModifier);
    QCoreApplication::sendEvent(widget.get(), &move);
    QDropEvent drop(QPointF(10, 20), Qt::CopyAction, &data, Qt::NoButton, Qt::AltModifier);
    QCoreApplication::sendEvent(widget.get(), &drop);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    const std::string alt = std::to_string(int(Qt::AltModifier));
    // The enter sends no mouse move of its own; the single move line comes from the drag move, and
    // Alt reaches both the move and the import.
    EXPECT_EQ(hostPtr->log,
              (Log{"accept /m/first.fbx", "move 10,20 " + alt, "end commit", "import /m/first.fbx " + alt}))
        << "only the first file counts";

    QMimeData text;
    text.setText("plain words");
    QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction, &text, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.get(), &refused);
    // The same target takes a file again right after this refusal, so the verdict belongs to one
    // drag and not to the target.
    EXPECT_FALSE(refused.isAccepted());
    QDragEnterEvent again(QPoint(1, 1), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.get(), &again);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(widget.get(), &leave);
    EXPECT_EQ(hostPtr->log.back(), "end cancel");

    target.revoke();
    EXPECT_FALSE(target.registered());
    EXPECT_FALSE(widget->acceptDrops());
    const size_t before = hostPtr->log.size();
    // The same leave event that logged "end cancel" before revoke() now has no filter to pass
    // through.
    QCoreApplication::sendEvent(widget.get(), &leave);
    EXPECT_EQ(hostPtr->log.size(), before) << "a revoked target hears nothing";

    // A second target on the same widget: revoking the first one left it free to be registered
    // again.
    ViewportDropTarget second(widget.get(), std::make_unique<Host>());
    // Deletes the filter as the widget's child while the target itself lives on, the reverse of
    // the usual order.
    widget.reset();
    EXPECT_FALSE(second.registered()) << "the filter went with the widget";
    second.revoke();  // and revoking after that is harmless
}

// A file manager sends a name's bytes percent-encoded, whatever its encoding: the drop names the
// file by those bytes (a name in Latin-1 became U+FFFD, a file that is not there).
TEST(DropTarget, ADroppedFileIsNamedByTheBytesOfItsName) {
    // The first name has the single byte E9, which is not valid UTF-8, and %20 becomes a space.
    // The second is UTF-8 and comes with another file, which is ignored. In the third %25 gives a
    // percent sign that must not be decoded a second time: 100%25%20sure becomes "100% sure".
    const struct {
        const char* uris;
        std::string path;
    } cases[] = {
        {"file:///m/caf%E9%20x.fbx\r\n", "/m/caf\xE9 x.fbx"},
        {"file:///m/%C3%A9t%C3%A9.fbx\r\nfile:///m/b.fbx\r\n", "/m/\xC3\xA9t\xC3\xA9.fbx"},
        {"file:///m/100%25%20sure.fbx\r\n", "/m/100% sure.fbx"},
    };
    for (const auto& c : cases) {
        auto* hostPtr = new Host;
        auto widget = std::make_unique<QWidget>();
        ViewportDropTarget target(widget.get(), std::unique_ptr<DropTargetHost>(hostPtr));
        QMimeData data;
        // Set as raw list bytes, as a file manager would send them; QUrl::fromLocalFile would
        // encode the name as UTF-8 and could not produce a lone E9.
        data.setData("text/uri-list", c.uris);
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget.get(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.uris;
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget.get(), &drop);
        // The drop follows the enter directly, so no move line is expected; the 0 at the end
        // stands for no keys.
        EXPECT_EQ(hostPtr->log, (Log{"accept " + c.path, "end commit", "import " + c.path + " 0"})) << c.uris;
    }
}

// The main window's own target, on the application of the recording stand-ins.
class WindowDrops : public testing::AppLoopTest {
protected:
    // The base class is set up first, and the option names are in place before start() is called.
    void SetUp() override {
        AppLoopTest::SetUp();
        machine.rendererOptions = {"env_use_texture", "env_image_path"};
        start();
    }
};

TEST_F(WindowDrops, AnImageDroppedOnTheViewportBecomesTheEnvironment) {
    auto window = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    // Creating the main window has to be enough to register the target; the test never installs
    // one itself.
    ASSERT_NE(viewport->dropTarget, nullptr);
    EXPECT_TRUE(viewport->acceptDrops());
    // Files that are there: a drop of one that is gone imports nothing.
    const QString scratch = QString::fromStdString(::testing::TempDir()) + "window_drops";
    // Clears what an earlier run may have left, so the files below are new.
    QDir(scratch).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(scratch));
    const QString sky = scratch + "/sky.hdr", changes = scratch + "/scene.kestrix";
    for (const QString& path : {sky, changes}) {
        // Opening for writing creates an empty file, which is enough: the host's check before an
        // import is that the path exists.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(sky)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(journalHas("option env_use_texture 1"));
    EXPECT_TRUE(journalHas("option env_image_path " + sky.toStdString()));
    // The image takes effect within the drop itself: the options are in the journal and no task is
    // waiting.
    EXPECT_TRUE(app->tasks().records().empty());

    QMimeData scene;
    scene.setUrls({QUrl::fromLocalFile(changes)});
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &scene, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &again);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &scene, Qt::NoButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    // A scene file goes the other way: the drop returns with a single load task recorded. The
    // count also shows that the image before it added none.
    ASSERT_EQ(app->tasks().records().size(), 1u) << "queued for the next idle tick";
    EXPECT_EQ(app->tasks().records().front()->type, kTaskLoadConfig);
    window.reset();  // the viewport and its target go without a drag reaching them
}

}  // namespace
}  // namespace kestrix
