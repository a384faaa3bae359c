// The table page of the live views: one row per signal of the active
// profile with its value, unit, minimum, maximum and confidence, in the
// display units the views use; a value that is no longer live is greyed.
#pragma once

#include <QTableWidget>
#include <string>
#include <unordered_map>

#include "app/session.hpp"
#include "app/signal_display.hpp"
#include "panels/signal_values.hpp"

namespace gui {

class TablePanel : public QTableWidget {
    Q_OBJECT
public:
    // Reads the profile through `session` and shows values in `units`; both
    // outlive the panel.
    TablePanel(const app::Session& session, const app::DisplayUnits& units, QWidget* parent = nullptr);

    // A row per signal of the active profile, every value "--".
    void populate();
    // The row of a signal, or -1.
    int row_of(const std::string& key) const {
        auto it = _rows.find(key);
        return it == _rows.end() ? -1 : it->second;
    }
    // Value, minimum and maximum of every row.
    void show_values(const ValuesOf& values_of);
    // After a unit switch: the unit column, and while `live` is false the
    // values of the last refresh shown anew in the new unit.
    void reshow_units(bool live);

private:
    void set_value_cell(int row, int col, const obdcore::Pid& p, const std::optional<obdcore::Number>& stored);
    void show_age(QTableWidgetItem* it, const SignalValues& s);

    const app::Session& _session;
    const app::DisplayUnits& _units;
    std::unordered_map<std::string, int> _rows;
};

}  // namespace gui
