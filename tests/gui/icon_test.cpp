// The window icon is compiled into the program and drawn from its SVG, so
// the title bar and task switcher show the same gauge as the menu entry.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Icons need a QGuiApplication; the other test files may have made it.
void ensure_app() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
}

TEST(WindowIcon, ResourceIsTheInstalledDrawing) {
    ensure_app();
    QFile res(":/korvane.svg");
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    QFile installed(KORVANE_TEST_DIR "/../packaging/korvane.svg");
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(res.readAll(), installed.readAll());
}

TEST(WindowIcon, RendersAtMenuAndTitleBarSizes) {
    ensure_app();
    QIcon icon(":/korvane.svg");
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        QImage img = icon.pixmap(size, size).toImage();
        ASSERT_EQ(img.width(), size) << "no SVG icon plugin? (libqt6svg6)";
        // Not a blank square: the corners are transparent, the dial is drawn.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << size;
        EXPECT_GT(qAlpha(img.pixel(size / 2, size / 2)), 0) << size;
    }
}

}  // namespace
