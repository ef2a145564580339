#pragma once
// Waits `ms` milliseconds while the application goes on processing events,
// so the display tick and the input scan keep running meanwhile.
void delay(int ms);
