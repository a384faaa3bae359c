/*
 * Moves the window's remembered state between a QSettings store and a MainWindow. restore reads
 * each key only when it is present and makes sense, and pushes it into the connection bar, the
 * live views and the window. A port the scan did not list is typed in; a theme other than light or
 * dark, a page outside the live views' range, or a time window not offered is passed over. save
 * writes the current state back and syncs it. The profile path is read separately through
 * profile_path, before the window exists.
 */
#include "settings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <algorithm>

#include "main_window.hpp"
#include "panels/connection_bar.hpp"
#include "panels/live_views.hpp"

namespace gui {

namespace {

// A remembered width outside those the View menu offers is passed over.
bool offered_time_window(double s) {
    // The comparison is exact, so the stored double must equal one of TIME_WINDOWS as written.
    return std::find(LiveViews::TIME_WINDOWS.begin(), LiveViews::TIME_WINDOWS.end(), s) != LiveViews::TIME_WINDOWS.end();
}

// Picks the port list's entry for `device`, or types it in when the scan
// did not find it (a pseudo-terminal, an adapter not plugged in yet).
void choose_port(QComboBox* ports, const QString& device) {
    const int i = ports->findData(device);
    if (i >= 0)
        ports->setCurrentIndex(i);
    else
        ports->setEditText(device);
}

}  // namespace

WindowSettings::WindowSettings(std::unique_ptr<QSettings> store) : _store(std::move(store)) {}

WindowSettings::~WindowSettings() = default;

std::unique_ptr<QSettings> WindowSettings::user_store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("korvane"),
                                       QStringLiteral("korvane"));
}

std::optional<std::string> WindowSettings::profile_path() const {
    const QString path = _store->value(setting::PROFILE).toString();
    // A missing key and an empty path both mean no profile is remembered.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void WindowSettings::restore(MainWindow& w) const {
    const QSettings& s = *_store;
    ConnectionBar* bar = w.connection_bar();
    if (s.contains(setting::PORT)) choose_port(bar->port_list(), s.value(setting::PORT).toString());
    if (s.contains(setting::BAUD)) bar->baud_field()->setText(s.value(setting::BAUD).toString());
    if (s.contains(setting::MOCK)) bar->mock_box()->setChecked(s.value(setting::MOCK).toBool());
    if (s.contains(setting::FAHRENHEIT)) w.set_fahrenheit(s.value(setting::FAHRENHEIT).toBool());
    if (const QString theme = s.value(setting::THEME).toString(); theme == "light" || theme == "dark")
        w.set_theme(theme);
    bool ok = false;
    // `ok` rejects a value that is not a number; without it toInt would give 0, which may fall
    // inside the page range.
    if (const int view = s.value(setting::VIEW).toInt(&ok);
        ok && view >= LiveViews::graph_page && view <= LiveViews::gauge_page)
        w.set_view(view);
    if (const double window = s.value(setting::TIME_WINDOW).toDouble(&ok); ok && offered_time_window(window))
        w.views()->set_time_window(window);
    if (s.contains(setting::GEOMETRY)) w.restoreGeometry(s.value(setting::GEOMETRY).toByteArray());
    if (s.contains(setting::DOCKS)) w.restoreState(s.value(setting::DOCKS).toByteArray());
}

void WindowSettings::save(const MainWindow& w) {
    QSettings& s = *_store;
    const app::ConnectRequest request = w.connection_bar()->request();
    // With no port in the request the key is removed, so the next restore does not pick an old
    // port.
    if (request.port)
        s.setValue(setting::PORT, QString::fromStdString(*request.port));
    else
        s.remove(setting::PORT);
    s.setValue(setting::BAUD, w.connection_bar()->baud_field()->text().trimmed());
    s.setValue(setting::MOCK, request.mock);
    // Absolute, so that the next start finds it from any directory.
    if (const auto& path = w.session().profile().path)
        s.setValue(setting::PROFILE, QFileInfo(QString::fromStdString(*path)).absoluteFilePath());
    s.setValue(setting::FAHRENHEIT, w.views()->units().fahrenheit);
    s.setValue(setting::THEME, w.theme());
    s.setValue(setting::VIEW, w.views()->currentIndex());
    s.setValue(setting::TIME_WINDOW, w.views()->time_window());
    s.setValue(setting::GEOMETRY, w.saveGeometry());
    s.setValue(setting::DOCKS, w.saveState());
    // Writes to permanent storage now, rather than waiting for Qt to write later.
    s.sync();
}

}  // namespace gui
