#include "panels/signal_browser.hpp"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <unordered_set>

#include "shown_text.hpp"

namespace gui {

namespace {

// The signal's own tool tip, kept while "not supported" replaces it.
constexpr int SIGNAL_TIP_ROLE = Qt::UserRole + 1;
constexpr Qt::ItemFlags TICKABLE = Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

bool tickable(const QTreeWidgetItem* row) { return row->flags().testFlag(Qt::ItemIsUserCheckable); }

QTreeWidgetItem* make_group_row(const std::string& group) {
    auto* row = new QTreeWidgetItem(QStringList{group_label(group), QString()});
    row->setFlags(Qt::ItemIsEnabled);
    QFont f = row->font(0);
    f.setBold(true);
    row->setFont(0, f);
    return row;
}

QTreeWidgetItem* make_signal_row(const obdcore::Pid& p) {
    const QString caption = shown(p.name) + conf_badge(p.confidence);
    auto* row = new QTreeWidgetItem(QStringList{caption, "--"});
    row->setFlags(TICKABLE);
    row->setCheckState(0, Qt::Unchecked);
    row->setData(0, Qt::UserRole, QString::fromStdString(p.key));
    row->setToolTip(0, plain_tip(shown(p.key + " (mode " + p.mode.text() + " " + p.pid + ") " + p.unit + "  " +
                                       p.notes)));
    row->setData(0, SIGNAL_TIP_ROLE, row->toolTip(0));
    return row;
}

}  // namespace

QString group_label(const std::string& group) {
    static const std::array<std::pair<const char*, const char*>, 7> labels{{{"fuel", "Fuel / Injection"},
                                                                            {"ficm", "FICM"},
                                                                            {"air", "Air / Boost"},
                                                                            {"engine", "Engine"},
                                                                            {"driveline", "Driveline"},
                                                                            {"power", "Power"},
                                                                            {"misc", "Other"}}};
    for (const auto& [key, label] : labels)
        if (group == key) return label;
    return shown(group);
}

const char* conf_badge(const std::string& confidence) {
    if (confidence == "doc") return "  [DOC]";
    if (confidence == "tentative") return "  [?]";
    return "";
}

SignalBrowser::SignalBrowser(QWidget* parent) : QDockWidget("PIDs", parent) {
    setObjectName("PIDs");
    _tree = new QTreeWidget(this);
    _tree->setColumnCount(2);
    _tree->setHeaderLabels({"Signal", "Value"});
    _tree->setAccessibleName("Signals");
    // Space ticks the focused row (the tree's own key); Return does too.
    _tree->installEventFilter(this);
    connect(_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int col) {
        if (col != 0 || !item) return;
        const std::string key = item->data(0, Qt::UserRole).toString().toStdString();
        if (!key.empty() && !tickable(item) && item->checkState(0) != Qt::Unchecked) {
            // Whatever ticked a row that cannot be ticked, it does not count.
            const bool blocked = _tree->blockSignals(true);
            item->setCheckState(0, Qt::Unchecked);
            _tree->blockSignals(blocked);
            return;
        }
        if (!key.empty()) emit tick_changed(key, item->checkState(0) == Qt::Checked);
    });
    setWidget(_tree);
}

bool SignalBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QTreeWidgetItem* item = _tree->currentItem();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && item && tickable(item) &&
            item->flags().testFlag(Qt::ItemIsEnabled)) {
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

void SignalBrowser::populate(const obdcore::PidRegistry& reg) {
    const bool blocked = _tree->blockSignals(true);
    _tree->clear();
    _rows.clear();
    // Groups in the order of their first signal in the profile.
    obdcore::OrderedMap<std::string, QTreeWidgetItem*> groups;
    for (const obdcore::Pid* p : reg.all()) {
        QTreeWidgetItem** group = groups.find(p->group);
        if (!group) group = &groups.set(p->group, make_group_row(p->group));
        QTreeWidgetItem* row = make_signal_row(*p);
        (*group)->addChild(row);
        _rows.set(p->key, row);
    }
    for (const auto& [g, row] : groups) _tree->addTopLevelItem(row);
    _tree->expandAll();
    _tree->resizeColumnToContents(0);
    _tree->blockSignals(blocked);
    // Wide enough for the captions and a value such as "1.23457e+06 psi".
    const int value_w = _tree->fontMetrics().horizontalAdvance("-1.23457e+06 psi") + 12;
    _tree->setColumnWidth(1, value_w);
    const int want = _tree->columnWidth(0) + value_w + _tree->frameWidth() * 2 + 40;
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
        window->resizeDocks({this}, {std::min(want, 390)}, Qt::Horizontal);
}

void SignalBrowser::set_ticked(const std::vector<std::string>& keys) {
    const std::unordered_set<std::string> wanted(keys.begin(), keys.end());
    const bool blocked = _tree->blockSignals(true);
    for (auto& [key, item] : _rows)
        item->setCheckState(0, wanted.count(key) && tickable(item) ? Qt::Checked : Qt::Unchecked);
    _tree->blockSignals(blocked);
}

void SignalBrowser::untick_all() { set_ticked({}); }

void SignalBrowser::mark_unsupported(const std::vector<std::string>& keys) {
    const std::unordered_set<std::string> lacking(keys.begin(), keys.end());
    const bool blocked = _tree->blockSignals(true);
    for (auto& [key, item] : _rows) {
        if (lacking.count(key)) {
            item->setCheckState(0, Qt::Unchecked);
            // Neither enabled nor checkable: greyed, and no click or key ticks it.
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(0, UNSUPPORTED_TIP);
        } else {
            item->setFlags(TICKABLE);
            item->setToolTip(0, item->data(0, SIGNAL_TIP_ROLE).toString());
        }
    }
    _tree->blockSignals(blocked);
}

bool SignalBrowser::is_ticked(const std::string& key) const {
    QTreeWidgetItem* r = row(key);
    return r && r->checkState(0) == Qt::Checked;
}

QTreeWidgetItem* SignalBrowser::row(const std::string& key) const {
    QTreeWidgetItem* const* r = _rows.find(key);
    return r ? *r : nullptr;
}

void SignalBrowser::show_values(const obdcore::PidRegistry& reg, const obdcore::TimeSeriesStore& store,
                                const app::DisplayUnits& units) {
    const bool blocked = _tree->blockSignals(true);
    for (auto& [key, item] : _rows) {
        const obdcore::Pid* p = reg.get(key);
        if (!p) continue;
        item->setText(1, shown(units.text(*p, store.latest(key), true)));
    }
    _tree->blockSignals(blocked);
}

void SignalBrowser::clear_values() {
    const bool blocked = _tree->blockSignals(true);
    for (auto& [key, item] : _rows) item->setText(1, "--");
    _tree->blockSignals(blocked);
}

}  // namespace gui
