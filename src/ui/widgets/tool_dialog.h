// The frameless pop-up in which panels show extra settings: dragged by any free spot, closed when
// the focus leaves it unless it stays open, and reporting when it hides or the mouse leaves it.
#pragma once

#include <QDialog>
#include <QPoint>

namespace kestrix {

class TamiroToolDialog : public QDialog {
    Q_OBJECT

public:
    // keepAfterFinish false: the pop-up deletes itself once accepted or rejected.
    TamiroToolDialog(bool keepAfterFinish, bool stayOpen, QWidget* parent);
    ~TamiroToolDialog() override;
    bool stayOpen() const { return m_stayOpen; }

Q_SIGNALS:
    void tamiroToolDialogHidden();
    void tamiroToolDialogLeave();

protected:
    // Closes the pop-up when the focus went outside it; pop-ups that keep books override it.
    virtual void onFocusChanged(QWidget* old, QWidget* now);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_stayOpen;
    // Cut before the dialog base hides a visible pop-up on destruction: the handler is virtual.
    QMetaObject::Connection m_focusConnection;
    bool m_dragging = false;
    QPoint m_lastPos;
};

}  // namespace kestrix
