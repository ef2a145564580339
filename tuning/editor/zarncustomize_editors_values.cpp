// Switches, choice lists, numbers and the slider: the pages that edit one
// 32-bit value of a configuration block. Every page reads the value from the
// controller just before it is shown and writes it back with one exchange on
// "Set"; the mirror only ever keeps what the controller accepted.
#include "tuning/editor/zarncustomize.h"

#include "input/myqslider.h"
#include "input/numberfields.h"
#include "input/numericeditorhelpers.h"
#include "input/numericparamedit.h"
#include "link/canprotocol.h"
#include "platform/log.h"
#include "tuning/mirror/icf.h"
#include "tuning/widgets/u32paramedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace {

// Every single-value exchange: 100 ms per step, two tries.
constexpr uint32_t exchangeTimeoutMs = 100;
constexpr int exchangeTries = 2;

// The row's word in its block's mirror, or null when the block has no mirror
// or the word does not lie wholly inside it.
unsigned char *wordPlace(const param_menu_row *row)
{
    // A null row is accepted here, so callers can pass the result of rowAt() unchecked. A non-null
    // return then also proves that the row itself may be dereferenced.
    if (!row)
        return nullptr;
    const uint32_t size = icf_mirror_size(row->icfId);
    // The sum is taken in 64 bits so that a large offset cannot wrap round and pass the test. With
    // a 16-byte mirror, offset 12 is accepted (12 + 4 = 16) and offset 13 is refused (17 > 16).
    if (size == 0 || row->offset < 0 || uint64_t(row->offset) + 4 > size)
        return nullptr;
    unsigned char *mirror = getIcfPointer(int(row->icfId));
    return mirror ? mirror + row->offset : nullptr;
}

// Addresses one row inside its block. The command is derived from both the block id and the
// operation, so reading and writing the same row differ in the command while offset and size stay
// the same.
USBCommandHeaderStruct rowHeader(const param_menu_row &row, icf_op op)
{
    return {icf_command(row.icfId, op), 0, uint32_t(row.offset), uint32_t(row.size)};
}

// Reads the row's word from the controller (not into the mirror).
int readRowWord(const param_menu_row &row, uint32_t *word)
{
    // The reply lands in a local first, and *word is assigned after a successful exchange. On
    // failure the caller's variable keeps its old content, so the result code must be tested
    // before the word is used.
    USBCommandHeaderStruct header = rowHeader(row, ICF_OP_READ);
    uint32_t reply = 0;
    const int r =
        CAN_Command(&header, nullptr, 0, 1, &reply, 4, 1, exchangeTimeoutMs, exchangeTries);
    if (r == 0)
        *word = reply;
    return r;
}

// The returned layout has no parent yet. The caller must add it to the page's column, which then
// owns the layout and makes the label a child of the page.
QHBoxLayout *labelRow(const QString &text)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(text));
    row->addStretch();
    return row;
}

// A null set button leaves the closing button alone in the row; the read-only choice page relies
// on this. As with labelRow(), the buttons get their parent once the row is added to a page's
// layout.
QHBoxLayout *buttonRow(QPushButton *set, QPushButton *cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    if (set)
        row->addWidget(set);
    row->addWidget(cancel);
    return row;
}

// A row without a label yields an empty text, so the editors can put the result straight into
// their headings.
QString rowLabel(const param_menu_row &row)
{
    return QString::fromLatin1(row.label ? row.label : "");
}

// Runs the row's validate function, when it has one, on the value about to be
// written. 1 lets the write go ahead; otherwise *code is the result code of
// the exchange the validator failed on (0 when it refused the value itself).
int runValidator(const param_menu_row &row, void *value, int *code)
{
    *code = 0;
    if (!row.validator || !row.validator->validate)
        return 1;
    // The value travels as an untyped pointer: the number page passes a float and the u32 page a
    // uint32_t, so a row's validate function must match the editor that opens the row. The pointer
    // is writable, and the callers send whatever the variable holds after this call.
    return row.validator->validate(static_cast<const float_validator *>(row.validator), value,
                                   code);
}

