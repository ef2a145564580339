/*
 * Lets the user edit one soft switch widget through six property rows and a channel list. A press
 * on a row hides the dialog, runs a modal editor for that property, writes the result straight to
 * the switch and shows the dialog again. The channel takes two steps: choosing an entry changes
 * the caption at once, but accept() alone stores the channel number. Channels are 0 for disabled,
 * 1 to 10 for soft switches and 11 to 17 for output pins, whose names and types come from
 * local_to_zarn.
 */
#include "gauges/switchdialog.h"

#include "gauges/customizeeditors.h"
#include "gauges/customizepalette.h"
#include "gauges/smallwidgets.h"
#include "gauges/stylesheets.h"
#include "gauges/switchtable.h"
#include "gauges/talvorcustomstyle.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/runmode.h"
#include "platform/log.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

namespace {

// The order must match values[] in configureParams(). mousePressEvent() compares the row's label
// with these same texts to pick an editor, so a renamed row must be renamed there too.
const char *const rowNames[] = {
    "Label",       "Style", "Inactive Label Color", "Active Label Color", "Background Color",
    "Transparency"};

// The pin text of switch channels 11 to 17 by the io type of their row; empty
// for a pin that is no output.
QString pinText(int channel, bool unknownToo)
{
    // Channel 11 uses record 16 and is shown as IO1; channel 17 uses record 22 and is shown as
    // IO7. With unknownToo false, a pin of another type gives an empty text, which keeps it out of
    // the channel list; getChannelText() passes true and gets "IO3 (?)" instead.
    const int type = local_to_zarn.records[channel + 5].io_type;
    const char *format = type == 7    ? "IO%1 (SSR)"
                         : type == 12 ? "IO%1 (SW+)"
                         : type == 11 ? "IO%1 (SW-)"
                         : unknownToo ? "IO%1 (?)"
                                      : nullptr;
    return format ? QString::fromLatin1(format).arg(channel - 10) : QString();
}

bool userOutputsConfigured()
{
    // Only the exact value 1 counts. It decides whether the names in m_config are used for
    // channels 1 to 10.
    return m_config.groupflags[4] == 1;
}

} // namespace

// The parent must be a SwitchedOutput: it is both the owner of the dialog and the object being
// edited.
customizeSwitchedOutputMenu::customizeSwitchedOutputMenu(QWidget *parent)
    : QDialog(parent), m_switch(qobject_cast<SwitchedOutput *>(parent))
{
    setPalette(customizePalette());
    QFont listFont = font();
    listFont.setBold(true);
    m_list = new QListWidget(this);
    m_list->setFont(listFont);
    m_combo = new QComboBox(this);

    // Each entry carries its channel number as data, because positions have gaps. In standalone
    // mode with channel 13 as the only output, index 1 stands for channel 13, so later code goes
    // through itemData() and findData(), not the index.
    m_combo->addItem(QStringLiteral("Disabled"), 0);
    if (!g_standalone_enabled) {
        for (int n = 1; n <= 10; ++n)
            m_combo->addItem(QStringLiteral("Switch #%1").arg(n), n);
    }
    for (int n = 11; n <= 17; ++n) {
        const QString text = pinText(n, false);
        if (!text.isEmpty())
            m_combo->addItem(text, n);
    }

    // The list that drops from it wears the dialog's dark colours, not the
    // toolkit's white, and its rows are a finger's height.
    m_combo->setStyleSheet(QStringLiteral("QComboBox { color: white; background: black; "
                                          "min-height: 36px; } ") +
                           comboboxStyle);
    // The toolkit's own popup rows take no size from the style sheet.
    m_combo->setItemDelegate(new QStyledItemDelegate(m_combo));
    m_combo->view()->setStyleSheet(
        QStringLiteral("QAbstractItemView { color: white; background: black; "
                       "selection-color: white; selection-background-color: grey; } "
                       "QAbstractItemView::item { min-height: 40px; } "));
    // The delegate takes a row's size from this role. The loop has to follow the last addItem(),
    // or later entries would keep the default height.
    for (int i = 0; i < m_combo->count(); ++i)
        m_combo->setItemData(i, QSize(75, 45), Qt::SizeHintRole);

    // A single entry means "Disabled" alone, which can happen only in standalone mode, since
    // otherwise the ten soft switches are listed. The box blocks until closed, then the dialog is
    // built as usual.
    if (m_combo->count() == 1) {
        QMessageBox box(QMessageBox::Information, QString(),
                        tr("No switched outputs are enabled.") + QStringLiteral("\n\n") +
                            tr("Please go to Menu | Configuration | Dash Configuration and enable "
                               "a switched output channel."),
                        QMessageBox::Close, this);
        box.setDefaultButton(QMessageBox::Close);
        box.setStyleSheet(messageBoxStyle);
        box.exec();
    }
    // Comes last because it looks up the switch's channel among the entries added above.
    configureParams();
}

