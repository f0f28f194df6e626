// Tests: an item that counts the passes of the layout it stands in, each of which places every
// item of that layout.
#pragma once

#include <QRect>
#include <QWidget>
#include <QWidgetItem>

namespace kestrix::testing {

class LayoutPassCounter : public QWidgetItem {
public:
    // A one-pixel widget of the parent, so that the layout does not pass over the item as empty.
    explicit LayoutPassCounter(QWidget* parent) : QWidgetItem(new QWidget(parent)) {
        widget()->setFixedSize(1, 1);
    }
    void setGeometry(const QRect& rect) override {
        ++passes;
        QWidgetItem::setGeometry(rect);
    }
    int passes = 0;
};

}  // namespace kestrix::testing
