// The timeline's mouse: what lies under it, scrubbing the time cursor, dragging the trim markers,
// resizing and trimming items by their edges, moving camera items, scrolling and zooming the view,
// and camera cards dropped from the camera panel. Shift turns snapping off; Alt makes the wheel zoom.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/cameras/camera_mime_data.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/timeline/timeline_host.h"

namespace kestrix {

using nebx::CameraTransitionAnimation;

namespace {

// The largest int, used with either sign as a bound that no pixel position reaches.
constexpr int kUnlimited = 2147483647;
constexpr int kAddButtonRadius = 8;
// Pixels at each end of an item that grab its edge instead of its body.
constexpr int kEdgeZone = 15;

// Compares plain numbers instead of the kHover names, so renumbering the hover parts means
// changing this line as well. It decides which parts give back their mouse cursor and which ones
// snap in mouseMoveEvent.
bool isEdgePart(int part) { return part == 1 || part == 2 || part == 3; }

}  // namespace

// Leaves the old part before entering the new one: first repainting and giving back the mouse
// cursor, then setting the new cursor. Nothing happens if the part is unchanged, so a caller that
// needs the edge or drop fields cleared cannot rely on calling this again with the same part.
void TamiroAnimationEditor::setHoverState(int part) {
    if (part == m_hoverPart) return;
    const int old = m_hoverPart;
    // The test for add buttons is a "greater or equal", since each kind of button has a part
    // number of its own from there up.
    if (old == kHoverCursor || old == kHoverTrimStart || old == kHoverTrimEnd || old >= kHoverAddButton)
        update();
    if (isEdgePart(old) || old == kHoverCursor || old == kHoverZoomScroll || old == kHoverShotScroll)
        unsetCursor();
    switch (part) {
        case kHoverNone:
            m_edgeLeft = nullptr;
            m_edgeRight = nullptr;
            m_dropTrack = nullptr;
            m_dropIndex = -1;
            break;
        case kHoverItemStart:
        case kHoverItemEnd:
            setCursor(Qt::SizeHorCursor);
            break;
        case kHoverBoundary:
            setCursor(Qt::SplitHCursor);
            break;
        // Starts without a drop target; updateDropTarget finds one as the pointer moves.
        case kHoverCamera:
        case kHoverDrop:
            m_dropIndex = -1;
            m_dropTrack = nullptr;
            break;
        case kHoverCursor:
            setCursor(Qt::PointingHandCursor);
            update();
            break;
        case kHoverZoomScroll:
        case kHoverShotScroll:
            setCursor(Qt::OpenHandCursor);
            break;
        default:
            if (part >= kHoverTrimStart) update();
            break;
    }
    m_hoverPart = part;
}

// Tests the targets in order of priority, and the first hit wins: scroll row, add buttons, time
// cursor, trim markers, time bar and last the items. It also notes in m_grabOffset how far from
// the handle the pointer is, which dragTo subtracts so that the handle does not jump to the
// pointer.
void TamiroAnimationEditor::updateHover(const QPoint& pos) {
    const int m = kMargin;
    const int right = width() - m - 1;
    if (m_rows[kScrollRow].rect.contains(pos)) {
        if (m_zoomLevel > 1)
            setHoverState(kHoverZoomScroll);
        else if (m_shotZoom > 1)
            setHoverState(kHoverShotScroll);
        return;
    }
    m_grabOffset = 0;
    for (const AddButton& button : m_addButtons) {
        // The buttons are round, so the distance to the centre counts.
        if (std::hypot(double(pos.x() - button.x), double(pos.y() - button.y)) <= kAddButtonRadius) {
            // The button's kind is folded into the part number; mouseReleaseEvent subtracts
            // kHoverAddButton to get it back.
            setHoverState(kHoverAddButton + button.kind);
            return;
        }
    }
    // The vertical lines can be grabbed only above this row, which is the camera row in shot mode
    // and the scroll row otherwise.
    const int limit = m_shotMode ? m_rows[kCameraRow].rect.top() : m_rows[kScrollRow].rect.top();
    if (pos.y() < limit) {
        // A line is hit within 5 pixels on either side, but only while it lies inside the margins;
        // one scrolled out of view cannot be grabbed. The cursor is tried first, so it wins over a
        // trim marker at the same place.
        auto near = [&](int x) { return m <= x && x <= right && std::abs(pos.x() - x) <= 5; };
        if (near(m_cursorX)) {
            setHoverState(kHoverCursor);
            return;
        }
        if (near(m_trimStartX)) {
            setHoverState(kHoverTrimStart);
            // Positive to the right of the marker: pressed 3 pixels beyond it, the offset is 3.
            m_grabOffset = pos.x() - m_trimStartX;
            return;
        }
        if (near(m_trimEndX)) {
            setHoverState(kHoverTrimEnd);
            m_grabOffset = pos.x() - m_trimEndX;
            return;
        }
    }
    if (m_rows[kTimeBarRow].rect.contains(pos)) {
        setHoverState(kHoverTimeBar);
        return;
    }
    if (m_hoverPart == kHoverCursor || m_hoverPart == kHoverTimeBar || m_hoverPart == kHoverTrimStart ||
        m_hoverPart == kHoverTrimEnd)
        setHoverState(kHoverNone);

    const auto [item, r] = itemAt(pos);
    if (!item) {
        setHoverState(kHoverNone);
        // Cleared here as well, because setHoverState returns at once if the part already is
        // kHoverNone, and the edge code below can leave an edge set together with that part.
        m_edgeLeft = m_edgeRight = nullptr;
        m_dropTrack = nullptr;
        m_dropIndex = -1;
        return;
    }
    AnimationGroup* group = trackOf(item);
    // An index of -1 leaves both neighbours null, as do the two ends of the track.
    const int index = group ? group->animations().indexOf(item) : -1;
    Animation* prev = group && index > 0 ? group->animations()[index - 1] : nullptr;
    Animation* next =
        group && index >= 0 && index + 1 < group->animationCount() ? group->animations()[index + 1] : nullptr;
    const int left = pos.x() - r.left();
    const int rightDist = r.right() - pos.x();
    // True in the lower half of the item, where a grab at an edge moves the boundary with the
    // neighbour; in the upper half it affects this item alone. With a top of 100 and a bottom of
    // 139, the lower half starts at 120.
    const bool lower = (r.bottom() - pos.y()) < (r.bottom() - r.top() + 1) / 2;
    // The sum is the width less one, so an item needs at least 32 pixels to have edge zones. In a
    // narrower one the two zones would leave no middle, and the whole item counts as its body.
    if (left + rightDist > 30) {
        if (left < kEdgeZone) {
            m_grabOffset = left;
            // A neighbour without frames has no boundary to share, so the grab falls back to this
            // item's own edge.
            if (lower && prev && prev->frameCount() > 0) {
                setHoverState(kHoverBoundary);
                m_edgeLeft = prev;
            } else {
                // The start can be moved only where it trims the item; the length of the others is
                // changed at their end.
                setHoverState(isTrimmable(item) ? kHoverItemStart : kHoverNone);
                m_edgeLeft = nullptr;
            }
            m_edgeRight = item;
            return;
        }
        if (rightDist < kEdgeZone) {
            // Negative to the left of the right edge: 4 pixels before it gives -4, and subtracting
            // that lands on the edge.
            m_grabOffset = -rightDist;
            if (lower && next && next->frameCount() > 0) {
                setHoverState(kHoverBoundary);
                m_edgeRight = next;
            } else {
                // Available for every item: a trimmable one gets its end trimmed, another gets a
                // new duration.
                setHoverState(kHoverItemEnd);
                m_edgeRight = nullptr;
            }
            m_edgeLeft = item;
            return;
        }
    }
    // The body of a camera item is the only one that can be dragged to another place.
    if (qobject_cast<CameraAnimation*>(item)) {
        setHoverState(kHoverCamera);
        m_edgeLeft = prev;
        m_edgeRight = next;
    } else {
        setHoverState(kHoverNone);
    }
}

// Steps between idle, armed and dragging. Arming and starting a drag fix the pixel limits for the
// part under the mouse; dragTo asks for the same phase on every move, which returns at once, so
// the limits stay put during the drag. Going from dragging to idle carries out a pending camera
// move.
void TamiroAnimationEditor::setDragPhase(int phase) {
    if (phase == m_dragPhase) return;
    if (phase == kArmed || phase == kDragging) {
        const int m = kMargin;
        // By default a handle stays between the margins of the timeline.
        m_dragMin = m;
        m_dragMax = width() - m - 1;
        switch (m_hoverPart) {
            case kHoverItemStart: {
                m_dragMin = -kUnlimited;
                m_dragMax = kUnlimited;
                // An item without a pixel range, or one that cannot be trimmed, keeps the
                // unlimited bounds.
                if (const auto range = itemPixelRange(m_edgeRight))
                    if (isTrimmable(m_edgeRight)) std::tie(m_dragMin, m_dragMax) = *range;
                break;
            }
            case kHoverItemEnd: {
                m_dragMin = -kUnlimited;
                m_dragMax = kUnlimited;
                if (const auto range = itemPixelRange(m_edgeLeft)) {
                    m_dragMin = range->first;
                    // An item that can be trimmed ends at its range's right side, while one with a
                    // free duration may grow without limit.
                    m_dragMax = isTrimmable(m_edgeLeft) ? range->second : kUnlimited;
                }
                break;
            }
            case kHoverBoundary: {
                m_dragMin = -kUnlimited;
                m_dragMax = kUnlimited;
                const auto leftRange = itemPixelRange(m_edgeLeft);
                const auto rightRange = itemPixelRange(m_edgeRight);
                // The boundary moves between the left item's start and the right item's end. A
                // trimmable left item stops it at the end of its own range, and a trimmable right
                // one at the start of its range.
                if (leftRange && rightRange) {
                    m_dragMin = leftRange->first;
                    m_dragMax = rightRange->second;
                    if (isTrimmable(m_edgeLeft)) m_dragMax = leftRange->second;
                    if (isTrimmable(m_edgeRight)) m_dragMin = rightRange->first;
                }
                break;
            }
            case kHoverZoomScroll:
            case kHoverShotScroll:
                m_dragMin = -kUnlimited;
                m_dragMax = kUnlimited;
                break;
            default:
                break;
        }
        if (phase == kDragging && (m_hoverPart == kHoverCamera || m_hoverPart == kHoverZoomScroll ||
                                   m_hoverPart == kHoverShotScroll))
            setCursor(Qt::ClosedHandCursor);
    }
    // Only a drag that really started can drop; a mere click goes from armed to idle and moves
    // nothing.
    if (m_dragPhase == kDragging && phase == kIdle) {
        QToolTip::hideText();
        AnimationGroup* target = dropTrack();
        if (m_hoverPart == kHoverCamera && m_dropIndex >= 0 && target && m_selectedItem) {
            const int c = target->animations().indexOf(m_selectedItem);
            if (c >= 0) {
                Animation* moved = m_selectedItem;
                target->removeAnimation(moved, c);
                // The drop index was counted with the item still on the track, and taking it out
                // moves everything behind it down by one. From index 1 to drop index 4 the item
                // goes in at 3; from 3 to 1 it goes in at 1.
                target->insertAnimation(moved, c < m_dropIndex ? m_dropIndex - 1 : m_dropIndex);
                // The move changes which cameras are neighbours, so the transitions are put right
                // before the edit is announced.
                fixTransitions(target);
                announceEdit();
            }
        }
        m_dropIndex = -1;
        m_dropTrack = nullptr;
    }
    m_dragPhase = phase;
    update();
}

// The hover part is worked out again at the press, since the rest depends on it. The left button
// selects, arms a drag or starts scrubbing; the right button on a trim marker takes the trim off.
// Menus wait for the release.
void TamiroAnimationEditor::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    m_pressPos = pos;
    updateHover(pos);
    if (event->button() == Qt::LeftButton) {
        // Grabbing a handle or a button leaves the selection alone. A click on empty space gives a
        // null item and so clears it.
        if (m_hoverPart == kHoverNone || m_hoverPart == kHoverCamera) {
            Animation* item = itemAt(m_pressPos).first;
            if (item != m_selectedItem) {
                m_selectedItem = item;
                update();
            }
        }
        if (m_hoverPart != kHoverNone) {
            setDragPhase(kArmed);
            // The time cursor reacts to the press itself, without the few pixels of movement other
            // drags need. The bounds compared here were set by the arming just before.
            if ((m_hoverPart == kHoverCursor || m_hoverPart == kHoverTimeBar) && m_dragMin <= pos.x() &&
                pos.x() <= m_dragMax && m_root) {
                // A press on the time bar becomes a drag of the cursor from here on.
                if (m_hoverPart == kHoverTimeBar) setHoverState(kHoverCursor);
                setDragPhase(kDragging);
                double t = pixelToTime(pos.x());
                if (!(event->modifiers() & Qt::ShiftModifier)) t = snapTime(t);
                const double first = m_root->start() + m_root->startOffset();
                const double last = m_root->end() - m_root->endOffset();
                // Keeps the cursor between the trims: with 0 to 20 s, 2 s trimmed at the start and
                // 3 s at the end, it stays within 2 to 17 s. The inner maximum keeps the bounds in
                // order should the trims overlap.
                t = std::min(std::max(t, first), std::max(first, last));
                m_root->setTime(t);
                m_scrubbing = true;
                // Saved before it is set to 0, so time stands still under the held cursor; the
                // release of the left button or the loss of focus restores it.
                m_savedSpeed = m_root->speed();
                m_root->setSpeed(0);
            }
        }
    } else if (event->button() == Qt::RightButton && m_root) {
        if (m_hoverPart == kHoverTrimStart) {
            // Read before the trim is reset, so a click on an untrimmed marker is not announced as
            // an edit.
            const bool trimmed = m_root->startOffset() != 0;
            m_root->setStartOffset(0);
            onChange();
            if (trimmed) announceEdit();
        } else if (m_hoverPart == kHoverTrimEnd) {
            const bool trimmed = m_root->endOffset() != 0;
            m_root->setEndOffset(0);
            onChange();
            if (trimmed) announceEdit();
        }
    }
    m_lastPos = m_pressPos;
    event->accept();
}

