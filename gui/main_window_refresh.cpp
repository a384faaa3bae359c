// The table page, the live refresh and the temperature unit switch.
#include <QHeaderView>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>

#include "curve_plot.hpp"
#include "gauge_grid.hpp"
#include "main_window.hpp"
#include "multi_axis_plot.hpp"
#include "number_text.hpp"
#include "single_plot.hpp"

namespace gui {

namespace {

// The role under which a table cell keeps the stored value it shows, so a
// unit switch while disconnected can show the same value in the new unit.
constexpr int RAW_ROLE = Qt::UserRole;

QString value_text(const std::optional<obdcore::Number>& v) {
    return v ? QString::fromStdString(number_text(*v)) : QString("--");
}

QTableWidgetItem* cell(QTableWidget* t, int row, int col) {
    QTableWidgetItem* it = t->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        t->setItem(row, col, it);
    }
    return it;
}

// Writes a value cell and remembers the stored value behind it.
void set_value_cell(QTableWidget* t, int row, int col, const std::optional<obdcore::Number>& raw,
                    const std::optional<obdcore::Number>& shown) {
    QTableWidgetItem* it = cell(t, row, col);
    it->setText(value_text(shown));
    it->setData(RAW_ROLE, raw ? QVariant(raw->to_double()) : QVariant());
}

}  // namespace

QTableWidget* MainWindow::_build_table() {
    auto* t = new QTableWidget(0, 6, this);
    t->setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Min", "Max", "Conf"});
    t->horizontalHeader()->setStretchLastSection(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAccessibleName("Signal table");
    return t;
}

void MainWindow::_populate_table_rows() {
    const auto pids = ctl->reg->all();
    table->setRowCount(static_cast<int>(pids.size()));
    _table_row.clear();
    int r = 0;
    for (const obdcore::Pid* p : pids) {
        _table_row[p->key] = r;
        table->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(p->name)));
        table->setItem(r, 1, new QTableWidgetItem("--"));
        table->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(_dunit(*p))));
        table->setItem(r, 3, new QTableWidgetItem("--"));
        table->setItem(r, 4, new QTableWidgetItem("--"));
        table->setItem(r, 5, new QTableWidgetItem(QString::fromStdString(p->confidence)));
        ++r;
    }
    table->resizeColumnsToContents();
    // The cells start as "--"; leave room for the longest number text the
    // refresh writes, so live values are not elided.
    const int widest = table->fontMetrics().horizontalAdvance("-1.23457e+06") + 12;
    for (int col : {1, 3, 4}) table->setColumnWidth(col, std::max(table->columnWidth(col), widest));
}

void MainWindow::_tick() {
    if (!ctl->connected) return;
    if (auto err = ctl->polling_error(); err && err != _shown_polling_error) {
        _shown_polling_error = err;
        status->showMessage(QString("Polling stopped: %1").arg(QString::fromStdString(*err)));
    }
    obdcore::TimeSeriesStore& store = *ctl->store;
    const bool blocked = tree->blockSignals(true);
    for (auto& [key, item] : _items) {
        const obdcore::Pid* p = ctl->reg->get(key);
        const std::optional<obdcore::Number> v = store.latest(key);
        const std::optional<obdcore::Number> dv = _dval(*p, v);
        item->setText(1, dv ? (value_text(dv) + " " + QString::fromStdString(_dunit(*p))).trimmed() : QString("--"));
        auto row = _table_row.find(key);
        if (row == _table_row.end()) continue;
        const auto [lo, hi] = store.minmax(key);
        set_value_cell(table, row->second, 1, v, dv);
        set_value_cell(table, row->second, 3, lo, _dval(*p, lo));
        set_value_cell(table, row->second, 4, hi, _dval(*p, hi));
    }
    tree->blockSignals(blocked);

    if (stack->currentIndex() == 2) {
        for (const auto& [key, colour] : curves) {
            const obdcore::Pid* p = ctl->reg->get(key);
            const auto hi = store.minmax(key).second;
            gauges->set_value(key, _dval(*p, store.latest(key)), _dval(*p, hi));
        }
    } else {
        _redraw_curves();
    }
}

void MainWindow::_set_temp(bool to_f) {
    if (to_f == _temp_f) return;
    _temp_f = to_f;
    multi->clear();
    single->clear();
    _readd_curves();
    for (const auto& [key, r] : _table_row) {
        const obdcore::Pid* p = ctl->reg->get(key);
        cell(table, r, 2)->setText(QString::fromStdString(_dunit(*p)));
        if (ctl->connected) continue;
        // Disconnected, nothing refreshes: show the values of the last
        // refresh in the new unit rather than old numbers under a new unit.
        for (int col : {1, 3, 4}) {
            QTableWidgetItem* it = cell(table, r, col);
            const QVariant raw = it->data(RAW_ROLE);
            if (raw.isValid()) it->setText(value_text(_dval(*p, obdcore::Number(raw.toDouble()))));
        }
    }
    _refresh_gauges();
    if (ctl->connected)
        _tick();
    else
        _redraw_curves(true);
}

}  // namespace gui
