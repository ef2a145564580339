#include "link/playback.h"

std::atomic<int> cansim_threadshutdown{1};
std::atomic<unsigned long> cansim_filesize{0};
std::atomic<unsigned long> cansim_totalrecords{0};
std::atomic<unsigned long> cansim_recordsread{0};
std::atomic<unsigned long> cansim_filepos{0};

FILE *cansimulator_open(const char *)
{
    return nullptr;
}

int cansimulator_close()
{
    return -1;
}
