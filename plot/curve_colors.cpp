#include "plot/curve_colors.hpp"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>

namespace plot {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const std::string& color) {
    const QColor c(QString::fromStdString(color));
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast_ratio(const std::string& a, const std::string& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::size_t least_used_color(const std::vector<std::size_t>& in_use) {
    std::array<std::size_t, CURVE_COLORS.size()> count{};
    for (std::size_t i : in_use) ++count[i % count.size()];
    return static_cast<std::size_t>(std::min_element(count.begin(), count.end()) - count.begin());
}

}  // namespace plot
