// The signal browser ("PIDs" dock) and the preset buttons: the check marks
// decide what is polled, plotted and gauged.
#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>

#include "curve_plot.hpp"
#include "main_window.hpp"
#include "multi_axis_plot.hpp"
#include "single_plot.hpp"

namespace gui {

namespace {

// A group's heading row is enabled but not checkable and carries no key in UserRole, so
// _on_item_changed reads an empty key for it and ignores it.
QTreeWidgetItem* make_group_row(const std::string& group) {
    auto* row = new QTreeWidgetItem(QStringList{group_label(group), QString()});
    row->setFlags(Qt::ItemIsEnabled);
    QFont f = row->font(0);
    f.setBold(true);
    row->setFont(0, f);
    return row;
}

// Each signal row starts unticked with "--" as its value and keeps its key in column 0's UserRole,
// which is how a change in the tree finds its way back to the signal.
QTreeWidgetItem* make_signal_row(const obdcore::Pid& p) {
    const QString caption = QString::fromStdString(p.name) + conf_badge(p.confidence);
    auto* row = new QTreeWidgetItem(QStringList{caption, "--"});
    row->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->setCheckState(0, Qt::Unchecked);
    row->setData(0, Qt::UserRole, QString::fromStdString(p.key));
    row->setToolTip(0, QString::fromStdString(p.key + " (mode " + p.mode + " " + p.pid + ") " + p.unit + "  " +
                                              p.notes));
    return row;
}

// Capitalised as a title: first character upper case, the rest lower case.
QString preset_caption(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (n.isEmpty()) return n;
    // For example, "COLD start" becomes "Cold start".
    return n.left(1).toUpper() + n.mid(1).toLower();
}

}  // namespace

void MainWindow::_build_pid_browser() {
    pid_dock = new QDockWidget("PIDs", this);
    pid_dock->setObjectName("PIDs");
    tree = new QTreeWidget(pid_dock);
    tree->setColumnCount(2);
    tree->setHeaderLabels({"Signal", "Value"});
    tree->setAccessibleName("Signals");
    // itemChanged also fires when the value column's text changes, so the handler has to filter on
    // the column.
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int col) { _on_item_changed(item, col); });
    pid_dock->setWidget(tree);
    // The Show PIDs entry follows the dock's visibility, so closing the dock with its own button
    // clears the tick.
    connect(pid_dock, &QDockWidget::visibilityChanged, show_pids, &QAction::setChecked);
    addDockWidget(Qt::LeftDockWidgetArea, pid_dock);
}

void MainWindow::_populate_tree() {
    // Signals are held back while the tree is rebuilt, and the earlier blocked state is put back
    // afterwards rather than simply unblocking.
    const bool blocked = tree->blockSignals(true);
    tree->clear();
    // tree->clear() has deleted the rows that _items pointed to, so the map is emptied as well.
    _items.clear();
    obdcore::OrderedMap<std::string, QTreeWidgetItem*> groups;
    for (const obdcore::Pid* p : ctl->reg->all()) {
        QTreeWidgetItem** group = groups.find(p->group);
        // A group's heading is made when its first signal turns up, so groups follow the order of
        // first appearance in the registry.
        if (!group) group = &groups.set(p->group, make_group_row(p->group));
        QTreeWidgetItem* row = make_signal_row(*p);
        (*group)->addChild(row);
        _items.set(p->key, row);
    }
    // Groups named in GROUP_ORDER come first, in that order. Any other groups follow in the order
    // they were met, and a GROUP_ORDER name with no signals adds nothing.
    for (const char* g : GROUP_ORDER)
        if (QTreeWidgetItem** row = groups.find(g)) tree->addTopLevelItem(*row);
    for (const auto& [g, row] : groups)
        if (std::find(GROUP_ORDER.begin(), GROUP_ORDER.end(), g) == GROUP_ORDER.end()) tree->addTopLevelItem(row);
    tree->expandAll();
    tree->resizeColumnToContents(0);
    tree->blockSignals(blocked);
    // Wide enough for the captions and a value such as "1.23457e+06 psi".
    const int value_w = tree->fontMetrics().horizontalAdvance("-1.23457e+06 psi") + 12;
    tree->setColumnWidth(1, value_w);
    // The dock's width is both columns plus the frame on each side plus 24, capped at 400. With a
    // first column of 200, value_w of 120 and a frame of 1, that gives 346.
    const int want = tree->columnWidth(0) + value_w + tree->frameWidth() * 2 + 24;
    resizeDocks({pid_dock}, {std::min(want, 400)}, Qt::Horizontal);
}

