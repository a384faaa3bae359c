#include "plot/picture_title.hpp"

#include <QDateTime>
#include <cmath>

namespace plot {

namespace {

QString clock(double wall, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(wall * 1000.0))).toString(format);
}

// Whole seconds, or tenths on a range shorter than a minute.
QString seconds(double s, double span) {
    QString text = QString::number(s, 'f', span < 60.0 ? 1 : 0);
    if (text == "-0" || text == "-0.0") text.remove(0, 1);
    return text;
}

}  // namespace

QString picture_title(const std::string& profile, double origin, double lo, double hi) {
    const double span = hi - lo;
    return QStringLiteral("%1  \u00b7  capture of %2  \u00b7  shown %3 to %4 (%5 to %6 s)")
        .arg(QString::fromStdString(profile), clock(origin, "yyyy-MM-dd HH:mm:ss"), clock(origin + lo, "HH:mm:ss"),
             clock(origin + hi, "HH:mm:ss"), seconds(lo, span), seconds(hi, span));
}

}  // namespace plot
