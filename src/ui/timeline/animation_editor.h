// The animation timeline of the animation bar: the application's root animation (a parallel group
// of the scene, camera and sun tracks) shown as three rows of items under a time bar with the time
// cursor and the two trim markers, and a ruler. Edits change the animation objects at once and
// record no undo; each change of the timeline (an item added, moved, resized, changed or deleted, a
// trim marker dragged or reset) is announced by animationEdited where it is made. Moving the time
// cursor, zooming and scrolling change nothing the scene keeps, and are not announced.
//
// All geometry is integer pixel arithmetic on the widget width W with a margin m = 5 on either
// side; the usable width of the time axis is W - 2m - 1.
#pragma once

#include <QHash>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QAction;
class QMenu;
class QPainter;
class QToolButton;

namespace nebx {
class Animation;
class AnimationGroup;
class CameraAnimation;
class CameraConfig;
class CameraTransitionAnimation;
}  // namespace nebx

namespace kestrix {

class TamiroToolDialog;
class TimelineHost;

class TamiroAnimationEditor : public QWidget {
    Q_OBJECT

    // The slots name the animation types as their classes call themselves.
    using Animation = nebx::Animation;
    using AnimationGroup = nebx::AnimationGroup;
    using CameraAnimation = nebx::CameraAnimation;
    using CameraConfig = nebx::CameraConfig;

public:
    // What the mouse is over or dragging.
    enum HoverPart {
        kHoverNone = 0,
        kHoverItemStart = 1,  // left edge of a trimmable item
        kHoverItemEnd = 2,    // right edge of an item
        kHoverBoundary = 3,   // boundary between two items, lower half of the row
        kHoverCamera = 4,     // a camera item (moved by dragging)
        kHoverDrop = 5,       // a camera card dragged from the camera panel
        kHoverCursor = 6,
        kHoverTimeBar = 7,
        kHoverZoomScroll = 8,
        kHoverShotScroll = 9,
        kHoverTrimStart = 10,
        kHoverTrimEnd = 11,
        kHoverAddButton = 12,  // 12 to 15: an add-element button of kind 0 to 3
    };
    enum DragPhase { kIdle = 0, kArmed = 1, kDragging = 2 };
    // The nine layout rectangles, in the order of the row records.
    enum Row {
        kTimeBarRow,
        kRulerRow,
        kSceneRow,
        kSunRow,
        kCameraRow,
        kScrollRow,
        kCursorRow,
        kTrimStartRow,
        kTrimEndRow
    };

    struct ItemHit {
        QRect rect;  // widget coordinates; null while the item is out of view
        Animation* item = nullptr;
    };
    struct TrackRow {
        QRect rect;
        QRect hitRect;
        AnimationGroup* group = nullptr;
        QVector<ItemHit> items;  // one per child of the group, in child order
    };
    // A ruler label as painted, in widget coordinates.
    struct RulerLabel {
        QRect rect;
        QString text;
    };
    struct AddButton {
        int x = 0;
        int y = 0;
        Animation* item = nullptr;
        int kind = 0;  // 0 split the transition, 1 insert before, 2 insert after, 3 append
    };

    // Layout constants.
    static constexpr int kMargin = 5;
    static constexpr int kCameraRowHeight = 60;
    static constexpr int kTrackRowHeight = 35;
    static constexpr int kShotCameraWidth = 103;
    static constexpr int kShotItemWidth = 64;

    // root: the application's root animation; header: placed at the top of the button column.
    // host may be null (no saved cameras, no new items).
    TamiroAnimationEditor(AnimationGroup* root, QWidget* header, TimelineHost* host = nullptr);
    ~TamiroAnimationEditor() override;

    // ---- For the owner
    QWidget* trackButtonsWidget() const { return m_buttonColumn; }
    void setExpanded(bool expanded);
    void setShotMode(bool shotMode);
    void setAutoTransition(bool on) { m_autoTransition = on; }
    void setSnapFrames(int frames);
    // 0 time, 1 frames, 2 combined.
    void setTimeDisplayMode(int mode);
    void resetView();
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    // ---- Geometry and time, shared by painting, editing and the mouse
    AnimationGroup* trackAt(const QPoint& pos) const;
    // The item under pos in the first track row that holds it, with its painted rectangle.
    std::pair<Animation*, QRect> itemAt(const QPoint& pos) const;
    AnimationGroup* trackOf(const Animation* item) const;
    double itemStartTime(const Animation* item) const;
    // The pixel x of the item's untrimmed start and end; none for an item in no track or while
    // nothing is visible.
    std::optional<std::pair<int, int>> itemPixelRange(const Animation* item) const;
    double snapTime(double t) const;
    double pixelToTime(int x) const;
    QString formatTime(double value, int precision, bool withMinutes) const;
    bool isTrimmable(const Animation* item) const;

