/*
 * Builds the start screen, a fixed-width window with buttons and links on the left and tiles for
 * recent and sample scenes on the right, and hands over to the main window once something is
 * opened. The constructor only stores its pointers; init() builds the content and places the
 * window, and runs again when the user retries a failed fetch of the sample list. Clicking a tile
 * selects it and double-clicking opens its scene, though a sample that is not ready is downloaded
 * first. The paths that leave this screen meet in closeAndShowMainWindow(), which shows the main
 * window and schedules this window and the shared sample manager for deletion, so the window must
 * live on the heap.
 */
#include "src/ui/home/tamiro_home_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/os/user_folders.h"
#include "src/app/app_message_box.h"
#include "src/app/build_info.h"
#include "src/app/import_files.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/samples/maker_services.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/resource_icon.h"
#include "src/ui/widgets/separators.h"

namespace kestrix {

namespace {

// The width the home screen is laid out for.
constexpr int kHomeWidth = 1140;

// Two style rules joined as the tiles' style sheets always were.
QString rules(const QString& first, const QString& second) {
    return first + QStringLiteral(" \t\t\t\t\t\t  ") + second;
}

// One link button of the left column: buildHeader() makes a button for each row of kLinks, so a
// new link needs only a new row. The text is a plain literal here and goes through tr() when the
// button is made.
struct Link {
    const char* text;
    const char* icon;
    MakerPage page;
};
const Link kLinks[] = {
    {QT_TRANSLATE_NOOP("TamiroHomeWindow", " Tutorials"), "tutorial_icon.svg", MakerPage::Tutorials},
    {QT_TRANSLATE_NOOP("TamiroHomeWindow", " Docs"), "book_icon.svg", MakerPage::Docs},
    {QT_TRANSLATE_NOOP("TamiroHomeWindow", " Forum"), "forum_icon.svg", MakerPage::Forum},
    {QT_TRANSLATE_NOOP("TamiroHomeWindow", " Support"), "support_icon.svg", MakerPage::Support},
    {QT_TRANSLATE_NOOP("TamiroHomeWindow", " Morvek"), "web_icon.svg", MakerPage::HomePage},
};

// Gives back two things: the widget to put in a layout, and through the reference the grid to
// fill, which the widget owns. The widget has no parent until the caller adds it to a layout or a
// scroll area. Left alignment keeps a row of fewer than five tiles together instead of spreading
// it over the width.
QWidget* tileGrid(QGridLayout*& grid) {
    auto* widget = new QWidget();
    grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setAlignment(Qt::AlignLeft);
    return widget;
}

}  // namespace

// The host, the screen and the application are borrowed, and each may be null: the code below
// checks them before use. Nothing is visible or laid out until init() has run.
TamiroHomeWindow::TamiroHomeWindow(HomeWindowHost* mainWindow, QScreen* screen, TamiroApp* app)
    : QMainWindow(nullptr), m_mainWindow(mainWindow), m_screen(screen), m_app(app) {
    initHomeResources();
    setAcceptDrops(true);
}

TamiroHomeWindow::~TamiroHomeWindow() = default;

void TamiroHomeWindow::init(bool startMaximized) {
    // This flag is not about the home window. It is kept for closeAndShowMainWindow(), which shows
    // the main window maximized or not by it, and for Retry, which passes it to init() again.
    m_startMaximized = startMaximized;
    // The tiles of an earlier build die with the old central widget further down, so the lists and
    // the selection that point at them are emptied first. buildBundledScenes() also relies on its
    // list starting empty, as it measures the first tile in it.
    m_sampleTiles.clear();
    m_recentTiles.clear();
    m_bundledTiles.clear();
    m_selected = nullptr;
    m_central = new QWidget();
    auto* row = new QHBoxLayout(m_central);
    // Set before the sections are built, since buildSampleScenes() works with this same manager.
    TamiroSampleSceneManager::instance()->setDownloadFolder(
        QString::fromStdString(kxos::applicationDataFolder()) + QStringLiteral("/SampleScenes"));
    buildHeader();
    m_rightArea = new QWidget();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(3);
    m_rightArea->setSizePolicy(policy);
    auto* right = new QVBoxLayout();
    // Five tiles of 180 pixels with the grid's spacing take 920 of the 1140: with the style's
    // side margins here as well the fifth lost its right edge.
    right->setContentsMargins(0, -1, 0, -1);
    buildRecentFiles(right);
    buildSampleScenes(right);
    m_rightArea->setLayout(right);
    row->addWidget(m_leftColumn);
    row->addWidget(m_rightArea);
    // Replacing the central widget deletes the previous content with its tiles. The content
    // keeps its size and scrolls in a window cut down to a screen smaller than it.
    auto* content = new QScrollArea();
    content->setObjectName(QStringLiteral("homeContent"));
    content->setFrameShape(QFrame::NoFrame);
    // The content grows with the viewport, but the minimum size set below stops it from shrinking.
    // That minimum is what brings the scroll bar instead of squeezed tiles.
    content->setWidgetResizable(true);
    content->setWidget(m_central);
    setCentralWidget(content);

    // On a window already shown, a new central widget would only be shown by a queued call,
    // and until then the size (and so the centring) would leave it out.
    m_central->show();
    m_central->setMinimumWidth(kHomeWidth);
    // The word-wrapped labels make the height depend on the width. heightForWidth() gives -1 when
    // nothing in the layout does so, and then the size hint serves.
    m_central->setMinimumHeight(m_central->heightForWidth(kHomeWidth) > 0
                                    ? m_central->heightForWidth(kHomeWidth)
                                    : m_central->sizeHint().height());
    QScreen* screen = m_screen ? m_screen : QGuiApplication::primaryScreen();
    // The frame the window system adds, known once the window exists.
    if (!testAttribute(Qt::WA_WState_Created)) create();
    // The difference between the outer and the inner rectangle gives the thickness of the frame on
    // each side. Sizes below are those of the inside, so the frame is taken off the free area
    // before comparing and added again before placing.
    const QRect frame = frameGeometry(), inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    QSize size(kHomeWidth, m_central->minimumHeight());
    const QRect free = screen ? screen->availableGeometry() : QRect();
    if (!free.isEmpty()) size = size.boundedTo(free.size().shrunkBy(margins));
    // Cut down to the screen's height the content scrolls up and down: the window is then wider
    // by the bar, which otherwise covered the fifth column and brought a horizontal bar too.
    if (size.height() < m_central->minimumHeight()) {
        // For example, content 1000 high with room for 770 gives a window 770 high; a bar 16 wide
        // then makes it 1156 wide instead of 1140. The second bounding is needed because the added
        // width may itself pass the edge of a narrow screen.
        size.rwidth() += content->verticalScrollBar()->sizeHint().width();
        if (!free.isEmpty()) size = size.boundedTo(free.size().shrunkBy(margins));
    }
    // Equal minimum and maximum fix the width, which the five-column grids are laid out for. The
    // height stays free for the user to change.
    setMinimumWidth(size.width());
    setMaximumWidth(size.width());
    resize(size);
    if (screen) {
        // This is the rectangle with its frame, because move() on a top-level window places the
        // frame's corner and not that of the inside.
        QRect placed(QPoint(), size.grownBy(margins));
        placed.moveCenter(screen->geometry().center());
        // Centred, but never with the title bar or the left column's buttons past the edges.
        if (!free.isEmpty()) {
            // QRect::right() is the last pixel inside, hence the + 1: with free running from 0 to
            // 1919 and a width of 1140, the largest left is 780. The outer max wins when the
            // window is wider than the free area, so the left edge stays visible and the right one
            // gives way.
            placed.moveLeft(
                std::max(free.left(), std::min(placed.left(), free.right() - placed.width() + 1)));
            placed.moveTop(std::max(free.top(), std::min(placed.top(), free.bottom() - placed.height() + 1)));
        }
        move(placed.topLeft());
    }
    setWindowTitle(QCoreApplication::translate("toplevel", "Morvek Kestrix Home"));
}

void TamiroHomeWindow::buildHeader() {
    // Only creates and fills the column; init() puts it into the window's layout, so this has to
    // run before that.
    m_leftColumn = new QWidget();
    m_leftColumn->setFixedWidth(180);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    m_leftColumn->setSizePolicy(policy);
    auto* column = new QVBoxLayout(m_leftColumn);
    column->setAlignment(Qt::AlignLeft);

    auto* logoRow = new QWidget();
    auto* logo = new QHBoxLayout(logoRow);
    logo->setContentsMargins(0, 0, 0, 0);
    logo->setSpacing(10);
    auto* appIcon = new QLabel();
    appIcon->setPixmap(resourceIcon("main_app_icon_green.svg").pixmap(48));
    auto* logoText = new QLabel();
    logoText->setPixmap(resourceIcon("logo_text.svg").pixmap(96, QIcon::Normal, QIcon::Off));
    logo->addWidget(appIcon);
    logo->addWidget(logoText);
    column->addWidget(logoRow);
    column->addSpacing(16);

    auto* newFile = new QPushButton(resourceIcon("file_icon.svg"), tr(" New file"));
    newFile->setObjectName(QStringLiteral("secondaryButton"));
    auto* openFile = new QPushButton(resourceIcon("browse.svg"), tr(" Open file"));
    openFile->setObjectName(QStringLiteral("primaryButton"));
    for (QPushButton* b : {newFile, openFile}) {
        b->setFocusPolicy(Qt::NoFocus);
        column->addWidget(b);
    }
    connect(newFile, &QPushButton::clicked, this, [this] { onNewFile(); });
    connect(openFile, &QPushButton::clicked, this, [this] { onOpenFile(); });

    column->addSpacing(16);
    column->addWidget(new TamiroHSeparator());
    column->addStrut(1);
    for (const Link& link : kLinks) {
        auto* button = new QToolButton();
        button->setObjectName(QStringLiteral("link"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(tr(link.text));
        button->setIcon(resourceIcon(link.icon));
        button->setFocusPolicy(Qt::NoFocus);
        // Copied into the lambda by value, since the click comes long after the loop has ended.
        // The address is looked up at the click, not when the button is made.
        const MakerPage page = link.page;
        connect(button, &QToolButton::clicked, this,
                [page] { QDesktopServices::openUrl(makerPageUrl(page)); });
        column->addWidget(button);
    }
    column->addStretch();

    const BuildInfo& build = buildInfo();
    // Dots become spaces, which also gives the word wrap below places to break the date: a.b.c
    // turns into a b c.
    const QString date = QString::fromLatin1(build.buildDate).replace(QLatin1Char('.'), QLatin1Char(' '));
    // The fourth marker follows the third directly, so the comma and the spaces between version
    // and date come with the last argument.
    auto* version = new QLabel(tr("Version: %1.%2.%3%4")
                                   .arg(build.versionMajor)
                                   .arg(build.versionMinor)
                                   .arg(build.versionPatch)
                                   .arg(QStringLiteral(",   ") + date));
    version->setStyleSheet(QStringLiteral("color: ") +
                           appPalette().color(QPalette::Disabled, QPalette::WindowText).name());
    version->setObjectName(QStringLiteral("homeVersion"));
    // The column is 180 pixels wide; a long date goes to a second line rather than out of sight.
    version->setWordWrap(true);
    column->addWidget(version);
}

// Adds nothing at all, not even the heading, when there is no host or its list is empty.
void TamiroHomeWindow::buildRecentFiles(QVBoxLayout* layout) {
    const QStringList files = m_mainWindow ? m_mainWindow->recentSceneFiles() : QStringList();
    if (files.isEmpty()) return;
    auto* label = new QLabel(tr("Recent files"));
    label->setObjectName(QStringLiteral("tabLabel"));
    QGridLayout* grid = nullptr;
    QWidget* gridWidget = tileGrid(grid);
    // At most ten files, that is two rows of five. Row and column come from the running number: i
    // = 7 lands in row 1, column 2.
    for (int i = 0; i < files.size() && i < 10; ++i) {
        const QString path = files[i];
        auto* tile = new TamiroHomeScreenThumbnail(this);
        // A tile for a file has no place in the manager's list, so it gets -1. Its double click
        // therefore opens the captured path and never goes through openSampleScene(), which needs
        // a real index.
        tile->setSampleIndex(-1);
        tile->setupFromFile(QFileInfo(path));
        tile->setToolTip(pathBytesAsLatin1(path));
        grid->addWidget(tile, i / 5, i % 5);
        m_recentTiles.push_back(tile);
        connect(tile, &TamiroHomeScreenThumbnail::clicked, this, [this, tile] { selectTile(tile); });
        connect(tile, &TamiroHomeScreenThumbnail::doubleClicked, this, [this, path] { openSceneFile(path); });
    }
    layout->addWidget(label);
    layout->addWidget(gridWidget);
    layout->addStretch();
}

// Has three outcomes: tiles when the manager has a list, a notice with Retry and the included
// scenes when fetching fails, and nothing when the fetch succeeds but brings no samples.
void TamiroHomeWindow::buildSampleScenes(QVBoxLayout* layout) {
    TamiroSampleSceneManager* manager = TamiroSampleSceneManager::instance();
    // The list is fetched only while the manager holds none, so a rebuild with a list already
    // there does not fetch again.
    if (manager->sampleCount() == 0 && !manager->fetchSampleSceneList()) {
        buildSampleListFailure(layout);
        // Without the maker's list the scenes that came with the program can still be opened.
        buildBundledScenes(layout);
        layout->addStretch();
        return;
    }
    if (manager->sampleCount() == 0) return;
    auto* label = new QLabel(tr("Sample scenes"));
    label->setObjectName(QStringLiteral("tabLabel"));
    QGridLayout* grid = nullptr;
    QWidget* gridWidget = tileGrid(grid);
    for (int i = 0; i < manager->sampleCount(); ++i) {
        auto* tile = new TamiroHomeScreenThumbnail(this);
        // The tile's index, its place in m_sampleTiles and the sample's number in the manager must
        // stay the same. onSampleSceneDataUpdated() finds the tile by the manager's number alone,
        // so a skipped or reordered tile would make it refresh the wrong one.
        tile->setSampleIndex(i);
        tile->setupFromSampleScene();
        tile->setToolTip(manager->sample(i).name);
        grid->addWidget(tile, i / 5, i % 5);
        m_sampleTiles.push_back(tile);
        connect(tile, &TamiroHomeScreenThumbnail::clicked, this, [this, tile] { selectTile(tile); });
        connect(tile, &TamiroHomeScreenThumbnail::doubleClicked, this,
                [this, tile] { openSampleScene(tile); });
    }
    // The manager can outlast one build of the content, so init() may come here again with the
    // same one; the unique flag then prevents a second connection and a doubled message box. It
    // works only with member function slots, not with lambdas. Being queued, a signal may arrive
    // after the tiles have changed, which the slot's range check allows for.
    connect(manager, &TamiroSampleSceneManager::sampleSceneDataUpdated, this,
            &TamiroHomeWindow::onSampleSceneDataUpdated,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(manager, &TamiroSampleSceneManager::errorDuringDownload, this,
            &TamiroHomeWindow::showDownloadError,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    layout->addSpacing(10);
    layout->addWidget(label);
    layout->addWidget(gridWidget);
    layout->addStretch();
}

void TamiroHomeWindow::buildSampleListFailure(QVBoxLayout* layout) {
    auto* notice =
        new QLabel(tr("The list of sample scenes could not be fetched. Check the internet connection "
                      "and try again."));
    notice->setObjectName(QStringLiteral("sampleListError"));
    notice->setWordWrap(true);
    auto* retry = new QPushButton(tr("Retry"));
    retry->setObjectName(QStringLiteral("sampleListRetry"));
    retry->setFocusPolicy(Qt::NoFocus);
    // Queued: the new build replaces the content, the button among it.
    connect(
        retry, &QPushButton::clicked, this, [this] { init(m_startMaximized); }, Qt::QueuedConnection);
    auto* row = new QHBoxLayout();
    row->addWidget(retry);
    row->addStretch();
    layout->addSpacing(10);
    layout->addWidget(notice);
    layout->addLayout(row);
}

// Called by buildSampleScenes() only when the list could not be fetched. With no included scenes
// it adds nothing, and the notice stands alone.
void TamiroHomeWindow::buildBundledScenes(QVBoxLayout* layout) {
    const QStringList scenes = TamiroSampleSceneManager::instance()->bundledScenes();
    if (scenes.isEmpty()) return;
    auto* label = new QLabel(tr("Sample scenes included with Kestrix"));
    label->setObjectName(QStringLiteral("tabLabel"));
    QGridLayout* grid = nullptr;
    QWidget* gridWidget = tileGrid(grid);
    for (int i = 0; i < scenes.size(); ++i) {
        const QString path = scenes[i];
        auto* tile = new TamiroHomeScreenThumbnail(this);
        tile->setSampleIndex(-1);
        const QFileInfo file(path);
        tile->setupFromFile(file);
        // A scene file holds no picture: each included sample's lies in thumbnails/ beside it
        // (scripts/make-sample-thumbnails renders them).
        const QImage picture(file.absolutePath() + QStringLiteral("/thumbnails/") + file.completeBaseName() +
                             QStringLiteral(".png"));
        // Only the last suffix is dropped from the scene's name, so one.two.ext looks for
        // thumbnails/one.two.png. If no picture loads, the tile keeps what setupFromFile() gave
        // it.
        if (!picture.isNull()) tile->imageLabel()->setPixmap(QPixmap::fromImage(picture));
        // The file's date would only say when the program was installed.
        tile->firstLine()->setText(tr("Included with Kestrix"));
        tile->secondLine()->clear();
        tile->setToolTip(path);
        grid->addWidget(tile, i / 5, i % 5);
        m_bundledTiles.push_back(tile);
        connect(tile, &TamiroHomeScreenThumbnail::clicked, this, [this, tile] { selectTile(tile); });
        connect(tile, &TamiroHomeScreenThumbnail::doubleClicked, this, [this, path] { openSceneFile(path); });
    }
    // Two rows and the top of a third show at once, so that the window fits a small screen and
    // the grid is seen to scroll; fewer tiles take only their own height.
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("bundledSamples"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(gridWidget);
    // front() is valid because an empty list of scenes has already returned above.
    const int rowHeight = m_bundledTiles.front()->sizeHint().height() + grid->verticalSpacing();
    // Two and a half rows, multiplied before dividing to keep the half: a row height of 150 gives
    // 375, while 5 / 2 on its own would be 2. A grid with a single row is lower than that and
    // takes its own hint.
    scroll->setFixedHeight(std::min(gridWidget->sizeHint().height(), rowHeight * 5 / 2));
    layout->addSpacing(10);
    layout->addWidget(label);
    layout->addWidget(scroll);
}

// Shared by the recent and the included tiles. A refusal in the download question leaves the home
// screen open and unchanged.
void TamiroHomeWindow::openSceneFile(const QString& path) {
    if (!confirmStopDownloads()) return;
    closeAndShowMainWindow();
    // Both this window and the path, which is the copy held by the tile's connection, are still
    // alive here, because closeAndShowMainWindow() only schedules the deletion for the event loop.
    if (m_app) m_app->onFileOpen(path);
}

void TamiroHomeWindow::showDownloadError(const QString& message) {
    showAppMessageBox(nullptr, tr("Sample scene error!"), message, kButtonOk, AppMessageKind::Warning);
}

void TamiroHomeWindow::onSampleSceneDataUpdated(int index) {
    // The list is empty after a failed fetch and is refilled by each build, so a queued index need
    // not match a tile any more.
    if (index < 0 || index >= static_cast<int>(m_sampleTiles.size())) return;
    m_sampleTiles[static_cast<size_t>(index)]->updateState();
}

void TamiroHomeWindow::onNewFile() {
    if (!confirmStopDownloads()) return;
    closeAndShowMainWindow();
    if (m_app) m_app->onFileNew();
}

void TamiroHomeWindow::onOpenFile() {
    // The order matters: the question about downloads comes only after the dialog has reported
    // success, so cancelling the dialog asks nothing and leaves this window open. Without a host
    // the button does nothing.
    if (m_mainWindow && m_mainWindow->runOpenSceneDialog() && confirmStopDownloads())
        closeAndShowMainWindow();
}

bool TamiroHomeWindow::confirmStopDownloads() {
    return askToStopDownloads(
        tr("There is a sample scene currently being downloaded. Do you want to stop downloading and open "
           "the selected scene instead?"));
}

// True means go on. Nothing is stopped here: the downloads end when the caller goes on to
// closeAndShowMainWindow(), which gives up the manager. Any result other than Yes counts as a no.
bool TamiroHomeWindow::askToStopDownloads(const QString& question) {
    // exists() comes before instance(), so that only a manager already there is asked for its
    // downloads.
    if (!TamiroSampleSceneManager::exists() ||
        TamiroSampleSceneManager::instance()->activeDownloadCount() == 0)
        return true;
    return showAppMessageBox(this, tr("Download in progress!"), question, kButtonYes | kButtonNo,
                             AppMessageKind::Warning) == kButtonYes;
}

void TamiroHomeWindow::openSampleScene(TamiroHomeScreenThumbnail* tile) {
    TamiroSampleSceneManager* manager = TamiroSampleSceneManager::instance();
    const int index = tile->sampleIndex();
    // Done before the sample is read, so that the state tested below reflects this check.
    manager->checkDownloaded(index);
    // A copy, because the name and the path are still needed while closeAndShowMainWindow()
    // schedules the manager for deletion.
    const SampleSceneData data = manager->sample(index);
    // The home screen stays open while the sample downloads. The user double-clicks again once it
    // is ready, and only then does the code below open it.
    if (data.state != kSampleReady) {
        // A failed download is tried again when asked for again, or the sample would stay
        // unreachable for the rest of the run once the network is back.
        manager->clearError(index);
        manager->startDownload(index, false);
        return;
    }
    // Set before the scene is opened, and only if the user opted in. Characters outside Latin-1
    // are lost in the conversion.
    if (m_app && m_app->telemetry().optIn) m_app->telemetry().nextSampleSceneName = data.name.toLatin1();
    closeAndShowMainWindow();
    if (m_app) m_app->onFileOpen(data.scenePath);
}

void TamiroHomeWindow::selectTile(TamiroHomeScreenThumbnail* tile) {
    const QPalette& palette = appPalette();
    const QString highlight = palette.color(QPalette::Highlight).name();
    // The old tile is reset before the new one is marked. With the order reversed, clicking the
    // selected tile again would leave it looking unselected.
    if (m_selected)
        m_selected->setStyleSheet(
            rules(QStringLiteral("QWidget {border-radius: 4px; background-color: %1;}")
                      .arg(palette.color(QPalette::Midlight).name()),
                  QStringLiteral("QWidget#thumbnailDark:hover {border: 0px solid %1;}").arg(highlight)));
    m_selected = tile;
    tile->setStyleSheet(
        rules(QStringLiteral("QWidget {border-radius: 4px; background-color: %1;}")
                  .arg(palette.color(QPalette::Light).name()),
              QStringLiteral("QWidget#thumbnailDark {border: 1px solid %1;}").arg(highlight)));
}

// Takes effect once: m_closing is set first and never cleared here, so a close event or a second
// request arriving meanwhile returns at once. This window cannot be used again afterwards.
void TamiroHomeWindow::closeAndShowMainWindow() {
    if (m_closing) return;
    m_closing = true;
    hide();
    if (QWidget* main = m_mainWindow ? m_mainWindow->mainWindowWidget() : nullptr) {
        if (m_startMaximized)
            main->showMaximized();
        else
            main->show();
        main->activateWindow();
    }
    // Lets the main window appear before the caller starts loading a scene. User input is held
    // back, so that no click can start another action in the middle of the handover.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Deferred, because the call comes from inside slots and event handlers of this window and its
    // tiles, which would otherwise return into deleted objects. Members may still be read until
    // control is back in the event loop.
    deleteLater();
    if (TamiroSampleSceneManager::exists()) TamiroSampleSceneManager::instance()->deleteLater();
    if (m_mainWindow) m_mainWindow->homeWindowClosed();
}

void TamiroHomeWindow::closeEvent(QCloseEvent* event) {
    // The user's close from the title bar ends the downloads with the home screen, as the
    // buttons do, so it asks as they do; the application's own close of all windows does not.
    if (!m_closing && event->spontaneous() &&
        !askToStopDownloads(tr("There is a sample scene currently being downloaded. Do you want to stop "
                               "downloading and close the home screen?"))) {
        event->ignore();
        return;
    }
    // Closing the home screen leads to the main window too, only without a file being opened. When
    // the handover is already running, the event is just accepted.
    if (!m_closing) closeAndShowMainWindow();
    event->accept();
}

// Takes exactly one file, and only one that the application's scene files accept. Qt delivers no
// drop to this window for a drag refused here, so dropEvent() does not repeat the test.
void TamiroHomeWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1) {
        const std::string path = droppedFilePath(urls.first());
        if (!path.empty() && m_app && m_app->sceneFiles().acceptDroppedFile(path, false)) {
            // accept() keeps the action set here, while acceptProposedAction() would put back the
            // one the drag source proposed.
            event->setDropAction(Qt::LinkAction);
            event->accept();
            return;
        }
    }
    event->ignore();
}

void TamiroHomeWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // The name's own bytes, carried as the rest of the loading road carries them.
    const QString path = droppedFileName(urls.first());
    // The same order as in openSceneFile(): the main window is up before the application is told
    // to load the file.
    closeAndShowMainWindow();
    if (m_app) m_app->onFileOpen(path);
    event->accept();
}

}  // namespace kestrix