void showRefusedBox(QWidget *parent, const QString &value)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("%1 is not valid").arg(value));
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
}

} // namespace

// Gives null for an index outside 0 to s_rowCount - 1, so the result has to be tested before use.
const param_menu_row *zarnCustomize::tableRow(int index)
{
    return index >= 0 && index < s_rowCount ? &s_rows[index] : nullptr;
}

// ---- reading and writing one value

uint32_t zarnCustomize::getu32Param(int map, int *err)
{
    // Reads a row afresh from the controller and copies the word into the mirror once the exchange
    // has succeeded. The result is 0 on failure too, so a caller who must tell that from a stored
    // 0 has to pass err. A row without a place in the mirror gives -1 and just a log line; a
    // failed exchange also shows a box before this returns.
    const param_menu_row *row = rowAt(map);
    unsigned char *place = wordPlace(row);
    uint32_t word = 0;
    int r = -1;
    if (!place) {
        vlog::info(lcTuning(), "no value to read for menu row %d\n", map);
    } else {
        r = readRowWord(*row, &word);
        if (r == 0)
            std::memcpy(place, &word, 4);
        else
            displayReadError(r, QString(), this);
    }
    if (err)
        *err = r;
    return r == 0 ? word : 0;
}

float zarnCustomize::getfloatParam(int map, int *err)
{
    int r = 0;
    // The local result code is passed down, not err, because err may be null while the outcome is
    // still needed to choose between the converted word and 0.0.
    const uint32_t word = getu32Param(map, &r);
    if (err)
        *err = r;
    return r == 0 ? floatOfWord(word) : 0.0f;
}

// All the setters in these pages end here. The new word goes into the mirror first and is sent
// from there, and the old word is put back when the exchange fails. If the mirror holds 5 and
// writing 7 fails, it holds 5 again before the error box opens. Returns 0 on success, -1 without
// any exchange when the row has no place in the mirror, and otherwise the exchange's code.
int zarnCustomize::writeRowWord(int map, uint32_t word)
{
    const param_menu_row *row = rowAt(map);
    unsigned char *place = wordPlace(row);
    if (!place) {
        vlog::info(lcTuning(), "no value to write for menu row %d\n", map);
        return -1;
    }
    uint32_t previous;
    // The words are moved with memcpy because wordPlace() checks the bounds of the offset but not
    // its alignment, so the place may not be read through a uint32_t pointer.
    std::memcpy(&previous, place, 4);
    std::memcpy(place, &word, 4);
    USBCommandHeaderStruct header = rowHeader(*row, ICF_OP_WRITE);
    const int r =
        CAN_Command(&header, place, 4, 1, nullptr, 0, 1, exchangeTimeoutMs, exchangeTries);
    if (r != 0) {
        // The controller kept its value: so does the mirror, and the button
        // goes on showing what is really set.
        std::memcpy(place, &previous, 4);
        displayWriteError(r, QString(), this);
    }
    return r;
}

void zarnCustomize::setfloatParam(int map, float value, int *err)
{
    // The float is turned into its 32-bit word here, so numbers share the exchange and the
    // rollback of writeRowWord(). A null err is allowed; a failed exchange has already been
    // reported to the user by then.
    const int r = writeRowWord(map, wordOfFloat(value));
    if (err)
        *err = r;
}

void zarnCustomize::setu32Param(int map, uint32_t value, int *err)
{
    const int r = writeRowWord(map, value);
    if (err)
        *err = r;
}

