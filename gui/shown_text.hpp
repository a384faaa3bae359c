// How the window shows a text that comes from a profile or from the vehicle
// (signal names, units, state texts, code descriptions, module names, VIN,
// profile metadata): control characters made visible, and never taken as
// markup or as a keyboard mnemonic.
#pragma once

#include <QString>
#include <QTextDocument>
#include <string>
#include <string_view>

#include "base/escape.hpp"

namespace gui {

// The text with its control characters escaped. Item views, window titles
// and the status bar draw it as written; a QLabel showing it must be set to
// Qt::PlainText, which every label of such texts is.
inline QString shown(std::string_view text) { return QString::fromStdString(obdcore::escape_text(text)); }

// For a menu entry, a button or a group box title: '&' doubled, so that it
// shows rather than marking the next letter as a mnemonic.
inline QString shown_caption(std::string_view text) {
    QString s = shown(text);
    s.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return s;
}

// A tool tip. Qt takes a tool tip that looks like markup as rich text; such
// a one is handed over as markup that shows `text` exactly as written.
inline QString plain_tip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace gui
