// The File menu's picture of the graph: the shown plot saved as PNG, SVG or
// PDF, as it looks (theme, axes, legend, current range).
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace plot {
class CurvePlot;
}

namespace gui {

class GraphCommands : public QObject {
    Q_OBJECT
public:
    explicit GraphCommands(QWidget* window);

    // Asks for a file name and saves `plot` there with `title` as its title
    // line; the extension chooses the format, a name without one gets ".png".
    void save_graph(plot::CurvePlot* plot, const QString& title = {});

signals:
    void status(const QString& text);

private:
    QWidget* _window;
};

}  // namespace gui
