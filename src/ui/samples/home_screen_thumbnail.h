// One tile of the home window: a picture, a bold name and two grey lines, 180 pixels wide. A
// recent-file tile shows the camera thumbnail a scene-changes file holds and the file's date;
// a sample tile shows the list's thumbnail, creator and size, and over its picture the state
// of the sample's download, read from the sample-scene manager whenever it changes.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QFileInfo;
class QLabel;
class QMenu;

namespace kestrix {

// The home screen's pictures and icons (":/res/icons/...") registered once.
void initHomeResources();

class TamiroHomeScreenThumbnail : public QWidget {
    Q_OBJECT

public:
    explicit TamiroHomeScreenThumbnail(QWidget* parent = nullptr);

    // Before one of the set-ups: -1 for a recent file, else the sample's index.
    void setSampleIndex(int index) { m_sampleIndex = index; }
    int sampleIndex() const { return m_sampleIndex; }
    void setupFromFile(const QFileInfo& file);
    void setupFromSampleScene();
    // Shows the sample's present state over the picture.
    void updateState();

    const QString& filePath() const { return m_filePath; }
    QLabel* imageLabel() const { return m_image; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* firstLine() const { return m_firstLine; }
    QLabel* secondLine() const { return m_secondLine; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* progressAnimationLabel() const { return m_progressAnimation; }
    QWidget* statusBar() const { return m_statusBar; }

    // Runs the context menu at a screen position, triggering the chosen action, and answers
    // it; tests replace it (the default is QMenu::exec).
    static std::function<QAction*(QMenu& menu, const QPoint& position)> execMenu;

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildLayout(const QString& firstLine, const QString& secondLine);
    void buildStateOverlay();
    void showProgressAnimation();
    void hideProgressAnimation();
    void setElidedName(const QString& name);

    int m_imageSize = 81;
    QWidget* m_imageContainer = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_statusBar = nullptr;
    QWidget* m_progressStrip = nullptr;
    QLabel* m_progressAnimation = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_firstLine = nullptr;
    QLabel* m_secondLine = nullptr;
    int m_sampleIndex = -1;
    QString m_filePath;
};

}  // namespace kestrix
