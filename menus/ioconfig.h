#pragma once
// The I/O configuration: the display's ten local pins (name, note, sensor type
// and calibration curve), the ten CAN device rows (keep or drop a detected
// device, configure a shift light), the second bus's mode with the loaded
// plug-ins, the engine's cylinder count, the source and figures of vehicle
// speed, the touchscreen calibration and the diagnostics switch. It edits the
// own channel table in memory; storing it and restarting the second bus is
// the caller's work after Accepted.
#include "link/localtozarn.h"
#include "link/shiftlight.h"

#include <QDialog>
#include <QIcon>

class NumberFields;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;

class IOConfig : public QDialog {
    Q_OBJECT

public:
    explicit IOConfig(QWidget *parent = nullptr);
    ~IOConfig() override;

    // The defaults a local type writes into its pin's record; false for a
    // type that leaves the record alone. `showsCalibration` tells whether the
    // row offers the curve editor.
    static bool applyTypeDefaults(int type, local_channel_record &record);
    static bool showsCalibration(int type);
    // The default sensor curve of the resistive temperature types.
    static void installDefaultSensorCurve(local_channel_record &record);
    // A row's name or note as stored: at most 17 characters in Latin-1, never
    // a character cut in half, the rest of the field zeroed.
    static void storeText(const QString &text, char (&field)[18]);

    // The dialog's parts (the tests and the caller's style sheet look at them).
    QTabWidget *tabs() const { return m_tabs; }
    QLineEdit *localName(int n) const { return m_localName[n]; }
    QLineEdit *localNotes(int n) const { return m_localNotes[n]; }
    QComboBox *localType(int n) const { return m_localType[n]; }
    QPushButton *calibrateButton(int n) const { return m_calibrate[n]; }
    QLineEdit *canName(int n) const { return m_canName[n]; }
    QLineEdit *canNotes(int n) const { return m_canNotes[n]; }
    QLineEdit *canId(int n) const { return m_canId[n]; }
    QComboBox *canType(int n) const { return m_canType[n]; }
    QPushButton *canConfigureButton(int n) const { return m_canConfigure[n]; }
    QComboBox *can2Mode() const { return m_can2Mode; }
    QComboBox *speedSource() const { return m_speedSource; }
    QLineEdit *cylinders() const { return m_cylinders; }
    QLineEdit *tireSize() const { return m_tireSize; }
    QLineEdit *pulses() const { return m_pulses; }
    QLineEdit *axleRatio() const { return m_axleRatio; }
    QFormLayout *speedForm() const { return m_speedForm; }
    QCheckBox *debugging() const { return m_debugging; }
    QPushButton *touchscreenButton() const { return m_touchscreen; }

public slots:
    void accept() override;
    // Cancel: the pins' records, the set points of the CAN device rows and
    // the shift light's record go back as they were when the dialog opened.
    void reject() override;
    // Runs the "configure" entry of the plug-in in slot `index` (0 to 7).
    void pluginConfigureClicked(int index);
    void populateDefaultCurve(int channel);
    void do_modifyCalibCurve(int channel);
    void do_changeType(int channel);
    void do_changeCANType(int channel);
    void calibrateTouchscreen();
    void do_configCanDevice(int channel);
    void configureShiftlight(int channel);
    void odoSourceChanged(int index);
    void cbCAN2ModeChanged(int index);

private:
    void configureIOs();
    void buildLocalTab();
    void buildCan1Tab();
    void buildCan2Tab();
    void buildVehicleTab();
    void buildMiscTab();

    QIcon m_gear;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_localName[10] = {};
    QLineEdit *m_localNotes[10] = {};
    QComboBox *m_localType[10] = {};
    QPushButton *m_calibrate[10] = {};
    QLineEdit *m_canName[10] = {};
    QLineEdit *m_canNotes[10] = {};
    QLineEdit *m_canId[10] = {};
    QComboBox *m_canType[10] = {};
    QPushButton *m_canConfigure[10] = {};
    // Type and identifier of each CAN row when the dialog was built: a row the
    // receive thread changed meanwhile is left as that thread left it.
    int m_canSeenType[10] = {};
    unsigned m_canSeenId[10] = {};
    QComboBox *m_can2Mode = nullptr;
    QComboBox *m_speedSource = nullptr;
    // The cylinder count and the speed figures, read by the fields' one rule.
    enum Figure { Cylinders, TireSize, Pulses, AxleRatio, FigureCount };
    NumberFields *m_figures = nullptr;
    int m_figureIndex[FigureCount] = {};
    QLineEdit *m_cylinders = nullptr;
    QLineEdit *m_tireSize = nullptr;
    QLineEdit *m_pulses = nullptr;
    QLineEdit *m_axleRatio = nullptr;
    QFormLayout *m_speedForm = nullptr;
    QCheckBox *m_debugging = nullptr;
    QPushButton *m_touchscreen = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    local_channel_record m_pinsAtStart[10];
    local_channel_record m_canAtStart[10];
    shiftlight_icf_struct m_shiftlightAtStart = {};
};
