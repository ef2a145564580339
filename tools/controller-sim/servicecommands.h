#pragma once
// The controller's service commands: static timing (70 set, 71 get, 72
// clear) held as a value, and the throttle auto-set: 0x49 starts it, 0x4A
// (no reply) says the pedal was worked, and the final answer follows shortly
// after as a block of its own.
#include "fakecontroller/fakecontroller.h"

#include <cstdint>
#include <mutex>

class SimServiceCommands {
public:
    explicit SimServiceCommands(FakeController &ecu);
    // Sends the auto-set's final answer once it is due.
    void tick(int64_t nowMs);

private:
    FakeController &m_ecu;
    std::mutex m_mutex;
    uint32_t m_timing = 0; // float bits, host order
    int64_t m_answerDue = -1;
    uint32_t m_displaySerial = 0;
    int64_t m_now = 0;
};
