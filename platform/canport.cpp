#include "platform/canport.h"

#include "platform/rootfs.h"

#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/can/raw.h>
#include <mutex>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The entry outlives its port with active false, because descriptor numbers are reused. An
// errorMask of 0 lets no error frame pass.
struct StandIn {
    bool active = false;
    uint32_t errorMask = 0;
    // The socket layer's default: one filter that accepts everything.
    std::vector<can_filter> filters{can_filter{0, 0}};
};

// Guards the table and whatever the pointers from entry() lead to.
std::mutex registryMutex;
std::vector<StandIn> registry; // indexed by descriptor

// The caller holds registryMutex for as long as it uses the pointer, since canAdoptStandIn may
// resize the vector and move the entries.
StandIn *entry(int fd)
{
    if (fd < 0 || size_t(fd) >= registry.size() || !registry[size_t(fd)].active)
        return nullptr;
    return &registry[size_t(fd)];
}

bool accepts(const StandIn &s, const can_frame &f)
{
    // Error frames are judged by the error mask alone, so an accept-all filter does not let them
    // in. One shared class bit is enough: 0x44 passes a mask of 0x40.
    if (f.can_id & CAN_ERR_FLAG)
        return (f.can_id & CAN_ERR_MASK & s.errorMask) != 0;
    for (const can_filter &flt : s.filters) {
        // Only bits set in can_mask count. With identifier 0x120 and mask 0x7F0, frame 0x125 is
        // reduced to 0x120 and matches; 0x130 does not.
        const bool match = (f.can_id & flt.can_mask) == (flt.can_id & flt.can_mask);
        const bool inverted = (flt.can_id & CAN_INV_FILTER) != 0;
        if (match != inverted)
            return true;
    }
    return false;
}

int connectStandIn(const QString &dir, const char *ifname)
{
    const QString path = dir + '/' + QString::fromLatin1(ifname);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // One byte must stay free for the closing zero, which the zeroed addr supplies.
    if (size_t(p.size()) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return CanOpenNoSocket;
    }
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CanOpenNoSocket;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        const int e = errno;
        ::close(fd);
        // A missing socket file and a socket nobody listens on both mean that the bus is absent,
        // so they share the error of a missing interface.
        errno = e == ECONNREFUSED || e == ENOENT ? ENODEV : e;
        return CanOpenNoSocket;
    }
    canAdoptStandIn(fd);
    return fd;
}

int openSocketCan(const char *ifname)
{
    int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0)
        return CanOpenNoSocket;
    ifreq ifr{};
    // canOpen has refused names of IFNAMSIZ characters or more, so the copy cannot be cut short
    // and select another interface.
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", ifname);
    if (::ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return CanOpenNoSocket;
    }
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    // The index ties the socket to this one interface; index 0 would receive from all of them.
    addr.can_ifindex = ifr.ifr_ifindex;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return CanOpenBindFailed;
    }
    return fd;
}

} // namespace

int canOpen(const char *ifname)
{
    if (!ifname || !*ifname || std::strlen(ifname) >= IFNAMSIZ) {
        errno = ENODEV;
        return CanOpenNoSocket;
    }
    // Outside host mode the variable has no effect, and host mode without it opens a real
    // interface.
    const QString dir = qEnvironmentVariable("VELTRASTRAND_CAN_DIR");
    if (hostMode() && !dir.isEmpty())
        return connectStandIn(dir, ifname);
    return openSocketCan(ifname);
}

void canAdoptStandIn(int fd)
{
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> guard(registryMutex);
    // The table only grows: adopting descriptor 12 into an empty table makes 13 entries, one of
    // them active.
    if (size_t(fd) >= registry.size())
        registry.resize(size_t(fd) + 1);
    // A fresh entry keeps the filters and error mask of an earlier port with the same number from
    // carrying over.
    registry[size_t(fd)] = StandIn();
    registry[size_t(fd)].active = true;
}

bool canIsStandIn(int fd)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    return entry(fd) != nullptr;
}

int canSetFilters(int fd, const can_filter *filters, int count)
{
    if (count < 0 || (count > 0 && !filters)) {
        errno = EINVAL;
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (StandIn *s = entry(fd)) {
            s->filters.assign(filters, filters + count);
            return 0;
        }
    }
    return ::setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FILTER, filters,
                        socklen_t(sizeof(can_filter) * size_t(count)));
}

int canSetErrorFilter(int fd, uint32_t errorMask)
{
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (StandIn *s = entry(fd)) {
            s->errorMask = errorMask;
            return 0;
        }
    }
    can_err_mask_t mask = errorMask;
    return ::setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &mask, sizeof(mask));
}

ssize_t canRead(int fd, can_frame *frame)
{
    for (;;) {
        const ssize_t n = ::read(fd, frame, sizeof(*frame));
        if (n != ssize_t(sizeof(*frame)))
            return n;
        // Locked only after the read, so a read that waits does not hold up other ports. The
        // filters in force now decide, even for a frame that was queued before they were set.
        std::lock_guard<std::mutex> guard(registryMutex);
        const StandIn *s = entry(fd);
        if (!s || accepts(*s, *frame))
            return n;
        // Rejected by the filters: as if the kernel had never delivered it.
    }
}

