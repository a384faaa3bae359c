#include "panels/signal_browser.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <unordered_set>

#include "shown_text.hpp"

namespace gui {

namespace {

// The signal's own tool tip, kept while "not supported" replaces it.
constexpr int SIGNAL_TIP_ROLE = Qt::UserRole + 1;
// Whether the value shown is greyed as stale.
constexpr int STALE_ROLE = Qt::UserRole + 2;
// The Value column takes at most this share of the tree's width: names
// keep the rest. A state text longer than that (an OBD standard's full
// name) is shortened, and shown whole in its tool tip.
constexpr double MAX_VALUE_SHARE = 0.55;
// What the filter looks in: name, key, group word and group caption.
constexpr int SEARCH_ROLE = Qt::UserRole + 3;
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
    row->setData(0, SEARCH_ROLE,
                 QString::fromStdString(p.name + "\n" + p.key + "\n" + p.group + "\n") + group_label(p.group));
    return row;
}

// The widest number a signal's value shows: six significant digits with
// its unit, in either temperature unit. (Wider texts widen the column when
// they appear.)
int widest_value(const QFontMetrics& fm, const obdcore::Pid& p) {
    int w = 0;
    for (bool f : {false, true}) {
        const std::string unit = app::DisplayUnits{f}.unit(p);
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString("-8888.88" + (unit.empty() ? "" : " " + unit))));
    }
    return w;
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
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    _filter = new QLineEdit(box);
    _filter->setPlaceholderText("Filter signals (name, key, group)");
    _filter->setClearButtonEnabled(true);
    _filter->setAccessibleName("Filter signals");
    connect(_filter, &QLineEdit::textChanged, this, [this](const QString& text) { set_filter(text); });
    layout->addWidget(_filter);
    _tree = new QTreeWidget(box);
    layout->addWidget(_tree);
    _tree->setColumnCount(2);
    _tree->setHeaderLabels({"Signal", "Value"});
    _tree->setAccessibleName("Signals");
    // Names take what the Value column leaves and are shortened to fit.
    _tree->header()->setStretchLastSection(false);
    _tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    _tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    _tree->setTextElideMode(Qt::ElideRight);
    _tree->viewport()->installEventFilter(this);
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
    setWidget(box);
}


// The Value column as wide as its widest value, up to MAX_VALUE_SHARE of
// the tree; the names column stretches over the rest.
void SignalBrowser::keep_value_column() {
    const int room = static_cast<int>(_tree->viewport()->width() * MAX_VALUE_SHARE);
    const int w = std::max(40, std::min(_value_width, room));
    if (_tree->columnWidth(1) != w) _tree->setColumnWidth(1, w);
}

void SignalBrowser::set_filter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int g = 0; g < _tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = _tree->topLevelItem(g);
        bool any = false;
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* row = group->child(i);
            const bool shown =
                wanted.isEmpty() || row->data(0, SEARCH_ROLE).toString().contains(wanted, Qt::CaseInsensitive);
            row->setHidden(!shown);
            any = any || shown;
        }
        group->setHidden(!any);
    }
}

// The tree's viewport gets its new size after the dock's: its resize is the
// one to follow. Return on a focused signal row ticks or unticks it.
bool SignalBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _tree->viewport() && event->type() == QEvent::Resize) keep_value_column();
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
    _tree->blockSignals(blocked);
    set_filter(_filter->text());
    // The Value column as wide as the widest value a signal can show; the
    // dock as wide as names and values want, within reason.
    const QFontMetrics fm = _tree->fontMetrics();
    _value_width = fm.horizontalAdvance("--") + 16;
    int names = 0;
    for (const obdcore::Pid* p : reg.all()) {
        _value_width = std::max(_value_width, widest_value(fm, *p) + 16);
        names = std::max(names, fm.horizontalAdvance(QString::fromStdString(p->name) + conf_badge(p->confidence)));
    }
    keep_value_column();
    const int want = names + 2 * _tree->indentation() + 30 + _value_width + _tree->frameWidth() * 2;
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

void SignalBrowser::show_values(const obdcore::PidRegistry& reg, const ValuesOf& values,
                                const app::DisplayUnits& units) {
    const bool blocked = _tree->blockSignals(true);
    const QBrush grey = _tree->palette().brush(QPalette::Disabled, QPalette::Text);
    int widest = 0;
    for (auto& [key, item] : _rows) {
        const obdcore::Pid* p = reg.get(key);
        if (!p) continue;
        const SignalValues s = values(key);
        const QString text = shown(units.text(*p, s.value, true));
        if (item->text(1) != text) {
            item->setText(1, text);
            widest = std::max(widest, _tree->fontMetrics().horizontalAdvance(text) + 16);
        }
        const bool stale = s.stale() && s.value;
        if (item->data(1, STALE_ROLE).toBool() != stale) {
            item->setData(1, STALE_ROLE, stale);
            item->setForeground(1, stale ? grey : QBrush());
        }
        // The whole value (in case the column is narrower), and since when
        // a stale one was read.
        const QString tip = stale ? text + QStringLiteral(" \u2014 ") + stale_tip(s) : text;
        if (item->toolTip(1) != tip) item->setToolTip(1, tip);
    }
    _tree->blockSignals(blocked);
    // A value wider than any foreseen widens the column, as far as the
    // names can give.
    if (widest > _value_width) {
        _value_width = widest;
        keep_value_column();
    }
}

void SignalBrowser::clear_values() {
    const bool blocked = _tree->blockSignals(true);
    for (auto& [key, item] : _rows) {
        item->setText(1, "--");
        item->setData(1, STALE_ROLE, false);
        item->setForeground(1, QBrush());
        item->setToolTip(1, QString());
    }
    _tree->blockSignals(blocked);
}

}  // namespace gui
