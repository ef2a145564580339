/*
 * Shows a caption on a coloured box and, in edit mode, lets the user move, customise or delete it.
 * A left press opens a menu, whose choice arms dragging, runs the dialog or hides the label after
 * a confirmation. Each dialog row holds the label, runs the editor for its property when pressed
 * and writes the result back through the label's setters. Changes of caption, font or edit mode
 * refit the widget through fitCaption, while colours are only stored, so whoever sets one has to
 * ask for the repaint.
 */
#include "gauges/screenlabel.h"

#include "gauges/customizeeditors.h"
#include "gauges/customizepalette.h"
#include "gauges/pressmenu.h"
#include "gauges/smallwidgets.h"
#include "gauges/talvorcustomstyle.h"
#include "link/runmode.h"
#include "platform/log.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

int ScreenLabel::moveTimeoutMs = 1000;
const QSize ScreenLabel::editMinimum(40, 20);

ScreenLabel::ScreenLabel(QWidget *parent) : QWidget(parent)
{
    m_moveTimer.setSingleShot(true);
    connect(&m_moveTimer, &QTimer::timeout, this, &ScreenLabel::handleMouseMoveTimeout);
    // Matches m_editEnabled, which starts false; setEditEnabled keeps the two in step from here
    // on.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

ScreenLabel::~ScreenLabel() = default;

void ScreenLabel::fitCaption()
{
    QSize size = fontMetrics().size(Qt::TextSingleLine, m_text);
    // expandedTo takes the larger of each side: a caption of 12 by 16 becomes 40 by 20, one of 90
    // by 16 becomes 90 by 20.
    if (m_editEnabled)
        size = size.expandedTo(editMinimum);
    resize(size);
}

void ScreenLabel::setText(QString text)
{
    m_text = text;
    fitCaption();
}

void ScreenLabel::setFont(QFont font)
{
    // QWidget::setFont is not virtual, so a call through a QWidget pointer sets the font without
    // refitting. The font goes in first because fitCaption measures with it.
    QWidget::setFont(font);
    fitCaption();
}

void ScreenLabel::setEditEnabled(bool enable)
{
    // Has to be set before fitCaption, which reads it to decide on the least size.
    m_editEnabled = enable;
    setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
    fitCaption();
}

void ScreenLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_editEnabled) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::gray);
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so it is
        // shrunk by one to stay inside the widget.
        p.drawRect(p.window().adjusted(0, 0, -1, -1));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_background);
    p.setBrush(m_background);
    p.drawRect(rect());
    p.setPen(m_foreground);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, m_text);
}

void ScreenLabel::mousePressEvent(QMouseEvent *event)
{
    // Taken anew on each press, also while moving: mouseMoveEvent keeps this point of the label
    // under the finger.
    m_pressPoint = event->position().toPoint();
    raise();
    if (!m_editEnabled) {
        event->ignore();
        return;
    }
    // Move only sets m_moving; the next press then skips the menu and can drag. The timer starts
    // with the first drag, so until then the label waits without limit.
    if (!m_moving && event->button() == Qt::LeftButton) {
        switch (runPressMenu(this, mapToGlobal(m_pressPoint))) {
        case PressMenuChoice::Move:
            m_moving = true;
            break;
        case PressMenuChoice::Customize: {
            auto *dialog = new customizeLabelMenu(this);
            dialog->exec();
            delete dialog;
            break;
        }
        case PressMenuChoice::Delete:
            if (confirmDelete(this, QStringLiteral("Do you really want to delete the gauge?"))) {
                // The label is only hidden and marked; the object lives on with its parent.
                hide();
                m_donotsave = true;
            }
            break;
        default:
            break;
        }
        event->accept();
    }
}

void ScreenLabel::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && m_moving && m_editEnabled) {
        // Each move starts the wait afresh, so moving ends moveTimeoutMs after the last one, not
        // at the release.
        m_moveTimer.start(moveTimeoutMs);
        // The event's position is relative to the label. With the label at (100, 50), pressed at
        // (10, 5) and the finger now at (14, 5), the difference (4, 0) maps to (104, 50) in the
        // parent.
        move(mapToParent(event->position().toPoint() - m_pressPoint));
        event->accept();
    }
}

void ScreenLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pressPoint = event->position().toPoint();
}

void ScreenLabel::handleMouseMoveTimeout()
{
    m_moving = false;
}

// ---- the dialog

namespace {
// These names are also keys: configLabelItemWidget::mousePressEvent picks the editor by comparing
// with the same strings, so a row renamed here must be renamed there.
const char *const labelRows[] = {"Label", "Foreground Color", "Background Color", "Transparency"};
}

