#include "panels/table_panel.hpp"

#include <QHeaderView>
#include <algorithm>

#include "shown_text.hpp"

namespace gui {

namespace {

// The role under which a table cell keeps the stored value it shows, so a
// unit switch while disconnected can show the same value in the new unit.
constexpr int RAW_ROLE = Qt::UserRole;
// Whether a value cell is shown stale (greyed): written only on a change.
constexpr int STALE_ROLE = Qt::UserRole + 1;

QTableWidgetItem* cell(QTableWidget* t, int row, int col) {
    QTableWidgetItem* it = t->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        t->setItem(row, col, it);
    }
    return it;
}

}  // namespace

TablePanel::TablePanel(const app::Session& session, const app::DisplayUnits& units, QWidget* parent)
    : QTableWidget(0, 6, parent), _session(session), _units(units) {
    setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Min", "Max", "Conf"});
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName("Signal table");
}

void TablePanel::populate() {
    const auto pids = _session.registry().all();
    setRowCount(static_cast<int>(pids.size()));
    _rows.clear();
    int r = 0;
    for (const obdcore::Pid* p : pids) {
        _rows[p->key] = r;
        setItem(r, 0, new QTableWidgetItem(shown(p->name)));
        setItem(r, 1, new QTableWidgetItem("--"));
        setItem(r, 2, new QTableWidgetItem(shown(_units.unit(*p))));
        setItem(r, 3, new QTableWidgetItem("--"));
        setItem(r, 4, new QTableWidgetItem("--"));
        setItem(r, 5, new QTableWidgetItem(shown(p->confidence)));
        ++r;
    }
    resizeColumnsToContents();
    // The cells start as "--"; leave room for the longest number text the
    // refresh writes, so live values are not elided.
    const int widest = fontMetrics().horizontalAdvance("-1.23457e+06") + 12;
    for (int col : {1, 3, 4}) setColumnWidth(col, std::max(columnWidth(col), widest));
}

// Writes a value cell and remembers the stored value behind it.
void TablePanel::set_value_cell(int row, int col, const obdcore::Pid& p, const std::optional<obdcore::Number>& stored) {
    QTableWidgetItem* it = cell(this, row, col);
    it->setText(shown(_units.text(p, stored, false)));
    it->setData(RAW_ROLE, stored ? QVariant(stored->to_double()) : QVariant());
}

void TablePanel::show_values(const ValuesOf& values_of) {
    for (const auto& [key, r] : _rows) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        const SignalValues s = values_of(key);
        set_value_cell(r, 1, *p, s.value);
        set_value_cell(r, 3, *p, s.lo);
        set_value_cell(r, 4, *p, s.hi);
        show_age(cell(this, r, 1), s);
    }
}

// A value that is no longer the vehicle's is greyed, its tool tip says since when.
void TablePanel::show_age(QTableWidgetItem* it, const SignalValues& s) {
    const bool stale = s.stale() && s.value;
    if (it->data(STALE_ROLE).toBool() != stale) {
        it->setData(STALE_ROLE, stale);
        it->setForeground(stale ? palette().brush(QPalette::Disabled, QPalette::Text) : QBrush());
    }
    const QString tip = stale ? stale_tip(s) : QString();
    if (it->toolTip() != tip) it->setToolTip(tip);
}

void TablePanel::reshow_units(bool live) {
    for (const auto& [key, r] : _rows) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        cell(this, r, 2)->setText(shown(_units.unit(*p)));
        if (live) continue;
        // Disconnected, nothing refreshes: show the values of the last
        // refresh in the new unit rather than old numbers under a new unit.
        for (int col : {1, 3, 4}) {
            QTableWidgetItem* it = cell(this, r, col);
            const QVariant raw = it->data(RAW_ROLE);
            if (raw.isValid()) it->setText(shown(_units.text(*p, obdcore::Number(raw.toDouble()), false)));
        }
    }
}

}  // namespace gui