void zarnCustomize::displayReadError(int retval, QString msg, QWidget *parent)
{
    // Counted before the box opens, because exec() returns only when the user closes it. Code that
    // runs meanwhile from the box's event loop already sees the new count.
    ++m_errorBoxesShown;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    // Result 106 gets the password text and any other code is shown as a number, so 5 reads "Error
    // 5 communicating with ECU". A msg from the caller is placed directly in front, without a
    // separator.
    box.setText(msg + (retval == 106
                           ? QStringLiteral("Cannot read ECU settings due to password protection")
                           : QStringLiteral("Error %1 communicating with ECU").arg(retval)));
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
}

void zarnCustomize::displayReadError(int retval, QString msg)
{
    displayReadError(retval, std::move(msg), nullptr);
}

void zarnCustomize::displayReadError(int retval)
{
    displayReadError(retval, QString(), nullptr);
}

// The counterpart of displayReadError() for writes: it shares the counter and the treatment of
// codes, and differs in the wording for 106. It blocks until the box is closed, so callers go on
// with their cleanup afterwards.
void zarnCustomize::displayWriteError(int retval, QString msg, QWidget *parent)
{
    ++m_errorBoxesShown;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(msg + (retval == 106
                           ? QStringLiteral("Cannot change ECU settings due to password protection")
                           : QStringLiteral("Error %1 communicating with ECU").arg(retval)));
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
}

void zarnCustomize::displayWriteError(int retval, QString msg)
{
    displayWriteError(retval, std::move(msg), nullptr);
}

void zarnCustomize::displayWriteError(int retval)
{
    displayWriteError(retval, QString(), nullptr);
}

// ---- switches

int zarnCustomize::doToggleBool(int map)
{
    // Flips a switch without opening a page. It starts from the mirror and not from a fresh read,
    // so the mirror must already hold the row's current value. The menu label and the flags change
    // only after a successful write.
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    const unsigned char *place = wordPlace(row);
    if (!place)
        return -1;
    // The page showed the value a moment ago: toggle what the mirror holds.
    uint32_t word;
    std::memcpy(&word, place, 4);
    // Any non-zero word counts as on: 0 becomes 1, while 1 and, say, 7 both become 0.
    const int r = writeRowWord(map, word == 0 ? 1 : 0);
    if (r == 0) {
        if (row->ignitionCycle)
            setIgnitionCycleRequired();
        // While this flag is raised, createFavMenu() rebuilds its page in place and does not add
        // another title and stack entry.
        refreshmenubuttons = true;
        updateMenuLabelValue(map);
    }
    return r;
}

int zarnCustomize::doEditBool(int map)
{
    // The row is remembered here because the Set button's slot takes no argument;
    // setEditBoolResult() looks it up again through this field. The page is built first, then the
    // value is read, and the page is shown only if the read worked.
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    if (!wordPlace(row))
        return -1;
    const QString label = rowLabel(*row);
    auto *page = new QWidget(this);
    auto *set = new QPushButton(QStringLiteral("Set"));
    set->setObjectName(QStringLiteral("Set"));
    connect(set, &QPushButton::clicked, this, &zarnCustomize::setEditBoolResult);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &zarnCustomize::cancelEditor);
    boolCheckBox = new QCheckBox;
    // Drawn like the editor's other tick boxes, large enough for a finger.
    boolCheckBox->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 25px; height: 25px; }"
                       "QCheckBox::indicator:unchecked { image: url(:/content/unchecked.png); }"
                       "QCheckBox::indicator:checked { image: url(:/content/checked.png); }"));
    auto *wrapped =
        new QLabel(QStringLiteral("<font size=-1>") + label + QStringLiteral("</font>"));
    wrapped->setWordWrap(true);

    auto *column = new QVBoxLayout(page);
    column->addLayout(labelRow(label));
    column->addWidget(wrapped);
    auto *boxRow = new QHBoxLayout;
    boxRow->addStretch();
    boxRow->addWidget(boolCheckBox);
    column->addLayout(boxRow);
    column->addStretch(1);
    column->addLayout(buttonRow(set, cancel));

    uint32_t word = 0;
    const int r = readRowWord(*row, &word);
    if (r != 0) {
        boolCheckBox->setEnabled(false);
        displayReadError(r, QString(), this);
        // The page is not in the editor pane yet, so it has to be deleted here. The layouts have
        // made the tick box and the buttons its children, and they go with it.
        delete page;
        return r;
    }
    // The mirror is brought up to date with what the page is about to show. The place was found
    // non-null at the top of this method, and the row has not changed since.
    std::memcpy(wordPlace(row), &word, 4);
    boolCheckBox->setChecked(word == 1);
    m_editorPane->addWidget(page);
    m_editorPane->setCurrentWidget(page);
    page->show();
    return 0;
}

