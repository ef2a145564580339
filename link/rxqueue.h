#pragma once
// The receive queue: the receive thread appends frames addressed to the
// display; a command exchange reads them. `lock` guards the two indices and
// the slot being read or written; `cancommandlock` is held by an exchange for
// all of its tries and is always taken before `lock`.
#include "link/zarncanmsg.h"

#include <mutex>

enum { RXQUEUE_SIZE = 2048 };

extern ZarnCanMsg RxQueue[RXQUEUE_SIZE];
extern int RxQueue_FillIndex;  // next slot to write
extern int RxQueue_EmptyIndex; // next slot to read
extern std::mutex lock;
extern std::mutex cancommandlock;

// Empties the queue (tests).
void rxqueue_reset();
