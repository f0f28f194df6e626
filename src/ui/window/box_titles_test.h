// Tests: a message box that keeps the title of every box it is asked and answers what the test
// set beforehand.
#pragma once

#include <QString>
#include <vector>

#include "src/app/app_message_box.h"

namespace kestrix::testing {

inline int g_answer = kButtonYes;
inline std::vector<QString> g_titles;

inline int answerKeepingTitle(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    g_titles.push_back(title);
    return g_answer;
}

}  // namespace kestrix::testing
