// What the window remembers between runs, in a QSettings store: the port,
// baud rate and Mock of the connection bar, the active profile, °C or °F,
// the theme, the page shown, the graph's time window, and the window's
// geometry and dock layout. The program uses the user's own settings file;
// tests hand in a temporary one. A window without settings remembers
// nothing.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace gui {

class MainWindow;

namespace setting {
inline const QString PORT = QStringLiteral("connection/port");
inline const QString BAUD = QStringLiteral("connection/baud");
inline const QString MOCK = QStringLiteral("connection/mock");
inline const QString PROFILE = QStringLiteral("profile/path");
inline const QString FAHRENHEIT = QStringLiteral("display/fahrenheit");
inline const QString THEME = QStringLiteral("display/theme");
inline const QString VIEW = QStringLiteral("display/view");
inline const QString TIME_WINDOW = QStringLiteral("display/time_window_s");
inline const QString GEOMETRY = QStringLiteral("window/geometry");
inline const QString DOCKS = QStringLiteral("window/state");
}  // namespace setting

class WindowSettings {
public:
    explicit WindowSettings(std::unique_ptr<QSettings> store);
    ~WindowSettings();

    // The user's settings (QSettings' native place for "korvane").
    static std::unique_ptr<QSettings> user_store();

    // The profile the window used last; absent when none was remembered.
    std::optional<std::string> profile_path() const;
    // Puts what was remembered into `w` (not the profile: that is loaded
    // before the window is built). Values that make no sense are passed over.
    void restore(MainWindow& w) const;
    // Remembers what `w` shows now, and writes it out.
    void save(const MainWindow& w);

    QSettings& store() { return *_store; }

private:
    std::unique_ptr<QSettings> _store;
};

}  // namespace gui
