#pragma once
// The sensor devices that share the simulated bus with the controller: a
// wide-band air-fuel module whose packets follow the drive's ratio, a
// four-channel exhaust-temperature module, and a shift light that announces
// itself and prints the bar and side-LED frames the display sends it when
// they change. With a root folder it also plays the display's accelerometer:
// the sample file under the root is rewritten in place with the drive's
// acceleration.
#include "enginerun.h"

#include <cstdint>
#include <linux/can.h>
#include <string>

class FakeController;

class SensorDevices {
public:
    // `root`: the display's root folder, or empty for no accelerometer.
    SensorDevices(FakeController &bus, const std::string &root);
    ~SensorDevices();
    SensorDevices(const SensorDevices &) = delete;
    SensorDevices &operator=(const SensorDevices &) = delete;

    // Every device announces itself (also on the display's request).
    void announce();
    // Sends what is due at `nowMs` of the drive.
    void tick(int64_t nowMs, double seconds, const EngineState &engine);
    // A frame read from the bus (on the bus's pumping thread).
    void onFrame(const can_frame &frame);

private:
    void send(uint32_t canid29, const uint8_t *data, int length);
    void writeSample(double seconds, const EngineState &engine);
    void showLightFrame(const can_frame &frame);

    FakeController &m_bus;
    std::string m_samplePath;
    int m_sampleFd = -1;
    int64_t m_afrDue = 0;
    int64_t m_egtDue = 0;
    int64_t m_sampleDue = 0;
    // The light's last frames, to print only changes.
    uint8_t m_bar[8] = {};
    uint8_t m_side[8] = {};
    bool m_barSeen = false;
    bool m_sideSeen = false;
};
