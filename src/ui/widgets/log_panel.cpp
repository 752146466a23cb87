#include "log_panel.h"

#include "core/log.h"
#include "palette.h"
#include "window_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>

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

LogPanel::~LogPanel() {
    log.set_write_failure_handler(nullptr);
}

void LogPanel::tell_log_failures() {
    const auto tell = [this](const QString& reason) {
        append_lines({{QStringLiteral("Journal : ecriture impossible (%1)").arg(reason), PanelTag::error}});
    };
    if (const std::optional<QString> failure = log.failure()) tell(*failure);
    log.set_write_failure_handler([mailbox = mailbox_.shared(), tell](const QString& reason) {
        mailbox->post([tell, reason] { tell(reason); });
    });
}

LogPanel::LogPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("logPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Journal des operations"), this);
    title->setObjectName(QStringLiteral("logTitle"));
    clear_ = window_button(QStringLiteral("Effacer"), this);
    clear_->setObjectName(QStringLiteral("clearLog"));
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(clear_);
    column->addWidget(row_widget(this, header, {8, 3, 8, 1}, "logHeader"));

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("logText"));
    text_->setAccessibleName(QStringLiteral("Journal des operations"));
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);
    // It takes the focus, so that the keyboard selects and Ctrl+C copies; Tab goes on to the next part.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setTabChangesFocus(true);
    // The toolkit's own menu is English: this one says the same in French.
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QPlainTextEdit::customContextMenuRequested, this,
            [this](const QPoint& at) { show_menu(at); });
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(2); // a panel of two lines is a small one
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    text_->setMinimumHeight(40); // small enough for the 3 to 1 split of a small window
    auto* text_row = new QHBoxLayout;
    text_row->addWidget(text_);
    column->addWidget(row_widget(this, text_row, {8, 0, 8, 4}), 1);
}

int LogPanel::height_for_lines(int lines) const {
    const int around_text = height() - text_->viewport()->height();
    const int text =
        lines * text_->fontMetrics().lineSpacing() + 2 * int(text_->document()->documentMargin());
    return around_text + text;
}

void LogPanel::append_lines(const QList<PanelLine>& lines) {
    static const QTextCharFormat stamp_format = tag_format(PanelTag::dim);
    const QString stamp =
        QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    QTextCursor cursor(text_->document());
    // In an edit block the move does not lay the last line out again to find its x.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const PanelLine& line : lines) {
        // A plain text edit starts every line as a block of its own: no line feed before the first one.
        if (!text_->document()->isEmpty()) cursor.insertBlock();
        cursor.insertText(stamp, stamp_format);
        // Outside text (file names, git's messages) as in the log file: it cannot start a line that
        // looks like one of the panel's own.
        cursor.insertText(escape_log_text(line.message), tag_format(line.tag));
    }
    cursor.endEditBlock();
    emit lines_changed();
    // One scroll to the end per burst of lines, once the event loop is back.
    if (!scroll_to_end_pending_) {
        scroll_to_end_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scroll_to_end_pending_ = false;
                text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }
}

void LogPanel::show_menu(const QPoint& at) {
    QMenu menu(text_);
    QAction* copy = menu.addAction(QStringLiteral("Copier"), text_, &QPlainTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(text_->textCursor().hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Tout selectionner"), text_, &QPlainTextEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!text_->document()->isEmpty());
    menu.exec(text_->viewport()->mapToGlobal(at));
}

void LogPanel::clear() {
    text_->clear();
    emit lines_changed();
}

int LogPanel::line_count() const {
    return text_->document()->isEmpty() ? 0 : text_->document()->blockCount();
}

} // namespace vh