void zarnCustomize::setEditBoolResult()
{
    const param_menu_row *row = rowAt(m_currentEditRow);
    if (!boolCheckBox || !row)
        return;
    writeRowWord(m_currentEditRow, boolCheckBox->isChecked() ? 1 : 0);
    if (row->ignitionCycle)
        setIgnitionCycleRequired();
    refreshmenubuttons = true;
    updateMenuLabelValue(m_currentEditRow);
    removeEditor();
}

// ---- choices

void zarnCustomize::doEditCombo(int map)
{
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    // A row with no choice list opens nothing, and this test covers a null row as well, so row can
    // be dereferenced from here on.
    const enum_validator *choices = row ? param_enum_validator(*row) : nullptr;
    if (!choices || !choices->items)
        return;
    // The choice page keeps its row in a field of its own, and setEditComboResult() writes to this
    // one, not to m_currentEditRow.
    comboRow = map;
    const bool readOnly = row->flags == PARAM_FLAG_READONLY;
    const QString label = rowLabel(*row);

    // The page is created without a parent. The editor pane takes it over at addWidget(), and
    // until then every early exit must delete it.
    auto *page = new QWidget;
    QPushButton *set = nullptr;
    if (!readOnly) {
        set = new QPushButton(QStringLiteral("Set"));
        set->setObjectName(QStringLiteral("Set"));
        connect(set, &QPushButton::clicked, this, &zarnCustomize::setEditComboResult);
    }
    auto *cancel = new QPushButton(readOnly ? QStringLiteral("Ok") : QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &zarnCustomize::cancelEditor);

    comboBox = new QComboBox;
    // The list ends at the first entry whose label is null. Each value is stored as an int, and
    // the lookup and the write use the same conversion, so a word of 0xFFFFFFFF is kept as -1,
    // found as -1 and written back as 0xFFFFFFFF.
    for (const enum_item *it = choices->items; it->label; ++it)
        comboBox->addItem(QString::fromLatin1(it->label), int(it->value));
    comboBox->setEnabled(!readOnly);

    auto *wrapped = new QLabel(QStringLiteral("<font size=-1>") +
                               (readOnly ? QString() : QStringLiteral("Select new value for ")) +
                               label + QStringLiteral("</font>"));
    wrapped->setWordWrap(true);
    auto *column = new QVBoxLayout(page);
    column->addWidget(wrapped);
    auto *choiceRow = new QHBoxLayout;
    choiceRow->addStretch(1);
    choiceRow->addWidget(new QLabel(label));
    choiceRow->addWidget(comboBox);
    column->addLayout(choiceRow);
    column->addStretch(1);
    column->addLayout(buttonRow(set, cancel));

    uint32_t word = 0;
    // A row without a place in the mirror is treated as a failed read with code -1. Past the check
    // below, wordPlace() is therefore known to be non-null for the copy.
    const int r = wordPlace(row) ? readRowWord(*row, &word) : -1;
    if (r != 0) {
        // Without the controller's value the page would offer its first
        // choice as if it were set.
        displayReadError(r, QString(), this);
        delete page;
        return;
    }
    std::memcpy(wordPlace(row), &word, 4);
    comboBox->setCurrentIndex(comboBox->findData(int(word)));
    if (set) {
        // A value outside the list selects nothing; "Set" waits for a choice.
        set->setEnabled(comboBox->currentIndex() >= 0);
        // The Set button is also the context object of this connection, so the connection ends
        // when the button is destroyed and the lambda cannot touch a dead pointer.
        connect(comboBox.data(), &QComboBox::currentIndexChanged, set,
                [set](int index) { set->setEnabled(index >= 0); });
    }
    m_editorPane->addWidget(page);
    m_editorPane->setCurrentWidget(page);
    page->show();
}