// While idle, a move only updates the hover part. Once armed, it has to exceed a small distance
// before it counts as a drag; then the position is snapped where that applies and handed to
// dragTo.
void TamiroAnimationEditor::mouseMoveEvent(QMouseEvent* event) {
    QPoint pos = event->pos();
    event->accept();
    if (m_dragPhase == kIdle) {
        updateHover(pos);
        return;
    }
    // The small movement goes into the grab offset, so the handle does not jump when the drag
    // begins. Pressed at 100 with an offset of 4 and moved to 102, the offset becomes 6 and the
    // handle stays at 96.
    if (m_dragPhase == kArmed && (pos - m_pressPos).manhattanLength() < 3) {
        m_grabOffset += pos.x() - m_lastPos.x();
        m_lastPos = pos;
        return;
    }
    const int part = m_hoverPart;
    const double sp = span();
    if ((isEdgePart(part) || part == kHoverCursor || part == kHoverTrimStart || part == kHoverTrimEnd) &&
        !(event->modifiers() & Qt::ShiftModifier) && m_snapStep > 0 && sp > 0 && usableWidth() > 0) {
        const double p = usableWidth() / sp;
        const double g = ((pos.x() - kMargin) / p + m_viewStart) / m_snapStep;
        // Checked before the cast, because converting a double outside the range of int is
        // undefined; the pixel position below is guarded in the same way.
        if (std::fabs(g) < 2e9) {
            const int whole = int(g);
            // Rounds to the nearest grid step: with a step of 0.5 s, 1.3 s is 2.6 steps, so it
            // becomes 3 steps or 1.5 s.
            const int k = g - whole > 0.5 ? whole + 1 : whole;
            const double x = k * m_snapStep * p + (kMargin - int(m_viewStart * p));
            if (std::fabs(x) < 2e9) pos.setX(int(x));
        }
        m_lastPos.rx() += m_grabOffset;
        m_grabOffset = 0;
    }
    dragTo(pos, event->modifiers());
    m_lastPos = pos;
}