namespace {

// Set once recvmmsg is found missing, or by canSetSingleReads.
std::atomic<bool> singleReads{false};

// Bounds the arrays canReadBatch keeps on the stack; a larger max takes several recvmmsg calls.
enum { BATCH_CHUNK = 64 };

// One frame per read: the way of kernels without recvmmsg.
int readOneByOne(int fd, can_frame *frames, int max, bool *ended)
{
    int stored = 0;
    // Packets of another size use up the limit but no slot: a whole, a short and a whole packet
    // with max 3 leave two frames, in slots 0 and 1.
    for (int taken = 0; taken < max; ++taken) {
        const ssize_t n = canRead(fd, &frames[stored]);
        if (n == 0) {
            *ended = true;
            break;
        }
        if (n < 0) {
            if (taken == 0)
                return -1;
            break; // the error shows again on the next read
        }
        if (n == ssize_t(sizeof(can_frame)))
            ++stored;
    }
    return stored;
}

// Drops what the stand-in's filters reject and what is not a whole frame,
// keeping the order. Returns the frames kept.
int keepAccepted(int fd, can_frame *frames, const mmsghdr *msgs, int count, bool *ended)
{
    // One lock for the chunk, so its frames are all judged by the same filters.
    std::lock_guard<std::mutex> guard(registryMutex);
    const StandIn *s = entry(fd);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (msgs[i].msg_len == 0) {
            // End of stream; recvmmsg repeats it for every slot that follows.
            *ended = true;
            break;
        }
        if (msgs[i].msg_len != sizeof(can_frame) || (s && !accepts(*s, frames[i])))
            continue;
        // kept never passes i, so a move only overwrites a slot already examined. If slot 1 of
        // three is rejected, frame 2 moves into it.
        if (kept != i)
            frames[kept] = frames[i];
        ++kept;
    }
    return kept;
}

} // namespace

int canReadBatch(int fd, can_frame *frames, int max, bool *ended)
{
    *ended = false;
    if (max <= 0)
        return 0;
    if (singleReads)
        return readOneByOne(fd, frames, max, ended);
    int stored = 0;
    while (max > 0 && !*ended) {
        const int want = max < BATCH_CHUNK ? max : BATCH_CHUNK;
        iovec iov[BATCH_CHUNK];
        mmsghdr msgs[BATCH_CHUNK];
        // Null name and control pointers are needed here, or recvmmsg would write through stray
        // ones.
        std::memset(msgs, 0, sizeof(msgs[0]) * size_t(want));
        for (int i = 0; i < want; ++i) {
            // Frames land directly behind those already kept, and keepAccepted then closes the
            // gaps in place.
            iov[i] = iovec{&frames[stored + i], sizeof(can_frame)};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(fd, msgs, unsigned(want), MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (stored > 0)
                return stored; // the error shows again on the next read
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return -1;
            // Not a case recvmmsg can tell apart from a missing call: let the
            // single read take it, which also reports a real error the usual way.
            if (errno == ENOSYS)
                singleReads = true;
            return readOneByOne(fd, frames, max, ended);
        }
        stored += keepAccepted(fd, frames + stored, msgs, got, ended);
        // The limit counts slots offered, not frames kept: max 100 is read as 64 and 36, and 10
        // drops leave at most 90 stored.
        max -= want;
        if (got < want)
            break; // nothing more waiting
    }
    return stored;
}

void canSetSingleReads(bool on)
{
    singleReads = on;
}

ssize_t canWrite(int fd, const can_frame *frame)
{
    return ::send(fd, frame, sizeof(*frame), MSG_NOSIGNAL);
}

void canClose(int fd)
{
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        // Cleared before the close: afterwards another thread could be given the same number, and
        // its new registration would be wiped.
        if (StandIn *s = entry(fd))
            *s = StandIn();
    }
    ::close(fd);
}

int canSocketPair(int fds[2])
{
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    canAdoptStandIn(fds[0]);
    canAdoptStandIn(fds[1]);
    return 0;
}

int canListen(const char *dir, const char *name)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const int len = std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/%s", dir, name);
    if (len < 0 || size_t(len) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // The socket is bound under a temporary name and renamed into place once
    // it listens: a display that sees the name can always connect.
    sockaddr_un temp = addr;
    const int tlen = std::snprintf(temp.sun_path, sizeof(temp.sun_path), "%s/.%s.%d", dir, name,
                                   int(::getpid()));
    if (tlen < 0 || size_t(tlen) >= sizeof(temp.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(temp.sun_path);
    // The rename also replaces a socket file left by an earlier run, which a bind to the final
    // name would refuse.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&temp), sizeof(temp)) != 0 ||
        ::listen(fd, 4) != 0 || ::rename(temp.sun_path, addr.sun_path) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.sun_path);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace platform