customizeSwitchedOutputMenu::~customizeSwitchedOutputMenu()
{
    // QWidget::setStyle() does not take ownership, so the style made in configureParams() has to
    // be released here.
    releaseOwnStyle(this, m_style);
}

void customizeSwitchedOutputMenu::configureParams()
{
    // One value for each entry of rowNames, in the same order. Only the label and the style show a
    // current value.
    const QString values[] = {
        m_switch ? m_switch->text() : QString(),
        getSwitchStyleLabel(m_switch ? m_switch->switchStyle() : SWITCH_SLIDER),
        QStringLiteral("change..."),
        QStringLiteral("change..."),
        QStringLiteral("change..."),
        QStringLiteral("change...")};
    // The first row is remembered so that changeSwitchLabel() can refresh the caption it shows.
    for (int i = 0; i < 6; ++i) {
        auto *row = new configSwitchedItemWidget(m_list, m_switch);
        addPropertyRow(m_list, QString::fromLatin1(rowNames[i]), values[i], row);
        if (i == 0)
            m_labelRow = row;
    }
    m_style = new TalvorCustomStyle;
    setStyle(m_style);
    m_list->setVerticalScrollBar(new CScrollBar(m_list));
    m_list->setFixedSize(300, 400);
    connect(m_list, &QListWidget::itemClicked, this,
            &customizeSwitchedOutputMenu::handleItemClicked);

    // Selected before the signal is connected; otherwise opening the dialog would run
    // changeSwitchLabel() and replace a caption the user had typed. If the channel is not in the
    // list, findData() gives -1 and nothing is selected.
    m_combo->setCurrentIndex(m_combo->findData(m_switch ? m_switch->channel() : 0));
    connect(m_combo, &QComboBox::currentIndexChanged, this,
            &customizeSwitchedOutputMenu::changeSwitchLabel);

    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    connect(m_ok, &QPushButton::clicked, this, &customizeSwitchedOutputMenu::accept);

    auto *right = new QVBoxLayout;
    right->addWidget(m_combo);
    right->addStretch();
    right->addWidget(m_ok);
    layoutCustomizeDialog(this, QStringLiteral("Customize Soft Switch"), m_list, right);
}

QString customizeSwitchedOutputMenu::getSwitchStyleLabel(switchstyle style)
{
    // Searches by value, so the table need not be in enum order; a style without a row gives an
    // empty string.
    for (const auto &row : switchtable)
        if (row.switchstyle == int(style))
            return row.name;
    return QString();
}

void customizeSwitchedOutputMenu::handleLabel()
{
    qCDebug(lcGauges) << "get the label";
}

void customizeSwitchedOutputMenu::handleItemClicked(QListWidgetItem *item)
{
    reportItemClicked(item);
}

QString customizeSwitchedOutputMenu::GetLCDInputsName(int lcdinputch)
{
    // The index is zero-based: channel 1 reads entry 0. "Disabled" arrives as -1 and gives an
    // empty name.
    if (lcdinputch < 0 || lcdinputch > 9)
        return QString();
    return local_text(m_config.softswitchnames[lcdinputch], 36);
}

