// Draws docs/screenshot.png: the window over the default profile connected
// to the simulated truck, its first preset plotted live for a while, grabbed
// on Qt's offscreen platform. Built on demand:
//   cmake --build build --target live_screenshot
//   build/live_screenshot docs/screenshot.png [SECONDS] [WIDTHxHEIGHT]
// SECONDS (default 20) of polling pass before the picture; the window is
// 1150 x 700 unless given.
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include "main_window.hpp"
#include "panels/connection_bar.hpp"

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
    // Grabbed while the window still polls (quitting closes it first).
    int status = 0;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        if (!w.session().is_connected()) {
            std::cerr << "the simulated truck did not connect: " << w.status_text().toStdString() << '\n';
            status = 1;
        } else if (!w.grab().save(argv[1])) {
            std::cerr << "could not write " << argv[1] << '\n';
            status = 1;
        }
        QCoreApplication::quit();
    });
    app.exec();
    return status;
}
