// Diagnostics menu: reading and clearing trouble codes, and the dialog that
// lists them with the active profile's descriptions.
#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "main_window.hpp"
#include "prompts.hpp"

namespace gui {

namespace {

// Grey marks the "(no codes)" placeholder text of an empty group; the red marks every column of a
// row whose code is flagged as no-start.
const QColor GREY("#888");
const QColor NO_START_RED("#e6194B");

// Set on the code column only, as the hover explanation for a red row.
const QString NO_START_TIP = QStringLiteral("No-start / drive-disabling fault");

// Shown by _clear_codes with No as the default button, so any answer other than an explicit Yes
// cancels the clear.
const QString CLEAR_WARNING = QStringLiteral(
    "This erases stored + pending codes AND freeze-frame data, and resets emissions monitors.\n"
    "\n"
    "Read the codes first \u2014 on a no-start especially.  If the fault is still present the code comes "
    "right back.\n"
    "Permanent codes (mode 0A) will NOT clear until the fault is fixed and the vehicle self-clears them over "
    "several drive cycles.\n"
    "\n"
    "Clear codes now?");

// Counts only the groups named in DIAG_GROUPS, the same groups the dialog lists, so this number
// matches what is shown. For example, two codes in one listed group and one in another give 3; a
// key in the codes that DIAG_GROUPS lacks adds nothing.
std::size_t total_codes(const Codes& codes) {
    std::size_t total = 0;
    for (const auto& [key, label] : MainWindow::DIAG_GROUPS)
        if (const auto* list = codes.find(key)) total += list->size();
    return total;
}

QString error_text(const std::exception& e) { return QString::fromStdString(e.what()); }

}  // namespace

// Builds one bold, expanded group per DIAG_GROUPS entry, in that order, whose caption holds its
// count, with one row per code. It returns a new unparented tree and the sum of the group sizes,
// so the caller must take ownership of the widget.
std::pair<QTreeWidget*, int> MainWindow::_codes_tree(const Codes& codes) {
    auto* t = new QTreeWidget;
    t->setColumnCount(3);
    t->setHeaderLabels({QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("System")});
    t->header()->setSectionResizeMode(1, QHeaderView::Stretch);

    int total = 0;
    for (const auto& [key, label] : DIAG_GROUPS) {
        // A group missing from the codes binds to this shared empty list, so it still shows a
        // count of zero and a placeholder row.
        static const std::vector<std::string> none;
        const auto* found = codes.find(key);
        const std::vector<std::string>& list = found ? *found : none;
        total += static_cast<int>(list.size());

        // A group label L with two codes gives the caption "L  (2)".
        auto* group = new QTreeWidgetItem(t, {QStringLiteral("%1  (%2)").arg(label).arg(list.size()), {}, {}});
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);

        // The placeholder row is not added to the total, so an empty group contributes 0.
        if (list.empty()) {
            auto* row = new QTreeWidgetItem(group, {QStringLiteral("\u2014"), QStringLiteral("(no codes)"), {}});
            row->setForeground(1, QBrush(GREY));
        }
        for (const std::string& code : list) {
            // Description, system and the no-start flag all come from the active profile's
            // trouble-code database, looked up once per code.
            const obdcore::Dtc d = ctl->dtcdb->get(code);
            auto* row = new QTreeWidgetItem(group, {QString::fromStdString(code), QString::fromStdString(d.desc),
                                                    QString::fromStdString(d.system)});
            // Each of the three columns is made bold and red, not only the code.
            if (d.no_start) {
                for (int col = 0; col < 3; ++col) {
                    QFont f = row->font(col);
                    f.setBold(true);
                    row->setFont(col, f);
                    row->setForeground(col, QBrush(NO_START_RED));
                }
                row->setToolTip(0, NO_START_TIP);
            }
        }
        group->setExpanded(true);
    }
    // Column 1 already stretches to fill the width, so only the code and system columns are sized
    // to their contents.
    t->resizeColumnToContents(0);
    t->resizeColumnToContents(2);
    return {t, total};
}