// Turns the movement since the last position into a change of time and applies it to the part
// being dragged. Camera items are the exception: here they only look for a drop target, and
// setDragPhase moves them when the drag ends.
void TamiroAnimationEditor::dragTo(QPoint pos, Qt::KeyboardModifiers modifiers) {
    setDragPhase(kDragging);
    if (!m_root) return;
    // The new and the old position are clamped alike, so movement outside the limits counts for
    // nothing. With an upper limit of 300, going from 290 to 330 moves the handle by 10 pixels,
    // and coming back to 310 does not move it.
    const int newX = std::clamp(pos.x() - m_grabOffset, m_dragMin, std::max(m_dragMin, m_dragMax));
    const int oldX = std::clamp(m_lastPos.x() - m_grabOffset, m_dragMin, std::max(m_dragMin, m_dragMax));
    // A camera drag goes on even if x is unchanged, because moving up or down can leave the track.
    if (m_dragMin >= m_dragMax || (newX == oldX && m_hoverPart != kHoverCamera)) return;
    const int usable = usableWidth();
    const double sp = span();
    // Pixels into seconds: with 20 s shown on 600 pixels, a step of 30 pixels is 1 s.
    const double dt = usable > 0 ? sp / usable * (newX - oldX) : 0;
    const bool snap = m_snapStep > 0 && !(modifiers & Qt::ShiftModifier);
    Animation* root = m_root;
    switch (m_hoverPart) {
        case kHoverItemStart:
        case kHoverItemEnd:
        case kHoverBoundary:
            if (dragItemEdge(pos, dt)) announceEdit();
            break;
        case kHoverCamera:
            updateDropTarget(m_selectedItem, trackOf(m_selectedItem), pos);
            break;
        case kHoverCursor:
        case kHoverTimeBar: {
            double t = snap ? snapTime(pixelToTime(newX)) : root->time() + dt;
            t = std::min(std::max(t, root->start()), root->end());
            // Within a millisecond of either end the time is set exactly to it, so rounding does
            // not leave the cursor just beside it.
            if (t < 0.001) t = 0;
            if (std::fabs(root->end() - t) < 0.001) t = root->end();
            root->setTime(t);
            break;
        }
        case kHoverZoomScroll: {
            if (!(sp > 0)) break;
            // The bar stands for the whole duration, not the visible span, so a pixel is worth
            // more by that ratio. With 20 s in all, 10 s visible and 600 pixels, 30 pixels scroll
            // by 1 s and not by 0.5 s.
            const double shift = root->duration() / sp * dt;
            m_viewStart += shift;
            m_viewEnd += shift;
            // At either end the other side is computed from the span, so the view stops there
            // without changing its length.
            if (shift > 0 && m_viewEnd > root->end()) {
                m_viewEnd = root->end();
                m_viewStart = m_viewEnd - sp;
            } else if (shift <= 0 && m_viewStart < root->start()) {
                m_viewStart = root->start();
                m_viewEnd = m_viewStart + sp;
            }
            onTimelineChange();
            break;
        }
        case kHoverShotScroll: {
            if (m_shotZoom == 0) break;
            // The distance the scroll thumb can travel: the width less the thumb and 2 pixels.
            // With 602 pixels and a zoom of 2 the thumb takes 300 and 300 are left, so 30 pixels
            // change the scroll fraction by 0.1.
            const int divisor = usable - int((usable - 2) / m_shotZoom + 0.5) - 2;
            if (divisor == 0) break;  // nothing to scroll
            m_shotScroll = std::clamp(m_shotScroll + double(newX - oldX) / divisor, 0.0, 1.0);
            break;
        }
        case kHoverTrimStart: {
            const double t = snap ? snapTime(pixelToTime(newX)) : root->startOffset() + dt;
            // The start trim may reach as far as the end trim but not past it.
            double trim = std::clamp(t, 0.0, std::max(0.0, root->end() - root->endOffset()));
            if (trim < 0.001) trim = 0;
            const bool trimmed = trim != root->startOffset();
            root->setStartOffset(trim);
            // A cursor caught in the part now trimmed off is pushed along to the new start.
            if (trim > root->time()) root->setTime(trim);
            onChange();
            if (trimmed) announceEdit();
            break;
        }
        case kHoverTrimEnd: {
            // This trim is measured back from the end: with the end at 20 s and the marker at 17 s
            // it is 3 s. Dragging to the right therefore makes it smaller.
            const double t = snap ? root->end() - snapTime(pixelToTime(newX)) : root->endOffset() - dt;
            double trim = std::clamp(t, 0.0, std::max(0.0, root->playLength() + root->endOffset()));
            if (trim < 0.001) trim = 0;
            const bool trimmed = trim != root->endOffset();
            root->setEndOffset(trim);
            if (root->time() > root->end() - trim) root->setTime(root->end() - trim);
            onChange();
            if (trimmed) announceEdit();
            break;
        }
        default:
            return;
    }
    update();
}

