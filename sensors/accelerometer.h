#pragma once
// The display's three-axis accelerometer. Its driver registers an input
// device named "mma845x" and keeps the latest sample in a sysfs text file
// "x,y,z" (2048 counts = 1 g). This class finds the device, sets its data
// rate, opens it, reads raw samples and holds the mounting calibration: the
// tilt that rotates the raw axes into the vehicle's longitudinal and vertical
// axes. The receive thread samples the axes itself with the tilt set here.
#include "platform/fileops.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <cstdio>
#include <linux/input.h>

#define ACCELEROMETER_NAME "mma845x"
#define ACCELEROMETER_INPUT_CLASS "/sys/class/input/"

enum {
    ACC_COUNTS_PER_G = 2048,
    ACC_CALIBRATION_SAMPLES = 10,
    // Events one tsinput() call may deliver; the caller's buffer holds as many.
    ACC_INPUT_EVENTS = 1024 / sizeof(input_event),
};

// The front/back mounting angle in degrees, set with the calibration.
extern float acc_fbangle;

class accelerometer : public QObject {
    Q_OBJECT

public:
    explicit accelerometer(QObject *parent = nullptr);
    ~accelerometer() override;

    // Finds the device by name and sets its data rate; the input device path,
    // or empty when there is none.
    QString locate();
    // Opens the sample file and the input device (the located one when
    // `device` is empty); true when both are open.
    bool open(QString device);
    void close();

    // The raw axes: X is the sample's third value, Y its second, Z minus its
    // first. 0, or -1 without a device or on a failed read.
    int getRawXYZ(int *x, int *y, int *z);
    // The raw axes in g.
    int getRawXYZg(float *x, float *y, float *z);
    // The axes less the calibration, in g.
    int getXYZg(float *x, float *y, float *z);

    // Sets the calibration and the tilt it gives.
    void setCalibration(int x, int y, int z);
    // The calibration; true once one was set.
    bool getCalibration(int *x, int *y, int *z) const;
    // Takes the mean of ten samples as the calibration; 0, or -1 (calibration
    // unchanged) when a sample cannot be read.
    int do_calibrate();

    // Reads pending events of the input device into buffer (ACC_INPUT_EVENTS
    // records); their count.
    int tsinput(input_event *buffer);
    int process();

    double frontBackAngle() const { return m_fbAngle; }
    double rightLeftAngle() const { return m_rlAngle; }

private:
    QString m_inputPath;
    QString m_sysfsDir; // logical
    platform::DescriptorFile m_input;
    FILE *m_sample = nullptr;
    bool m_found = false;
    int m_calX = 0;
    int m_calY = 0;
    int m_calZ = 0;
    bool m_calibrated = false;
    double m_fbAngle = 0.0;
    double m_rlAngle = 0.0;
};
