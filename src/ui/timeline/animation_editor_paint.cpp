// How the timeline paints itself: ruler, time bar with cursor and trim markers, the three track
// rows, the scroll row, the marker lines and the add-element buttons. Painting also fills the item
// hit rectangles and the add-button list that the mouse handling reads.
#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/ui/timeline/animation_editor.h"
#include "src/ui/widgets/app_palette.h"

namespace kestrix {

using nebx::CameraTransitionAnimation;
using nebx::NullAnimation;
using nebx::SceneAnimation;
using nebx::SunAnimation;

namespace {

// Callers name a role and get its active colour; passing QPalette::Disabled as the group picks the
// dimmed variant used for idle markers and small texts.
QColor paletteColor(QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
    return appPalette().color(group, role);
}
// An index beyond the accent list yields magenta instead of reading out of range.
QColor accent(int index) { return accentColors().value(index, QColor(255, 0, 255)); }

// A stack of clip rectangles, each remembered with the translation it was pushed under, so that
// popping restores the outer clip where it was on screen.
class ClipStack {
public:
    explicit ClipStack(QPainter& p) : m_p(p) {}
    // Turns clipping off altogether rather than restoring a clip the painter had before, so a
    // stack belongs on a painter that starts unclipped.
    ~ClipStack() { m_p.setClipping(false); }
    void push(const QRect& rect) {
        // The first rectangle replaces whatever clip is set, later ones narrow it. Both are in the
        // painter's coordinates at this moment, which is why the translation is stored with the
        // rectangle.
        m_p.setClipRect(rect, m_entries.isEmpty() ? Qt::ReplaceClip : Qt::IntersectClip);
        m_entries.append({rect, translation()});
    }
    // After a translation: the top rectangle again where it was pushed.
    void keepInPlace() {
        if (m_entries.isEmpty()) return;
        const Entry& top = m_entries.last();
        // A clip rectangle is read in current coordinates, so the painter's movement since the
        // push is subtracted: pushed at x 40 and now at x 50, the rectangle shifts by -10 and
        // stays put on screen. This replaces the clip with the top entry alone, so move the
        // painter only while the outer clip is the sole entry, as paintTrack does.
        m_p.setClipRect(top.rect.translated(top.translation - translation()), Qt::ReplaceClip);
    }
    void pop() {
        if (m_entries.isEmpty()) return;
        m_entries.removeLast();
        if (m_entries.isEmpty()) {
            m_p.setClipping(false);
            return;
        }
        const Entry& top = m_entries.last();
        // The painter may have moved since this entry was pushed, so it gets the same correction
        // as in keepInPlace. With two levels the remaining entry is the whole clip and no
        // intersection is needed.
        m_p.setClipRect(top.rect.translated(top.translation - translation()), Qt::ReplaceClip);
    }

private:
    struct Entry {
        QRect rect;
        QPoint translation;
    };
    // Reads just the translation, rounded to whole pixels; a scaled or rotated painter would give
    // wrong corrections.
    QPoint translation() const {
        const QTransform& t = m_p.transform();
        return QPoint(int(std::lround(t.dx())), int(std::lround(t.dy())));
    }
    QPainter& m_p;
    QVector<Entry> m_entries;
};

// Moves the painter right by dx, keeping the current clip where it is on screen.
void advance(QPainter& p, ClipStack& clips, int dx) {
    p.translate(dx, 0);
    clips.keepInPlace();
}

// The widget x of the painter's current origin. paintTrack moves the origin from item to item, so
// this is also the left edge of the item being painted.
int painterX(const QPainter& p) { return int(std::lround(p.transform().dx())); }
int painterY(const QPainter& p) { return int(std::lround(p.transform().dy())); }

QPen roundPen(const QColor& color) {
    QPen pen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// A camera without frames is a cut: it takes no time on the track, so paintTrack must give it a
// marker of fixed size. Null and other item types give false.
bool isZeroFrameCamera(const nebx::Animation* item) {
    return qobject_cast<const nebx::CameraAnimation*>(item) && item->frameCount() == 0;
}

// A transition's easing from the row's bottom at x0 to its top at x1, filled below the curve.
void paintEasingCurve(QPainter& p, int easingType, double x0, double x1, int l) {
    // Row y grows downward, so l + 1 is the start of the easing and 1 its end. Type 1 leaves flat
    // and arrives steeply, type 2 the reverse, type 3 is flat at both ends, and other values give
    // a straight line.
    QPainterPath path(QPointF(x0, l + 1));
    switch (easingType) {
        case 1:
            path.cubicTo(QPointF(x1 / 2, l + 1), QPointF(x1, 0), QPointF(x1, 1));
            break;
        case 2:
            path.cubicTo(QPointF(0, l + 1), QPointF(x1 / 2, 0), QPointF(x1, 1));
            break;
        case 3:
            path.cubicTo(QPointF(x1 / 2, l + 1), QPointF(x1 / 2, 0), QPointF(x1, 1));
            break;
        default:
            path.lineTo(QPointF(x1, 1));
            break;
    }
    // Down the right side and back along the bottom, so that the brush fills the area under the
    // curve. Pen and brush are the caller's.
    path.lineTo(QPointF(x1, l + 1));
    path.closeSubpath();
    p.drawPath(path);
}

// A camera's thumbnail at the item's left, as tall as the row allows; an item narrower than
// half of it shows none.
void paintThumbnail(QPainter& p, ClipStack& clips, const QPixmap& thumbnail, int b, int l) {
    if (thumbnail.isNull()) return;
    // Pixmap sizes are in device pixels; dividing by the ratio gives the logical size, and a ratio
    // that is not positive counts as 1.
    const qreal ratio = thumbnail.devicePixelRatio() > 0 ? thumbnail.devicePixelRatio() : 1;
    const int lw = int(std::lround(thumbnail.width() / ratio));
    const int lh = int(std::lround(thumbnail.height() / ratio));
    const int th = l - 3;
    // Width follows from the row height and the image's proportions: 160 x 90 in a row with l = 33
    // gives th = 30 and tw = 53, so items narrower than 26 pixels get no thumbnail. A height of 0
    // gives width 0 instead of a division by zero.
    const int tw = lh > 0 ? int(double(lw) / lh * th) : 0;
    if (b < tw / 2) return;
    // An item narrower than the thumbnail shows its left part, cut off inside the item's border.
    clips.push(QRect(QPoint(2, 2), QPoint(b - 3, l - 2)));
    p.drawPixmap(QRect(2, 2, tw, th), thumbnail);
    clips.pop();
}

// An item's name at its bottom left, its length at its top right, and on a wide enough item the
// corner marks of a start or end offset.
void paintItemTexts(QPainter& p, const nebx::Animation* item, const QString& label, const QString& length,
                    const QColor& textColor, int b, int textBottom) {
    p.setPen(textColor);
    if (!label.isEmpty())
        p.drawText(QRect(QPoint(3, 1), QPoint(b - 2, textBottom)), Qt::AlignLeft | Qt::AlignBottom, label);
    p.drawText(QRect(QPoint(1, 1), QPoint(b - 4, textBottom)), Qt::AlignRight | Qt::AlignTop, length);
    // The two corner marks take about 7 pixels each and would run into one another on a narrower
    // item.
    if (b <= 16) return;
    p.setPen(accent(0));
    p.setBrush(accent(0));
    if (item->startOffset() > 0) {
        const QPoint corner[] = {{1, 1}, {7, 1}, {1, 7}};
        p.drawPolygon(corner, 3);
    }
    if (item->endOffset() > 0) {
        const QPoint corner[] = {{b - 8, 1}, {b - 2, 1}, {b - 2, 7}};
        p.drawPolygon(corner, 3);
        p.drawPoint(b - 2, 7);
    }
}

}  // namespace

void TamiroAnimationEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Must come before the early return and the tracks: paintTrack appends to this list, and
    // without the reset old buttons would pile up with each paint and stay after collapsing.
    m_addButtons.clear();
    paintRuler(p);
    paintTimeBar(p);
    // Guards the track(0) to track(2) calls below, which need all three tracks.
    if (!m_expanded || !hasThreeTracks()) return;
    for (int i = 0; i < 3; ++i) {
        QAction* action = m_trackActions[i];
        const bool on = track(i)->isNotifying();
        if (action->isChecked() != on) {
            // The action is brought in line with the track's state during painting; without the
            // blocker setChecked would emit toggled, as if the user had clicked.
            const QSignalBlocker blocker(action);
            action->setChecked(on);
        }
    }
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    paintTrack(p, kSceneRow, track(0));
    paintTrack(p, kSunRow, track(2));
    // Row order and track order differ: the camera row shows track 1 and the sun row track 2.
    paintTrack(p, kCameraRow, track(1));
    paintScrollRow(p);
    // Has to follow the tracks, because it draws the add buttons that paintTrack collected, and it
    // puts the lines over the rows.
    paintMarkerLines(p);
}

namespace {
// Shared by rulerLabels, which measures with it, and paintRuler, which draws with it; two
// different fonts would make the label rectangles wrong.
QFont rulerFont(const QFont& base) {
    QFont small = base;
    small.setPixelSize(10);
    return small;
}
}  // namespace

QVector<TamiroAnimationEditor::RulerLabel> TamiroAnimationEditor::rulerLabels() const {
    QVector<RulerLabel> labels;
    if (m_tickCount <= 1) return labels;
    const QFontMetrics fm(rulerFont(font()));
    // The ruler row ends at x W - m - 1; the end of the time span has its tick there, and its
    // label right of it would run past the widget's edge.
    const int end = width() - kMargin;
    int previousEnd = std::numeric_limits<int>::min() / 2;
    for (int i = 0; i < m_tickCount; ++i) {
        const int label = i / m_labelStep;
        // Labelled ticks start at m_firstLabelTick and repeat every m_labelStep: with step 5 and
        // first tick 2, ticks 2, 7 and 12 take labels 0, 1 and 2. The step must not be 0 when
        // there are ticks, and ticks beyond the label list stay unlabelled.
        if (i % m_labelStep != m_firstLabelTick || label >= m_tickLabels.size()) continue;
        // The same formula as in paintRuler; the two must change together or labels drift away
        // from their ticks.
        const int x = kMargin + int(i * m_tickSpacing + m_tickOffset + 0.5);
        const QString& text = m_tickLabels[label];
        const int w = fm.horizontalAdvance(text);
        int left = x + 2;
        // A label that would pass the end moves to the left of its tick: with end 480, a tick at
        // 470 and a text 20 wide, left goes from 472 to 448.
        if (left + w > end) left = x - 2 - w;
        // Drops a label closer than 4 pixels to the one before it, or one starting outside the
        // widget. previousEnd then keeps the last accepted label, so the next one is tested
        // against what is really shown.
        if (left < previousEnd + 4 || left < 0) continue;
        // The top is chosen so that the baseline lies at y 34 for any font; paintRuler adds the
        // ascent back to get it.
        labels.append({QRect(left, 24 + 10 - fm.ascent(), w, fm.height()), text});
        previousEnd = left + w;
    }
    return labels;
}

void TamiroAnimationEditor::paintRuler(QPainter& p) {
    p.save();
    p.setPen(roundPen(paletteColor(QPalette::PlaceholderText)));
    const QFont small = rulerFont(font());
    p.setFont(small);
    if (m_tickCount > 1) {
        for (int i = 0; i < m_tickCount; ++i) {
            const int x = kMargin + int(i * m_tickSpacing + m_tickOffset + 0.5);
            const bool major = i % m_labelStep == m_firstLabelTick;
            p.drawLine(x, 24, x, 24 + (major ? 9 : 4));
        }
        const int ascent = QFontMetrics(small).ascent();
        for (const RulerLabel& label : rulerLabels())
            p.drawText(label.rect.left(), label.rect.top() + ascent, label.text);
    }
    p.restore();
}

void TamiroAnimationEditor::paintTimeBar(QPainter& p) {
    const int m = kMargin;
    const int w = width();
    const int x2 = w - m - 1;
    const double rootDuration = m_root ? m_root->duration() : 0;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(paletteColor(QPalette::Button));
    p.drawRoundedRect(QRectF(m, 13, x2 - m, 8), 4, 4);

    // Trimmed parts hatched.
    p.setBrush(QBrush(paletteColor(QPalette::PlaceholderText), Qt::BDiagPattern));
    if (m_trimStartX > m) p.drawRect(QRect(m, 13, std::min(w - m - 2, m_trimStartX) - m, 8));
    // The end is hatched when its marker lies inside the bar. With the marker at or left of the
    // bar's start, the whole bar is hatched, provided the root has a duration.
    const bool hatchEnd = (m_trimEndX > m && m_trimEndX < w - m - 1) || (m_trimEndX <= m && rootDuration > 0);
    if (hatchEnd) {
        const int a = std::max(m, m_trimEndX);
        p.drawRect(QRect(a, 13, x2 - a, 8));
    }

    // A cursor left of the bar hides both the untrimmed range and the handle; one right of it
    // hides just the handle.
    if (m_cursorX >= m) {
        p.setBrush(paletteColor(QPalette::BrightText));
        p.drawRect(QRect(m_trimStartX, 13, m_trimEndX - m_trimStartX, 8));
        if (m_cursorX <= x2) {
            p.save();
            p.translate(m_cursorX, 10);
            const QColor c =
                paletteColor(m_hoverPart == kHoverCursor ? QPalette::LinkVisited : QPalette::Highlight);
            p.setPen(roundPen(c));
            p.setBrush(c);
            static const QPoint handle[] = {{5, 0}, {5, 6}, {0, 11}, {-5, 6}, {-5, 0}};
            p.drawConvexPolygon(handle, 5);
            p.drawLine(0, 11, 0, 21);
            p.restore();
        }
    }

    // Current time and whole duration.
    p.setPen(paletteColor(QPalette::WindowText, QPalette::Disabled));
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    if (m_root) {
        // Measured from the trimmed start, so the display reads zero at the start marker.
        const QString now = formatTime(m_root->time() - m_root->startOffset(), 2, true);
        p.drawText(m, 10, now);
        const QString total = formatTime(m_root->playLength(), 2, true);
        const QFontMetrics metrics = p.fontMetrics();
        const int totalLeft = x2 - metrics.horizontalAdvance(total);
        // A bar too narrow for both shows the current time alone, not the two over each other.
        if (totalLeft >= m + metrics.horizontalAdvance(now) + metrics.horizontalAdvance(QLatin1Char(' ')))
            p.drawText(totalLeft, 10, total);
    }

    // The trim markers, each showing only its inner half.
    p.setClipRect(QRect(QPoint(m_trimStartX, 0), QPoint(m_trimEndX, 33)));
    static const QPoint marker[] = {{3, 0}, {3, 8}, {0, 10}, {-3, 8}, {-3, 0}};
    // A marker at x, its time beside it while hovered: after the start's, before the end's.
    const auto drawTrimMarker = [&](int x, bool end) {
        // Also protects the m_root reads in the hover text below.
        if (!m_root || x < m || x > w - m - 1) return;
        const bool hovered = m_hoverPart == (end ? kHoverTrimEnd : kHoverTrimStart);
        p.save();
        p.translate(x, 12);
        const QColor c =
            hovered ? paletteColor(QPalette::Text) : paletteColor(QPalette::WindowText, QPalette::Disabled);
        if (hovered) {
            const QString text = end ? QStringLiteral("-") + formatTime(m_root->endOffset(), 2, true)
                                     : formatTime(m_root->startOffset(), 2, true);
            const int boxWidth = 3 + 8 + p.fontMetrics().horizontalAdvance(text);
            const int left = end ? -boxWidth : 0;
            p.setPen(paletteColor(QPalette::Window));
            p.setBrush(paletteColor(QPalette::Window));
            p.drawRect(QRect(left, 0, boxWidth, 10));
            p.setPen(c);
            p.drawText(left + 6, 8, text);
        }
        p.setPen(c);
        if (end) p.drawLine(0, 0, 0, -12);
        p.setBrush(c);
        p.drawPolygon(marker, 5);
        p.restore();
    };
    drawTrimMarker(m_trimStartX, false);
    drawTrimMarker(m_trimEndX, true);
    p.setClipping(false);
    p.restore();
}

void TamiroAnimationEditor::paintTrack(QPainter& p, Row rowIndex, AnimationGroup* group) {
    // Refills the row's hit data while painting, so the rectangles match what is on screen as of
    // the last paint.
    TrackRow& row = m_rows[rowIndex];
    const QRect r = row.rect;
    const int m = kMargin;
    // n and l are the last x and y inside the row, one less than its width and height; the row is
    // therefore n + 1 pixels wide, which is the factor in the time-to-pixel conversions below.
    const int n = r.right() - r.left();
    const int l = r.bottom() - r.top();
    const bool cameraRow = rowIndex == kCameraRow;
    const bool edgeHighlight =
        m_dragPhase != kIdle &&
        (m_hoverPart == kHoverItemStart || m_hoverPart == kHoverItemEnd || m_hoverPart == kHoverBoundary);
    const bool shotRow = m_shotMode && cameraRow;
    const int textBottom = l - 2 - (l + 1 > 20 ? 1 : 0);
    const double sp = span();
    const int usable = usableWidth();

    p.save();
    p.translate(r.left(), r.top());
    row.group = group;
    row.hitRect = r;
    const QList<Animation*> items = group->animations();
    // Indices in row.items must equal those in the group's list: the drop index and the marker
    // correction below look up neighbours by them.
    row.items.resize(items.size());
    // Every entry starts out of view; visible items get their rectangles below.
    for (int i = 0; i < items.size(); ++i) row.items[i] = ItemHit{QRect(), items[i]};
    // A widget without room for the row paints nothing of it.
    if (n < 1 || l < 1) {
        p.restore();
        return;
    }

    p.setPen(paletteColor(QPalette::Base));
    p.setBrush(paletteColor(QPalette::Button));
    p.drawRoundedRect(QRectF(0, 0, n, l), 4, 4);
    ClipStack clips(p);
    clips.push(QRect(QPoint(1, 0), QPoint(n - 1, l)));

    // x0 is the exact, unrounded right end of the items so far, while the painter stands on whole
    // pixels. The gap between the two corrects each item's width.
    double x0 = painterX(p);
    double pos = group->start();
    if (pos > 0 && pos > m_viewStart && sp > 0) x0 += (pos - m_viewStart) / sp * (n + 1);
    // In shot mode items have fixed widths and the row scrolls by a fraction of its overhang:
    // usable 400 at zoom 2.5 overhangs by 600, so a scroll of 0.5 moves the row 300 pixels left.
    if (shotRow) advance(p, clips, -int((int(usable * m_shotZoom) - usable) * m_shotScroll));

    QRect selectedOutline;
    for (int i = 0; i < items.size(); ++i) {
        Animation* item = items[i];
        int b = 0;
        double clipStart = 0, clipEnd = 0;
        if (shotRow) {
            b = qobject_cast<CameraAnimation*>(item) ? kShotCameraWidth : kShotItemWidth;
        } else if (!(sp > 0)) {
            // A view of no length (a still scene's) has room for no item but a camera cut, whose
            // marker below shows it, so that it can be seen, picked and edited.
            if (!isZeroFrameCamera(item)) continue;
        } else {
            double d = item->playLength();
            const double end = pos + d;
            if (pos > m_viewEnd || end < m_viewStart) {
                // Past the view's end nothing further can be visible, and the remaining entries
                // keep their empty rectangles. Before the view's start the item is skipped, but
                // pos still has to move on by its length.
                if (end > m_viewEnd) break;
                pos = end;
                continue;
            }
            // Lengths cut off by the view: for a view of 10 to 20 and an item from 8 to 25,
            // clipStart is 2, clipEnd is 5, and 10 of the 17 remain visible.
            clipStart = std::max(0.0, m_viewStart - pos);
            clipEnd = std::max(0.0, end - m_viewEnd);
            d -= clipStart + clipEnd;
            if (sp > 0) {
                const double dpx = d / sp * (n + 1);
                const double g = painterX(p) - x0;
                // Takes up the rounding error so that it doesn't add up over a long track. With
                // items of 10.6 pixels the widths come out as 11, 12, 11, 12; less the shared
                // pixel the right ends are 10, 21, 31, 42 against exact ones of 10.6, 21.2, 31.8,
                // 42.4.
                int b0;
                if (g > 0.5)
                    b0 = int(dpx) - int(g + 0.5) + 1;
                else if (g < -0.5)
                    b0 = int(dpx) + int(0.5 - g) + 1;
                else
                    b0 = int(dpx) + 1;
                x0 += dpx;
                // Never negative from rounding, and never beyond the row's right edge.
                b = std::min(std::max(b0, 0), n + 1 - (painterX(p) - m));
            }
            pos = end;
        }

        const bool zeroFrameCamera = isZeroFrameCamera(item);
        if (zeroFrameCamera && !shotRow) {
            // A camera cut: an 8-pixel marker, kept inside the row at its right end.
            const int rem = m + n + 1 - painterX(p);
            b = std::min(rem, 8);
            const bool last = i == items.size() - 1;
            const bool lastButOne = i == items.size() - 2 && isZeroFrameCamera(items[i + 1]);
            int shift = 0;
            bool keepInside = false;
            // A cut ending the track would have a pixel at most. Moving back by rem - 8 makes its
            // marker end on the row's right edge: with 1 pixel left the shift is -7.
            if (last && clipEnd == 0 && b <= 1) {
                shift = rem - 8;
                keepInside = true;
            } else if (lastButOne && clipEnd == 0 && rem <= 12) {
                shift = rem - 15;
                keepInside = true;
            }
            if (keepInside) {
                advance(p, clips, shift);
                b = 8;
                // The previous item gives way, so that the marker can be clicked.
                if (i > 0 && !row.items[i - 1].rect.isNull())
                    row.items[i - 1].rect.setRight(row.items[i - 1].rect.right() + shift);
            }
        }

        auto* camera = qobject_cast<CameraAnimation*>(item);
        auto* transition = qobject_cast<CameraTransitionAnimation*>(item);
        const bool pause = qobject_cast<NullAnimation*>(item) != nullptr;
        const bool animatedUserCamera =
            camera && camera->frameCount() > 1 && camera->camera && camera->camera->sceneCameraIndex < 0;

        if (b > 1) {
            p.setPen(paletteColor(QPalette::Mid));
            p.setBrush(paletteColor(QPalette::Button));
            // This comes before the selection test, so an item lit up as a dragged edge gets
            // neither outline nor add buttons, even when selected.
            if (edgeHighlight && (item == m_edgeLeft || item == m_edgeRight)) {
                p.setPen(accent(0));
            } else if (item == m_selectedItem) {
                // x is in widget coordinates but y in the row's, which is how paintTrackOverlays
                // sets up its painter before drawing it.
                selectedOutline = QRect(QPoint(painterX(p), 0), QPoint(painterX(p) + b - 2, l - 1));
                if (cameraRow) {
                    // Icons reach 8 pixels to either side of their x. On an item wider than 24 the
                    // inset keeps them within it; on a narrower one they are centred on its edges
                    // so they don't cover each other as much.
                    const int inset = b > 24 ? 8 : 0;
                    const int y = (l + 1) / 2 + painterY(p) - 16;
                    m_addButtons.append(AddButton{painterX(p) + inset, y, item, 1});
                    m_addButtons.append(AddButton{painterX(p) - inset + b - 1, y, item, 2});
                }
            }
            QString label;
            if (transition) {
                p.drawRoundedRect(QRectF(0, 0, b - 1, l), 4, 4);
                p.setPen(Qt::NoPen);
                p.setBrush(paletteColor(QPalette::BrightText));
                // The curve shows only inside the outline; a sliver has no inside (a long track
                // seen whole has hundreds of them).
                if (b - 2 >= 1) {
                    clips.push(QRect(QPoint(1, 1), QPoint(b - 2, l - 1)));
                    const double full = item->duration();
                    const double f = shotRow ? b : (sp > 0 ? full / sp * (n + 1) : 0);
                    // The curve is laid out for the whole transition and shifted left by the part
                    // before the view, so its shape doesn't change while scrolling. A duration of
                    // 4 in a span of 8 over 400 pixels gives f = 200; with 1 cut off, it runs from
                    // -50 to 150.
                    const double cut = full > 0 ? clipStart / full * f : 0;
                    paintEasingCurve(p, transition->easingType, int(-cut), f - cut, l);
                    clips.pop();
                }
                label = tr("Transition");
            } else if (camera && (camera->frameCount() > 0 || shotRow)) {
                p.setBrush(zeroFrameCamera ? accent(0) : paletteColor(QPalette::BrightText));
                p.drawRoundedRect(QRectF(0, 0, b - 1, l), 4, 4);
                if (camera->camera) paintThumbnail(p, clips, camera->camera->thumbnail(), b, l);
            } else if (camera) {
                p.setBrush(accent(0));
                p.drawRoundedRect(QRectF(0, 0, b - 1, l), 3, 3);
            } else {
                p.setBrush(paletteColor(QPalette::BrightText));
                p.drawRoundedRect(QRectF(0, 0, b - 1, l), 4, 4);
                if (pause) label = tr("Pause");
            }

            // Texts go into rectangles b - 4 wide: narrower items show none of them.
            if (!(camera && zeroFrameCamera && !shotRow) && b > 4) {
                QColor textColor = paletteColor(QPalette::Highlight);
                // The row decides first, so a pause in the sun or scene row takes that row's
                // colour; white is left for pauses and transitions in the camera row.
                if (rowIndex == kSunRow)
                    textColor = accent(3);
                else if (rowIndex == kSceneRow)
                    textColor = accent(2);
                else if (animatedUserCamera)
                    textColor = accent(1);
                else if (pause || transition)
                    textColor = Qt::white;
                paintItemTexts(p, item, label.isEmpty() ? item->objectName() : label,
                               formatTime(item->playLength(), 3, false), textColor, b, textBottom);
            }
        }
        // The painter's origin is in widget coordinates, so the hit rectangle can be compared with
        // mouse positions directly.
        row.items[i].rect =
            QRect(QPoint(painterX(p), painterY(p)), QPoint(painterX(p) + b - 1, painterY(p) + l));
        // One less than the width, so neighbours share a border pixel. An item of no length has b
        // = 1 and moves nothing.
        advance(p, clips, b - 1);
    }

    // Has to run before the restore, while the painter still stands at the end of the last item.
    if (cameraRow) addCameraRowButtons(group, r, QPoint(painterX(p), painterY(p)));
    clips.pop();
    p.restore();
    // After the row's clip and translation are gone, so the outline and the drop line aren't cut
    // at the row's inner edge.
    paintTrackOverlays(p, row, group, rowIndex, selectedOutline);
}

// The buttons that split a transition under the cursor and that append after the last camera
// (end: the painter's origin after the last item).
void TamiroAnimationEditor::addCameraRowButtons(AnimationGroup* cameras, const QRect& r, QPoint end) {
    const int m = kMargin;
    const int l = r.bottom() - r.top();
    // Splitting depends on the cursor's x standing for a time, which doesn't hold in shot mode.
    if (cameras->isNotifying() && !m_shotMode && m < m_cursorX && m_cursorX < width() - 1 - m) {
        const auto [under, rect] = itemAt(QPoint(m_cursorX, r.top()));
        (void)rect;
        if (auto* t = qobject_cast<CameraTransitionAnimation*>(under)) {
            const double first = t->start() + t->startOffset();
            const double last = t->end() - t->endOffset();
            // Strictly inside: a split at either end would leave a half of no length.
            if (t->time() > first && t->time() < last)
                m_addButtons.append(AddButton{m_cursorX, (l + 1) / 2 + r.top() + 16, t, 0});
        }
    }
    if (cameras->end() <= m_viewEnd) {
        const QList<Animation*> items = cameras->animations();
        Animation* lastItem = items.isEmpty() ? nullptr : items.last();
        // When the last item is selected, its own pair of buttons is already in the list and the
        // one at its right end would lie close to this one. Requiring two entries keeps a lone
        // split button on a closing transition from suppressing the append button. An empty track
        // gets a button with a null item.
        const bool replaced = m_addButtons.size() >= 2 && m_addButtons.last().item == lastItem;
        if (!replaced) m_addButtons.append(AddButton{end.x(), (l + 1) / 2 + end.y(), lastItem, 3});
    }
}

// What lies over a painted row, at the row's origin: the empty-track text, the trimmed-off
// hatching, the selected item's outline and the drop position of a drag.
void TamiroAnimationEditor::paintTrackOverlays(QPainter& p, const TrackRow& row, AnimationGroup* group,
                                               Row rowIndex, const QRect& selectedOutline) {
    const QRect r = row.rect;
    const int m = kMargin;
    const int n = r.right() - r.left();
    const int l = r.bottom() - r.top();
    const bool cameraRow = rowIndex == kCameraRow;
    const bool shotRow = m_shotMode && cameraRow;
    const int textBottom = l - 2 - (l + 1 > 20 ? 1 : 0);
    const QList<Animation*> items = group->animations();
    p.save();
    p.translate(r.left(), r.top());
    // The scene and sun rows also count as empty when their items have no length; the camera row
    // doesn't, since cuts alone are valid content there.
    if (items.isEmpty() || (!cameraRow && group->duration() == 0)) {
        p.setPen(paletteColor(QPalette::PlaceholderText));
        p.drawText(QRect(QPoint(3, 1), QPoint(n - 1, textBottom)), Qt::AlignLeft | Qt::AlignBottom,
                   tr("Empty ") + group->objectName());
    }
    // x in widget coordinates from here on; y stays the row's.
    p.translate(-r.left(), 0);
    // Trim positions are times, so they have no place on the fixed-width items of shot mode.
    if (!shotRow) {
        const int w = width();
        QVector<QRect> hatched;
        if (m_trimStartX > m) hatched.append(QRect(m, 1, std::min(m_trimStartX, w - m - 2) - m, l - 1));
        const bool hatchEnd = (m_trimEndX > m && m_trimEndX < w - m - 1) ||
                              (m_trimEndX <= m && m_root && m_root->duration() > 0);
        if (hatchEnd) {
            const int a = std::max(m_trimEndX, r.left());
            hatched.append(QRect(a, 1, r.right() - a, l - 1));
        }
        p.setPen(Qt::NoPen);
        for (const QRect& h : hatched) {
            p.setBrush(QBrush(Qt::black, Qt::BDiagPattern));
            p.drawRect(h);
            p.setBrush(QBrush(paletteColor(QPalette::PlaceholderText), Qt::BDiagPattern));
            p.drawRect(h);
        }
    }
    if (selectedOutline.isValid()) {
        p.setPen(paletteColor(QPalette::Highlight));
        p.setBrush(Qt::NoBrush);
        p.drawRect(selectedOutline);
    }
    if (group == dropTrack() && m_dropIndex >= 0) {
        // The mark goes to the left edge of the item at the drop index, or past the last item to
        // that item's right edge. Items out of view have no rectangle; the mark then falls back to
        // the row's left or right end.
        int x = m;
        if (m_dropIndex < row.items.size()) {
            if (row.items[m_dropIndex].rect.isValid()) x = row.items[m_dropIndex].rect.left();
        } else if (!row.items.isEmpty()) {
            x = row.items.last().rect.isValid() ? row.items.last().rect.right() : n;
        }
        QPen dashed(paletteColor(QPalette::Highlight));
        dashed.setStyle(Qt::DashLine);
        p.setPen(dashed);
        p.drawLine(x, 0, x, l + 1);
        p.drawLine(x + 1, 0, x + 1, l + 1);
    }
    p.restore();
}

void TamiroAnimationEditor::paintScrollRow(QPainter& p) {
    const int m = kMargin;
    const int c = width() - 2 * m - 3;
    p.save();
    p.translate(m, m_rows[kScrollRow].rect.top());
    p.setPen(Qt::NoPen);
    const double rootDuration = m_root ? m_root->duration() : 0;
    if (m_zoomLevel > 1) {
        p.setBrush(paletteColor(QPalette::BrightText));
        // Position and width are the view's share of the whole duration: with c = 400, a duration
        // of 20 and a view from 5 to 10, the bar starts at 101 and is 100 wide.
        if (rootDuration > 0)
            p.drawRect(QRect(int(c * m_viewStart / rootDuration + 0.5) + 1, 1,
                             int(c * span() / rootDuration + 0.5), 5));
        else
            p.drawRect(QRect(1, 1, c, 5));
    } else if (m_shotZoom > 1) {
        const int w = int(c / m_shotZoom + 0.5);
        const int x = int(m_shotScroll * (c - w));
        p.setBrush(paletteColor(QPalette::WindowText, QPalette::Disabled));
        p.drawRect(QRect(x + 1, 1, w, 5));
    } else if (!m_shotMode && rootDuration > 0) {
        QFont hint = font();
        hint.setBold(false);
        hint.setPixelSize(9);
        p.setFont(hint);
        p.setPen(paletteColor(QPalette::WindowText, QPalette::Disabled));
        p.drawText(0, 7, QStringLiteral(" alt+wheel to zoom timeline"));
    }
    p.restore();
}

void TamiroAnimationEditor::paintMarkerLines(QPainter& p) {
    const int m = kMargin;
    const int right = width() - m - 1;
    // In shot mode the lines stop above the camera row, whose x no longer stands for time.
    const int bottom = (m_shotMode ? m_rows[kCameraRow].rect.top() : m_rows[kScrollRow].rect.top()) - 2;
    p.save();
    const QColor idle = paletteColor(QPalette::WindowText, QPalette::Disabled);
    if (m <= m_trimStartX && m_trimStartX <= right) {
        p.setPen(m_hoverPart == kHoverTrimStart ? paletteColor(QPalette::Text) : idle);
        // Within 5 pixels of the cursor the line starts 2 pixels lower, as the cursor's handle
        // reaches 5 pixels to either side from y 10. At a distance of 6, 12 exceeds 11 and the
        // line starts at 10.
        p.drawLine(m_trimStartX, 2 * std::abs(m_trimStartX - m_cursorX) > 11 ? 10 : 12, m_trimStartX, bottom);
    }
    if (m <= m_trimEndX && m_trimEndX <= right) {
        p.setPen(m_hoverPart == kHoverTrimEnd ? paletteColor(QPalette::Text) : idle);
        p.drawLine(m_trimEndX, 2 * std::abs(m_trimEndX - m_cursorX) > 11 ? 10 : 12, m_trimEndX, bottom);
    }
    if (m <= m_cursorX && m_cursorX <= right) {
        p.setPen(paletteColor(m_hoverPart == kHoverCursor ? QPalette::AlternateBase : QPalette::Highlight));
        p.drawLine(m_cursorX, 23, m_cursorX, bottom);
    }
    for (const AddButton& button : m_addButtons) {
        // Relies on the hover values for button kinds 0 to 3 following kHoverAddButton without
        // gaps.
        const QIcon& icon = m_hoverPart == kHoverAddButton + button.kind ? m_addHoverIcon : m_addIcon;
        // Both corners are inclusive, so the icon box is 17 pixels square with the button's point
        // at its centre.
        icon.paint(&p, QRect(QPoint(button.x - 8, button.y - 8), QPoint(button.x + 8, button.y + 8)));
    }
    p.restore();
}

}  // namespace kestrix
