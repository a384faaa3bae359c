#include "commands/graph_commands.hpp"

#include <QFileInfo>

#include "prompts.hpp"
#include "plot/curve_plot.hpp"
#include "plot/plot_export.hpp"
#include "plot/plot_navigator.hpp"

namespace gui {

GraphCommands::GraphCommands(QWidget* window) : QObject(window), _window(window) {}

void GraphCommands::save_graph(plot::CurvePlot* plot, const QString& title) {
    QString path = prompts().save_file(_window, QStringLiteral("Save graph as"), QString(), plot::PICTURE_FILTER);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    plot->navigator()->settle_now();  // the picture as the graph looks at rest
    if (auto err = plot::save_plot(plot->plot_canvas(), path, title)) {
        prompts().critical(_window, QStringLiteral("Save failed"), QString::fromStdString(*err));
        return;
    }
    emit status(QStringLiteral("Saved graph to %1").arg(path));
}

}  // namespace gui
