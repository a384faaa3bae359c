#include "plot/capture_picture.hpp"

#include <QCoreApplication>

#include <qcustomplot.h>

#include "app/signal_display.hpp"
#include "plot/review_curve.hpp"
#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/picture_title.hpp"
#include "plot/plot_export.hpp"
#include "plot/plot_navigator.hpp"
#include "plot/plot_style.hpp"

namespace plot {

std::optional<std::string> save_capture_picture(const obdcore::ReviewCapture& capture,
                                                const obdcore::PidRegistry& registry, const PictureOptions& opts,
                                                const QString& path) {
    const double origin = capture.first_time().value_or(0.0);
    const double end = capture.last_time().value_or(origin) - origin;
    const double lo = opts.from.value_or(0.0);
    const double hi = opts.to.value_or(end);

    MultiAxisPlot graph;
    // Laid out and drawn like the window's graph, never shown on a screen.
    graph.setAttribute(Qt::WA_DontShowOnScreen);
    graph.resize(opts.width, opts.height);
    graph.show();
    graph.set_background(style::theme_background(opts.light ? "light" : "dark"));
    const app::DisplayUnits units{opts.fahrenheit};
    {
        const MultiAxisPlot::Batch batch(graph);  // one layout for all the curves
        std::size_t colour = 0;
        for (const std::string& key : opts.keys) {
            const obdcore::Pid* p = registry.get(key);
            const std::string caption = p ? units.caption(*p) : key;
            graph.add_curve(key, caption, p ? units.unit(*p) : "", CURVE_COLORS[colour++ % CURVE_COLORS.size()],
                            p ? units.range(*p) : std::nullopt);
        }
    }
    QCoreApplication::processEvents();
    graph.navigator()->start(std::min(0.0, lo), std::max(end, hi), lo, hi);
    style::lay_out(graph.canvas);

    const int width = graph.canvas->axisRect()->width() > 1 ? graph.canvas->axisRect()->width() : opts.width;
    const CurveRange range{lo, hi, origin, width};
    const std::vector<const obdcore::ReviewSeries*> series = find_series(capture, opts.keys);
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < opts.keys.size(); ++i) {
        const obdcore::ReviewSeries* s = series[i];
        if (!s) continue;
        const obdcore::Pid* p = registry.get(opts.keys[i]);
        if (p) {
            review_curve(*s, *p, units, false, range, xs, ys);
        } else {
            s->reduce(lo, hi, origin, width, xs, ys);
        }
        graph.set_data(opts.keys[i], xs, ys);
    }
    graph.navigator()->settle_now();
    return save_plot(graph.canvas, path, picture_title(opts.profile_name, origin, lo, hi));
}

}  // namespace plot
