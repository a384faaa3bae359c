// The Diagnostics menu's commands: reading and clearing trouble codes, and
// the dialog that lists them with the active profile's descriptions, the
// readiness above them and the freeze frame below them. The adapter work
// runs as background jobs of the diagnostics service; a small progress
// dialog with Cancel appears when it takes longer than half a second. The
// read's dialog also shows the selected code's causes, and saves or copies
// the whole report.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "app/signal_display.hpp"
#include "commands/work_progress.hpp"

class QLabel;
class QProgressDialog;
class QTreeWidget;
class QWidget;

namespace gui {

class CodesCommands : public QObject {
    Q_OBJECT
public:
    // The dialog's groups in display order: codes key, label.
    static inline const std::array<std::pair<const char*, const char*>, 3> GROUPS{
        {{"stored", "Stored (mode 03)"}, {"pending", "Pending (mode 07)"}, {"permanent", "Permanent (mode 0A)"}}};

    // The accessible name of the line that shows the selected code's causes.
    static inline const QString CAUSES_NAME = QStringLiteral("Possible causes");

    // Reads through `diagnostics`, over `session`; both outlive the commands.
    CodesCommands(app::Session& session, app::Diagnostics& diagnostics, QWidget* window);

    // Both return at once; the outcome is shown when the work ends.
    void read_codes();
    void clear_codes();
    // True while a read or clear is under way.
    bool busy() const { return _work->busy(); }
    // The progress dialog, while it is shown.
    QProgressDialog* progress_dialog() const { return _work->dialog(); }
    // Gives up the work under way and shows nothing of it (the window closes).
    void abandon() { _work->abandon(); }
    // The units the freeze frame shows values in (the window's °C or °F);
    // `units` outlives the commands. Without them, the profile's units.
    void set_display_units(const app::DisplayUnits* units) { _units = units; }
    // The VIN the report names: the one last read from the vehicle that is
    // connected now; absent when none was read.
    void set_vin(std::optional<std::string> vin) { _vin = std::move(vin); }

    // The codes as a tree: one bold group row per kind with its count
    // (spanning the row), a row per code with description, system and the
    // module that reported it (no-start faults in bold red). Descriptions
    // wrap, and show whole in their tool tip; a code row holds its code in
    // Qt::UserRole of column 0.
    // Returns the tree and the number of codes.
    std::pair<QTreeWidget*, int> codes_tree(const app::Codes& codes) const;

    // The report of `report` as Save Report… and Copy give it, dated now.
    QString report_text(const app::CodesReport& report) const;
    // Asks where to save `text` (text or PDF) and writes it there.
    void save_report(const QString& text);
    // Puts `text` on the clipboard.
    void copy_report(const QString& text);

signals:
    void status(const QString& text);

private:
    // With a report, its readiness block goes above the codes and its
    // freeze frame below them.
    int show_codes_dialog(const app::Codes& codes, const QString& title, const QString& header = {},
                          const app::CodesReport* report = nullptr);
    void on_read(const app::Outcome<app::CodesReport>& outcome);
    void on_cleared(const app::Outcome<bool>& outcome);
    void on_read_again(const app::Outcome<app::Codes>& outcome);
    // The label under the tree that shows the selected code's causes from
    // the profile; its accessible name is CAUSES_NAME.
    QLabel* causes_label(QTreeWidget* tree, QWidget* parent) const;

    app::Session& _session;
    app::Diagnostics& _diagnostics;
    const app::DisplayUnits* _units = nullptr;
    std::optional<std::string> _vin;
    QWidget* _window;
    WorkProgress* _work;
};

}  // namespace gui
