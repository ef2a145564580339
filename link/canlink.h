#pragma once
// The CAN link's state. The descriptor of the controller bus is 0 while the
// bus is closed.
extern int can_socket;
