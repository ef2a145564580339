/*
 * Holds the receive queue; resetting zeroes both indices and leaves old frames in place.
 */
#include "link/rxqueue.h"

ZarnCanMsg RxQueue[RXQUEUE_SIZE];
int RxQueue_FillIndex = 0;
int RxQueue_EmptyIndex = 0;
std::mutex lock;
std::mutex cancommandlock;

void rxqueue_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    RxQueue_FillIndex = 0;
    RxQueue_EmptyIndex = 0;
}
