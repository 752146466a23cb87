#include "app.h"

#include "core/log.h"
#include "palette.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>
#include <QTime>

namespace vh {

namespace {

// In the order of PanelTag.
constexpr const char* TAG_COLOURS[] = {palette::fg,    palette::green,  palette::yellow, palette::red,
                                       palette::green, palette::yellow, palette::red,    palette::dim};
static_assert(std::size(TAG_COLOURS) == std::size_t(PanelTag::dim) + 1);

QTextCharFormat tag_format(PanelTag tag) {
    QTextCharFormat format;
    format.setForeground(QColor(TAG_COLOURS[std::size_t(tag)]));
    return format;
}

} // namespace

void App::_log_gui(const QString& message, PanelTag tag) {
    if (QThread::currentThread() == thread())
        _append_log_lines({{message, tag}});
    else
        ui_->log_gui(message, tag);
}

void App::_append_log_lines(const QList<PanelLine>& lines) {
    static const QTextCharFormat stamp_format = tag_format(PanelTag::dim);
    const QString stamp =
        QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    QTextCursor cursor(log_text->document());
    // In an edit block the move does not lay the last line out again to find its x.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const PanelLine& line : lines) {
        // A plain text edit starts every line as a block of its own: no line feed before the first one.
        if (!log_text->document()->isEmpty()) cursor.insertBlock();
        cursor.insertText(stamp, stamp_format);
        // Outside text (file names, git's messages) as in the log file: it cannot start a line that
        // looks like one of the panel's own.
        cursor.insertText(escape_log_text(line.message), tag_format(line.tag));
    }
    cursor.endEditBlock();
    // One scroll to the end per burst of lines, once the event loop is back.
    if (!scroll_to_end_pending_) {
        scroll_to_end_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scroll_to_end_pending_ = false;
                log_text->verticalScrollBar()->setValue(log_text->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }
}

void App::_show_log_menu(const QPoint& at) {
    QMenu menu(log_text);
    QAction* copy = menu.addAction(QStringLiteral("Copier"), log_text, &QPlainTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(log_text->textCursor().hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Tout selectionner"), log_text, &QPlainTextEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!log_text->document()->isEmpty());
    menu.exec(log_text->viewport()->mapToGlobal(at));
}

void App::_clear_log_panel() {
    log_text->clear();
}

} // namespace vh
