#pragma once
// Exchanges with the controller that a loaded machine completes in time.
//
// The product's time-outs (100 ms for some commands) are what the controller
// needs, not what a test machine running many programs under sanitizers
// meets. While a PatientExchanges lives, every step of an exchange waits at
// least `ms`; a test whose subject is a time-out or a silent controller does
// not use it, or waits that much longer where it does.
#include "link/canprotocol.h"

#include <cstdint>

constexpr uint32_t kPatientExchangeMs = 2000;

class PatientExchanges {
public:
    explicit PatientExchanges(uint32_t ms = kPatientExchangeMs) { CAN_SetLeastTimeout(ms); }
    ~PatientExchanges() { CAN_SetLeastTimeout(0); }
    PatientExchanges(const PatientExchanges &) = delete;
    PatientExchanges &operator=(const PatientExchanges &) = delete;
};
