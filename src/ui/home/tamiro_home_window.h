// The home window: the first window after start-up (unless the home screen is skipped), with
// a left column (logo, New file, Open file, the maker's five links, the version) and a right
// area with the recent files and the maker's sample scenes as tiles. When the maker's list cannot
// be fetched, the sample scenes that came with the program are offered instead. It closes itself
// and shows the main window as soon as the user starts work on a scene.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <vector>

class QScreen;
class QVBoxLayout;

namespace kestrix {

class TamiroApp;
class TamiroHomeScreenThumbnail;

// What the home window uses of the main window, which implements it.
class HomeWindowHost {
public:
    virtual ~HomeWindowHost() = default;
    // The main window itself, shown when the home window closes.
    virtual QWidget* mainWindowWidget() = 0;
    // At most ten absolute paths of existing scene files, newest first.
    virtual QStringList recentSceneFiles() = 0;
    // The open-scene dialog; opens the chosen file (showing the main window first when it is
    // hidden) and answers whether one was chosen.
    virtual bool runOpenSceneDialog() = 0;
    // The home window is going: the application no longer has one.
    virtual void homeWindowClosed() = 0;
};

class TamiroHomeWindow : public QMainWindow {
    Q_OBJECT

public:
    // screen: where the window is centred (null: the primary screen).
    TamiroHomeWindow(HomeWindowHost* mainWindow, QScreen* screen, TamiroApp* app);
    ~TamiroHomeWindow() override;

    // Builds the content, anew when called again.
    void init(bool startMaximized);
    // Hides this window, shows the main window and schedules this window's deletion and the
    // sample-scene manager's (which cancels its downloads).
    void closeAndShowMainWindow();

    // ---- What the buttons and tiles do (public for tests).
    void onNewFile();
    void onOpenFile();
    // True when no download runs, or the user agrees to leave it.
    bool confirmStopDownloads();
    void openSampleScene(TamiroHomeScreenThumbnail* tile);
    void selectTile(TamiroHomeScreenThumbnail* tile);
    void onSampleSceneDataUpdated(int index);

    const std::vector<TamiroHomeScreenThumbnail*>& sampleTiles() const { return m_sampleTiles; }
    std::vector<TamiroHomeScreenThumbnail*> recentTiles() const { return m_recentTiles; }
    // The tiles of the scenes that came with the program, in the order of their names.
    const std::vector<TamiroHomeScreenThumbnail*>& bundledTiles() const { return m_bundledTiles; }
    TamiroHomeScreenThumbnail* selectedTile() const { return m_selected; }
    QWidget* leftColumn() const { return m_leftColumn; }
    QWidget* rightArea() const { return m_rightArea; }
    bool startMaximized() const { return m_startMaximized; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Closing the window from its title bar ends the home screen as the buttons do, so that
    // the main window is never left hidden; while a sample downloads it asks first.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildHeader();
    void buildRecentFiles(QVBoxLayout* layout);
    void buildSampleScenes(QVBoxLayout* layout);
    // Says the sample list could not be fetched, with a button that fetches it again.
    void buildSampleListFailure(QVBoxLayout* layout);
    // The scenes of the bundled samples folder, in a grid that scrolls.
    void buildBundledScenes(QVBoxLayout* layout);
    // Opens a scene file and hands over to the main window, unless the user keeps a download.
    void openSceneFile(const QString& path);
    void showDownloadError(const QString& message);
    // True when no download runs, or the user answers Yes to the question.
    bool askToStopDownloads(const QString& question);

    QWidget* m_central = nullptr;
    QWidget* m_leftColumn = nullptr;
    QWidget* m_rightArea = nullptr;
    TamiroHomeScreenThumbnail* m_selected = nullptr;
    std::vector<TamiroHomeScreenThumbnail*> m_sampleTiles;
    std::vector<TamiroHomeScreenThumbnail*> m_recentTiles;
    std::vector<TamiroHomeScreenThumbnail*> m_bundledTiles;
    HomeWindowHost* m_mainWindow;
    QScreen* m_screen;
    TamiroApp* m_app;
    bool m_startMaximized = false;
    bool m_closing = false;
};

}  // namespace kestrix
