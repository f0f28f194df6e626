// One entry of the render queue in the render setup's queue panel: a checkable group box titled
// with the entry's name, with a thumbnail, a four-line summary, a detailed tool tip and buttons
// that load the entry into the dialog, store the dialog into it and delete it.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <memory>

#include "src/ui/dialogs/render_setup/render_task_ui_data.h"

class QLabel;
class QToolButton;

namespace kestrix {

class TamiroDeleteToolButton;

class RenderQueueItemWidget : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kTitleWidth = 120;

    explicit RenderQueueItemWidget(std::shared_ptr<RenderTaskUiData> task);

    void updateSummary();
    // The whole text where the entry's width has room for it, else elided in the middle; at
    // least kTitleWidth of it, before a layout sizes the entry too.
    void setTitleElided(const QString& text);
    // Does not grow with the title: a long name is elided instead of widening the queue.
    QSize minimumSizeHint() const override;
    // The camera type's name; empty for values outside the table.
    static QString cameraTypeName(int type);
    // "N/A" for an unset override, else "On" or "Off".
    static QString onOffText(const QVariant& value);

    const std::shared_ptr<RenderTaskUiData>& task() const { return m_task; }
    QLabel* thumbnailLabel() const { return m_thumbnail; }
    QLabel* summaryLabel() const { return m_summary; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* updateButton() const { return m_update; }
    TamiroDeleteToolButton* deleteButton() const { return m_delete; }

Q_SIGNALS:
    void taskToggled(std::shared_ptr<RenderTaskUiData> task, bool enabled);
    void loadTask(std::shared_ptr<RenderTaskUiData> task);
    void storeTask(std::shared_ptr<RenderTaskUiData> task);
    void deleteTask(std::shared_ptr<RenderTaskUiData> task);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followCamera();
    void fitTitle();
    // Room for the title beside the check box at the entry's present width.
    int titleRoom() const;

    QString m_name;
    bool m_laidOut = false;  // a layout has given the entry its width

    std::shared_ptr<RenderTaskUiData> m_task;
    // The entry's camera whose new thumbnails the entry takes.
    QPointer<nebx::CameraConfig> m_followed;
    QMetaObject::Connection m_thumbnailConnection;
    QLabel* m_thumbnail;
    QLabel* m_summary;
    QToolButton* m_edit;
    QToolButton* m_update;
    TamiroDeleteToolButton* m_delete;
};

}  // namespace kestrix
