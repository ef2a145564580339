#include "gauges/customizeeditors.h"

#include "gauges/dialogframe.h"

#include "gauges/stylesheets.h"
#include "gauges/textlimits.h"
#include "input/numberfields.h"
#include "input/numericeditorhelpers.h"
#include "platform/log.h"
#include "platform/settingsfile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColorDialog>
#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

QDialog *makeEditorFrame(QWidget *parent, const QString &rowName, bool header, QVBoxLayout **column)
{
    auto *frame = new QDialog(parent);
    frame->setObjectName(QStringLiteral("editorFrame"));
    frame->setModal(true);
    frame->setMinimumSize(480, 200);
    // In the middle of the screen, as the dialog it is opened from: a tall
    // editor would otherwise stand flush with the screen's top edge.
    centreOverCaller(frame, parent);
    *column = new QVBoxLayout(frame);
    if (header) {
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(rowName, frame));
        line->addStretch();
        (*column)->addLayout(line);
    }
    return frame;
}

void finishEditorFrame(QDialog *frame, QVBoxLayout *column, NumberFields *numbers)
{
    auto *line = new QHBoxLayout;
    line->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"), frame);
    // A crowded editor squeezes no button below a finger's height.
    ok->setMinimumHeight(44);
    QObject::connect(ok, &QPushButton::pressed, frame, &QDialog::close);
    if (numbers)
        numbers->setConfirm(ok);
    line->addWidget(ok);
    column->addLayout(line);
    // The window opens as tall as its rows need, up to the screen: Qt would
    // otherwise open it at two thirds of the screen's height and squeeze the
    // fields and the Ok button below what a finger hits, or cut the Ok off.
    frame->ensurePolished();
    const int width = qMax(frame->minimumWidth(), frame->sizeHint().width());
    const int height =
        frame->hasHeightForWidth() ? frame->heightForWidth(width) : frame->sizeHint().height();
    frame->setMinimumHeight(qMin(height, 480));
}

int captionFontSize(const QString &text)
{
    return int(readNumber(text, CAPTION_FONT_MIN, CAPTION_FONT_MAX, 0).value_or(0));
}

int typedAlpha(const QString &text)
{
    return int(readNumber(text, 0, 255, 0).value_or(-1));
}

