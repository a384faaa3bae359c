// The "PIDs" dock: the profile's signals grouped under bold group rows, in
// the order the groups first appear in the profile, each with a check box
// and its latest value. A tick says "poll and plot this"; the browser only
// reports ticks and shows values.
#pragma once

#include <QDockWidget>
#include <string>
#include <vector>

#include "acquisition/store.hpp"
#include "base/ordered_map.hpp"
#include "app/signal_display.hpp"
#include "profile/registry.hpp"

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

    // One row per signal of the registry, all unticked.
    void populate(const obdcore::PidRegistry& reg);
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
    // The value column from the store's latest values, or "--" for all.
    void show_values(const obdcore::PidRegistry& reg, const obdcore::TimeSeriesStore& store,
                     const app::DisplayUnits& units);
    void clear_values();

    QTreeWidget* tree() const { return _tree; }
    QTreeWidgetItem* row(const std::string& key) const;

signals:
    void tick_changed(const std::string& key, bool ticked);

protected:
    // Return on a focused signal row ticks or unticks it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* _tree;
    obdcore::OrderedMap<std::string, QTreeWidgetItem*> _rows;
};

}  // namespace gui
