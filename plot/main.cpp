// korvane-plot: a picture of a capture, drawn as the window draws its
// graph, without a screen. korvane-cli plot runs this program with its own
// arguments, so that korvane-cli itself needs no Qt; it takes the same
// arguments and answers the same way: the picture's name on standard
// output, or one line on standard error and exit 1.
#include <QApplication>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/number_text.hpp"
#include "capture/review.hpp"
#include "plot/capture_picture.hpp"
#include "profile/profile.hpp"
#include "profile/files.hpp"
#include "profile/registry.hpp"

namespace {

constexpr const char* USAGE =
    "usage: korvane-plot CAPTURE --out FILE [--from S] [--to S] [--profile FILE] [--size WxH] [--light] "
    "[--fahrenheit] [KEY...]\n";

// Qt's notes about the platform (no runtime directory, size hints the
// offscreen platform ignores) are not the command's business; its errors are.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << '\n';
}

std::pair<int, int> parse_size(const std::string& text) {
    const auto x = text.find('x');
    int w = 0, h = 0;
    auto whole = [](const std::string& digits, int& out) {
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
    };
    if (x == std::string::npos || !whole(text.substr(0, x), w) || !whole(text.substr(x + 1), h)) w = 0;
    // Large enough for the axes and legend; small enough to be drawn in
    // seconds and a few hundred megabytes.
    constexpr int side = plot::MAX_PICTURE_SIDE;
    if (w < 200 || h < 150 || w > side || h > side ||
        static_cast<long long>(w) * h > plot::MAX_PICTURE_PIXELS)
        throw std::runtime_error("--size needs WIDTHxHEIGHT between 200x150 and " + std::to_string(side) + "x" +
                                 std::to_string(side) + " (at most " +
                                 std::to_string(plot::MAX_PICTURE_PIXELS / 1'000'000) + " megapixels), not '" + text +
                                 "'");
    return {w, h};
}

struct Request {
    std::string file, out;
    std::optional<std::string> profile;
    plot::PictureOptions opts;
};

Request parse(const std::vector<std::string>& args) {
    Request req;
    std::optional<std::string> file, out;
    std::size_t i = 0;
    auto value = [&](const std::string& flag) {
        if (i >= args.size()) throw std::runtime_error("option " + flag + " needs a value");
        return args[i++];
    };
    while (i < args.size()) {
        const std::string a = args[i++];
        if (a == "--out") {
            out = value(a);
        } else if (a == "--from") {
            req.opts.from = app::parse_seconds(a, value(a));
        } else if (a == "--to") {
            req.opts.to = app::parse_seconds(a, value(a));
        } else if (a == "--profile") {
            req.profile = value(a);
        } else if (a == "--size") {
            std::tie(req.opts.width, req.opts.height) = parse_size(value(a));
        } else if (a == "--light") {
            req.opts.light = true;
        } else if (a == "--fahrenheit") {
            req.opts.fahrenheit = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw std::runtime_error("plot: unknown option " + a);
        } else if (!file) {
            file = a;
        } else {
            req.opts.keys.push_back(a);
        }
    }
    if (!file) throw std::runtime_error("plot: give a capture file");
    if (!out) throw std::runtime_error("plot: give --out FILE (.png, .svg or .pdf)");
    if (req.opts.from && req.opts.to && !(*req.opts.from < *req.opts.to))
        throw std::runtime_error("plot: --from must come before --to");
    if (req.opts.keys.size() > plot::MAX_PICTURE_CURVES)
        throw std::runtime_error("plot: " + std::to_string(req.opts.keys.size()) +
                                 " signals named; a picture shows at most " +
                                 std::to_string(plot::MAX_PICTURE_CURVES) + ", name fewer");
    req.file = *file;
    req.out = *out;
    return req;
}

// Seconds with at most one decimal: "42", "12.5".
std::string seconds_text(double s) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::round(s * 10) / 10 + 0.0, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

// Whether a signal has a value (not a failed read) between lo and hi
// seconds from `origin`.
bool has_value_between(const obdcore::ReviewSeries& s, double lo, double hi, double origin) {
    std::optional<std::size_t> i = s.at_or_before(lo, origin);
    std::size_t at = i ? *i : 0;
    if (i && s.time(at) - origin < lo) ++at;  // the one before lo is outside
    for (; at < s.size() && s.time(at) - origin <= hi; ++at)
        if (s.value(at)) return true;
    return false;
}

// The signals to draw: those named, else those of the profile in file
// order, else every signal of the capture; never more than a picture shows.
void choose_keys(std::vector<std::string>& keys, const obdcore::ReviewCapture& capture,
                 const obdcore::PidRegistry& registry) {
    if (keys.empty()) {
        // As the window does after a replay: the signals the profile knows,
        // in file order; a capture of none of them is drawn whole.
        for (const obdcore::ReviewSeries& s : capture.series())
            if (std::string key(s.key()); registry.get(key)) keys.push_back(std::move(key));
        if (keys.empty())
            for (const obdcore::ReviewSeries& s : capture.series()) keys.emplace_back(s.key());
        if (keys.size() > plot::MAX_PICTURE_CURVES)
            throw std::runtime_error("plot: the capture holds " + std::to_string(keys.size()) +
                                     " signals to draw; a picture shows at most " +
                                     std::to_string(plot::MAX_PICTURE_CURVES) +
                                     ": name the ones to draw after the file (plot CAPTURE --out FILE KEY...)");
    }
    for (const std::string& k : keys)
        if (!capture.find(k)) throw std::runtime_error("plot: the capture has no signal " + k);
    if (keys.empty()) throw std::runtime_error("plot: the capture holds no samples");
}

int run(int argc, char** argv) {
    Request req = parse({argv + 1, argv + argc});
    const obdcore::Profile profile = req.profile ? obdcore::load_profile(*req.profile) : obdcore::load_default();
    const obdcore::PidRegistry registry(profile);
    req.opts.profile_name = profile.name();
    auto capture = obdcore::read_review(req.file);
    std::vector<std::string>& keys = req.opts.keys;
    choose_keys(keys, *capture, registry);

    // A range with nothing to draw is an error, not an empty picture.
    const double origin = capture->first_time().value_or(0.0);
    const double span = capture->last_time().value_or(origin) - origin;
    const double lo = req.opts.from.value_or(0.0), hi = req.opts.to.value_or(span);
    bool any = false;
    for (const std::string& k : keys) any = any || has_value_between(*capture->find(k), lo, hi, origin);
    if (!any) {
        const std::string asked = hi < lo ? "after " + seconds_text(lo) + " s"
                                          : "between " + seconds_text(lo) + " s and " + seconds_text(hi) + " s";
        throw std::runtime_error("plot: no values " + asked + "; the capture spans 0 to " + seconds_text(span) + " s");
    }

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet_qt);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    if (auto err = plot::save_capture_picture(*capture, registry, req.opts, QString::fromStdString(req.out))) {
        std::cerr << *err << '\n';
        return 1;
    }
    std::cout << "wrote " << req.out << " (" << req.opts.width << "x" << req.opts.height << ", " << keys.size()
              << " signals)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << USAGE;
        return 0;
    }
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
