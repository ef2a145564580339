#pragma once
// What the simulated controller answers to the display's fixed queries: the
// system information of a supported controller with firmware 6.0, a display
// configuration that names its user inputs (one carries vehicle speed),
// outputs and soft switches, an I/O definition describing the same inputs, a
// running clock, ten soft switches and a few stored logs.
#include "support/fakeblocks.h"
#include "support/fakequeries.h"

class SimQueries {
public:
    // Keep it alive while the controller serves. `blocks` holds the I/O
    // definition among the configuration blocks; its inputs are named here.
    SimQueries(FakeController &ecu, FakeBlocks &blocks);

    // The user input whose name tells the display it carries vehicle speed
    // (broadcast index 297 + 2).
    enum { SpeedInput = 2 };

private:
    FakeQueries m_queries;
};
