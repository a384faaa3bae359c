#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <memory>

#include "app/codes_report_text.hpp"
#include "commands/codes_commands.hpp"
#include "commands/codes_report.hpp"
#include "commands/codes_report_file.hpp"
#include "prompts.hpp"
#include "shown_text.hpp"

namespace gui {

namespace {

const QColor GREY("#888");
const QColor NO_START_RED("#e6194B");

const QString NO_START_TIP = QStringLiteral("No-start / drive-disabling fault");

const QString CLEAR_WARNING = QStringLiteral(
    "This erases stored + pending codes AND freeze-frame data, and resets emissions monitors.\n"
    "\n"
    "Read the codes first \u2014 on a no-start especially.  If the fault is still present the code comes "
    "right back.\n"
    "Permanent codes (mode 0A) will NOT clear until the fault is fixed and the vehicle self-clears them over "
    "several drive cycles.\n"
    "\n"
    "Clear codes now?");

std::size_t total_codes(const app::Codes& codes) {
    std::size_t total = 0;
    for (const auto& [key, label] : CodesCommands::GROUPS)
        if (const auto* list = codes.find(key)) total += list->size();
    return total;
}

QString error_text(const std::exception& e) { return QString::fromStdString(e.what()); }

// Where the code of a row of the codes tree is kept.
constexpr int CODE_ROLE = Qt::UserRole;

}  // namespace

CodesCommands::CodesCommands(app::Session& session, app::Diagnostics& diagnostics, QWidget* window)
    : QObject(window), _session(session), _diagnostics(diagnostics), _window(window),
      _work(new WorkProgress(window, QStringLiteral("Trouble codes"), this)) {}

std::pair<QTreeWidget*, int> CodesCommands::codes_tree(const app::Codes& codes) const {
    auto* t = new QTreeWidget;
    t->setColumnCount(4);
    t->setHeaderLabels({QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("System"),
                        QStringLiteral("Module")});
    t->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // A long description wraps onto a second line rather than ending in "…".
    t->setWordWrap(true);
    t->setTextElideMode(Qt::ElideNone);

    int total = 0;
    for (const auto& [key, label] : GROUPS) {
        static const std::vector<obdcore::TroubleCode> none;
        const auto* found = codes.find(key);
        const std::vector<obdcore::TroubleCode>& list = found ? *found : none;
        total += static_cast<int>(list.size());

        auto* group = new QTreeWidgetItem(t, {QStringLiteral("%1  (%2)").arg(label).arg(list.size()), {}, {}, {}});
        // Spanning its row, the group's title leaves the code column only
        // as wide as the codes.
        group->setFirstColumnSpanned(true);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);

        if (list.empty()) {
            auto* row = new QTreeWidgetItem(group, {QStringLiteral("\u2014"),
                                                    found ? QStringLiteral("(no codes)")
                                                          : QStringLiteral("(not supported by this vehicle)"),
                                                    {}, {}});
            row->setForeground(1, QBrush(GREY));
        }
        for (const obdcore::TroubleCode& code : list) {
            const obdcore::Dtc d = _session.dtc_database().get(code.code);
            auto* row = new QTreeWidgetItem(group, {shown(code.code), shown(d.desc), shown(d.system), shown(code.module)});
            row->setData(0, CODE_ROLE, QString::fromStdString(code.code));
            row->setToolTip(1, plain_tip(shown(d.desc)));
            if (d.no_start) {
                for (int col = 0; col < 4; ++col) {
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
    t->resizeColumnToContents(0);
    t->resizeColumnToContents(2);
    t->resizeColumnToContents(3);
    return {t, total};
}

int CodesCommands::show_codes_dialog(const app::Codes& codes, const QString& title, const QString& header,
                                     const app::CodesReport* report) {
    // Owned by the window only for the time it is shown; deleted on return.
    std::unique_ptr<QDialog> dlg(new QDialog(_window));
    dlg->setWindowTitle(title);
    dlg->resize(report ? 720 : 640, report ? 700 : 400);
    auto* layout = new QVBoxLayout(dlg.get());
    if (report) layout->addWidget(readiness_box(*report, dlg.get()));
    if (!header.isEmpty()) {
        auto* label = new QLabel(header, dlg.get());
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto [tree, total] = codes_tree(codes);
    tree->setParent(dlg.get());
    layout->addWidget(tree, 1);
    layout->addWidget(causes_label(tree, dlg.get()));
    auto* footer = new QLabel(QStringLiteral("Bold red = no-start / drive-disabling fault."), dlg.get());
    footer->setStyleSheet(QStringLiteral("color:#888;"));
    layout->addWidget(footer);
    if (report)
        layout->addWidget(freeze_frame_box(_session, report->frame, _units ? *_units : app::DisplayUnits{}, dlg.get()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg.get());
    connect(buttons, &QDialogButtonBox::rejected, dlg.get(), &QDialog::reject);
    if (report) {
        // The report as it stands when the read ended: what the dialog shows.
        const QString text = report_text(*report);
        auto* save = buttons->addButton(QStringLiteral("Save Report\u2026"), QDialogButtonBox::ActionRole);
        save->setObjectName(QStringLiteral("save_report"));
        save->setToolTip(QStringLiteral("Save the whole report as a text file or a PDF"));
        connect(save, &QPushButton::clicked, this, [this, text] { save_report(text); });
        auto* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
        copy->setObjectName(QStringLiteral("copy_report"));
        copy->setToolTip(QStringLiteral("Copy the whole report to the clipboard as text"));
        connect(copy, &QPushButton::clicked, this, [this, text] { copy_report(text); });
    }
    layout->addWidget(buttons);

    prompts().exec(dlg.get());
    return total;
}

QLabel* CodesCommands::causes_label(QTreeWidget* tree, QWidget* parent) const {
    auto* label = new QLabel(parent);
    label->setAccessibleName(CAUSES_NAME);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto show_causes = [this, label](QTreeWidgetItem* item) {
        const QString code = item ? item->data(0, CODE_ROLE).toString() : QString();
        if (code.isEmpty()) {
            label->setText(QStringLiteral("Select a code to see its possible causes."));
            return;
        }
        const obdcore::Dtc d = _session.dtc_database().get(code.toStdString());
        const QString name = shown(code.toStdString());
        label->setText(d.causes.empty() ? QStringLiteral("%1: the profile lists no causes.").arg(name)
                                        : QStringLiteral("Possible causes of %1: %2").arg(name, shown(d.causes)));
    };
    connect(tree, &QTreeWidget::currentItemChanged, label, [show_causes](QTreeWidgetItem* item) { show_causes(item); });
    // The first code is selected to begin with, so its causes show at once.
    QTreeWidgetItem* first = nullptr;
    for (int g = 0; !first && g < tree->topLevelItemCount(); ++g)
        if (auto* group = tree->topLevelItem(g); group->childCount() > 0 && !group->child(0)->data(0, CODE_ROLE).isNull())
            first = group->child(0);
    if (first) tree->setCurrentItem(first);
    show_causes(first);
    return label;
}

QString CodesCommands::report_text(const app::CodesReport& report) const {
    const app::CodesReportInput input{app::report_vehicle(_session, _vin),
                                      app::report_date(std::chrono::system_clock::now()),
                                      report,
                                      _session.dtc_database(),
                                      _session.registry(),
                                      _units ? *_units : app::DisplayUnits{}};
    return QString::fromStdString(app::codes_report_text(input));
}

void CodesCommands::save_report(const QString& text) {
    QString kind = REPORT_TEXT_FILTER;
    const QString path = prompts().save_file_as(_window, QStringLiteral("Save Report"), QString(),
                                                REPORT_TEXT_FILTER + QStringLiteral(";;") + REPORT_PDF_FILTER, kind);
    if (path.isEmpty()) return;
    const bool pdf = report_as_pdf(path, kind);
    if (auto error = write_report(path, text, pdf)) {
        prompts().critical(_window, QStringLiteral("Save failed"), *error);
        return;
    }
    emit status(QStringLiteral("Saved the codes report to %1").arg(path));
}

void CodesCommands::copy_report(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    emit status(QStringLiteral("Copied the codes report to the clipboard."));
}

void CodesCommands::read_codes() {
    if (!_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before reading codes."));
        return;
    }
    if (_work->busy()) return;
    _work->start<app::CodesReport>(
        QStringLiteral("Reading trouble codes\u2026"),
        [this](app::Done<app::CodesReport> done) { return _diagnostics.read_codes_report_async(std::move(done)); },
        [this](const app::Outcome<app::CodesReport>& o) { on_read(o); });
}

void CodesCommands::on_read(const app::Outcome<app::CodesReport>& outcome) {
    if (outcome.cancelled()) {
        emit status(QStringLiteral("Read codes cancelled."));
        return;
    }
    app::CodesReport report;
    try {
        report = outcome.get();
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Read failed"), error_text(e));
        return;
    }
    const int total = show_codes_dialog(report.codes, QStringLiteral("Trouble Codes"), {}, &report);
    emit status(total > 0 ? QStringLiteral("Read codes: %1 found.").arg(total)
                                  : QStringLiteral("Read codes: none stored."));
}

void CodesCommands::clear_codes() {
    if (!_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before clearing codes."));
        return;
    }
    if (_work->busy()) return;
    const auto answer = prompts().warning(_window, QStringLiteral("Clear codes?"), CLEAR_WARNING,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        emit status(QStringLiteral("Cancelled. No codes cleared."));
        return;
    }
    _work->start<bool>(
        QStringLiteral("Clearing trouble codes\u2026"),
        [this](app::Done<bool> done) { return _diagnostics.clear_dtcs_async(std::move(done)); },
        [this](const app::Outcome<bool>& o) { on_cleared(o); });
}

void CodesCommands::on_cleared(const app::Outcome<bool>& outcome) {
    if (outcome.cancelled()) {
        emit status(QStringLiteral("Clear cancelled; read the codes to see what the vehicle kept."));
        return;
    }
    bool acknowledged = false;
    try {
        acknowledged = outcome.get();
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Clear failed"), error_text(e));
        return;
    }
    if (!acknowledged) {
        prompts().warning(_window, QStringLiteral("No acknowledgement"),
                          QStringLiteral("The ECU did not acknowledge the clear.\n"
                                         "Make sure the key is in RUN and connected, then try again."));
        emit status(QStringLiteral("Clear not acknowledged by ECU."));
        return;
    }
    // Read again at once: a fault that is still present sets its code again
    // straight away, and the module column shows which modules still
    // report one.
    _work->start<app::Codes>(
        QStringLiteral("Reading the codes again\u2026"),
        [this](app::Done<app::Codes> done) { return _diagnostics.read_dtcs_async(std::move(done)); },
        [this](const app::Outcome<app::Codes>& o) { on_read_again(o); });
}

void CodesCommands::on_read_again(const app::Outcome<app::Codes>& outcome) {
    if (outcome.cancelled()) {
        emit status(QStringLiteral("Cleared. Reading again was cancelled."));
        return;
    }
    // A failed read is no "nothing came back".
    app::Codes codes;
    try {
        codes = outcome.get();
    } catch (const std::exception& e) {
        prompts().warning(_window, QStringLiteral("Re-read failed"),
                          QStringLiteral("The clear was acknowledged, but reading the codes again failed:\n%1")
                              .arg(error_text(e)));
        emit status(QStringLiteral("Cleared. Re-read failed."));
        return;
    }
    const std::size_t returned = total_codes(codes);
    if (returned > 0) {
        show_codes_dialog(codes, QStringLiteral("Cleared \u2014 codes returned"),
                           QStringLiteral("These codes came back immediately after clearing \u2014 an active fault "
                                          "is still present:"));
        emit status(QStringLiteral("Cleared \u2014 %1 code(s) returned (active fault).").arg(returned));
    } else {
        prompts().information(_window, QStringLiteral("Codes cleared"), QStringLiteral("Cleared. No codes on re-read."));
        emit status(QStringLiteral("Cleared. No codes on re-read."));
    }
}

}  // namespace gui
