// The QApplication the widget tests need, on the offscreen platform. Other
// test files of this program may create it first; then it is reused.
#pragma once

#include <QApplication>

namespace widgets_test {

inline void ensure_app() {
    if (QApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
}

}  // namespace widgets_test