void zarnCustomize::setEditComboResult()
{
    const param_menu_row *row = rowAt(comboRow);
    // With no choice selected the index is -1 and currentData() is invalid, which toInt() would
    // turn into 0. Returning here keeps that 0 from being written as if it had been chosen.
    if (!comboBox || !row || comboBox->currentIndex() < 0)
        return;
    writeRowWord(comboRow, uint32_t(comboBox->currentData().toInt()));
    if (row->ignitionCycle)
        setIgnitionCycleRequired();
    refreshmenubuttons = true;
    updateMenuLabelValue(comboRow);
    removeEditor();
}

// ---- numbers

int zarnCustomize::doEditNumeric(int map, const float_validator *limits)
{
    // Opens the keypad page for a float row. Without limits the keypad accepts -100 to 100 with
    // one decimal. The return value is 0 when the page is shown, -1 for an unknown row, and
    // otherwise the code of the failed read.
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    if (!row)
        return -1;
    {
        // The keypad copies the limits.
        QDoubleValidator *validator =
            limits ? numberValidator(limits->min, limits->max, limits->decimals, nullptr)
                   : numberValidator(-100, 100, 1, nullptr);
        numericEditor = new numericParamEdit(validator, nullptr);
        delete validator;
    }
    auto *page = new QWidget(this);
    auto *set = new QPushButton(QStringLiteral("Set"));
    set->setObjectName(QStringLiteral("Set"));
    connect(set, &QPushButton::clicked, this, &zarnCustomize::setEditNumericResult);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &zarnCustomize::cancelEditor);
    auto *column = new QVBoxLayout(page);
    column->addLayout(labelRow(rowLabel(*row)));
    column->addWidget(numericEditor);
    column->addStretch(1);
    column->addLayout(buttonRow(set, cancel));

    int err = 0;
    const float value = getfloatParam(map, &err);
    // No box is shown here because getfloatParam() has already reported a failed exchange.
    // Deleting the page also deletes the keypad, which became its child when it was added to the
    // column.
    if (err != 0) {
        delete page;
        return err;
    }
    numericEditor->setValue(value);
    m_editorPane->addWidget(page);
    m_editorPane->setCurrentWidget(page);
    page->show();
    return 0;
}

void zarnCustomize::setEditNumericResult()
{
    const param_menu_row *row = rowAt(m_currentEditRow);
    if (!numericEditor || !row)
        return;
    // Set is disabled while the text is no number within the row's limits;
    // should it be pressed anyway, nothing is written.
    if (!numericEditor->isAcceptable())
        return;
    float value = numericEditor->value();
    int code = 0;
    if (runValidator(*row, &value, &code) == 1) {
        setfloatParam(m_currentEditRow, value, nullptr);
    } else {
        vlog::info(lcTuning(), "%f is not valid\n", double(value));
        // A non-zero code means the validator's own exchange failed, so the communication error is
        // shown. With code 0 the validator refused the number itself, and the box names that
        // number.
        if (code != 0)
            displayWriteError(code, QString(), this);
        else
            showRefusedBox(this, QString::number(double(value)));
    }
    if (row->ignitionCycle)
        setIgnitionCycleRequired();
    updateMenuLabelValue(m_currentEditRow);
    removeEditor();
}

