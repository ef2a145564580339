#include "menus/configureloggingdialog.h"

#include "gauges/stylesheets.h"
#include "link/canqueries.h"
#include "menus/ioids.h"
#include "platform/log.h"
#include "tuning/mirror/icf.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The controller answers within a second; a second try covers a lost frame.
constexpr uint32_t kTransferTimeoutMs = 1000;
constexpr int kTransferTries = 2;

// The threshold is compared with the trigger channel's own value, which may
// be an engine speed in the thousands or a negative timing: the box holds
// every value a channel can take.
constexpr double kTriggerValueLimit = 999999.99;

// User inputs and outputs that can trigger a log: in use and of a kind the
// controller can compare.
constexpr uint32_t kTriggerableFlags = 0x67F;

const QString kStyle = QStringLiteral(
    "font: 18px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; \n"
    "QComboBox { border: 1px solid gray;  border-radius: 3px;     padding: 1px 18px 1px 3px;  "
    "min-width: 6em;  };\n"
    "QComboBox:!editable, QComboBox::drop-down:editable { background: qlineargradient(x1: 0, y1: "
    "0, x2: 0, y2: 1, stop: 0 #E1E1E1, stop: 0.4 #DDDDDD, stop: 0.5 #D8D8D8, stop: 1.0 #D3D3D3); "
    "};\n"
    "QListWidget {border: 2px solid white; padding: 10px; } ;\n"
    "QPushButton {height: 100px; };\n"
    "QPushButton:!enabled { color: green; };\n"
    "QSlider { color:white; border: 1px solid green; };\n");

unsigned char *loggingRange()
{
    return icf_system + LOGGING_BLOCK_OFFSET;
}

uint32_t recordWord(const void *record, size_t offset)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const char *>(record) + offset, sizeof w);
    return w;
}

// A user input or output record offers itself as a trigger when in use and
// of a comparable kind; its name is bounded by the field.
template <typename Record> bool triggerable(const Record &r)
{
    return recordWord(&r, 24) != 0 && (recordWord(&r, 20) & kTriggerableFlags) != 0;
}

template <typename Record> QString recordName(const Record &r)
{
    return QString::fromLatin1(r.name, qsizetype(strnlen(r.name, LCD_NAME_SIZE)));
}

int clampedInt(uint32_t v)
{
    return int(std::min<uint32_t>(v, INT_MAX));
}

} // namespace

struct Ui_configureLoggingDialog {
    QGroupBox *groupBox;
    QRadioButton *radioButtonLogNormal;
    QRadioButton *radioButtonLogSystem;
    QGroupBox *groupBox_2;
    QRadioButton *radioButtonStartDeactivated;
    QRadioButton *radioButtonStartImmediate;
    QRadioButton *radioButtonStartTriggered;
    QComboBox *comboBoxTriggerChannel;
    QComboBox *comboBoxTriggeredComparison;
    QDoubleSpinBox *doubleSpinBoxTriggeredValue;
    QLabel *label;
    QSpinBox *spinBoxLoggingRate;
    QLabel *label_3;
    QSpinBox *spinBoxLoggingDuration;
    QDialogButtonBox *buttonBox;

