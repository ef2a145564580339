#pragma once
// The controller's logging set-up: how its own data logs start (at once, on a
// trigger channel crossing a threshold, or not at all), at what frame rate,
// for how long and of which kind. The dialog reads the set-up from the
// controller when it opens and writes it back on OK: the fields the user
// changed as the form shows them, every other word exactly as it was read.
#include <QDialog>
#include <QString>
#include <cstdint>

// The logging block inside the controller's system block (and inside its
// mirror icf_system), host-order words.
enum : uint32_t { LOGGING_BLOCK_OFFSET = 4984, LOGGING_BLOCK_SIZE = 36 };

#pragma pack(push, 1)
struct logging_block {
    uint32_t reserved0;     // kept as read
    uint32_t startMethod;   // 0 immediate, 1 triggered, 2 deactivated
    uint32_t rate;          // frames per second
    uint32_t duration;      // seconds
    int32_t triggerChannel; // a controller I/O identifier
    uint32_t comparison;    // 0 less than, 1 greater than
    float triggerValue;     // threshold
    uint32_t logType;       // 0 normal, 1 system
    uint32_t reserved1;     // kept as read
};
#pragma pack(pop)
static_assert(sizeof(logging_block) == LOGGING_BLOCK_SIZE, "logging block is 36 bytes");

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

class configureLoggingDialog : public QDialog {
    Q_OBJECT

public:
    explicit configureLoggingDialog(QWidget *parent = nullptr);
    ~configureLoggingDialog() override;

    // Fills the trigger channel box: the in-use user inputs and outputs, the
    // sensors, and the I/O functions of the groups the controller has.
    void loadSensorCombo();
    // The name of a sensor or I/O function, or "Trig <id>".
    static QString getSensorNameByID(int id);

    // False when the set-up could not be read; OK is then unavailable, so
    // nothing made up is ever written to the controller.
    bool readSucceeded() const { return m_readOk; }

public slots:
    // OK: writes the set-up back, each field the user left alone as it was
    // read.
    void writeSetup();
    // The trigger's channel, comparison and threshold, shown while the log
    // starts on a trigger.
    void showTrigger(bool on);

private:
    // The fields of the set-up the user can change.
    enum Field {
        StartMethod,
        Rate,
        Duration,
        TriggerChannel,
        Comparison,
        TriggerValue,
        LogType,
        FieldCount
    };
    void build();
    void watchEdits();

    QGroupBox *m_logTypeGroup = nullptr;
    QRadioButton *m_logNormal = nullptr;
    QRadioButton *m_logSystem = nullptr;
    QGroupBox *m_startGroup = nullptr;
    QRadioButton *m_startDeactivated = nullptr;
    QRadioButton *m_startImmediate = nullptr;
    QRadioButton *m_startTriggered = nullptr;
    QComboBox *m_triggerChannel = nullptr;
    QComboBox *m_comparison = nullptr;
    QDoubleSpinBox *m_triggerValue = nullptr;
    QSpinBox *m_rate = nullptr;
    QSpinBox *m_duration = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    logging_block m_block{}; // as read
    bool m_readOk = false;
    bool m_edited[FieldCount] = {};
};
