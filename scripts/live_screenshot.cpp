// Draws docs/screenshot.png: the window over the default profile connected
// to the simulated truck, its first preset polled and plotted live and a
// recording under way, grabbed on Qt's offscreen platform. Built on demand:
//   cmake --build build --target live_screenshot
//   build/live_screenshot docs/screenshot.png [SECONDS] [WIDTHxHEIGHT]
// SECONDS (default 20) of polling pass before the picture; the window is
// 1150 x 700 unless given.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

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
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: live_screenshot OUT.png [SECONDS] [WIDTHxHEIGHT]\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc >= 3 ? std::stoi(argv[2]) : 20;
    int width = 1150, height = 700;
    if (argc == 4 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        std::cerr << "not WIDTHxHEIGHT: " << argv[3] << '\n';
        return 2;
    }

    gui::MainWindow w;
    w.resize(width, height);
    w.show();
    w.connection_bar()->mock_box()->setChecked(true);
    w.toggle_connect();  // the first preset is ticked once connected
    QElapsedTimer clock;
    clock.start();
    while (!w.session().is_connected() && clock.elapsed() < 10000) QTest::qWait(50);
    if (!w.session().is_connected()) {
        std::cerr << "the simulated truck did not connect: " << w.status_text().toStdString() << '\n';
        return 1;
    }
    RecordTo prompts(QDir::temp().filePath("drive.csv"));
    gui::set_prompts(&prompts);
    w.captures()->toggle_record();
    gui::set_prompts(nullptr);
    QTest::qWait(seconds * 1000);
    const bool saved = w.grab().save(argv[1]);
    w.close();
    if (!saved) {
        std::cerr << "could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