    template <typename W> static W *make(QWidget *parent, const char *name, QRect geometry)
    {
        W *w = new W(parent);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        return w;
    }

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("configureLoggingDialog"));
        dialog->resize(656, 344);
        QFont font(QStringLiteral("Roboto"));
        font.setWeight(QFont::Normal);
        dialog->setFont(font);
        dialog->setWindowTitle(QStringLiteral("Logging Setup"));

        groupBox = make<QGroupBox>(dialog, "groupBox", {10, 10, 401, 71});
        groupBox->setTitle(QStringLiteral("Data Log Type"));
        radioButtonLogNormal =
            make<QRadioButton>(groupBox, "radioButtonLogNormal", {10, 30, 161, 31});
        radioButtonLogNormal->setText(QStringLiteral("Normal Log"));
        radioButtonLogSystem =
            make<QRadioButton>(groupBox, "radioButtonLogSystem", {200, 30, 181, 31});
        radioButtonLogSystem->setText(QStringLiteral("System Log"));

        groupBox_2 = make<QGroupBox>(dialog, "groupBox_2", {10, 90, 631, 181});
        groupBox_2->setTitle(QStringLiteral("Start Method"));
        radioButtonStartDeactivated =
            make<QRadioButton>(groupBox_2, "radioButtonStartDeactivated", {10, 30, 141, 31});
        radioButtonStartDeactivated->setText(QStringLiteral("Deactivated"));
        radioButtonStartImmediate =
            make<QRadioButton>(groupBox_2, "radioButtonStartImmediate", {10, 60, 141, 31});
        radioButtonStartImmediate->setText(QStringLiteral("Immediate"));
        radioButtonStartTriggered =
            make<QRadioButton>(groupBox_2, "radioButtonStartTriggered", {10, 90, 141, 31});
        radioButtonStartTriggered->setText(QStringLiteral("Triggered"));
        comboBoxTriggerChannel =
            make<QComboBox>(groupBox_2, "comboBoxTriggerChannel", {20, 126, 281, 36});
        comboBoxTriggeredComparison =
            make<QComboBox>(groupBox_2, "comboBoxTriggeredComparison", {310, 126, 141, 36});
        comboBoxTriggeredComparison->setMaxVisibleItems(2);
        comboBoxTriggeredComparison->addItem(QStringLiteral("is less than"));
        comboBoxTriggeredComparison->addItem(QStringLiteral("is greater than"));
        doubleSpinBoxTriggeredValue =
            make<QDoubleSpinBox>(groupBox_2, "doubleSpinBoxTriggeredValue", {458, 126, 166, 36});
        doubleSpinBoxTriggeredValue->setAccelerated(true);
        doubleSpinBoxTriggeredValue->setDecimals(2);
        doubleSpinBoxTriggeredValue->setRange(-kTriggerValueLimit, kTriggerValueLimit);
        label = make<QLabel>(groupBox_2, "label", {200, 30, 131, 31});
        label->setText(QStringLiteral("Logging Rate"));
        spinBoxLoggingRate = make<QSpinBox>(groupBox_2, "spinBoxLoggingRate", {320, 26, 170, 36});
        spinBoxLoggingRate->setAccelerated(true);
        spinBoxLoggingRate->setSuffix(QStringLiteral(" FPS"));
        spinBoxLoggingRate->setRange(1, 100);
        spinBoxLoggingRate->setValue(100);
        label_3 = make<QLabel>(groupBox_2, "label_3", {200, 70, 101, 31});
        label_3->setText(QStringLiteral("Duration"));
        spinBoxLoggingDuration =
            make<QSpinBox>(groupBox_2, "spinBoxLoggingDuration", {320, 70, 170, 36});
        spinBoxLoggingDuration->setAccelerated(true);
        spinBoxLoggingDuration->setSuffix(QStringLiteral(" sec"));
        spinBoxLoggingDuration->setRange(0, 100000);
        spinBoxLoggingDuration->setValue(10);

        buttonBox = make<QDialogButtonBox>(dialog, "buttonBox", {450, 290, 191, 32});
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

    // The numbers are typed on the keypad; the arrows, a finger's size,
    // step them.
    void touchNumbers()
    {
        for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{
                 doubleSpinBoxTriggeredValue, spinBoxLoggingRate, spinBoxLoggingDuration}) {
            box->setProperty("keyboard", true);
            box->setStyleSheet(touchSpinBoxStyle);
        }
    }

    void showTrigger(bool on)
    {
        comboBoxTriggerChannel->setVisible(on);
        comboBoxTriggeredComparison->setVisible(on);
        doubleSpinBoxTriggeredValue->setVisible(on);
    }
};

