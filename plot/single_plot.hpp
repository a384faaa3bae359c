// Every signal on one Y axis: the graph used while Normalize is on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "base/ordered_map.hpp"
#include "plot/curve_plot.hpp"

class QCustomPlot;
class QCPGraph;

namespace plot {

class SinglePlot : public QWidget, public CurvePlot {
    Q_OBJECT
public:
    explicit SinglePlot(QWidget* parent = nullptr);

    void add_curve(const std::string& key, const std::string& name, const std::string& unit,
                   const std::string& color, const std::optional<ValueRange>& range = std::nullopt) override;
    void set_data(const std::string& key, const std::vector<double>& xs, const std::vector<double>& ys) override;
    void remove_curve(const std::string& key) override;
    void clear() override;
    void set_y_label(const std::string& text) override;  // labels the left axis
    void set_background(const std::string& color) override;
    void set_legend_note(const std::string& key, const QString& note) override;
    PlotNavigator* navigator() const override { return _nav; }
    QCustomPlot* plot_canvas() const override { return canvas; }
    QString accessible_description() const override;

    // The curve item of `key`, or null.
    QCPGraph* curve(const std::string& key) const;
    std::vector<std::string> keys() const;

    QCustomPlot* const canvas;

private:
    struct Curve {
        QCPGraph* curve = nullptr;
        std::string name;
        std::string unit;
        std::optional<double> last;  // latest plotted y
    };
    obdcore::OrderedMap<std::string, Curve> _curves;
    PlotNavigator* _nav = nullptr;
};

}  // namespace plot