void runCaptionEditor(QWidget *parent, const QString &rowName, const QString &description,
                      QString &caption, QFont &font)
{
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(makeEditorFrame(parent, rowName, true, &column));
    frame->setStyleSheet(parameterEditStyle);

    auto *help = new QLabel(description, frame.get());
    help->setWordWrap(true);
    column->addWidget(help);

    auto *text = new QLineEdit(caption, frame.get());
    text->setProperty("keyboard", true);
    text->setMaximumWidth(300);
    text->setObjectName(QStringLiteral("captionEdit"));
    text->setMaxLength(LAYOUT_TEXT_MAX);
    auto *textLine = new QHBoxLayout;
    textLine->addStretch();
    textLine->addWidget(new QLabel(QStringLiteral("text"), frame.get()));
    textLine->addWidget(text);
    column->addLayout(textLine);

    auto *size = new QLineEdit(frame.get());
    size->setProperty("keyboard", true);
    size->setObjectName(QStringLiteral("fontSizeEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    // The size shown untouched confirms, and is kept.
    numbers->allowUntouched(numbers->add(size, CAPTION_FONT_MIN, CAPTION_FONT_MAX, 0,
                                         font.pixelSize(), QString::number(font.pixelSize())));
    auto *sizeLine = new QHBoxLayout;
    sizeLine->addStretch();
    sizeLine->addWidget(new QLabel(QStringLiteral("font size"), frame.get()));
    sizeLine->addWidget(size);
    column->addLayout(sizeLine);
    column->addStretch();
    finishEditorFrame(frame.get(), column, numbers);
    text->setFocus();
    frame->exec();

    caption = text->text();
    if (const int pixels = captionFontSize(size->text()))
        font.setPixelSize(pixels);
}

namespace {

// A colour of the dialog's tables as a finger-sized swatch; the one tapped
// last wears a white frame, as the toolkit's cell does.
class ColourSwatch : public QAbstractButton {
public:
    ColourSwatch(std::function<QColor()> colour, QSize size, QWidget *parent)
        : QAbstractButton(parent), m_colour(std::move(colour))
    {
        setFixedSize(size);
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect face = rect().adjusted(2, 2, -2, -2);
        const int inset = isChecked() ? 3 : 1;
        p.fillRect(face, isChecked() ? QColor(Qt::white) : QColor(128, 128, 128));
        p.fillRect(face.adjusted(inset, inset, -inset, -inset), m_colour().rgb());
    }

private:
    std::function<QColor()> m_colour;
};

// The custom colours the user added, kept in the settings file of record. The
// toolkit keeps its own table in a settings file of its own, which it writes
// by name, through whatever is put at that name, whenever its table was
// changed: that table is only read (the colours kept there by earlier
// versions, until one is added here), never changed.
QString customColourKey(int index)
{
    return QStringLiteral("CustomColors/%1").arg(index);
}

std::vector<QColor> customColours()
{
    platform::SettingsFile settings;
    std::vector<QColor> colours;
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        bool ok = false;
        const uint argb = settings.value(customColourKey(i)).toString().toUInt(&ok);
        colours.push_back(ok ? QColor::fromRgba(argb) : QColorDialog::customColor(i));
    }
    return colours;
}

// The cells of one of the toolkit's colour tables, found by their caption.
QWidget *colourCells(QColorDialog *dialog, const char *caption)
{
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->text() == QLatin1String(caption))
            return label->buddy();
    return nullptr;
}

// Puts `grid` where `cells` were in the dialog's layout; false (and `grid`
// gone) when the dialog has no such cells.
bool replaceCells(QColorDialog *dialog, QWidget *cells, QWidget *grid)
{
    QLayoutItem *old =
        cells && dialog->layout() ? dialog->layout()->replaceWidget(cells, grid) : nullptr;
    if (!old) {
        delete grid;
        return false;
    }
    delete old;
    cells->hide();
    grid->setFixedSize(grid->sizeHint());
    return true;
}

// The toolkit draws its basic and custom colours as cells of some 20 pixels,
// too small for a finger. Grids of finger-sized swatches take the cells'
// places with the same colours, and a tap does what a tap on a cell does:
// the dialog takes the colour and keeps the alpha it had; a tapped custom
// swatch is also the one "Add to Custom Colors" fills next, and each add
// moves on to the one after. The basic colours lie in four rows of twelve,
// shorter than the toolkit's six rows of eight, so the dialog stays on the
// screen; the custom ones keep the toolkit's two rows of eight.
void fingerSizedColourTables(QColorDialog *dialog)
{
    constexpr int kBasic = 48, kBasicColumns = 12; // the toolkit's table of basic colours
    constexpr int kSide = 32;
    auto *chosen = new QButtonGroup(dialog);
    auto take = [dialog](QColor colour) {
        colour.setAlpha(dialog->currentColor().alpha());
        dialog->setCurrentColor(colour);
    };

    auto *basic = new QWidget(dialog);
    auto *basicRows = new QGridLayout(basic);
    basicRows->setContentsMargins(0, 0, 0, 0);
    basicRows->setSpacing(0);
    for (int i = 0; i < kBasic; ++i) {
        const QColor colour = QColorDialog::standardColor(i);
        auto *swatch = new ColourSwatch([colour] { return colour; }, QSize(kSide, kSide), basic);
        swatch->setObjectName(QStringLiteral("basicColor%1").arg(i));
        chosen->addButton(swatch);
        basicRows->addWidget(swatch, i / kBasicColumns, i % kBasicColumns);
        QObject::connect(swatch, &QAbstractButton::clicked, dialog,
                         [take, colour] { take(colour); });
    }
    if (!replaceCells(dialog, colourCells(dialog, "&Basic colors"), basic))
        return;

    QPushButton *add = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("&Add to Custom Colors"))
            add = button;
    if (!add)
        return;
    const int customs = QColorDialog::customCount();
    auto *custom = new QWidget(dialog);
    auto *customRows = new QGridLayout(custom);
    customRows->setContentsMargins(0, 0, 0, 0);
    customRows->setSpacing(0);
    auto next = std::make_shared<int>(0);
    auto colours = std::make_shared<std::vector<QColor>>(customColours());
    for (int i = 0; i < customs; ++i) {
        auto *swatch = new ColourSwatch([colours, i] { return colours->at(size_t(i)); },
                                        QSize(basic->width() / ((customs + 1) / 2), kSide), custom);
        swatch->setObjectName(QStringLiteral("customColor%1").arg(i));
        chosen->addButton(swatch);
        customRows->addWidget(swatch, i % 2, i / 2);
        QObject::connect(swatch, &QAbstractButton::clicked, dialog, [take, next, colours, i] {
            *next = i;
            take(colours->at(size_t(i)));
        });
    }
    if (!replaceCells(dialog, colourCells(dialog, "&Custom colors"), custom))
        return;
    // The toolkit's add fills its own cells; these swatches take its place.
    QObject::disconnect(add, nullptr, dialog, nullptr);
    QObject::connect(add, &QAbstractButton::clicked, custom,
                     [dialog, custom, next, customs, colours] {
                         const QColor colour = dialog->currentColor();
                         colours->at(size_t(*next)) = colour;
                         platform::SettingsFile settings;
                         settings.setValue(customColourKey(*next), uint(colour.rgba()));
                         syncOrSay(settings, dialog);
                         *next = (*next + 1) % customs;
                         custom->update();
                     });
}

} // namespace