QString customizeSwitchedOutputMenu::getChannelText(SwitchedOutput *meter)
{
    // Channel 3 named "Fan" gives "Fan (Soft Switch #3)"; the name is added only while user
    // outputs are configured. A channel above 17 gives an empty text.
    const int ch = meter->channel();
    if (ch == 0)
        return QStringLiteral("Disabled");
    QString text;
    if (ch <= 10) {
        if (userOutputsConfigured())
            text = GetLCDInputsName(ch - 1);
        text += QStringLiteral(" (Soft Switch #%1)").arg(ch);
    } else if (ch <= 17) {
        text = pinText(ch, true);
    }
    qCDebug(lcGauges) << "text for meter" << meter << "chan" << ch << "is" << text;
    return text;
}

void customizeSwitchedOutputMenu::changeSwitchLabel(int index)
{
    // An index of -1 has no data and reads as channel 0. With user outputs configured, channel 0
    // empties the caption; without them, channels 0 to 10 leave it as it is.
    const int ch = m_combo->itemData(index).toInt();
    if (ch > 10 && ch <= 17) {
        m_switch->setText(local_text(local_to_zarn.records[ch + 5].name,
                                     int(sizeof local_to_zarn.records[0].name)));
    } else if (userOutputsConfigured()) {
        m_switch->setText(GetLCDInputsName(ch - 1));
    }
    // The row keeps its own copy of the text, so it must be updated along with the switch.
    if (m_labelRow) {
        m_labelRow->setData(m_switch->text());
        m_labelRow->update();
    }
    m_switch->update();
}

void customizeSwitchedOutputMenu::accept()
{
    const int index = m_combo->currentIndex();
    // With nothing selected the channel becomes 0, so Ok then disables the switch.
    const int ch = index >= 0 ? m_combo->itemData(index).toInt() : 0;
    if (ch >= 0 && ch <= 17)
        m_switch->setChannel(ch);
    QDialog::accept();
}

// ---- one row

configSwitchedItemWidget::configSwitchedItemWidget(QListWidget *list, SwitchedOutput *target)
    : customizeRowWidget(list), m_switch(target)
{
}

configSwitchedItemWidget::~configSwitchedItemWidget() = default;

void configSwitchedItemWidget::maximizeSlider()
{
    // m_slider is set only while editTransparency() runs; at other times the call does nothing.
    if (m_slider)
        m_slider->setValue(m_slider->maximum());
}

void configSwitchedItemWidget::minimizeSlider()
{
    if (m_slider)
        m_slider->setValue(m_slider->minimum());
}

void configSwitchedItemWidget::mousePressEvent(QMouseEvent *)
{
    // The editors run inside this handler, so it returns only after the user has finished. Every
    // branch must reach the show() at the end, or the dialog would stay hidden.
    m_slider = nullptr;
    QWidget *dialog = window();
    hideForEditor(dialog);
    if (m_label == QLatin1String("Label")) {
        // The editor works on copies of the caption and font, which are written back afterwards.
        QString caption = m_switch->text();
        QFont font = m_switch->font();
        runCaptionEditor(parentWidget(), m_label,
                         QStringLiteral("<font size=-1>The name or symbol for the switch may be "
                                        "modified here.") +
                             QStringLiteral("</font>"),
                         caption, font);
        m_data = caption;
        m_switch->setText(caption);
        if (font != m_switch->font())
            m_switch->setFont(font);
        m_switch->update();
    } else if (m_label == QLatin1String("Style")) {
        editStyle();
    } else if (m_label == QLatin1String("Inactive Label Color")) {
        // The editor starts from the present colour, and the switch changes only if it returns
        // true. The other two colour rows work the same way.
        QColor color = m_switch->inactiveColor();
        if (runColorEditor(this, QStringLiteral("Inactive color"), color)) {
            m_switch->setInactiveColor(color);
            m_switch->update();
        }
    } else if (m_label == QLatin1String("Active Label Color")) {
        QColor color = m_switch->activeColor();
        if (runColorEditor(this, QStringLiteral("Active color"), color)) {
            m_switch->setActiveColor(color);
            m_switch->update();
        }
    } else if (m_label == QLatin1String("Background Color")) {
        QColor color = m_switch->background();
        if (runColorEditor(this, QStringLiteral("Background color"), color)) {
            m_switch->setBackground(color);
            m_switch->update();
        }
    } else if (m_label == QLatin1String("Transparency")) {
        editTransparency();
    } else {
        qCDebug(lcGauges) << m_label << "not found in customize list";
    }
    dialog->show();
    // Repaints the row, as the editor may have changed m_data.
    update();
}

