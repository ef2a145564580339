#include "link/datalog.h"

std::atomic<int> logging{0};

int logging_writerecord(unsigned)
{
    // No log file can be open yet: nothing records.
    return -1;
}
int logging_stop()
{
    return 0;
}