// Returns the code total from _codes_tree, whatever button closed the dialog; an empty header adds
// no label above the tree.
int MainWindow::_show_codes_dialog(const Codes& codes, const QString& title, const QString& header) {
    // Owned by the window only for the time it is shown; deleted on return.
    std::unique_ptr<QDialog> dlg(new QDialog(this));
    dlg->setWindowTitle(title);
    dlg->resize(560, 360);
    auto* layout = new QVBoxLayout(dlg.get());
    if (!header.isEmpty()) {
        auto* label = new QLabel(header, dlg.get());
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto [codes_tree, total] = _codes_tree(codes);
    // Reparenting hands the tree from the caller to the dialog, so it is freed with the dialog.
    codes_tree->setParent(dlg.get());
    layout->addWidget(codes_tree);
    auto* footer = new QLabel(QStringLiteral("Bold red = no-start / drive-disabling fault."), dlg.get());
    footer->setStyleSheet(QStringLiteral("color:#888;"));
    layout->addWidget(footer);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg.get());
    // The Close button emits rejected, which ends the modal run started below.
    connect(buttons, &QDialogButtonBox::rejected, dlg.get(), &QDialog::reject);
    layout->addWidget(buttons);

    // The dialog result is ignored; only the count matters to callers.
    prompts().exec(dlg.get());
    return total;
}

void MainWindow::_read_codes() {
    if (!ctl->connected) {
        prompts().information(this, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before reading codes."));
        return;
    }
    Codes codes;
    try {
        // A failed read shows the error and opens no dialog, leaving the status bar untouched.
        codes = ctl->read_dtcs();
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Read failed"), error_text(e));
        return;
    }
    const int total = _show_codes_dialog(codes, QStringLiteral("Trouble Codes"));
    status->showMessage(total > 0 ? QStringLiteral("Read codes: %1 found.").arg(total)
                                  : QStringLiteral("Read codes: none stored."));
}

void MainWindow::_clear_codes() {
    if (!ctl->connected) {
        prompts().information(this, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before clearing codes."));
        return;
    }
    const auto answer = prompts().warning(this, QStringLiteral("Clear codes?"), CLEAR_WARNING,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        status->showMessage(QStringLiteral("Cancelled. No codes cleared."));
        return;
    }

    bool acknowledged = false;
    try {
        // Returns false when the ECU did not acknowledge, which differs from an exception: no
        // error box, but a warning that suggests retrying.
        acknowledged = ctl->clear_dtcs();
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Clear failed"), error_text(e));
        return;
    }
    if (!acknowledged) {
        prompts().warning(this, QStringLiteral("No acknowledgement"),
                          QStringLiteral("The ECU did not acknowledge the clear.\n"
                                         "Make sure the key is in RUN and connected, then try again."));
        status->showMessage(QStringLiteral("Clear not acknowledged by ECU."));
        return;
    }

    // Read again at once: a fault that is still present sets its code again
    // straight away. A failure of this read counts as "nothing came back".
    Codes codes;
    try {
        codes = ctl->read_dtcs();
    } catch (const std::exception&) {
        codes.clear();
    }
    // Counted over the DIAG_GROUPS keys, so it equals the total the dialog would report.
    const std::size_t returned = total_codes(codes);
    if (returned > 0) {
        // The dialog's returned total is not needed here because it equals the count just
        // computed.
        _show_codes_dialog(codes, QStringLiteral("Cleared \u2014 codes returned"),
                           QStringLiteral("These codes came back immediately after clearing \u2014 an active fault "
                                          "is still present:"));
        status->showMessage(QStringLiteral("Cleared \u2014 %1 code(s) returned (active fault).").arg(returned));
    } else {
        prompts().information(this, QStringLiteral("Codes cleared"), QStringLiteral("Cleared. No codes on re-read."));
        status->showMessage(QStringLiteral("Cleared. No codes on re-read."));
    }
}

}  // namespace gui