void configSwitchedItemWidget::editStyle()
{
    QVBoxLayout *column = nullptr;
    // The unique_ptr deletes the frame at the end of the function and its child widgets with it,
    // so the combo box must be read before then.
    std::unique_ptr<QDialog> frame(makeEditorFrame(parentWidget(), m_label, true, &column));
    auto *combo = new QComboBox(frame.get());
    combo->setEditable(false);
    combo->setObjectName(QStringLiteral("styleCombo"));
    combo->setStyleSheet(QStringLiteral(
        " QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 3px 1px 3px; "
        "min-width: 6em; }\n QComboBox:on { padding-top: 3px; padding-left: 4px; }\n "
        "QComboBox::drop-down { subcontrol-origin: padding; width:30px; }; "));
    for (const auto &row : switchtable) {
        combo->addItem(row.name, row.switchstyle);
        combo->setItemData(combo->count() - 1, QSize(75, 45), Qt::SizeHintRole);
    }
    // Preselecting the present style means that closing the editor without a choice writes the
    // same style back.
    combo->setCurrentIndex(combo->findData(int(m_switch->switchStyle())));
    auto *help = new QLabel(QStringLiteral("<font size=-1>Changes the visual switch style.</font>"),
                            frame.get());
    help->setWordWrap(true);
    column->addWidget(help);
    auto *line = new QHBoxLayout;
    line->addStretch();
    line->addWidget(combo);
    column->addLayout(line);
    column->addStretch();
    finishEditorFrame(frame.get(), column);
    frame->setStyleSheet(parameterEditStyle);
    frame->exec();
    // The result of exec() is not used: the selected style applies however the editor closes. A
    // style missing from the table gives index -1, and the switch then keeps its style.
    if (combo->currentIndex() >= 0)
        m_switch->setSwitchStyle(switchstyle(combo->currentData().toInt()));
    m_data = combo->currentText();
}

void configSwitchedItemWidget::editTransparency()
{
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(makeEditorFrame(parentWidget(), m_label, false, &column));
    frame->setStyleSheet(parameterEditStyle);
    auto *help = new QLabel(QStringLiteral("<font size=-1>Set the transparency (or alpha "
                                           "blending) of the background color.</font>"),
                            frame.get());
    help->setWordWrap(true);
    column->addWidget(help);

    const QColor former = m_switch->background();
    QSpinBox *spin = nullptr;
    // Kept in the member so that the two label slots can move the slider to either end while
    // exec() runs.
    m_slider = makeAlphaSlider(frame.get(), former.alpha(), &spin);

    auto *transparent = new ClickableLabel(frame.get());
    transparent->setText(QStringLiteral("<font size=-1>transparent</font>"));
    transparent->setObjectName(QStringLiteral("transparentLabel"));
    connect(transparent, &ClickableLabel::clicked, this, &configSwitchedItemWidget::minimizeSlider);
    auto *opaque = new ClickableLabel(frame.get());
    opaque->setText(QStringLiteral("<font size=-1>opaque</font>"));
    opaque->setObjectName(QStringLiteral("opaqueLabel"));
    connect(opaque, &ClickableLabel::clicked, this, &configSwitchedItemWidget::maximizeSlider);

    column->addLayout(alphaSliderRow(m_slider, transparent, opaque, spin));
    column->addStretch();
    finishEditorFrame(frame.get(), column);
    frame->exec();

    // Starts from the former colour so that only the alpha changes: 64,64,64,255 with the slider
    // at 128 becomes 64,64,64,128, and the row shows "128".
    QColor color = former;
    color.setAlpha(m_slider->value());
    m_switch->setBackground(color);
    m_data = QString::number(m_slider->value());
    // Cleared before the frame is destroyed, so the slots find null and not a dangling pointer.
    m_slider = nullptr;
}
