#pragma once
// The display's own settings: brightness, the number of layouts, standalone
// mode, the date, time and zone of the display, the controller's clock,
// accelerometer calibration, the firmware update, the I/O configuration and
// the system information box. Most controls act at once; OK stores the
// brightness settings.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>

class MenuHost;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimeEdit;
class QTimer;

struct ecu_info_t;

// The board revision letter for the version byte of the board record.
QString boardRevisionText(int version);
// The controller's firmware version word as shown to the user.
QString firmwareVersionText(uint32_t version);
// The controller's clock, asctime layout without a line break; empty when the
// value is out of the range the C library can convert.
QString controllerClockText(uint64_t rawrtc, uint32_t firmwareVersion);
// The controller's part of the system information box, from its record and
// the controller clock `rawrtc`: "EFI Info:" up to the traction line.
QString controllerInfoText(const ecu_info_t &info, uint64_t rawrtc);
// The lux line as read from the light sensor: up to the first NUL, without
// its last character; empty for an empty line.
QString luxText(const QByteArray &line);
// The zone names found under `zoneRoot` (real path), sorted: entries whose
// path holds a "." and names of two characters or fewer are left out.
QStringList zoneNames(const QString &zoneRoot);

class ConfigurationMenu : public QDialog {
    Q_OBJECT

public:
    ConfigurationMenu(MenuHost *mainWindow, QWidget *parent);
    ~ConfigurationMenu() override;

    // The text of the About box; reads the controller unless standalone.
    QString aboutText();

public slots:
    void storeBrightness();
    void setBrightness(int value);
    void setAutoBrightness(bool checked);
    void setStandalone(bool checked);
    void setLayoutCount();
    void setTimeZone(const QString &name);
    void setDisplayClock();
    void syncControllerClock();
    void calibrateAccelerometer();
    void updateFirmware();
    void openIOConfiguration();
    void showAbout();
    void luxTimerInterval();
    void updateOptionVisibility();

private:
    void buildForm();
    void buildZoneList();

    MenuHost *m_window;
    QTimer *m_luxTimer = nullptr;
    bool m_clockHeld = false;
    QStringList m_zones;

    QSpinBox *m_spinBox = nullptr;
    QCheckBox *m_autoBrightness = nullptr;
    QLabel *m_curLux = nullptr;
    QSlider *m_slider = nullptr;
    QDateEdit *m_dateEdit = nullptr;
    QTimeEdit *m_timeEdit = nullptr;
    QComboBox *m_zoneBox = nullptr;
    QPushButton *m_setClock = nullptr;
    QPushButton *m_syncZarn = nullptr;
    QPushButton *m_about = nullptr;
    QPushButton *m_updateFirmware = nullptr;
    QPushButton *m_calibrate = nullptr;
    QPushButton *m_ioConfig = nullptr;
    QCheckBox *m_standalone = nullptr;
};
