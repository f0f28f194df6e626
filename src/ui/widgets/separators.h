// Thin separator lines in the palette's BrightText colour, drawn as a style-sheet border.
#pragma once

#include <QFrame>

class QGridLayout;

namespace kestrix {

class TamiroHSeparator : public QFrame {
public:
    TamiroHSeparator();
};

class TamiroVSeparator : public QFrame {
public:
    TamiroVSeparator();
};

// A horizontal separator across both columns of an editor grid at the row.
TamiroHSeparator* addHSeparatorRow(QGridLayout* grid, int row);

}  // namespace kestrix
