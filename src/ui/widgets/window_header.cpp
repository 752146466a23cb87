/*
 * Builds the top of the window as one column of rows, all created in the constructor; later calls
 * change texts and values and show or hide rows. The progress, the example notice and config.ini's
 * problems start hidden. The list of problems is visible when there are problems and the toggle is
 * checked, a condition kept by both the toggle's signal and show_config_problems. A click on the
 * notice's button is passed on as open_config_asked, for the owner of the header to act on.
 */
#include "window_header.h"

#include "status_line.h"
#include "window_parts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vh {

namespace {

// One part of the header on a row of its own, with the window's margins; the row is hidden until the
// part is wanted (a row of hidden parts would still take its margins from the cards).
QWidget* add_hidden_row(QVBoxLayout* column, QWidget* parent, QWidget* part, const QMargins& margins,
                        bool stretch = false) {
    auto* row = new QHBoxLayout;
    row->addWidget(part);
    // The stretch takes the spare width, so the part stays at the left at its own size instead of
    // filling the row.
    if (stretch) row->addStretch(1);
    QWidget* widget = row_widget(parent, row, margins);
    // Hidden explicitly, the row stays so when the window is shown. The part itself is not hidden,
    // so showing the row is enough to bring it up.
    widget->hide();
    column->addWidget(widget);
    return widget;
}

} // namespace

WindowHeader::WindowHeader(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("title"));
    status_ = new StatusLine(this);
    status_->setText(QStringLiteral("Verification en cours..."));
    status_->setObjectName(QStringLiteral("status"));
    header->addWidget(title_label);
    header->addStretch(1);
    header->addWidget(status_);
    // Setting the layout on the row makes the labels children of the row, although they were
    // created with this as parent.
    column->addWidget(row_widget(this, header, {15, 15, 15, 5}));

    auto* date_row = new QHBoxLayout;
    auto* start_date =
        new QLabel(QDateTime::currentDateTime().toString(QStringLiteral("  dd/MM/yyyy HH:mm:ss")), this);
    start_date->setObjectName(QStringLiteral("startDate"));
    date_row->addWidget(start_date);
    date_row->addStretch(1);
    column->addWidget(row_widget(this, date_row, {15, 0, 15, 0}));

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("checkProgress"));
    // Qt replaces %v by the value and %m by the maximum: 3 of 10 reads "3 / 10 depots examines".
    progress_->setFormat(QStringLiteral("%v / %m depots examines"));
    progress_->setAccessibleName(QStringLiteral("Progression de la verification"));
    progress_->setFixedHeight(14);
    progress_row_ = add_hidden_row(column, this, progress_, {15, 4, 15, 0});

    auto* example_row = new QHBoxLayout;
    auto* example_text = new QLabel(
        QStringLiteral("config.ini a ete cree avec un depot d'exemple : remplacez-le par les votres "
                       "(une section [repo:Nom] avec url et path par depot), enregistrez, puis Rafraichir."),
        this);
    example_text->setObjectName(QStringLiteral("exampleNotice"));
    example_text->setTextFormat(Qt::PlainText);
    example_text->setProperty("role", "warning");
    example_text->setWordWrap(true);
    auto* open_config = window_button(QStringLiteral("Ouvrir config.ini"), this);
    open_config->setObjectName(QStringLiteral("openConfigNotice"));
    open_config->setAccessibleName(QStringLiteral("Ouvrir config.ini pour y mettre vos depots"));
    connect(open_config, &QPushButton::clicked, this, &WindowHeader::open_config_asked);
    example_row->addWidget(example_text, 1);
    example_row->addSpacing(10);
    example_row->addWidget(open_config);
    example_notice_ = row_widget(this, example_row, {15, 6, 15, 0});
    example_notice_->hide();
    column->addWidget(example_notice_);

    // config.ini's problems take one line, which opens on them: the cards keep their room.
    config_toggle_ = new QToolButton(this);
    config_toggle_->setObjectName(QStringLiteral("configProblemsToggle"));
    config_toggle_->setCheckable(true);
    config_toggle_->setArrowType(Qt::RightArrow);
    config_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    config_toggle_->setCursor(Qt::PointingHandCursor);
    config_toggle_->setToolTip(QStringLiteral("Afficher ou masquer les lignes de config.ini a corriger"));
    // The lambda uses problems_row_, which is made further down: this holds because the toggle
    // starts unchecked and nothing checks it before the constructor ends.
    connect(config_toggle_, &QToolButton::toggled, this, [this](bool open) {
        config_toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        problems_row_->setVisible(open);
    });
    toggle_row_ = add_hidden_row(column, this, config_toggle_, {15, 4, 15, 0}, true);

    config_problems_ = new QLabel(this);
    config_problems_->setObjectName(QStringLiteral("configProblems"));
    config_problems_->setProperty("role", "error");
    config_problems_->setTextFormat(Qt::PlainText); // the file's own text, as typed
    config_problems_->setWordWrap(true);
    config_problems_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    problems_row_ = add_hidden_row(column, this, config_problems_, {30, 2, 15, 0});
}

void WindowHeader::set_status(const QString& text) {
    status_->setText(text);
}

void WindowHeader::show_progress(int examined, int total) {
    // The range comes first, since QProgressBar ignores a value outside its current range: going
    // from 0..10 to 40 of 100, the 40 would be lost. A total of 0 gives the range 0..0, which Qt
    // shows as a busy bar.
    progress_->setRange(0, total);
    progress_->setValue(examined);
    progress_row_->show();
}

void WindowHeader::hide_progress() {
    progress_row_->hide();
}

void WindowHeader::show_example_notice(bool shown) {
    example_notice_->setVisible(shown);
}

// With 7 problems the label gets the first five and "... et 2 autres", and the toggle says "7
// problemes"; with 1 it says "1 probleme". An empty list hides both rows and keeps the toggle's
// checked state for the next list.
void WindowHeader::show_config_problems(const QStringList& problems) {
    constexpr qsizetype SHOWN = 5;
    QStringList lines = problems.mid(0, SHOWN);
    if (problems.size() > SHOWN) lines << QStringLiteral("... et %1 autres").arg(problems.size() - SHOWN);
    config_problems_->setText(lines.join(u'\n'));
    config_toggle_->setText(QStringLiteral("config.ini : %1 probleme%2 a corriger")
                                .arg(problems.size())
                                .arg(problems.size() == 1 ? QString() : QStringLiteral("s")));
    toggle_row_->setVisible(!problems.isEmpty());
    // Open or folded as the user left it.
    problems_row_->setVisible(!problems.isEmpty() && config_toggle_->isChecked());
}

} // namespace vh