// Moves an edge by dt seconds: first onto the snap grid, then within what the trims allow, then
// applied to the items on both sides. An item that can be trimmed changes its offset, another
// changes its duration. Returns whether a value really changed, which decides if an edit is
// announced.
bool TamiroAnimationEditor::dragItemEdge(const QPoint& pos, double dt) {
    (void)pos;
    Animation* left = m_edgeLeft;
    Animation* right = m_edgeRight;
    if (!left && !right) return false;
    float c = float(dt);
    if (m_snapStep > 0) {
        const float step = float(m_snapStep);
        // The time at which the edge lies now: the start of the right item, or the end of the left
        // one if nothing is on its right.
        const float boundary =
            right ? float(itemStartTime(right)) : float(itemStartTime(left) + left->playLength());
        // Changes the shift so that the edge itself, not the shift, lands on the grid. With the
        // edge at 3.9 s, a shift of 0.5 s and a step of 1 s, the target of 4.4 s goes to 4 s, so
        // the shift becomes 0.1 s.
        c = c - (std::fmod(c + boundary + step / 2, step) - step / 2);
    }
    // To the left, the edge can only give back what was trimmed off the item's start; to the
    // right, it can trim no more than what still plays.
    if (right && isTrimmable(right)) {
        if (dt < 0)
            c = std::max(c, float(-right->startOffset()));
        else
            c = std::min(c, float(right->playLength()));
    }
    // The mirror image: to the left at most the left item's whole play length, to the right only
    // as far as its end trim can be given back.
    if (left && isTrimmable(left)) {
        if (dt < 0)
            c = std::max(c, float(-left->playLength()));
        else
            c = std::min(c, float(left->endOffset()));
    }
    QString leftText, rightText;
    bool changed = false;
    if (left) {
        if (isTrimmable(left)) {
            // Moving the edge to the right uncovers more of the left item, so its end trim shrinks
            // by the shift.
            float h = float(left->endOffset()) - c;
            if (std::fabs(h) < 0.001f) h = 0;
            changed |= h != left->endOffset();
            left->setEndOffset(h);
            leftText = tr("Trim end ") + formatTime(-h, 3, false);
        } else {
            // A duration never goes below zero. A shift of 0.5 s turns 4 s on the left into 4.5 s,
            // and 4 s on the right of a shared boundary into 3.5 s.
            const double d = std::max(0.0f, float(left->duration()) + c);
            changed |= d != left->duration();
            left->setRange(0, d);
            leftText = tr("Duration ") + formatTime(d, 3, false);
        }
    }
    if (right) {
        if (isTrimmable(right)) {
            float t = float(right->startOffset()) + c;
            if (std::fabs(t) < 0.001f) t = 0;
            changed |= t != right->startOffset();
            right->setStartOffset(t);
            rightText = tr("Trim start ") + formatTime(t, 3, false);
        } else {
            const double d = left ? std::max(0.0f, float(right->duration()) - c)
                                  : std::max(0.0f, float(right->duration()) + c);
            changed |= d != right->duration();
            right->setRange(0, d);
            rightText = tr("Duration ") + formatTime(d, 3, false);
        }
    }
    // One changed side is described alone; both sides get a line each.
    if (leftText.isEmpty())
        m_dragToolTip = rightText;
    else if (rightText.isEmpty())
        m_dragToolTip = leftText;
    else
        m_dragToolTip = tr("Left: ") + leftText + tr("\nRight: ") + rightText;
    QToolTip::showText(QCursor::pos(), m_dragToolTip, this);
    return changed;
}