configureLoggingDialog::configureLoggingDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_configureLoggingDialog)
{
    qCDebug(lcMenus) << "--- configureLogging ---";
    vlog::info(lcMenus(), "%p-%p size to transfer is %d offset %d\n",
               static_cast<void *>(loggingRange()), static_cast<void *>(icf_system),
               int(LOGGING_BLOCK_SIZE), int(LOGGING_BLOCK_OFFSET));
    // Read beside the mirror: a failed read must not leave zeros there that a
    // later write would send to the controller.
    unsigned char scratch[LOGGING_BLOCK_SIZE] = {};
    const int r = zarnExchange(icf_command(ICF_SYSTEM, ICF_OP_READ), 0, LOGGING_BLOCK_OFFSET,
                               LOGGING_BLOCK_SIZE, nullptr, 0, scratch, sizeof scratch,
                               kTransferTimeoutMs, kTransferTries);
    qCDebug(lcMenus) << " retrieved local system config " << r;
    m_readOk = r == 0;
    if (m_readOk)
        std::memcpy(loggingRange(), scratch, sizeof scratch);
    std::memcpy(&m_block, scratch, sizeof m_block);

    ui->setupUi(this);
    setStyleSheet(kStyle);
    // The choices wear the check boxes' pictures, as choices do elsewhere; the
    // dialog's own style would draw a small dark dot.
    ui->groupBox->setStyleSheet(checkIndicatorStyle);
    ui->groupBox_2->setStyleSheet(checkIndicatorStyle);
    ui->touchNumbers();

    if (m_block.startMethod == 0)
        ui->radioButtonStartImmediate->setChecked(true);
    else if (m_block.startMethod == 1)
        ui->radioButtonStartTriggered->setChecked(true);
    else
        ui->radioButtonStartDeactivated->setChecked(true);
    ui->showTrigger(ui->radioButtonStartTriggered->isChecked());

    ui->spinBoxLoggingRate->setRange(1, 300);
    ui->spinBoxLoggingRate->setValue(clampedInt(m_block.rate));
    ui->spinBoxLoggingDuration->setValue(clampedInt(m_block.duration));

    loadSensorCombo();

    const float value = m_block.triggerValue;
    ui->doubleSpinBoxTriggeredValue->setValue(std::isfinite(value) ? double(value) : 0.0);
    ui->comboBoxTriggeredComparison->setCurrentIndex(m_block.comparison != 0 ? 1 : 0);
    if (m_block.logType == 0)
        ui->radioButtonLogNormal->setChecked(true);
    else
        ui->radioButtonLogSystem->setChecked(true);

    // The dialog closes first, then the set-up is written.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this,
            &configureLoggingDialog::on_buttonBox_accepted);
    connect(ui->radioButtonStartTriggered, &QRadioButton::toggled, this,
            &configureLoggingDialog::on_radioButtonStartTriggered_toggled);
    connect(ui->radioButtonStartTriggered, &QRadioButton::pressed, this,
            &configureLoggingDialog::on_radioButtonStartTriggered_pressed);
    watchEdits();

    if (!m_readOk) {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Datalog"),
                        QStringLiteral("Error reading datalog configuration, is the ECU connected "
                                       "and powered on?"),
                        QMessageBox::Ok, this);
        box.setStyleSheet(dialogExtrasStyle);
        box.exec();
    }
}

configureLoggingDialog::~configureLoggingDialog()
{
    delete ui;
}

QString configureLoggingDialog::getSensorNameByID(int id)
{
    for (const ioid_entry &row : ioids)
        if (row.id == id)
            return QString::fromLatin1(row.name);
    return QStringLiteral("Trig %1").arg(id);
}

void configureLoggingDialog::loadSensorCombo()
{
    QComboBox *box = ui->comboBoxTriggerChannel;
    const int stored = m_block.triggerChannel;
    qCDebug(lcMenus) << "Trigger input channel is" << stored;
    box->setCurrentIndex(-1);
    bool found = false;
    auto offer = [box, stored, &found](const QString &text, int id) {
        box->addItem(text, id);
        if (id == stored) {
            box->setCurrentIndex(box->count() - 1);
            found = true;
        }
    };

    for (int k = 0; k < LCD_USER_INPUTS; ++k) {
        const lcd_user_input &in = m_config.inputs[k];
        if (!triggerable(in))
            continue;
        const QString name = recordName(in);
        offer(name.isEmpty() ? QStringLiteral("Input #%1").arg(k) : name, 72 + k);
    }
    for (int k = 0; k < LCD_USER_OUTPUTS; ++k) {
        const lcd_user_output &out = m_config.outputs[k];
        if (!triggerable(out))
            continue;
        const QString name = recordName(out);
        offer(name.isEmpty() ? QStringLiteral("Output #%1").arg(k) : name, 152 + k);
    }
    for (int id = 214; id <= 311; ++id)
        offer(getSensorNameByID(id), id);

    // I/O functions by feature group: first identifier, last, and the
    // feature word that says the controller has the group (-1: always).
    static const struct {
        int first, last, feature;
    } groups[] = {{26, 26, -1}, {27, 32, 1}, {33, 46, 2}, {47, 56, 0}, {57, 67, 5}, {68, 71, 3}};
    for (const auto &g : groups) {
        if (g.feature >= 0 && m_config.groupflags[g.feature] == 0)
            continue;
        for (int id = g.first; id <= g.last; ++id)
            offer(getSensorNameByID(id), id);
    }

    // The box makes its first entry current by itself; a trigger that is not
    // offered selects nothing.
    if (!found)
        box->setCurrentIndex(-1);
    // The current entry follows its row through the sort.
    box->model()->sort(0, Qt::AscendingOrder);
}

