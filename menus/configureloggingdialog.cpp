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
#include <QLineEdit>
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

// A widget of the form at its place.
template <typename W> W *placed(QWidget *parent, const char *name, QRect geometry)
{
    W *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

} // namespace

void configureLoggingDialog::build()
{
    setObjectName(QStringLiteral("configureLoggingDialog"));
    resize(656, 344);
    QFont font(QStringLiteral("Roboto"));
    font.setWeight(QFont::Normal);
    setFont(font);
    setWindowTitle(QStringLiteral("Logging Setup"));

    m_logTypeGroup = placed<QGroupBox>(this, "groupBox", {10, 10, 401, 71});
    m_logTypeGroup->setTitle(QStringLiteral("Data Log Type"));
    m_logNormal = placed<QRadioButton>(m_logTypeGroup, "radioButtonLogNormal", {10, 30, 161, 31});
    m_logNormal->setText(QStringLiteral("Normal Log"));
    m_logSystem = placed<QRadioButton>(m_logTypeGroup, "radioButtonLogSystem", {200, 30, 181, 31});
    m_logSystem->setText(QStringLiteral("System Log"));

    m_startGroup = placed<QGroupBox>(this, "groupBox_2", {10, 90, 631, 181});
    m_startGroup->setTitle(QStringLiteral("Start Method"));
    m_startDeactivated =
        placed<QRadioButton>(m_startGroup, "radioButtonStartDeactivated", {10, 30, 141, 31});
    m_startDeactivated->setText(QStringLiteral("Deactivated"));
    m_startImmediate =
        placed<QRadioButton>(m_startGroup, "radioButtonStartImmediate", {10, 60, 141, 31});
    m_startImmediate->setText(QStringLiteral("Immediate"));
    m_startTriggered =
        placed<QRadioButton>(m_startGroup, "radioButtonStartTriggered", {10, 90, 141, 31});
    m_startTriggered->setText(QStringLiteral("Triggered"));
    m_triggerChannel =
        placed<QComboBox>(m_startGroup, "comboBoxTriggerChannel", {20, 126, 281, 36});
    m_comparison =
        placed<QComboBox>(m_startGroup, "comboBoxTriggeredComparison", {310, 126, 141, 36});
    m_comparison->setMaxVisibleItems(2);
    m_comparison->addItem(QStringLiteral("is less than"));
    m_comparison->addItem(QStringLiteral("is greater than"));
    m_triggerValue =
        placed<QDoubleSpinBox>(m_startGroup, "doubleSpinBoxTriggeredValue", {458, 126, 166, 36});
    m_triggerValue->setAccelerated(true);
    m_triggerValue->setDecimals(2);
    m_triggerValue->setRange(-kTriggerValueLimit, kTriggerValueLimit);
    placed<QLabel>(m_startGroup, "label", {200, 30, 131, 31})
        ->setText(QStringLiteral("Logging Rate"));
    m_rate = placed<QSpinBox>(m_startGroup, "spinBoxLoggingRate", {320, 26, 170, 36});
    m_rate->setAccelerated(true);
    m_rate->setSuffix(QStringLiteral(" FPS"));
    m_rate->setRange(1, 100);
    m_rate->setValue(100);
    placed<QLabel>(m_startGroup, "label_3", {200, 70, 101, 31})
        ->setText(QStringLiteral("Duration"));
    m_duration = placed<QSpinBox>(m_startGroup, "spinBoxLoggingDuration", {320, 70, 170, 36});
    m_duration->setAccelerated(true);
    m_duration->setSuffix(QStringLiteral(" sec"));
    m_duration->setRange(0, 100000);
    m_duration->setValue(10);

    m_buttons = placed<QDialogButtonBox>(this, "buttonBox", {450, 290, 191, 32});
    m_buttons->setOrientation(Qt::Horizontal);
    m_buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The numbers are typed on the keypad; the arrows, a finger's size,
    // step them.
    for (QAbstractSpinBox *box :
         std::initializer_list<QAbstractSpinBox *>{m_triggerValue, m_rate, m_duration}) {
        box->setProperty("keyboard", true);
        box->setStyleSheet(touchSpinBoxStyle);
    }
}