// Restores playback after scrubbing first, whatever else the release does. An add button then
// takes the event for itself; otherwise the left button ends a drag and the right one opens the
// menu of the item under the mouse.
void TamiroAnimationEditor::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    event->accept();
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton && m_scrubbing) {
        if (m_root) m_root->setSpeed(m_savedSpeed);
        m_scrubbing = false;
    }
    if (m_hoverPart >= kHoverAddButton && (button == Qt::LeftButton || button == Qt::RightButton)) {
        const int kind = m_hoverPart - kHoverAddButton;
        for (const AddButton& b : m_addButtons) {
            // The hover part holds only the kind, so the first button of that kind is taken.
            if (b.kind != kind) continue;
            if (kind == 0) {
                // The cast gives null if the button's item is not a transition; an edit is
                // announced only if the split reports success.
                if (splitTransition(qobject_cast<CameraTransitionAnimation*>(b.item))) announceEdit();
            } else {
                // A copy, so nothing refers to the list entry while the menu is open, and the loop
                // is left right afterwards.
                const AddButton chosen = b;
                showMenu(buildAddMenu(chosen), event->globalPos());
            }
            break;
        }
        // The press armed a drag that never started.
        if (m_dragPhase != kIdle) setDragPhase(kIdle);
        return;
    }
    if (button == Qt::LeftButton && m_dragPhase != kIdle) {
        // Must come before the hover part is reset, since a camera move is recognised by that part
        // and its drop index, both of which the next line clears. The hover is then worked out
        // anew, because the items may have moved.
        setDragPhase(kIdle);
        setHoverState(kHoverNone);
        updateHover(pos);
    } else if (button == Qt::RightButton) {
        const auto [item, rect] = itemAt(pos);
        (void)rect;
        // The item is selected first, so the menu belongs to a visibly chosen item.
        if (item != m_selectedItem) {
            m_selectedItem = item;
            update();
        }
        if (item) showMenu(buildItemMenu(event->globalPos(), trackAt(pos), item), event->globalPos());
    }
}

void TamiroAnimationEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    AnimationGroup* group = trackAt(m_pressPos);
    Animation* item = itemAt(m_pressPos).first;
    if (!group || !item) return;
    double s = 0;
    // Adds up the play lengths before the item to find where it starts: after items of 4 s and 2
    // s, the third starts at 6 s. If that start lies in the part cut off by the track's start
    // offset, nothing happens.
    for (Animation* child : group->animations()) {
        if (child == item) break;
        s += child->playLength();
    }
    if (s - group->startOffset() >= 0) onGoToTime(s);
}

// In shot mode the wheel scrolls the shots, with Alt it zooms around the pointer, and otherwise it
// scrolls a zoomed view. The event is accepted in every case, so a parent widget does not scroll
// as well.
void TamiroAnimationEditor::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!m_root) return;
    const bool alt = event->modifiers() & Qt::AltModifier;
    // With Alt, Qt can report a vertical wheel on the horizontal axis, so x is read; zooming uses
    // just its sign. Without Alt the value counts notches, 120 units each.
    const double a = alt ? event->angleDelta().x() : event->angleDelta().y() / 120.0;
    const int m = kMargin;
    const double sp = span();
    const int usable = usableWidth();
    if (m_expanded && m_shotMode) {
        if (m_shotZoom > 1) {
            m_shotScroll = std::clamp(m_shotScroll + 0.1 * a, 0.0, 1.0);
            update();
        }
        return;
    }
    if (m_expanded && alt) {
        if (usable <= 0) return;
        const double h = sp / usable;
        const int x = event->position().toPoint().x();
        const double f = std::clamp(x, m, width() - m - 1) - m;
        const double ft = int(f) * h;
        // No closer than a millisecond per pixel.
        if (a > 0 && h > 0.001) {
            m_zoomLevel += 1;
            // Halves the view so that the time under the pointer stays where it is. With 0 to 20 s
            // shown and the pointer at 8 s the view becomes 4 to 14 s, and 8 s is still two fifths
            // of the way in.
            const double start = m_viewStart + ft / 2;
            const double end = m_viewStart + ft + (sp - ft) / 2;
            m_viewStart = start;
            m_viewEnd = end;
            onTimelineChange();
        } else if (a < 0 && m_zoomLevel > 1) {
            m_zoomLevel = std::max(1.0, m_zoomLevel - 1);
            const double tm = m_viewStart + ft;
            if (m_zoomLevel != 1) {
                // Doubles the view around the pointer, the reverse of zooming in: from 4 to 14 s
                // with the pointer at 8 s it returns to 0 to 20 s, cut off at the ends of the
                // timeline.
                m_viewStart = std::max(m_root->start(), tm - 2 * ft);
                m_viewEnd = std::min(m_root->end(), m_viewStart + 2 * sp);
            } else {
                // The lowest level shows everything, whatever rounding or cut-off views came
                // before.
                m_viewStart = m_root->start();
                m_viewEnd = m_root->end();
            }
            onTimelineChange();
        }
        return;
    }
    if (m_zoomLevel > 1 && a != 0) {
        // A quarter of the visible span for each notch.
        const double d = sp * 0.25 * a;
        double start, end;
        if (d < 0) {
            start = std::max(m_root->start(), m_viewStart + d);
            end = start + sp;
        } else {
            // Stops at the end and takes the start from the span, so the view keeps its length;
            // the branch above does the same at the other end.
            end = std::min(m_root->end(), m_viewEnd + d);
            start = end - sp;
        }
        if (start != m_viewStart) {
            m_viewStart = start;
            m_viewEnd = end;
            onTimelineChange();
        }
    }
}

