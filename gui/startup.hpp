// The window as the program starts it. A default profile that does not load
// (corrupt, empty, missing, in a directory that cannot be read) must not
// end the program before anybody sees why: the window starts over an empty
// profile and an error box names the file and the reason, so the user can
// pick another profile from the Profile menu. With remembered settings the
// window starts over the profile used last; when that one no longer loads,
// over the default profile, with a box that says why.
#pragma once

#include <functional>
#include <memory>

#include "main_window.hpp"
#include "profile/profile.hpp"
#include "settings.hpp"

namespace gui {

// Title of the error box shown when the default profile does not load.
inline const QString DEFAULT_PROFILE_FAILED = QStringLiteral("Default profile not loaded");
// Title of the box shown when the remembered profile does not load.
inline const QString REMEMBERED_PROFILE_FAILED = QStringLiteral("Last profile not loaded");

// Builds and shows the window over the profile `load_default` gives; when it
// throws, over an empty profile, with the error on standard error and in a
// box. Tests hand in their own loader. With `settings`, the remembered
// profile comes first and the window takes the settings over.
std::unique_ptr<MainWindow> start_window(const std::function<obdcore::Profile()>& load_default,
                                         std::unique_ptr<WindowSettings> settings = nullptr);

}  // namespace gui