QColor customColour(int index)
{
    const std::vector<QColor> colours = customColours();
    return index >= 0 && size_t(index) < colours.size() ? colours[size_t(index)] : QColor();
}

QColorDialog *makeColorDialog(const QColor &color, QWidget *parent, bool alpha)
{
    auto *dialog = new QColorDialog(color, parent);
    // The built-in dialog can be styled and answered like any other widget.
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel, alpha);
    // The dialog took the colour before it had an alpha field and made it
    // opaque: a translucent background would lose its transparency on Ok.
    dialog->setCurrentColor(color);
    // Its number fields take their values from the keypad: arrows a finger
    // could hit would leave the dialog no room on the screen, and stepping a
    // hue by ones is no way to reach it.
    for (QAbstractSpinBox *field : dialog->findChildren<QAbstractSpinBox *>()) {
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setProperty("keyboard", true);
    }
    // Its text field (the colour's HTML name) takes its text from the
    // on-screen keyboard, as every text field does; the number fields' own
    // editors are left to the keypad.
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>())
        if (!qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
            field->setProperty("keyboard", true);
    // The value strip beside the colour field is a finger wide (the toolkit
    // makes it a few pixels).
    for (QWidget *part : dialog->findChildren<QWidget *>())
        if (QByteArray(part->metaObject()->className()).endsWith("QColorLuminancePicker"))
            part->setFixedWidth(36);
    fingerSizedColourTables(dialog);
    dialog->setStyleSheet(colorDialogStyle);
    // Narrow margins keep its bottom line on an 800 x 480 screen.
    if (QLayout *layout = dialog->layout())
        layout->setContentsMargins(6, 6, 6, 6);
    return dialog;
}

bool runColorEditor(QWidget *parent, const QString &title, QColor &color)
{
    std::unique_ptr<QColorDialog> dialog(makeColorDialog(color, parent, true));
    dialog->setWindowTitle(title);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog->selectedColor();
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}

QString runTypedAlphaEditor(QWidget *parent, const QString &rowName, int alpha)
{
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(makeEditorFrame(parent, rowName, true, &column));
    frame->setStyleSheet(parameterEditStyle);
    auto *edit = new QLineEdit(frame.get());
    edit->setProperty("keyboard", true);
    edit->setObjectName(QStringLiteral("alphaEdit"));
    auto *numbers = new NumberFields(nullptr, frame.get());
    numbers->allowUntouched(numbers->add(edit, 0, 255, 0, alpha, QString::number(alpha)));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(rowName, frame.get()));
    line->addStretch();
    line->addWidget(edit);
    column->addLayout(line);
    column->addStretch();
    finishEditorFrame(frame.get(), column, numbers);
    frame->exec();
    return edit->text();
}

