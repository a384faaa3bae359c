// korvane-cli plot: a picture of a capture, drawn as the window draws its
// graph, without a screen. The only subcommand that needs Qt; it starts the
// application itself, on the offscreen platform when there is no display.
#include <QApplication>

#include <cstdlib>
#include <iostream>

#include "capture/review.hpp"
#include "capture_picture.hpp"
#include "command.hpp"
#include "options.hpp"
#include "profile/files.hpp"
#include "profile/registry.hpp"

namespace {

// Qt's notes about the platform (no runtime directory, size hints the
// offscreen platform ignores) are not the command's business; its errors are.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << '\n';
}

std::pair<int, int> parse_size(const std::string& text) {
    const auto x = text.find('x');
    int w = 0, h = 0;
    try {
        if (x != std::string::npos) {
            w = cli::parse_int("--size", text.substr(0, x));
            h = cli::parse_int("--size", text.substr(x + 1));
        }
    } catch (const std::exception&) {
        w = 0;
    }
    // Large enough for the axes and legend, small enough to stay in memory.
    if (w < 200 || h < 150 || w > 10000 || h > 10000)
        throw std::runtime_error("--size needs WIDTHxHEIGHT between 200x150 and 10000x10000, not '" + text + "'");
    return {w, h};
}

int run_plot(const std::vector<std::string>& args) {
    cli::ArgCursor cur(args);
    std::optional<std::string> file, out, profile;
    gui::PictureOptions opts;
    std::vector<std::string> keys;
    while (!cur.done()) {
        const std::string& a = cur.peek();
        if (a == "--out") {
            cur.take();
            out = cur.value("--out");
        } else if (a == "--from") {
            cur.take();
            opts.from = cli::parse_seconds("--from", cur.value("--from"));
        } else if (a == "--to") {
            cur.take();
            opts.to = cli::parse_seconds("--to", cur.value("--to"));
        } else if (a == "--profile") {
            cur.take();
            profile = cur.value("--profile");
        } else if (a == "--size") {
            cur.take();
            std::tie(opts.width, opts.height) = parse_size(cur.value("--size"));
        } else if (a == "--light") {
            cur.take();
            opts.light = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw std::runtime_error("plot: unknown option " + a);
        } else if (!file) {
            file = cur.take();
        } else {
            keys.push_back(cur.take());
        }
    }
    if (!file) throw std::runtime_error("plot: give a capture file");
    if (!out) throw std::runtime_error("plot: give --out FILE (.png, .svg or .pdf)");
    if (opts.from && opts.to && !(*opts.from < *opts.to))
        throw std::runtime_error("plot: --from must come before --to");

    const obdcore::PidRegistry registry(profile ? obdcore::load_profile(*profile) : obdcore::load_default());
    auto capture = obdcore::read_review(*file);
    if (keys.empty()) {
        // As the window does after a replay: the signals the profile knows,
        // in file order; a capture of none of them is drawn whole.
        for (const std::string& k : capture->keys())
            if (registry.get(k)) keys.push_back(k);
        if (keys.empty()) keys = capture->keys();
    }
    for (const std::string& k : keys)
        if (!capture->find(k)) throw std::runtime_error("plot: the capture has no signal " + k);
    if (keys.empty()) throw std::runtime_error("plot: the capture holds no samples");
    opts.keys = keys;
    const double span = capture->last_time().value_or(0.0) - capture->first_time().value_or(0.0);
    if (opts.from && !opts.to && !(*opts.from < span))
        throw std::runtime_error("plot: --from is past the end of the capture");

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet_qt);
    static int argc = 1;
    static char name[] = "korvane-cli";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (auto err = gui::save_capture_picture(*capture, registry, opts, QString::fromStdString(*out))) {
        std::cerr << *err << '\n';
        return 1;
    }
    std::cout << "wrote " << *out << " (" << opts.width << "x" << opts.height << ", " << keys.size() << " signals)\n";
    return 0;
}

cli::Register reg_plot({"plot",
                        "plot CAPTURE --out FILE [--from S] [--to S] [--profile FILE] [--size WxH] [--light] [KEY...]   "
                        "draw a capture as the window's graph to a PNG, SVG or PDF "
                        "(seconds from its start)",
                        run_plot});

}  // namespace