int zarnCustomize::doEditu32(int map, const float_validator *limits)
{
    // Works like doEditNumeric() but keeps the value as an unsigned 32-bit integer throughout. A
    // large word such as 16777217 would lose its last digit if it passed through a float.
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    if (!row)
        return -1;
    u32Editor = new u32ParamEdit(map, limits, nullptr);
    auto *page = new QWidget(this);
    auto *set = new QPushButton(QStringLiteral("Set"));
    set->setObjectName(QStringLiteral("Set"));
    connect(set, &QPushButton::clicked, this, &zarnCustomize::setEditNumericResultu32);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &zarnCustomize::cancelEditor);
    auto *column = new QVBoxLayout(page);
    column->addLayout(labelRow(rowLabel(*row)));
    column->addWidget(u32Editor);
    column->addStretch(1);
    column->addLayout(buttonRow(set, cancel));

    int err = 0;
    const uint32_t value = getu32Param(map, &err);
    if (err != 0) {
        delete page;
        return err;
    }
    u32Editor->setValue(value);
    m_editorPane->addWidget(page);
    m_editorPane->setCurrentWidget(page);
    page->show();
    return 0;
}

void zarnCustomize::setEditNumericResultu32()
{
    if (!u32Editor) {
        vlog::info(lcTuning(), "error in setEditNumericResultu32");
        return;
    }
    const param_menu_row *row = rowAt(m_currentEditRow);
    if (!row)
        return;
    uint32_t value = u32Editor->value();
    int code = 0;
    // The value goes through the row's validator before any exchange that would write it. A result
    // other than 1 skips setu32Param(), so both the controller and the mirror keep the old word.
    if (runValidator(*row, &value, &code) == 1) {
        setu32Param(m_currentEditRow, value, nullptr);
    } else {
        vlog::info(lcTuning(), "%d is not valid\n", int(value));
        if (code != 0)
            displayWriteError(code, QString(), this);
        else
            showRefusedBox(this, QString::number(value));
    }
    if (row->ignitionCycle)
        setIgnitionCycleRequired();
    updateMenuLabelValue(m_currentEditRow);
    removeEditor();
}

// ---- slider

