/*
 * Chooses the profile the window starts over, builds and shows the window, then reports any load
 * failure. The remembered profile is tried first. When it fails or none is remembered, the default
 * loader is tried, and if that throws too, an empty Profile is used. Error texts are kept in
 * optionals until the window is shown, so each box has the window as its parent.
 */
#include "startup.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "profile/files.hpp"
#include "prompts.hpp"

namespace gui {

std::unique_ptr<MainWindow> start_window(const std::function<obdcore::Profile()>& load_default,
                                         std::unique_ptr<WindowSettings> settings) {
    std::optional<std::string> error, remembered_error;
    obdcore::Profile profile;
    bool loaded = false;
    if (auto path = settings ? settings->profile_path() : std::nullopt) {
        try {
            profile = obdcore::load_profile(*path);
            loaded = true;
        } catch (const std::exception& e) {
            remembered_error = e.what();
        }
    }
    if (!loaded) {
        try {
            profile = load_default();
        } catch (const std::exception& e) {
            // Load errors name the file and say what is wrong with it.
            error = e.what();
            profile = obdcore::Profile{};
        }
    }
    auto w = std::make_unique<MainWindow>(std::make_unique<app::Session>(std::move(profile)));
    w->resize(1150, 700);
    // The window takes ownership of the settings only once it exists; without settings it
    // remembers nothing.
    if (settings) w->set_settings(std::move(settings));
    w->show();
    // Both boxes can appear in turn: the remembered profile fails, and then the default fails as
    // well.
    if (remembered_error) {
        std::cerr << *remembered_error << std::endl;
        prompts().warning(w.get(), REMEMBERED_PROFILE_FAILED,
                          QStringLiteral("Korvane could not load the profile it used last time:\n\n%1\n\n"
                                         "It starts with the default profile instead.")
                              .arg(QString::fromStdString(*remembered_error)));
    }
    if (error) {
        std::cerr << *error << std::endl;
        prompts().critical(w.get(), DEFAULT_PROFILE_FAILED,
                           QStringLiteral("Korvane could not load its default profile:\n\n%1\n\n"
                                          "It starts with an empty profile; choose one in the Profile menu.")
                               .arg(QString::fromStdString(*error)));
    }
    return w;
}

}  // namespace gui
