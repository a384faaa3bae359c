#include "plot/plot_export.hpp"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <qcustomplot.h>

#include "plot/plot_style.hpp"

namespace plot {

const QString PICTURE_FILTER = QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");

namespace {

std::string say(const QString& path, const QString& why) { return ("could not save " + path + ": " + why).toStdString(); }

// Draws the whole plot onto a vector `painter` at the plot's size, without
// touching what the window shows.
void draw(QCustomPlot* plot, QCPPainter& painter, int w, int h) {
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot->toPainter(&painter, w, h);
}

bool render(QCustomPlot* plot, const QString& ext, QIODevice* out, int w, int h) {
    if (ext == "png") {
        // The pixels of the widget itself: drawn into its paint buffers by
        // the replot before and copied out. (toPixmap() draws without those
        // buffers and takes many times longer on dense curves.)
        return plot->grab().save(out, "PNG");
    }
    if (ext == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(out);
        svg.setSize(QSize(w, h));
        svg.setViewBox(QRect(0, 0, w, h));
        svg.setTitle("Korvane graph");
        QCPPainter painter;
        if (!painter.begin(&svg)) return false;
        draw(plot, painter, w, h);
        return painter.end();
    }
    QPdfWriter pdf(out);
    pdf.setCreator("Korvane");
    pdf.setTitle("Korvane graph");
    // One page the size of the plot, one point per pixel.
    pdf.setResolution(72);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QCPPainter painter;
    if (!painter.begin(&pdf)) return false;
    draw(plot, painter, w, h);
    return painter.end();
}

}  // namespace

std::optional<std::string> save_plot(QCustomPlot* plot, const QString& path, const QString& title) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != "png" && ext != "svg" && ext != "pdf")
        return say(path, "give the file name the extension .png, .svg or .pdf");
    // Only a regular file (or a link to one) is replaced: never a device or a FIFO.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) return say(path, "not a regular file");

    const int w = plot->width(), h = plot->height();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return say(path, file.errorString());
    // The title row is there for the picture only. The replot lays it out
    // (and fits the axes) for every format.
    style::set_title(plot, title);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const bool drawn = render(plot, ext, &file, w, h);
    style::set_title(plot, QString());
    plot->replot(QCustomPlot::rpQueuedReplot);
    if (!drawn) {
        file.cancelWriting();
        return say(path, file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("drawing failed"));
    }
    if (!file.commit()) return say(path, file.errorString());
    return std::nullopt;
}

}  // namespace plot