// Left empty, so the repaint that QWidget does on gaining the focus is not done.
void TamiroAnimationEditor::focusInEvent(QFocusEvent*) {}

// The release may go to another window, so a drag is finished here in the same way: the phase
// first, which still needs the hover part, then the hover, and last the speed saved for scrubbing.
void TamiroAnimationEditor::focusOutEvent(QFocusEvent*) {
    setDragPhase(kIdle);
    setHoverState(kHoverNone);
    if (m_scrubbing) {
        if (m_root) m_root->setSpeed(m_savedSpeed);
        m_scrubbing = false;
    }
}

// ---- Camera drops

void TamiroAnimationEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasFormat(QLatin1String(kCameraMimeType))) {
        event->ignore();
        return;
    }
    // Also clears an old drop target, so the indicator starts out hidden.
    setHoverState(kHoverDrop);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TamiroAnimationEditor::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint pos = event->pos();
    // Kept to repaint only when the indicator really moves, not on each mouse move.
    const int before = m_dropIndex;
    AnimationGroup* under = trackAt(pos);
    if (under && (under == track(0) || under == track(2))) {
        // Cameras go onto the camera track only; the indicator leaves the camera row.
        m_dropIndex = -1;
        m_dropTrack = nullptr;
        event->ignore();
    } else {
        event->accept();
        // A card from the panel is not on a track yet, so no item is passed and the track under
        // the mouse is the one to drop on. Off any track that is null and no position results.
        updateDropTarget(nullptr, under, pos);
    }
    if (m_dropIndex != before) update();
}

