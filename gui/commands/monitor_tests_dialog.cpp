#include "commands/monitor_tests_dialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/monitor_text.hpp"

namespace gui {

namespace {

const QColor FAILED_RED(0xe6, 0x19, 0x4B);

enum Column { TEST, RESULT, VALUE, MIN, MAX, UNIT, COLUMNS };

QTreeWidget* tests_tree(const std::vector<app::MonitorGroup>& groups, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("monitor_tests"));
    tree->setAccessibleName(QStringLiteral("Monitor test results"));
    tree->setColumnCount(COLUMNS);
    tree->setHeaderLabels({QStringLiteral("Monitor / test"), QStringLiteral("Result"), QStringLiteral("Value"),
                           QStringLiteral("Minimum"), QStringLiteral("Maximum"), QStringLiteral("Unit")});
    tree->header()->setSectionResizeMode(TEST, QHeaderView::Stretch);
    for (const auto& g : groups) {
        auto* group = new QTreeWidgetItem(tree, {QString::fromStdString(g.title)});
        QFont bold = group->font(TEST);
        bold.setBold(true);
        group->setFont(TEST, bold);
        if (g.failed) {
            group->setText(RESULT, QStringLiteral("FAILED"));
            group->setForeground(TEST, FAILED_RED);
            group->setForeground(RESULT, FAILED_RED);
        }
        for (const auto& r : g.rows) {
            // The older protocols' one limit goes where its column would be
            // for a maximum, marked as a limit.
            const QString max = r.limit.empty() ? QString::fromStdString(r.max)
                                                : QStringLiteral("limit %1").arg(QString::fromStdString(r.limit));
            auto* row = new QTreeWidgetItem(group, {QString::fromStdString(r.test),
                                                    QString::fromUtf8(app::result_text(r.passed)),
                                                    QString::fromStdString(r.value), QString::fromStdString(r.min), max,
                                                    QString::fromStdString(r.unit)});
            if (r.passed == false)
                for (int c = 0; c < COLUMNS; ++c) row->setForeground(c, FAILED_RED);
        }
        group->setExpanded(true);
    }
    for (int c = RESULT; c < COLUMNS; ++c) tree->resizeColumnToContents(c);
    return tree;
}

}  // namespace

QDialog* monitor_tests_dialog(const obdcore::MonitorTestsRead& read, QWidget* parent) {
    auto* dlg = new QDialog(parent);
    dlg->setWindowTitle(QStringLiteral("Monitor Tests"));
    dlg->resize(720, 420);
    auto* layout = new QVBoxLayout(dlg);
    const auto groups = app::monitor_groups(read);
    if (groups.empty()) {
        auto* none = new QLabel(read.answered ? QStringLiteral("The vehicle reported no test results.")
                                              : QStringLiteral("The vehicle does not report monitor tests (mode 06)."),
                                dlg);
        none->setObjectName(QStringLiteral("no_tests"));
        layout->addWidget(none);
    } else {
        layout->addWidget(tests_tree(groups, dlg), 1);
        if (!read.can) {
            auto* note = new QLabel(QStringLiteral("Older protocols send raw values; the manufacturer's service "
                                                   "information says how to read them."),
                                    dlg);
            note->setWordWrap(true);
            layout->addWidget(note);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    return dlg;
}

}  // namespace gui
