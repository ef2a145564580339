#pragma once
// The scan of the display's own I/O pins. The I/O chip's driver exposes each
// pin as small sysfs text files; on a fixed tick the scan turns their readings
// into engineering values in the pin rows 16 to 25 of the own channel table,
// switches the pins configured as outputs, turns switch inputs into key
// presses or video toggles, and in standalone mode copies its engine speed,
// vehicle speed and sensor values into the controller's channels of Monitor.
//
// The scan lives in the main thread: its timer's slot presses keys and emits
// signals to widgets. Descriptors are opened once and re-read from offset 0
// on every tick.
#include <QObject>
#include <cstdint>

struct local_channel_record;

class QTimer;

#define LOCAL_IO_FOLDER "/sys/class/spi_master/spi32766/spi32766.2/"

enum {
    LOCAL_PIN_COUNT = 10,
    LOCAL_SCAN_STANDALONE_MS = 10,
    LOCAL_SCAN_LINKED_MS = 20,
    // Ticks counted before the odometer is saved on the next one.
    LOCAL_ODOMETER_SAVE_TICKS = 600,
};

// Presses a Qt key for whatever has the input focus. The scan shows no
// widget: the input layer installs this, and without it a switch's key goes
// nowhere.
using LocalKeyPress = void (*)(int key);
void setLocalKeyPress(LocalKeyPress press);

class localSensorReadThread : public QObject {
    Q_OBJECT

public:
    explicit localSensorReadThread(QObject *parent = nullptr);
    // Stops the scan and closes every file.
    ~localSensorReadThread() override;

    // Writes the pin configuration again and starts the tick: 10 ms in
    // standalone mode, 20 ms otherwise.
    void run();
    void pause();
    void resume();
    // Stops the tick and closes every file; deleting the object is then safe,
    // and run() or resume() opens the files again as they are needed.
    void stop();
    bool isRunning() const;

    // Writes the pull and tristate configuration of pins 1 to 8 from the io
    // types of the pin rows; 0, or -1 when the I/O chip is not there.
    int reinit_hw();
    // Reads and converts one analog or period input (rows 16 to 25); -1
    // closes every analog and period file.
    int dash_read_5v_analog(int row);
    // Reads a switch input or an output's state, or (write) switches an
    // output, for rows 16 to 25; -1 closes the files it uses.
    int dash_update_digital(int row, bool write);
    // Reads the supply voltage into Monitor entry 36; -1 closes its file.
    int dash_read_battery(int arg);
    // Presses `key` through the installed LocalKeyPress.
    void sendkey(int key);
    // Starts the camera picture of `device` ("video0"), or stops the one that
    // runs.
    void startstopvideo(const char *device);

public slots:
    // One tick of the scan.
    void readsensors();
    // Switches output 11 to 17 (pin n - 10) to `value`.
    void changeLocalOutputRequest(int switchedOutputNumber, float value);

signals:
    // Engine speed of a pin of io type 5, in standalone mode.
    void RPMupdated(float);
    void changeLocalOutputProcessed(int channel, float value);
    // Declared for receivers that listen to it; the scan never emits it.
    void localSensorUpdated();

private:
    int open_pin_file(int pin, int type);
    int read_number(int fd, long *out, bool hex);
    void convert(int row, int pin, int type, int64_t raw);
    bool open_shared(int &fd, const char *name, int flags, const char *failure,
                     const char *diagnostic);
    void close_digital();
    // The steps of dash_update_digital, by the pin's io type: a switch input
    // (8, 9, 24), a solid-state output (7), a register output (11, 12).
    int read_switch_input(int row);
    void act_on_switch_press(const local_channel_record &rec);
    int update_solid_state_output(int row, bool write);
    int update_register_output(int row, bool write);
    void slow_step();
    void copy_standalone(int row, int type);
    void store(int row, float value, uint32_t status);
    bool startRetypedOutput(int row);
    // The pin configuration with the released outputs left off.
    void configuration(unsigned *settings, unsigned *tristate) const;

    QTimer *m_timer;
    bool m_stop = true;
    int m_slowDivisor = 0;
    int m_slowCounter = 0;
    int m_nextRow = 16;
    bool m_coolantCopied = false;
    bool m_oilCopied = false;
    bool m_airCopied = false;
    bool m_afrCopied = false;
    int m_odometerTicks = 0;
    unsigned m_outputImage = 0xFF;
    // The io type of each pin when the scan last looked at it (-1 before the
    // first configuration): a pin that has become an output starts off.
    int m_seenType[LOCAL_PIN_COUNT];
    // Pins that were switched outputs and are no longer: their register bit
    // stays clear (off). A solid-state output released is switched off once.
    unsigned m_releasedBits = 0;
    bool m_releasedSolidState[LOCAL_PIN_COUNT] = {};
    bool m_videoRunning = false;

    uint64_t m_filter[LOCAL_PIN_COUNT] = {};
    int m_analogFd[LOCAL_PIN_COUNT];
    int m_periodFd[LOCAL_PIN_COUNT];
    int m_inputsFd = -1;
    int m_spTristateFd = -1;
    int m_sgTristateFd = -1;
    int m_out1Fd = -1;
    int m_out2Fd = -1;
    int m_spSettingsFd = -1;
    int m_vinFd = -1;
};