QSlider *makeAlphaSlider(QWidget *frame, int alpha, QSpinBox **spin)
{
    auto *slider = new QSlider(Qt::Horizontal, frame);
    slider->setRange(0, 255);
    slider->setTickInterval(25);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setSingleStep(1);
    slider->setPageStep(32);
    slider->setStyleSheet(touchSliderStyle);
    auto *box = new QSpinBox(frame);
    box->setStyleSheet(touchSpinBoxStyle);
    box->setRange(0, 255);
    box->setAccelerated(true);
    QObject::connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    QObject::connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    slider->setValue(alpha);
    box->setValue(alpha);
    *spin = box;
    return slider;
}

QHBoxLayout *alphaSliderRow(QSlider *slider, QWidget *transparent, QWidget *opaque, QSpinBox *spin)
{
    auto *sliderColumn = new QVBoxLayout;
    sliderColumn->addWidget(slider);
    auto *ends = new QHBoxLayout;
    ends->addWidget(transparent);
    ends->addStretch();
    ends->addWidget(opaque);
    sliderColumn->addLayout(ends);
    auto *spinColumn = new QVBoxLayout;
    spinColumn->addWidget(spin);
    spinColumn->addStretch();
    auto *line = new QHBoxLayout;
    line->addLayout(sliderColumn);
    line->addLayout(spinColumn);
    return line;
}

void hideForEditor(QWidget *dialog)
{
    dialog->QWidget::setVisible(false);
}

void releaseOwnStyle(QWidget *dialog, QStyle *style)
{
    qDeleteAll(dialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    dialog->setStyle(nullptr);
    delete style;
}

customizeRowWidget::customizeRowWidget(QListWidget *list)
    : QWidget(list), m_font(list->font()), m_list(list), m_metrics(QFont())
{
    m_font.setBold(false);
    m_font.setPixelSize(20);
    m_metrics = QFontMetrics(m_font);
}

customizeRowWidget::~customizeRowWidget() = default;

void customizeRowWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    const int h = m_metrics.height();
    p.drawText(QRect(0, h, width(), 2 * h), Qt::AlignRight, m_data);
}

void addPropertyRow(QListWidget *list, const QString &name, const QString &value,
                    customizeRowWidget *row)
{
    auto *item = new QListWidgetItem(name, nullptr, QListWidgetItem::UserType);
    item->setSizeHint(QSize(100, 50));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->setFlags(Qt::ItemIsUserCheckable);
    list->addItem(item);
    row->setLabel(name);
    row->setData(value);
    list->setItemWidget(item, row);
}

void layoutCustomizeDialog(QDialog *dialog, const QString &title, QListWidget *list, QLayout *right)
{
    // In the middle of the screen, as the choosers it opens stand.
    centreOverCaller(dialog, dialog->parentWidget());
    auto *outer = new QVBoxLayout(dialog);
    outer->addWidget(new QLabel(title, dialog));
    auto *row = new QHBoxLayout;
    row->setSizeConstraint(QLayout::SetMinAndMaxSize);
    row->addWidget(list);
    auto *spacerColumn = new QVBoxLayout;
    spacerColumn->addItem(new QSpacerItem(100, 200));
    row->addLayout(spacerColumn);
    row->addLayout(right);
    outer->addLayout(row);
    QFont f = dialog->font();
    f.setPixelSize(20);
    dialog->setFont(f);
    // The list's own (bold) font takes the dialog's size as well.
    QFont listFont = list->font();
    listFont.setPixelSize(20);
    list->setFont(listFont);
}

void reportItemClicked(QListWidgetItem *item)
{
    qCDebug(lcGauges) << "handleItemClicked" << item->text();
    if (item->text() != QLatin1String("Value") && item->text() != QLatin1String("Warnings"))
        qCDebug(lcGauges) << item->text() << "not found in customize list";
}
