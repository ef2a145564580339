#pragma once
// What the simulated controller answers to the display's fixed queries: the
// system information of a supported controller with firmware 6.0, a display
// configuration that names its user inputs (one carries vehicle speed),
// outputs and soft switches, an I/O definition describing the same inputs, a
// running clock, ten soft switches and a few stored logs.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakequeries.h"

#include <cstdint>

// What the controller reports of itself in its system information: by
// default a supported controller with firmware 6.0; the simulator's options
// may make it another firmware or an unsupported type.
struct SimIdentity {
    uint32_t firmware = 0x06000210; // major in bits 24-31, minor in 16-23
    int32_t controllerType = 1;     // above 1: not supported by the display
};

class SimQueries {
public:
    // Keep it alive while the controller serves. `blocks` holds the I/O
    // definition among the configuration blocks; its inputs are named here.
    SimQueries(FakeController &ecu, FakeBlocks &blocks);
    // What every controller made afterwards reports (set once, at start).
    static void setIdentity(const SimIdentity &identity);

    // The user input whose name tells the display it carries vehicle speed
    // (broadcast index 297 + 2).
    enum { SpeedInput = 2 };

private:
    static SimIdentity s_identity;
    FakeQueries m_queries;
};
