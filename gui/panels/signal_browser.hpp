// The "PIDs" dock: a filter box over the profile's signals, grouped under
// bold group rows in the order the groups first appear in the profile, each
// with a check box and its latest value. The Value column always stays in
// view, as wide as the widest value the signals can show; long names are
// shortened with an ellipsis instead. A value that is no longer live is
// greyed, its tool tip saying since when. A tick says "poll and plot this";
// the browser only reports ticks and shows values.
#pragma once

#include <QDockWidget>
#include <string>
#include <vector>

#include "base/ordered_map.hpp"
#include "app/signal_display.hpp"
#include "panels/signal_values.hpp"
#include "profile/registry.hpp"

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace gui {

// Caption of a group row; a group word without one shows itself (escaped).
QString group_label(const std::string& group);
// Suffix of a signal's caption for its confidence; empty for unknown ones.
const char* conf_badge(const std::string& confidence);

class SignalBrowser : public QDockWidget {
    Q_OBJECT
public:
    static inline const QString UNSUPPORTED_TIP = QStringLiteral("Not supported by this vehicle");

    explicit SignalBrowser(QWidget* parent = nullptr);

    // One row per signal of the registry, all unticked; the Value column
    // as wide as the widest value they can show, in either unit.
    void populate(const obdcore::PidRegistry& reg);
    // Shows only the signals whose name, key or group holds `text` (any
    // case) and the groups that keep one; empty shows every signal.
    void set_filter(const QString& text);
    // Ticks exactly `keys` (others unticked) without reporting the changes;
    // rows that cannot be ticked stay unticked.
    void set_ticked(const std::vector<std::string>& keys);
    void untick_all();
    // Greys out the rows of `keys` with the tool tip UNSUPPORTED_TIP, unticks
    // them and makes them impossible to tick; every other row is made
    // tickable again. Reports nothing.
    void mark_unsupported(const std::vector<std::string>& keys);
    bool is_ticked(const std::string& key) const;
    // Every signal key, in profile order.
    std::vector<std::string> keys() const { return _rows.keys(); }
    // The value column from each signal's values, or "--" for all.
    void show_values(const obdcore::PidRegistry& reg, const ValuesOf& values, const app::DisplayUnits& units);
    void clear_values();

    QTreeWidget* tree() const { return _tree; }
    QLineEdit* filter_box() const { return _filter; }
    QTreeWidgetItem* row(const std::string& key) const;

signals:
    void tick_changed(const std::string& key, bool ticked);

protected:
    // Follows the tree's width; Return on a focused signal row ticks it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keep_value_column();

    QLineEdit* _filter;
    QTreeWidget* _tree;
    int _value_width = 0;
    obdcore::OrderedMap<std::string, QTreeWidgetItem*> _rows;
};

}  // namespace gui
