// The Diagnostics menu's commands: reading and clearing trouble codes, and
// the dialog that lists them with the active profile's descriptions.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <utility>

#include "app/session.hpp"
#include "commands/codes_report.hpp"

class QTreeWidget;
class QWidget;

namespace gui {

class CodesCommands : public QObject {
    Q_OBJECT
public:
    // The dialog's groups in display order: codes key, label.
    static inline const std::array<std::pair<const char*, const char*>, 3> GROUPS{
        {{"stored", "Stored (mode 03)"}, {"pending", "Pending (mode 07)"}, {"permanent", "Permanent (mode 0A)"}}};

    CodesCommands(app::Session& session, QWidget* window);

    void read_codes();
    void clear_codes();

    // The codes as a tree: one bold group row per kind with its count, a row
    // per code with description and system (no-start faults in bold red).
    // Returns the tree and the number of codes.
    std::pair<QTreeWidget*, int> codes_tree(const app::Codes& codes) const;

signals:
    void status(const QString& text);

private:
    // With a report, its readiness block goes above the codes and its
    // freeze frame below them.
    int show_codes_dialog(const app::Codes& codes, const QString& title, const QString& header = {},
                          const CodesReport* report = nullptr);

    app::Session& _session;
    QWidget* _window;
};

}  // namespace gui
