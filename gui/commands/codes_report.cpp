#include "commands/codes_report.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/vehicle_text.hpp"
#include "app/signal_display.hpp"
#include "link/drive_cycle.hpp"
#include "shown_text.hpp"

namespace gui {

namespace {

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

const char* status_colour(obdcore::MonitorStatus s) {
    switch (s) {
        case obdcore::MonitorStatus::complete: return "color:#3cb44b;";
        case obdcore::MonitorStatus::incomplete: return "color:#f58231; font-weight:bold;";
        case obdcore::MonitorStatus::not_supported: break;
    }
    return "color:#888;";
}

}  // namespace

QGroupBox* readiness_box(const std::optional<obdcore::Readiness>& readiness, QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral("Readiness"), parent);
    box->setObjectName(QStringLiteral("readiness"));
    auto* layout = new QVBoxLayout(box);
    auto* summary = plain_label(
        QString::fromStdString(readiness ? app::readiness_summary(*readiness) : app::NOT_REPORTED), box);
    summary->setObjectName(QStringLiteral("readiness_summary"));
    if (readiness && readiness->mil_on) summary->setStyleSheet(QStringLiteral("color:#e6194B; font-weight:bold;"));
    layout->addWidget(summary);
    if (!readiness) return box;

    // Monitors in three columns of name and status.
    auto* grid = new QGridLayout;
    constexpr int PER_ROW = 3;
    for (int i = 0; i < static_cast<int>(readiness->monitors.size()); ++i) {
        const obdcore::Monitor& m = readiness->monitors[static_cast<std::size_t>(i)];
        auto* status = plain_label(QString::fromUtf8(obdcore::monitor_status_text(m.status)), box);
        status->setObjectName(QStringLiteral("status:") + QString::fromStdString(m.name));
        status->setStyleSheet(QString::fromUtf8(status_colour(m.status)));
        grid->addWidget(plain_label(shown(m.name), box), i / PER_ROW, (i % PER_ROW) * 2);
        grid->addWidget(status, i / PER_ROW, (i % PER_ROW) * 2 + 1);
    }
    layout->addLayout(grid);
    return box;
}

QGroupBox* readiness_box(const app::CodesReport& report, QWidget* parent) {
    if (!report.readiness || !report.this_cycle) return readiness_box(report.readiness, parent);
    QGroupBox* box = readiness_box(std::optional<obdcore::Readiness>(), parent);
    auto* summary = box->findChild<QLabel*>(QStringLiteral("readiness_summary"));
    summary->setText(QString::fromStdString(app::readiness_summary(*report.readiness)));
    if (report.readiness->mil_on) summary->setStyleSheet(QStringLiteral("color:#e6194B; font-weight:bold;"));

    auto* grid = new QGridLayout;
    grid->addWidget(plain_label(QStringLiteral("Monitor"), box), 0, 0);
    grid->addWidget(plain_label(QStringLiteral("Since codes cleared"), box), 0, 1);
    grid->addWidget(plain_label(QStringLiteral("This drive cycle"), box), 0, 2);
    int row = 1;
    for (const obdcore::Monitor& m : report.readiness->monitors) {
        auto* since = plain_label(QString::fromUtf8(obdcore::monitor_status_text(m.status)), box);
        since->setObjectName(QStringLiteral("status:") + QString::fromStdString(m.name));
        since->setStyleSheet(QString::fromUtf8(status_colour(m.status)));
        // The same monitor this cycle; "disabled this cycle" when it is not enabled.
        auto it = std::find_if(report.this_cycle->monitors.begin(), report.this_cycle->monitors.end(),
                               [&](const obdcore::Monitor& c) { return c.name == m.name; });
        const auto cycle_status = it == report.this_cycle->monitors.end() ? obdcore::MonitorStatus::not_supported
                                                                           : it->status;
        auto* cycle = plain_label(QString::fromUtf8(obdcore::drive_cycle_status_text(cycle_status)), box);
        cycle->setObjectName(QStringLiteral("cycle:") + QString::fromStdString(m.name));
        cycle->setStyleSheet(QString::fromUtf8(status_colour(cycle_status)));
        grid->addWidget(plain_label(shown(m.name), box), row, 0);
        grid->addWidget(since, row, 1);
        grid->addWidget(cycle, row, 2);
        ++row;
    }
    static_cast<QVBoxLayout*>(box->layout())->addLayout(grid);
    return box;
}

QGroupBox* freeze_frame_box(const app::Session& session, const app::FreezeFrame& frame, const app::DisplayUnits& units,
                            QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral("Freeze frame"), parent);
    box->setObjectName(QStringLiteral("freeze_frame"));
    auto* layout = new QVBoxLayout(box);
    if (!frame.code) {
        layout->addWidget(plain_label(frame.answered ? QStringLiteral("No freeze frame stored.")
                                                     : QStringLiteral("Freeze frame: not reported"),
                                      box));
        return box;
    }
    const obdcore::Dtc d = session.dtc_database().get(*frame.code);
    box->setTitle(QStringLiteral("Freeze frame \u2014 stored by %1: %2").arg(shown_caption(*frame.code), shown_caption(d.desc)));

    auto* table = new QTableWidget(static_cast<int>(frame.values.size()), 2, box);
    table->setHorizontalHeaderLabels({QStringLiteral("Signal"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    int row = 0;
    for (const auto& [key, value] : frame.values) {
        const obdcore::Pid* p = session.registry().get(key);
        table->setItem(row, 0, new QTableWidgetItem(shown(p ? p->name : key)));
        table->setItem(row, 1, new QTableWidgetItem(shown(p ? units.text(*p, value, true) : "--")));
        ++row;
    }
    table->resizeColumnToContents(1);
    // As tall as its rows, up to ten of them; the codes keep the rest.
    const int shown_rows = std::min(table->rowCount(), 10);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < shown_rows; ++r) height += table->rowHeight(r);
    table->setFixedHeight(height);
    layout->addWidget(table);
    if (frame.values.empty())
        layout->addWidget(plain_label(QStringLiteral("The frame holds none of the profile's signals."), box));
    return box;
}

}  // namespace gui