void TamiroAnimationEditor::dragLeaveEvent(QDragLeaveEvent*) { setHoverState(kHoverNone); }

void TamiroAnimationEditor::dropEvent(QDropEvent* event) {
    // Only the camera panel's own payload is taken; other mime data announcing the type is not.
    const TamiroMimeData* payload = cameraPayload(event);
    AnimationGroup* target = dropTrack();
    nebx::CameraConfig* cam = payload ? payload->camera() : nullptr;
    // The drag ran an event loop of its own, in which the camera may have been deleted: the
    // pointer is compared with the saved cameras before it is used.
    if (cam && target && m_dropIndex >= 0 && m_host && m_host->isSavedCamera(cam)) {
        // Announced as the edit it makes.
        onAddCamera(target, m_dropIndex, cam);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    // Comes last, because it clears the drop index and track that the insertion above uses.
    setHoverState(kHoverNone);
}

// Finds the place between items where a drop would go, as an index from 0 to the item count. It
// serves both cards from the panel and a camera item dragged along its own track. The fields are
// cleared first, so each early return leaves no target.
void TamiroAnimationEditor::updateDropTarget(Animation* item, AnimationGroup* itemTrack, const QPoint& pos) {
    m_dropIndex = -1;
    m_dropTrack = nullptr;
    if (!itemTrack || trackAt(pos) != itemTrack) return;
    m_dropTrack = itemTrack;
    const int own = item ? itemTrack->animations().indexOf(item) : -1;
    const auto [under, r] = itemAt(pos);
    if (under && under == item) return;
    const int i = under ? itemTrack->animations().indexOf(under) : -1;
    // The nearer side of the item under the mouse decides: past its middle the drop goes behind
    // it, otherwise in front of it. On the track but on no item, it goes to the end.
    if (under && i >= 0)
        m_dropIndex = r.right() - pos.x() < pos.x() - r.left() ? i + 1 : i;
    else
        m_dropIndex = itemTrack->animationCount();
    // The places directly before and after the dragged item would leave it where it is: for index
    // 2 these are 2 and 3. They count as no target, so no edit is announced for them.
    if (own >= 0 && (m_dropIndex == own || m_dropIndex == own + 1)) m_dropIndex = -1;
}

}  // namespace kestrix
