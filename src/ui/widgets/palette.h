/*
 * Holds the window's colours, picks its two font families and turns both into the application's
 * style sheet. apply_theme() is the entry point: it settles the base style, then sets the text
 * from style_sheet(), which fills the @names of a template with the constants and families. The
 * constants also serve code that colours things itself, such as change_style() and the log panel.
 * The font lookup asks QFontDatabase, so the application object must exist before the first call.
 */
#pragma once

#include <QApplication>
#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

namespace vh::palette {

// Each colour is a "#rrggbb" string, a form that both a style sheet and QColor accept, so one
// constant serves for the rules and for text coloured in code.
inline constexpr const char* bg = "#1e1e2e";
inline constexpr const char* fg = "#cdd6f4";
// Mostly the mark of keyboard focus: cards, buttons, the search field and the log all take a
// border of this colour when focused.
inline constexpr const char* accent = "#89b4fa";
inline constexpr const char* green = "#a6e3a1";
inline constexpr const char* yellow = "#f9e2af";
inline constexpr const char* red = "#f38ba8";
// Sets a diverged repository apart from one to clone or update, which are yellow.
inline constexpr const char* peach = "#fab387";
// Reaches the window through change_style(), for renamed files, rather than through a rule of the
// sheet.
inline constexpr const char* cyan = "#89dceb";
// Serves as secondary text and also as the background of hovered buttons and scroll bar handles,
// so a new value has to suit both.
inline constexpr const char* dim = "#6c7086";
// Also the background of the search field, the progress bar and disabled buttons.
inline constexpr const char* bg_card = "#313244";
// More than a border: ordinary buttons, the progress bar's filled part and the scroll bar handle
// are painted with it, so changing it for the cards changes those too.
inline constexpr const char* card_border = "#45475a";
inline constexpr const char* log_pane = "#181825";
inline constexpr const char* log_title = "#a6adc8";
// A background, behind the log's lines; the lines themselves take their colours from their tags.
inline constexpr const char* log_text = "#11111b";

// The first installed family of the list: Segoe UI and Consolas on Windows, close Debian fonts elsewhere.
inline QString installed_family(const QStringList& wanted) {
    const QStringList families = QFontDatabase::families();
    // The outer loop follows wanted, so its order decides and not that of the installed fonts:
    // without Segoe UI but with both Noto Sans and DejaVu Sans, the answer is Noto Sans.
    for (const QString& family : wanted)
        if (families.contains(family, Qt::CaseInsensitive)) return family;
    // Returned even if it is not installed, which leaves Qt to find a substitute; the callers
    // therefore end their lists with a generic name. wanted must not be empty, as last() needs an
    // element.
    return wanted.last();
}
inline QString ui_family() {
    // Looked up at the first call and kept, so the installed families are not listed again; a font
    // installed later is seen at the next start.
    static const QString family = installed_family({"Segoe UI", "Noto Sans", "DejaVu Sans", "Sans Serif"});
    return family;
}
inline QString mono_family() {
    static const QString family =
        installed_family({"Consolas", "Noto Sans Mono", "DejaVu Sans Mono", "Monospace"});
    return family;
}

// The one application style sheet: every colour and font of the window. Widgets pick their look
// with an object name or a "role" property. Text colours apply inside the window only: message boxes
// and menus keep the toolkit's own palette, text and background alike.
inline QString style_sheet() {
    // The quotes become part of the value, because family names such as Segoe UI contain spaces.
    const QString ui = QStringLiteral("\"%1\"").arg(ui_family());
    const QString mono = QStringLiteral("\"%1\"").arg(mono_family());
    // Focus borders take their room from the padding, so that nothing moves: a card goes from 1px
    // border and 1px padding to 2px and 0, and the log from no border with 2px 8px to a 2px border
    // with 0 6px. The state values in the selectors must match the strings that widgets set in
    // their "state" property, as the filter bar does from state_look(); a value without a rule
    // just keeps the general colour.
    QString css = QStringLiteral(R"(
QMainWindow, QWidget#central, QWidget#scrollFrame, QScrollArea#canvas, QScrollArea#canvas > QWidget { background: @bg; }
QWidget#central QLabel { color: @fg; background: transparent; font: 10pt @ui; }
QPushButton { font: 10pt @ui; }
QWidget#central QLabel#title { font: bold 14pt @ui; }
QWidget#central QLabel#status, QWidget#central QLabel#startDate { color: @accent; font: 9pt @ui; }
QScrollArea#canvas { border: none; }
QProgressBar#checkProgress { background: @bg_card; border: none; color: @fg; font: 7pt @ui; text-align: center; }
QProgressBar#checkProgress::chunk { background: @card_border; }
QFrame#card { background: @bg_card; border: 1px solid @card_border; padding: 1px; }
QWidget#central QLabel[role="name"] { font: bold 11pt @ui; }
QWidget#central QLabel[role="badge"] { font: bold 9pt @ui; }
QWidget#central QLabel[role="badge"][state="error"] { color: @red; }
QWidget#central QLabel[role="badge"][state="clone"], QWidget#central QLabel[role="badge"][state="update"] { color: @yellow; }
QWidget#central QLabel[role="badge"][state="uptodate"] { color: @green; }
QWidget#central QLabel[role="badge"][state="diverged"] { color: @peach; }
QWidget#central QLabel[role="badge"][state="checking"] { color: @dim; }
QWidget#central QLabel[role="info"] { color: @dim; font: 8pt @ui; }
QWidget#central QLabel[role="error"] { color: @red; font: 9pt @ui; }
QWidget#central QLabel[role="warning"] { color: @yellow; font: 9pt @ui; }
QToolButton#configProblemsToggle { color: @red; background: transparent; border: none; font: 9pt @ui; padding: 0; }
QToolButton#configProblemsToggle:focus { border: 1px solid @accent; }
QWidget#central QLabel[role="hint"] { color: @dim; font: 9pt @ui; }
QWidget#central QLabel[role="example"] { background: @bg; color: @green; font: 9pt @mono; padding: 8px 10px; }
QFrame#logPane, QWidget#logHeader { background: @log_pane; }
QWidget#central QLabel#logTitle { color: @log_title; font: bold 9pt @ui; }
QWidget#central QPushButton { background: @card_border; color: @fg; border: 2px solid @card_border; border-radius: 4px; padding: 4px 12px; }
QWidget#central QPushButton:hover { background: @dim; border-color: @dim; }
QWidget#central QPushButton:pressed, QWidget#central QPushButton:checked { background: @bg; }
QWidget#central QPushButton:disabled { background: @bg_card; border-color: @bg_card; color: @dim; }
QWidget#central QPushButton[state="error"] { color: @red; }
QWidget#central QPushButton[state="clone"], QWidget#central QPushButton[state="update"] { color: @yellow; }
QWidget#central QPushButton[state="uptodate"] { color: @green; }
QWidget#central QPushButton[state="diverged"] { color: @peach; }
QWidget#central QPushButton#clearLog { border: 2px solid @bg_card; background: @bg_card; color: @fg; font: 8pt @ui; padding: 0 8px; }
QWidget#central QPushButton#clearLog:hover, QWidget#central QPushButton#clearLog:pressed { background: @card_border; }
QFrame#card:focus { border: 2px solid @accent; padding: 0; }
QWidget#central QPushButton:focus, QWidget#central QPushButton#clearLog:focus, QLineEdit#search:focus { border: 2px solid @accent; }
QLineEdit#search { background: @bg_card; color: @fg; border: 2px solid @card_border; border-radius: 4px; padding: 3px 6px; font: 10pt @ui; }
QScrollBar:vertical { background: @bg; width: 12px; margin: 0; }
QScrollBar::handle:vertical { background: @card_border; min-height: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical:hover { background: @dim; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QSplitter::handle { background: @bg; }
QPlainTextEdit#logText { background: @log_text; color: @fg; font: 9pt @mono; border: none; padding: 2px 8px; }
QPlainTextEdit#logText:focus { border: 2px solid @accent; padding: 0 6px; }
)");
    // Order matters, because the names are replaced as plain text: "@bg" before "@bg_card" would
    // turn the latter into "#1e1e2e_card". A name that begins with another one must come before
    // it.
    const std::pair<const char*, QString> values[] = {{"@bg_card", bg_card},
                                                      {"@card_border", card_border},
                                                      {"@log_pane", log_pane},
                                                      {"@log_title", log_title},
                                                      {"@log_text", log_text},
                                                      {"@bg", bg},
                                                      {"@fg", fg},
                                                      {"@accent", accent},
                                                      {"@green", green},
                                                      {"@yellow", yellow},
                                                      {"@red", red},
                                                      {"@peach", peach},
                                                      {"@cyan", cyan},
                                                      {"@dim", dim},
                                                      {"@ui", ui},
                                                      {"@mono", mono}};
    // Each pass replaces every occurrence and also scans the values already put in, so a value
    // must not itself contain one of the @names.
    for (const auto& [name, value] : values)
        css.replace(QLatin1String(name), value);
    return css;
}

// The Fusion style (the toolkit's counterpart of the clam theme) with the style sheet, set once.
inline void apply_theme(QApplication& app) {
    // Nothing is created when Fusion is already in use; otherwise the application takes ownership
    // of the new style.
    if (app.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Covers the whole application, so what must stay inside the window is limited by the
    // selectors, such as QWidget#central; what no rule covers is left to the base style.
    app.setStyleSheet(style_sheet());
}

} // namespace vh::palette