configureLoggingDialog::configureLoggingDialog(QWidget *parent) : QDialog(parent)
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

    build();
    setStyleSheet(kStyle);
    // The choices wear the check boxes' pictures, as choices do elsewhere; the
    // dialog's own style would draw a small dark dot.
    m_logTypeGroup->setStyleSheet(checkIndicatorStyle);
    m_startGroup->setStyleSheet(checkIndicatorStyle);

    if (m_block.startMethod == 0)
        m_startImmediate->setChecked(true);
    else if (m_block.startMethod == 1)
        m_startTriggered->setChecked(true);
    else
        m_startDeactivated->setChecked(true);
    showTrigger(m_startTriggered->isChecked());

    m_rate->setRange(1, 300);
    m_rate->setValue(clampedInt(m_block.rate));
    m_duration->setValue(clampedInt(m_block.duration));

    loadSensorCombo();

    const float value = m_block.triggerValue;
    m_triggerValue->setValue(std::isfinite(value) ? double(value) : 0.0);
    m_comparison->setCurrentIndex(m_block.comparison != 0 ? 1 : 0);
    if (m_block.logType == 0)
        m_logNormal->setChecked(true);
    else
        m_logSystem->setChecked(true);

    // The dialog closes first, then the set-up is written.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &configureLoggingDialog::writeSetup);
    connect(m_startTriggered, &QRadioButton::toggled, this, &configureLoggingDialog::showTrigger);
    watchEdits();

    if (!m_readOk) {
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Datalog"),
                        QStringLiteral("Error reading datalog configuration, is the ECU connected "
                                       "and powered on?"),
                        QMessageBox::Ok, this);
        box.setStyleSheet(dialogExtrasStyle);
        box.exec();
    }
}

configureLoggingDialog::~configureLoggingDialog() = default;

QString configureLoggingDialog::getSensorNameByID(int id)
{
    for (const ioid_entry &row : ioids)
        if (row.id == id)
            return QString::fromLatin1(row.name);
    return QStringLiteral("Trig %1").arg(id);
}

void configureLoggingDialog::loadSensorCombo()
{
    QComboBox *box = m_triggerChannel;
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
    for (QRadioButton *b : {m_startImmediate, m_startTriggered, m_startDeactivated})
        connect(b, &QRadioButton::toggled, this, mark(StartMethod));
    connect(m_rate, &QSpinBox::valueChanged, this, mark(Rate));
    connect(m_duration, &QSpinBox::valueChanged, this, mark(Duration));
    connect(m_triggerChannel, &QComboBox::currentIndexChanged, this, mark(TriggerChannel));
    connect(m_comparison, &QComboBox::currentIndexChanged, this, mark(Comparison));
    connect(m_triggerValue, &QDoubleSpinBox::valueChanged, this, mark(TriggerValue));
    connect(m_logNormal, &QRadioButton::toggled, this, mark(LogType));
    // A number confirmed on the keypad is an edit even when it equals the
    // one shown, which may be a rounding of the stored word.
    const std::pair<QAbstractSpinBox *, Field> typed[] = {
        {m_rate, Rate}, {m_duration, Duration}, {m_triggerValue, TriggerValue}};
    for (const auto &[box, field] : typed)
        connect(box->findChild<QLineEdit *>(), &QLineEdit::textEdited, this, mark(field));
}

void configureLoggingDialog::showTrigger(bool on)
{
    m_triggerChannel->setVisible(on);
    m_comparison->setVisible(on);
    m_triggerValue->setVisible(on);
}

void configureLoggingDialog::writeSetup()
{
    if (!m_readOk)
        return;
    // A field the user left alone goes back as the controller gave it: the
    // form shows some stored words clamped or rounded (a rate of 500, a
    // threshold of 0.125) or not at all (a trigger the list does not offer).
    logging_block b = m_block;
    if (m_edited[StartMethod]) {
        if (m_startImmediate->isChecked())
            b.startMethod = 0;
        else if (m_startTriggered->isChecked())
            b.startMethod = 1;
        else
            b.startMethod = 2;
    }
    if (m_edited[Rate])
        b.rate = uint32_t(m_rate->value());
    if (m_edited[Duration])
        b.duration = uint32_t(m_duration->value());
    if (m_edited[TriggerChannel]) {
        const QComboBox *box = m_triggerChannel;
        const int channel = box->currentIndex() < 0 ? 0 : box->currentData().toInt();
        b.triggerChannel = channel < 0 ? 0 : channel;
    }
    qCDebug(lcMenus) << " trigger input is" << b.triggerChannel;
    if (m_edited[TriggerValue])
        b.triggerValue = float(m_triggerValue->value());
    if (m_edited[Comparison])
        b.comparison = m_comparison->currentIndex() == 1 ? 1 : 0;
    if (m_edited[LogType])
        b.logType = m_logNormal->isChecked() ? 0 : 1;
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
