#pragma once
// Helpers of the editor's service actions that stand on their own.
#include <cstdint>

class QWidget;

// The board's USB VBUS-detect status word, read from the processor's
// registers through "/dev/mem"; 0 when it cannot be read.
uint32_t getUSBSupplyStatus();

// Runs the file-utilities dialog modally; its result.
int runFileUtilities(QWidget *parent);

// How long the throttle auto-set waits for the controller's final answer
// after it reported an extended error (ms on the monotonic clock).
enum { TPS_AUTOSET_ANSWER_LIMIT_MS = 20000 };
