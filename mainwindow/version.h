#pragma once
// The program's name and version as shown at start-up.
#define VELTRA_BANNER "Veltrastrand "
#define VELTRA_VERSION "6.0 build 202 (20210315)"
