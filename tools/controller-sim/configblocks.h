#pragma once
// The simulated controller's configuration: every block the display mirrors,
// all present, with a named configuration and a few plausible settings, so
// that the display can synchronise, show and edit it.
class FakeBlocks;

void installConfigurationBlocks(FakeBlocks &blocks);
