#pragma once
// The simulated controller's configuration: every block the display mirrors,
// all present, with a named configuration and a few plausible settings, so
// that the display can synchronise, show and edit it.
class FakeBlocks;
class FakeController;

void installConfigurationBlocks(FakeBlocks &blocks);

// Answers the command that clears the fuel learn table, on `blocks`' image.
void installFuelLearnClear(FakeController &ecu, FakeBlocks &blocks);