void MainWindow::_rebuild_preset_buttons() {
    // Each old button's action is taken off the toolbar and deleted once control returns to the
    // event loop.
    for (QAction* a : _preset_buttons) {
        _preset_tb->removeAction(a);
        a->deleteLater();
    }
    _preset_buttons.clear();
    // The tab order runs from the Connect button through each preset button in registry order.
    QWidget* previous = connect_btn;
    for (const std::string& name : ctl->reg->preset_names()) {
        auto* b = new QPushButton(preset_caption(name), _preset_tb);
        // The buttons are enabled only while connected; _apply_preset also returns early
        // otherwise.
        b->setEnabled(ctl->connected);
        b->setAccessibleName(b->text());
        connect(b, &QPushButton::clicked, this, [this, name] { _apply_preset(name); });
        QAction* a = _preset_tb->addWidget(b);
        a->setProperty("presetbtn", true);
        b->setProperty("preset", true);
        _preset_buttons.push_back(a);
        QWidget::setTabOrder(previous, b);
        previous = b;
    }
}

void MainWindow::_apply_preset(const std::string& name) {
    if (!ctl->connected) return;
    std::unordered_set<std::string> wanted;
    // An unknown preset name leaves the set empty, which unticks every signal.
    if (const auto* keys = ctl->reg->presets.find(name)) wanted.insert(keys->begin(), keys->end());
    const bool blocked = tree->blockSignals(true);
    for (auto& [key, item] : _items) item->setCheckState(0, wanted.count(key) ? Qt::Checked : Qt::Unchecked);
    tree->blockSignals(blocked);
    // The ticks were set with signals blocked, so each key is synced once here. This subscribes
    // and plots the newly ticked keys and drops the unticked ones.
    for (const std::string& key : _items.keys()) _sync_key(key);
}

void MainWindow::_on_item_changed(QTreeWidgetItem* item, int col) {
    if (col != 0 || !item) return;
    const std::string key = item->data(0, Qt::UserRole).toString().toStdString();
    if (!key.empty()) _sync_key(key);
}

void MainWindow::_sync_key(const std::string& key) {
    QTreeWidgetItem** item = _items.find(key);
    if (!item) return;
    // The key's tick is compared with curves, the record of what is plotted. When the two already
    // agree, nothing changes.
    const bool ticked = (*item)->checkState(0) == Qt::Checked;
    const bool has = curves.contains(key);
    if (ticked && !has) {
        // While disconnected, a ticked signal still gets a curve but no subscription.
        if (ctl->connected) ctl->subscribe(key);
        _add_curve(key);
    } else if (!ticked && has) {
        ctl->unsubscribe(key);
        _remove_curve(key);
    }
}

void MainWindow::_add_curve(const std::string& key) {
    const obdcore::Pid* p = ctl->reg->get(key);
    if (!p) return;
    // The counter only grows, so a removed curve's colour is not handed out again at once. With
    // eight colours, for example, the ninth curve gets the first one.
    const std::string colour = CURVE_COLORS[static_cast<std::size_t>(_color_i) % CURVE_COLORS.size()];
    ++_color_i;
    curves.set(key, colour);
    const std::string unit = _dunit(*p);
    _graph()->add_curve(key, p->name + " (" + unit + ")", unit, colour);
    _refresh_gauges();
}

void MainWindow::_remove_curve(const std::string& key) {
    // erase returns false for a key that has no curve, and the method then does nothing.
    if (!curves.erase(key)) return;
    multi->remove_curve(key);
    single->remove_curve(key);
    _refresh_gauges();
}

}  // namespace gui
