#include "capture_picture.hpp"

#include <QCoreApplication>

#include <qcustomplot.h>

#include "display_units.hpp"
#include "panels/live_views.hpp"
#include "review_curve.hpp"
#include "widgets/curve_colors.hpp"
#include "widgets/multi_axis_plot.hpp"
#include "widgets/plot_export.hpp"
#include "widgets/plot_navigator.hpp"
#include "widgets/plot_style.hpp"

namespace gui {

std::optional<std::string> save_capture_picture(const obdcore::ReviewCapture& capture,
                                                const obdcore::PidRegistry& registry, const PictureOptions& opts,
                                                const QString& path) {
    const double origin = capture.first_time().value_or(0.0);
    const double end = capture.last_time().value_or(origin) - origin;
    const double lo = opts.from.value_or(0.0);
    const double hi = opts.to.value_or(end);

    MultiAxisPlot plot;
    // Laid out and drawn like the window's graph, never shown on a screen.
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(opts.width, opts.height);
    plot.show();
    plot.set_background(theme_background(opts.light ? "light" : "dark"));
    const DisplayUnits units;
    std::size_t colour = 0;
    for (const std::string& key : opts.keys) {
        const obdcore::Pid* p = registry.get(key);
        const std::string caption = p ? units.caption(*p) : key;
        plot.add_curve(key, caption, p ? units.unit(*p) : "", CURVE_COLORS[colour++ % CURVE_COLORS.size()]);
    }
    QCoreApplication::processEvents();
    plot.navigator()->start(std::min(0.0, lo), std::max(end, hi), lo, hi);

    const int width = plot.canvas->axisRect()->width() > 1 ? plot.canvas->axisRect()->width() : opts.width;
    const CurveRange range{lo, hi, origin, width};
    std::vector<double> xs, ys;
    for (const std::string& key : opts.keys) {
        const obdcore::ReviewSeries* s = capture.find(key);
        if (!s) continue;
        const obdcore::Pid* p = registry.get(key);
        if (p) {
            review_curve(*s, *p, units, false, range, xs, ys);
        } else {
            s->reduce(lo, hi, origin, width, xs, ys);
        }
        plot.set_data(key, xs, ys);
    }
    // The axes fitted as a replot fits them (SVG and PDF are drawn without one).
    plot.navigator()->settle_now();
    plot_style::autoscale(plot.canvas, plot.navigator()->view());
    return save_plot(plot.canvas, path);
}

}  // namespace gui
