#include "link/playback.h"

std::atomic<int> cansim_threadshutdown{1};
