// Blocks of settings panels: a side-panel page with a header and scrolling pages, a group box
// whose title can be hidden, and the five-step render-quality slider.
#pragma once

#include <QGridLayout>
#include <QGroupBox>
#include <QList>
#include <QWidget>

#include "src/ui/widgets/slider.h"

class QLabel;
class QStackedWidget;

namespace kestrix {

class TamiroQMainWindow;

class TamiroTab : public QWidget {
public:
    explicit TamiroTab(bool tightScrollBars);

    // The new page's grid, which the owner fills with editors.
    QGridLayout* addPage();
    QGridLayout* firstPageLayout() const { return m_pageLayouts.value(0); }
    QGridLayout* headerLayout() const { return m_headerLayout; }
    // An index past the last page or below 0 leaves the page unchanged.
    void setCurrentPage(int index);
    QStackedWidget* pageStack() const { return m_stack; }
    int pageCount() const { return m_pageLayouts.size(); }

    const bool tightScrollBars;

private:
    QGridLayout* m_headerLayout;
    QStackedWidget* m_stack;
    QList<QGridLayout*> m_pageLayouts;
};

// Keeps room for the group box's title above the contents.
class TamiroGroupBoxLayout : public QGridLayout {
public:
    explicit TamiroGroupBoxLayout(QWidget* parent);
};

class TamiroGroupBox : public QGroupBox {
public:
    TamiroGroupBox(const QString& title, QWidget* parent = nullptr);
    void setTitleVisible(bool show);

    QString savedTitle;
};

class TamiroRenderQualitySlider : public QWidget {
    Q_OBJECT
public:
    TamiroRenderQualitySlider(const QString& caption, TamiroQMainWindow* mainWindow);

    // Icon and name of preset 0 to 4.
    void showPreset(int preset);

    TamiroIntSlider* slider() const { return m_slider; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }
    QLabel* captionLabel() const { return m_captionLabel; }
    QString iconPath() const { return m_iconPath; }

private:
    TamiroQMainWindow* m_mainWindow;
    TamiroIntSlider* m_slider;
    QLabel* m_nameLabel;
    QLabel* m_iconLabel;
    QLabel* m_captionLabel = nullptr;
    QString m_iconPath;
};

}  // namespace kestrix
