#pragma once
// The CAN port: a file descriptor that carries Linux `struct can_frame`
// records (16 bytes each).
//
// On the target it is a SocketCAN raw socket, bound to the interface, with the
// acceptance filters set in the kernel. In host mode with VELTRASTRAND_CAN_DIR
// set, "can0" and "can1" are SOCK_SEQPACKET Unix sockets connected to
// $VELTRASTRAND_CAN_DIR/<name>, where another process plays the bus: one
// packet is one frame, and the port applies the same filters in software.
// Tests may adopt one end of a socket pair (canSocketPair) as a port.
//
// The descriptor can be polled like any other; read and write frames with
// canRead and canWrite so that the software filters apply.
#include <cstdint>
#include <linux/can.h>
#include <sys/types.h>

namespace platform {

enum CanOpenResult { CanOpenNoSocket = -1, CanOpenBindFailed = -2 };

// Opens the named bus. Returns the descriptor, -1 when there is no such
// interface (no CAN support, no bus process listening) or -2 when the bind
// fails. errno tells why.
int canOpen(const char *ifname);

// Sets the acceptance filters (identifier : mask pairs with the socket layer's
// flag bits). A frame passes when it matches any filter. 0 on success.
int canSetFilters(int fd, const struct can_filter *filters, int count);

// Sets which error-frame classes are delivered. 0 on success.
int canSetErrorFilter(int fd, uint32_t errorMask);

// Reads one frame. Returns the bytes read (sizeof(can_frame) for a whole
// frame), 0 at the end of the stream, or -1 with errno set; a stand-in port
// that holds only frames its filters reject returns -1 with errno EAGAIN.
ssize_t canRead(int fd, struct can_frame *frame);

// Reads the frames waiting on the port, up to `max`, with one system call
// (recvmmsg) where the socket layer allows it and one read per frame where it
// does not. Frames the stand-in's filters reject, and packets that are not
// whole frames, are dropped as canRead drops them. Returns the number of
// frames stored in `frames` (0 when everything taken was dropped), or -1 with
// errno set when nothing could be taken (EAGAIN: nothing waiting). `*ended`
// becomes true when the port has reached its end of stream.
int canReadBatch(int fd, struct can_frame *frames, int max, bool *ended);

// For benchmarks and tests: read one frame per system call, as on a kernel
// without recvmmsg.
void canSetSingleReads(bool on);

// Writes one frame. Returns the bytes written or -1 with errno set (EAGAIN or
// ENOBUFS while the transmit queue is full).
ssize_t canWrite(int fd, const struct can_frame *frame);

// Closes the port and forgets its filters.
void canClose(int fd);

// Makes a connected pair of stand-in ports for tests: fds[0] for the display,
// fds[1] for the far end. Both are registered as stand-ins (non-blocking,
// filtered in software; the far end starts with an accept-all filter).
// Returns 0 on success.
int canSocketPair(int fds[2]);

// Registers an already connected SOCK_SEQPACKET descriptor as a stand-in port.
void canAdoptStandIn(int fd);

// True when the descriptor is a stand-in port.
bool canIsStandIn(int fd);

// Listens on $dir/<name> as the bus process for one display (tools and tests).
// Returns the listening descriptor or -1.
int canListen(const char *dir, const char *name);

} // namespace platform