customizeLabelMenu::customizeLabelMenu(QWidget *parent)
    : QDialog(parent), m_label(qobject_cast<ScreenLabel *>(parent))
{
    setPalette(customizePalette());
    QFont listFont = font();
    listFont.setBold(true);
    m_list = new QListWidget(this);
    m_list->setFont(listFont);
    // Needs m_list with its bold font already set, since the row names are measured with that
    // font. A second call would add the rows again.
    configureParams();
}

customizeLabelMenu::~customizeLabelMenu()
{
    // QWidget::setStyle takes no ownership, so the style made in configureParams has to be
    // released here.
    releaseOwnStyle(this, m_style);
}

void customizeLabelMenu::configureParams()
{
    for (int i = 0; i < 4; ++i) {
        auto *row = new configLabelItemWidget(m_list, m_label);
        addPropertyRow(m_list, QString::fromLatin1(labelRows[i]),
                       i == 0 && m_label ? m_label->text() : QStringLiteral("change..."), row);
    }
    m_style = new TalvorCustomStyle;
    setStyle(m_style);
    m_list->setVerticalScrollBar(new CScrollBar(m_list));
    connect(m_list, &QListWidget::itemClicked, this, &customizeLabelMenu::handleItemClicked);

    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(m_ok);
    layoutCustomizeDialog(this, QStringLiteral("Customize label"), m_list, right);
    // The list is as large as its rows: each name whole, all four rows at
    // once, with no scroll bar to hide them behind.
    const QFontMetrics metrics(m_list->font());
    // With a widest name of 120 pixels and a frame width of 1, the four rows ask for at least 120
    // + 2 + 24 = 146 by 4 * 50 + 2 = 202.
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(m_list->item(i)->text()));
    const int frame = 2 * m_list->frameWidth();
    m_list->setMinimumSize(widest + frame + 24, 50 * m_list->count() + frame);
}

void customizeLabelMenu::handleLabel()
{
    qCDebug(lcGauges) << "get the label";
}

void customizeLabelMenu::handleItemClicked(QListWidgetItem *item)
{
    reportItemClicked(item);
}

configLabelItemWidget::configLabelItemWidget(QListWidget *list, ScreenLabel *target)
    : customizeRowWidget(list), m_target(target)
{
}

configLabelItemWidget::~configLabelItemWidget() = default;

void configLabelItemWidget::mousePressEvent(QMouseEvent *)
{
    if (g_debuggingenabled)
        qCDebug(lcGauges) << "got mouse press for " << m_label;
    QWidget *dialog = window();
    // Each branch below runs on to the show() at the end; one that returned early would leave the
    // dialog hidden.
    hideForEditor(dialog);
    if (m_label == QLatin1String("Label")) {
        QString caption = m_target->text();
        QFont font = m_target->font();
        runCaptionEditor(parentWidget(), m_label,
                         QStringLiteral("<font size=-1>The name or symbol for the label may be "
                                        "modified here.") +
                             QStringLiteral("</font>"),
                         caption, font);
        m_data = caption;
        m_target->setText(caption);
        if (font != m_target->font())
            m_target->setFont(font);
        // setText only resizes the label, and a new caption of the same size brings no repaint by
        // itself.
        m_target->update();
    } else if (m_label == QLatin1String("Foreground Color")) {
        // The colour dialogs wear the editors' look, whose buttons a finger
        // can hit.
        QColor color = m_target->foreground();
        if (runColorEditor(this, QStringLiteral("Foreground color"), color)) {
            m_target->setForeground(color);
            m_target->update();
        }
    } else if (m_label == QLatin1String("Background Color")) {
        QColor color = m_target->background();
        if (runColorEditor(this, QStringLiteral("Background color"), color)) {
            m_target->setBackground(color);
            m_target->update();
        }
    } else if (m_label == QLatin1String("Transparency")) {
        const QString typed =
            runTypedAlphaEditor(parentWidget(), m_label, m_target->background().alpha());
        // Text that is no number keeps the old alpha: an alpha of 0 would hide
        // the label's fill for good.
        const int alpha = typedAlpha(typed);
        if (alpha >= 0) {
            // Starts from the present colour so that only its alpha changes.
            QColor color = m_target->background();
            color.setAlpha(alpha);
            m_target->setBackground(color);
            m_target->update();
            m_data = QString::number(alpha);
        }
    } else {
        qCDebug(lcGauges) << m_label << "not found in customize list";
    }
    dialog->show();
    update();
}
