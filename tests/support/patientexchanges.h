#pragma once
// Exchanges with the controller that a loaded machine completes in time.
//
// The product's time-outs (100 ms for some commands) are what the controller
// needs, not what a test machine running many programs under sanitizers
// meets. While a PatientExchanges lives, every step of an exchange waits at
// least `ms`; a test whose subject is a time-out or a silent controller does
// not use it, or waits that much longer where it does. They nest: one made
// inside the life of another (PatientExchanges(0) keeps the product's own
// time-outs for a while) gives the outer one's back when it goes.
#include "link/canprotocol.h"

#include <cstdint>

constexpr uint32_t kPatientExchangeMs = 2000;

class PatientExchanges {
public:
    explicit PatientExchanges(uint32_t ms = kPatientExchangeMs) : m_outer(current()) { set(ms); }
    ~PatientExchanges() { set(m_outer); }
    PatientExchanges(const PatientExchanges &) = delete;
    PatientExchanges &operator=(const PatientExchanges &) = delete;

private:
    static uint32_t &current()
    {
        static uint32_t ms = 0;
        return ms;
    }
    static void set(uint32_t ms)
    {
        current() = ms;
        CAN_SetLeastTimeout(ms);
    }

    uint32_t m_outer;
};
