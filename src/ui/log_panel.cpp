#include "app.h"

#include "palette.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>
#include <QTime>

namespace vh {

namespace {

QTextCharFormat tag_format(const QString& tag) {
    static const QHash<QString, QString> colours = {
        {QStringLiteral("info"), palette::fg},         {QStringLiteral("success"), palette::green},
        {QStringLiteral("warning"), palette::yellow},  {QStringLiteral("error"), palette::red},
        {QStringLiteral("file_add"), palette::green},  {QStringLiteral("file_mod"), palette::yellow},
        {QStringLiteral("file_del"), palette::red},    {QStringLiteral("dim"), palette::dim},
    };
    QTextCharFormat format;
    format.setForeground(QColor(colours.value(tag, palette::fg)));
    return format;
}

} // namespace

void App::_log_gui(const QString& message, const QString& tag) {
    if (QThread::currentThread() == thread())
        _append_log_line(message, tag);
    else
        ui_->log_gui(message, tag);
}

void App::_append_log_line(const QString& message, const QString& tag) {
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    const bool first_line = log_text->document()->isEmpty();
    // A plain text edit starts every line as a block of its own: no line feed before the first one.
    if (!first_line) cursor.insertBlock();
    cursor.insertText(QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                      tag_format(QStringLiteral("dim")));
    cursor.insertText(message, tag_format(tag));
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void App::_clear_log_panel() { log_text->clear(); }

} // namespace vh