int zarnCustomize::doEditSlider(int map, const slider_array *limits)
{
    m_currentEditRow = map;
    const param_menu_row *row = rowAt(map);
    if (!row)
        return -1;
    if (!limits) {
        vlog::info(lcTuning(), "doEditSlider %s missing varg\n", row->label ? row->label : "");
        return -1;
    }
    sliderDecimals = float(limits->decimals);
    // QSlider works in whole numbers, so every value is multiplied by 10 to the power of decimals.
    // With limits 0.5 to 2.5, step 0.1 and one decimal, the scale is 10, the range 5 to 25, the
    // single step 1 and the page step 2.
    const double scale = std::pow(10.0, double(limits->decimals));
    const QString label = rowLabel(*row);

    auto *page = new QWidget(this);
    auto *set = new QPushButton(QStringLiteral("Set"));
    set->setObjectName(QStringLiteral("Set"));
    connect(set, &QPushButton::clicked, this, &zarnCustomize::setEditSliderResult);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &zarnCustomize::cancelEditor);

    slider = new myQSlider;
    slider->setOrientation(Qt::Horizontal);
    // Rounding matters because decimal fractions are rarely exact in binary: 0.29 times 100 comes
    // out just below 29, and plain truncation would set the limit to 28.
    slider->setRange(int(std::lround(limits->min * scale)), int(std::lround(limits->max * scale)));
    slider->setSingleStep(int(std::lround(limits->step * scale)));
    const int pageStep = int(std::lround((limits->max - limits->min) * scale / 10));
    slider->setPageStep(pageStep);
    slider->setTickInterval(pageStep);
    slider->setTickPosition(QSlider::TicksBelow);

    int err = 0;
    const float value = getfloatParam(map, &err);
    if (err != 0) {
        delete page;
        // The slider is in no layout yet and so is not a child of the page; deleting the page
        // alone would leak it.
        delete slider.data();
        return err;
    }

    sliderText = new QLineEdit;
    // Touching the text opens the numeric keypad of the input context.
    sliderText->setProperty("keyboard", true);
    // The position is set before valueChanged is connected, so loading the value does not call
    // updateSliderText(). Otherwise the rounded slider position would replace the text: 1.234 with
    // two decimals sits at 123.
    slider->setValue(int(std::lround(value * scale)));
    // Set is enabled only while the text reads as a number within the
    // limits; the text untouched writes the value read, not its rounding.
    m_sliderNumbers = new NumberFields(set, page);
    m_sliderNumbers->add(sliderText, limits->min, limits->max, limits->decimals, value,
                         QString::number(double(value), 'f', limits->decimals));
    connect(slider.data(), &QSlider::valueChanged, this, &zarnCustomize::updateSliderText);
    // A typed value moves the slider along; the text is what Set writes.
    connect(sliderText.data(), &QLineEdit::textEdited, this, [this, scale] {
        const std::optional<float> typed =
            m_sliderNumbers ? m_sliderNumbers->value(0) : std::nullopt;
        if (!slider || !typed)
            return;
        // Without the blocker, moving the slider would call updateSliderText() and rewrite the
        // field under the user's cursor; typing 1.5 with two decimals would turn into 1.50. The
        // opposite direction needs no guard, since setText() does not emit textEdited.
        const QSignalBlocker quiet(slider.data());
        slider->setValue(int(std::lround(double(*typed) * scale)));
    });

    auto *column = new QVBoxLayout(page);
    column->addLayout(labelRow(label));
    auto *wrapped = new QLabel(QStringLiteral("<font size=-1>Enter new value for ") + label +
                               QStringLiteral("</font>"));
    wrapped->setWordWrap(true);
    column->addWidget(wrapped);
    auto *textRow = new QHBoxLayout;
    textRow->addStretch();
    textRow->addWidget(sliderText);
    textRow->addStretch();
    column->addLayout(textRow);
    auto *sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QString::number(double(limits->min), 'f', limits->decimals)));
    sliderRow->addWidget(slider);
    sliderRow->addWidget(new QLabel(QString::number(double(limits->max), 'f', limits->decimals)));
    column->addLayout(sliderRow);
    column->addStretch(1);
    column->addLayout(buttonRow(set, cancel));

    m_editorPane->addWidget(page);
    m_editorPane->setCurrentWidget(page);
    page->show();
    return 0;
}

void zarnCustomize::updateSliderText(int value)
{
    if (!sliderText)
        return;
    // Undoes the scaling of doEditSlider(): position 15 with one decimal gives "1.5". The number
    // of decimals must be the one the slider's range was built with, which is why it is stored
    // when the page opens.
    const int decimals = int(sliderDecimals);
    sliderText->setText(
        QString::number(double(value) / std::pow(10.0, double(decimals)), 'f', decimals));
}

void zarnCustomize::setEditSliderResult()
{
    const param_menu_row *row = rowAt(m_currentEditRow);
    // Set takes its value from the text field and not from the slider position, so digits finer
    // than one slider step are not lost. The page stays open when the field gives no number.
    if (!slider || !sliderText || !row)
        return;
    // The field holds the value meant, typed or set by the slider; text it
    // cannot read exactly is refused rather than sent as something else.
    const std::optional<float> typed = m_sliderNumbers ? m_sliderNumbers->value(0) : std::nullopt;
    if (!typed)
        return;
    const float value = *typed;
    // The value must be taken from the field before removeEditor() runs, since that call closes
    // the page the field belongs to.
    setfloatParam(m_currentEditRow, value, nullptr);
    if (row->ignitionCycle)
        setIgnitionCycleRequired();
    updateMenuLabelValue(m_currentEditRow);
    removeEditor();
    delete sliderText.data();
}