    // ---- Editing (no undo)
    void fixTransitions(AnimationGroup* track);
    // Whether it split the transition: none without a camera track or a new camera.
    bool splitTransition(nebx::CameraTransitionAnimation* transition);
    // The context menu of an item and the menu of an add-element button, built but not shown.
    QMenu* buildItemMenu(const QPoint& globalPos, AnimationGroup* track, Animation* item);
    QMenu* buildAddMenu(const AddButton& button);
    // Shows a menu and returns the chosen action (null when none); QMenu::exec unless replaced.
    std::function<QAction*(QMenu* menu, const QPoint& globalPos)> execMenu;
    // Asks before a whole track is emptied; a question box unless replaced.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;

    // ---- State, read by the owner's tests and the window test
    AnimationGroup* root() const;
    bool isExpanded() const { return m_expanded; }
    bool isShotMode() const { return m_shotMode; }
    bool autoTransition() const { return m_autoTransition; }
    int timeDisplayMode() const { return m_timeDisplay; }
    double viewStart() const { return m_viewStart; }
    double viewEnd() const { return m_viewEnd; }
    double zoomLevel() const { return m_zoomLevel; }
    double shotZoom() const { return m_shotZoom; }
    double shotScroll() const { return m_shotScroll; }
    int snapFrames() const { return m_snapFrames; }
    double snapStep() const { return m_snapStep; }
    int cursorX() const { return m_cursorX; }
    int trimStartX() const { return m_trimStartX; }
    int trimEndX() const { return m_trimEndX; }
    int tickCount() const { return m_tickCount; }
    int firstLabelTick() const { return m_firstLabelTick; }
    int labelStep() const { return m_labelStep; }
    double tickOffset() const { return m_tickOffset; }
    double tickSpacing() const { return m_tickSpacing; }
    const QStringList& tickLabels() const { return m_tickLabels; }
    // The labels the ruler paints: each right of its tick, or left of it where the ruler's end
    // would cut it; one that would then meet its left neighbour is left out.
    QVector<RulerLabel> rulerLabels() const;
    const TrackRow& row(Row r) const { return m_rows[r]; }
    const QVector<AddButton>& addButtons() const { return m_addButtons; }
    int hoverPart() const { return m_hoverPart; }
    int dragPhase() const { return m_dragPhase; }
    Animation* selectedItem() const;
    AnimationGroup* dropTrack() const;
    int dropIndex() const { return m_dropIndex; }
    int defaultEasing() const { return m_defaultEasing; }
    bool isScrubbing() const { return m_scrubbing; }
    // The text of the last drag tool tip.
    const QString& dragToolTip() const { return m_dragToolTip; }
    // The open duration dialog, if any.
    TamiroToolDialog* durationDialog() const;
    QToolButton* trackButton(int track) const { return m_trackButtons[track]; }

Q_SIGNALS:
    void animationEdited(bool shotMode);

private Q_SLOTS:
    void onTrackToggled(bool checked);
    void onTrackAdded(Animation* animTrack);
    void onTrackRemoved(Animation* animTrack);
    void onTrackSubSequenceAdded(Animation* anim);
    void onTrackSubSequenceRemoved(Animation* anim);
    void onTimeSpanChange();
    void onChange();
    void onTimelineChange();
    void onAddCamera(AnimationGroup* track, int position, CameraConfig* cam);
    void onAddTransition(AnimationGroup* track, CameraAnimation* before, CameraAnimation* after);
    void onAddPause(AnimationGroup* track, Animation* before, Animation* after);
    void onDelete(AnimationGroup* track, Animation* anim);
    void onDeleteAll(AnimationGroup* track);
    void onMakeTransient(CameraAnimation* anim);
    void onMakeNonTransient(CameraAnimation* anim);
    void onDurationDialog(QPoint globalPos, Animation* anim);
    void onGoToTime(double timeSeconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend struct AnimationEditorTestAccess;

    AnimationGroup* track(int index) const;
    AnimationGroup* cameraTrack() const { return track(1); }
    bool hasThreeTracks() const;
    int usableWidth() const { return width() - 2 * kMargin - 1; }
    double span() const { return m_viewEnd - m_viewStart; }
    void layoutRows();
    void follow(QObject* object);
    void unfollow(const QObject* object);

    // Editing helpers that hand back what they made.
    CameraAnimation* addCamera(AnimationGroup* track, int position, CameraConfig* cam);
    nebx::CameraTransitionAnimation* addTransition(AnimationGroup* track, CameraAnimation* before,
                                                   CameraAnimation* after);
    void replaceCamera(CameraAnimation* item, const QString& cameraName);
    // A new item of the camera in the place of the track's item at index, which goes; null,
    // with nothing changed, when the application makes none.
    CameraAnimation* putCameraInPlace(AnimationGroup* track, Animation* item, int index, CameraConfig* cam);
    void showMenu(QMenu* menu, const QPoint& globalPos);
    void announceEdit() { Q_EMIT animationEdited(m_shotMode); }

    // Painting.
    void paintRuler(QPainter& p);
    void paintTimeBar(QPainter& p);
    void paintTrack(QPainter& p, Row rowIndex, AnimationGroup* group);
    void addCameraRowButtons(AnimationGroup* cameras, const QRect& r, QPoint end);
    void paintTrackOverlays(QPainter& p, const TrackRow& row, AnimationGroup* group, Row rowIndex,
                            const QRect& selectedOutline);
    void paintScrollRow(QPainter& p);
    void paintMarkerLines(QPainter& p);

    // Mouse.
    void setHoverState(int part);
    void updateHover(const QPoint& pos);
    void setDragPhase(int phase);
    void dragTo(QPoint pos, Qt::KeyboardModifiers modifiers);
    // Whether an item's trim or duration changed.
    bool dragItemEdge(const QPoint& pos, double dt);
    void updateDropTarget(Animation* item, AnimationGroup* itemTrack, const QPoint& pos);

    QPointer<AnimationGroup> m_root;
    TimelineHost* m_host;
    QPointer<QWidget> m_buttonColumn;
    QWidget* m_headerSpacer = nullptr;
    QToolButton* m_trackButtons[3] = {nullptr, nullptr, nullptr};  // scene, camera, sun (track order)
    QAction* m_trackActions[3] = {nullptr, nullptr, nullptr};
    QIcon m_addIcon;
    QIcon m_addHoverIcon;

    bool m_expanded = false;
    double m_viewStart = 0;
    double m_viewEnd = 0;
    double m_zoomLevel = 1;
    double m_shotZoom = 1;
    double m_shotScroll = 0;
    int m_snapFrames = 0;
    double m_snapStep = 0;
    int m_cursorX = 0;
    int m_trimStartX = 0;
    int m_trimEndX = 0;
    QPoint m_pressPos;
    QPoint m_lastPos;
    int m_grabOffset = 0;
    int m_dragMin = 0;
    int m_dragMax = 0;
    bool m_scrubbing = false;
    double m_savedSpeed = 1;
    int m_hoverPart = kHoverNone;
    int m_dragPhase = kIdle;
    QPointer<Animation> m_selectedItem;
    QPointer<Animation> m_edgeLeft;
    QPointer<Animation> m_edgeRight;
    QPointer<QObject> m_dropTrack;
    int m_dropIndex = -1;
    int m_timeDisplay = 0;
    bool m_shotMode = false;
    bool m_autoTransition = true;
    int m_defaultEasing = 3;
    int m_tickCount = 0;
    int m_firstLabelTick = 0;
    int m_labelStep = 1;
    double m_tickOffset = 0;
    double m_tickSpacing = 40;
    QStringList m_tickLabels;
    TrackRow m_rows[9];
    QVector<AddButton> m_addButtons;
    QString m_dragToolTip;
    QPointer<TamiroToolDialog> m_durationDialog;
    // Objects whose signals the editor follows, by address, to tell a removed one (whose
    // connections go) from a destroyed one (whose address only names it).
    QHash<const QObject*, QPointer<QObject>> m_followed;
};

}  // namespace kestrix
