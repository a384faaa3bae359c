// Draws docs/screenshot.png: the window over the default profile connected
// to the simulated truck, its first preset polled and a recording under
// way, grabbed on Qt's offscreen platform after a few seconds of polling.
// Built on demand:
//   cmake --build build --target live_screenshot
//   build/live_screenshot docs/screenshot.png
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <iostream>

#include "commands/capture_commands.hpp"
#include "main_window.hpp"
#include "panels/connection_bar.hpp"
#include "prompts.hpp"

namespace {

// Answers File > Start Recording with the file to record to.
class RecordTo : public gui::Prompts {
public:
    explicit RecordTo(QString path) : _path(std::move(path)) {}
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return _path; }

private:
    QString _path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: live_screenshot OUT.png\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::MainWindow w;
    w.resize(1150, 700);
    w.show();
    w.connection_bar()->mock_box()->setChecked(true);
    w.toggle_connect();
    QElapsedTimer clock;
    clock.start();
    while (!w.session().is_connected() && clock.elapsed() < 10000) QTest::qWait(50);
    if (!w.session().is_connected()) {
        std::cerr << "the simulated truck did not connect\n";
        return 1;
    }
    RecordTo prompts(QDir::temp().filePath("drive.csv"));
    gui::set_prompts(&prompts);
    w.captures()->toggle_record();
    gui::set_prompts(nullptr);
    QTest::qWait(12000);
    const bool saved = w.grab().save(argv[1]);
    w.close();
    if (!saved) {
        std::cerr << "could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