void configureLoggingDialog::watchEdits()
{
    // Connected once the form shows the stored set-up: from here on every
    // change is the user's.
    auto mark = [this](Field f) { return [this, f] { m_edited[f] = true; }; };
    for (QRadioButton *b : {ui->radioButtonStartImmediate, ui->radioButtonStartTriggered,
                            ui->radioButtonStartDeactivated})
        connect(b, &QRadioButton::toggled, this, mark(StartMethod));
    connect(ui->spinBoxLoggingRate, &QSpinBox::valueChanged, this, mark(Rate));
    connect(ui->spinBoxLoggingDuration, &QSpinBox::valueChanged, this, mark(Duration));
    connect(ui->comboBoxTriggerChannel, &QComboBox::currentIndexChanged, this,
            mark(TriggerChannel));
    connect(ui->comboBoxTriggeredComparison, &QComboBox::currentIndexChanged, this,
            mark(Comparison));
    connect(ui->doubleSpinBoxTriggeredValue, &QDoubleSpinBox::valueChanged, this,
            mark(TriggerValue));
    connect(ui->radioButtonLogNormal, &QRadioButton::toggled, this, mark(LogType));
}

void configureLoggingDialog::on_radioButtonStartTriggered_toggled(bool checked)
{
    ui->showTrigger(checked);
}

void configureLoggingDialog::on_radioButtonStartTriggered_pressed() {}

void configureLoggingDialog::on_buttonBox_accepted()
{
    if (!m_readOk)
        return;
    // A field the user left alone goes back as the controller gave it: the
    // form shows some stored words clamped or rounded (a rate of 500, a
    // threshold of 0.125) or not at all (a trigger the list does not offer).
    logging_block b = m_block;
    if (m_edited[StartMethod]) {
        if (ui->radioButtonStartImmediate->isChecked())
            b.startMethod = 0;
        else if (ui->radioButtonStartTriggered->isChecked())
            b.startMethod = 1;
        else
            b.startMethod = 2;
    }
    if (m_edited[Rate])
        b.rate = uint32_t(ui->spinBoxLoggingRate->value());
    if (m_edited[Duration])
        b.duration = uint32_t(ui->spinBoxLoggingDuration->value());
    if (m_edited[TriggerChannel]) {
        const QComboBox *box = ui->comboBoxTriggerChannel;
        const int channel = box->currentIndex() < 0 ? 0 : box->currentData().toInt();
        b.triggerChannel = channel < 0 ? 0 : channel;
    }
    qCDebug(lcMenus) << " trigger input is" << b.triggerChannel;
    if (m_edited[TriggerValue])
        b.triggerValue = float(ui->doubleSpinBoxTriggeredValue->value());
    if (m_edited[Comparison])
        b.comparison = ui->comboBoxTriggeredComparison->currentIndex() == 1 ? 1 : 0;
    if (m_edited[LogType])
        b.logType = ui->radioButtonLogNormal->isChecked() ? 0 : 1;
    std::memcpy(loggingRange(), &b, sizeof b);

    qCDebug(lcMenus) << " writing datalog struct " << LOGGING_BLOCK_OFFSET << LOGGING_BLOCK_SIZE;
    const int r = zarnExchange(icf_command(ICF_SYSTEM, ICF_OP_WRITE), 0, LOGGING_BLOCK_OFFSET,
                               LOGGING_BLOCK_SIZE, loggingRange(), LOGGING_BLOCK_SIZE, nullptr, 0,
                               kTransferTimeoutMs, kTransferTries);
    if (r != 0) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Datalog"),
                        QStringLiteral("Error writing datalog configuration, is the ECU "
                                       "connected and powered on?"),
                        QMessageBox::Ok, this);
        box.setStyleSheet(dialogExtrasStyle);
        box.exec();
        return;
    }
    qCDebug(lcMenus) << "wrote datalog parameters sucessfully";
}
