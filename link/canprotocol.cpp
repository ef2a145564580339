#include "link/canprotocol.h"

#include "link/byteorder.h"

#include "link/canlink.h"
#include "link/crc32.h"
#include "link/devicetable.h"
#include "link/runmode.h"
#include "link/rxqueue.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

uint8_t CanRxBuffer[CANRXBUFFER_SIZE];

namespace {

constexpr uint32_t kBlockOverhead = 24; // the start frame's total counts the header words too
constexpr int kFlushQuietMs = 100;
constexpr int kAsyncTxTimeoutMs = 500;
// A poll of the receive queue that finds it empty sleeps this long before the
// next look. A block's frames arrive about every 130 us on the bus, and the
// receive thread hands them over in batches at most a millisecond apart; waking
// for each frame would cost more than handling it, so a waiting exchange sleeps
// as long as the receive thread does and then takes all that have arrived.
constexpr auto kRxPollSleep = std::chrono::microseconds(1000);
constexpr auto kDataFrameGap = std::chrono::microseconds(200);

std::atomic<uint32_t> leastTimeoutMs{0};

uint32_t stepTimeout(uint32_t timeout)
{
    return std::max(timeout, leastTimeoutMs.load());
}

// An error reply's number n gives 100 + n; it must never read as success or as
// a result that is retried, so it is held within 101..255.
int deviceErrorResult(uint32_t n)
{
    return n >= 155 ? 255 : std::max(101, int(100 + n));
}

// The byte order of one outgoing data frame with the swap flag: whole words
// reversed, a 2-byte tail as 1,0, a 3-byte tail as 1,0,2, a single byte kept.
// Reverses the bytes of each whole word; source and destination may be the
// same buffer.
void reverseWords(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
        const uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2], b3 = src[i + 3];
        dst[i] = b3;
        dst[i + 1] = b2;
        dst[i + 2] = b1;
        dst[i + 3] = b0;
    }
}

void swapOutgoing(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    const uint32_t i = n & ~3u;
    reverseWords(dst, src, i);
    const uint32_t tail = n - i;
    if (tail == 1) {
        dst[i] = src[i];
    } else if (tail >= 2) {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
        if (tail == 3)
            dst[i + 2] = src[i + 2];
    }
}

// Where the frames of one outgoing block go.
struct Destination {
    int socket;
    uint32_t type;
    uint32_t serial;
    int timeoutMs;
};

bool sendFrame(const Destination &to, const uint8_t *data, uint8_t dlc)
{
    ZarnCanMsg msg{};
    msg.id = zarnmsg_id_word(canid_make(1, to.type, to.serial, CANDEV_DISPLAY, canid_serialnumber));
    msg.dlc = dlc;
    if (dlc)
        std::memcpy(msg.data, data, dlc);
    return CAN_Transmit_ZarnCanTxMsgOn(to.socket, &msg, to.timeoutMs) == 0;
}

// The start frame and both header frames; the CRC starts over the headers.
int sendBlockHead(const Destination &to, const USBCommandHeaderStruct &h, uint32_t dataLength,
                  uint32_t *crc)
{
    uint8_t f[8];
    putBE32(f, dataLength + kBlockOverhead);
    std::memcpy(f + 4, CAN_BLOCK_MAGIC, 4);
    if (!sendFrame(to, f, 8))
        return CANCMD_TX_START;
    putBE32(f, h.command);
    putBE32(f + 4, h.tag);
    CRC32_Block(f, 8, crc, 1);
    if (!sendFrame(to, f, 8))
        return CANCMD_TX_HEADER1;
    putBE32(f, h.offset);
    putBE32(f + 4, h.length);
    CRC32_Block(f, 8, crc, 0);
    if (!sendFrame(to, f, 8))
        return CANCMD_TX_HEADER2;
    return CANCMD_OK;
}

// The data frames. When `last` is given the last frame is not sent but left in
// *last / *lastLength for the caller (who may append the CRC to it).
int sendBlockData(const Destination &to, const uint8_t *data, uint32_t length, bool swap,
                  uint32_t *crc, uint8_t *last = nullptr, uint32_t *lastLength = nullptr)
{
    for (uint32_t pos = 0; pos < length; pos += 8) {
        const uint32_t n = std::min<uint32_t>(8, length - pos);
        uint8_t f[8];
        if (swap)
            swapOutgoing(f, data + pos, n);
        else
            std::memcpy(f, data + pos, n);
        CRC32_Block(f, n, crc, 0);
        const bool isLast = pos + n == length;
        if (isLast && last) {
            std::memcpy(last, f, n);
            *lastLength = n;
            return CANCMD_OK;
        }
        if (!sendFrame(to, f, uint8_t(n)))
            return n == 8 ? CANCMD_TX_DATA : CANCMD_TX_LASTDATA;
        if (n == 8 && !isLast)
            std::this_thread::sleep_for(kDataFrameGap);
    }
    return CANCMD_OK;
}

// Steps of an exchange's sending half: the block, with the CRC in a frame of
// its own. Frames queued before the CRC goes out are not the reply.
int sendRequest(const Destination &to, const USBCommandHeaderStruct &h, const void *txdata,
                uint32_t txlength, int txswap)
{
    // A length without data is an empty block, never a read through a null pointer.
    if (!txdata)
        txlength = 0;
    uint32_t crc = 0;
    int r = sendBlockHead(to, h, txlength, &crc);
    if (r == CANCMD_OK)
        r = sendBlockData(to, static_cast<const uint8_t *>(txdata), txlength, txswap != 0, &crc);
    if (r != CANCMD_OK)
        return r;
    {
        std::lock_guard<std::mutex> guard(lock);
        RxQueue_EmptyIndex = RxQueue_FillIndex;
    }
    uint8_t f[4];
    putBE32(f, ~crc);
    if (!sendFrame(to, f, 4))
        return CANCMD_TX_CRC;
    if (!sendFrame(to, nullptr, 0))
        return CANCMD_TX_END;
    return CANCMD_OK;
}

// Takes the next queued frame, waiting up to timeoutMs for one.
bool nextFrame(ZarnCanMsg *msg, uint32_t timeoutMs, int *slot = nullptr)
{
    if (CAN_RxWait(timeoutMs) != 0)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // The receive thread empties a full queue at once; the frame the wait saw
    // may be gone, and reading on would take a slot past the fill index.
    if (RxQueue_EmptyIndex == RxQueue_FillIndex)
        return false;
    if (slot)
        *slot = RxQueue_EmptyIndex;
    *msg = RxQueue[RxQueue_EmptyIndex];
    RxQueue_EmptyIndex = (RxQueue_EmptyIndex + 1) % RXQUEUE_SIZE;
    return true;
}

int fillIndex()
{
    std::lock_guard<std::mutex> guard(lock);
    return RxQueue_FillIndex;
}

int emptyIndex()
{
    std::lock_guard<std::mutex> guard(lock);
    return RxQueue_EmptyIndex;
}

struct ReplyHead {
    uint32_t total = 0;
    uint32_t command = 0;
    uint32_t tag = 0;
    uint32_t status = 0;
    uint32_t length = 0;
    uint32_t crc = 0; // the running register over headers and data
};

// One header frame of a reply: 0, or the code of the missing or short frame.
int readHeaderFrame(ZarnCanMsg *m, uint32_t timeoutMs, int missing, int wrongLength)
{
    if (!nextFrame(m, timeoutMs))
        return missing;
    return m->dlc == 8 ? CANCMD_OK : wrongLength;
}

// An error reply is final at its header, but the rest of it (data, CRC, end
// frame) is still on its way: the receive thread hands frames over in
// batches, so some of it can arrive after the next request emptied the queue.
// While it is pending, frames at the start of the next reply that cannot open
// a block and fit in what is left of the tail are skipped, up to its end
// frame. Guarded by cancommandlock.
bool errorTailPending = false;
uint32_t errorTailBytes = 0;

bool opensBlock(const ZarnCanMsg &m)
{
    return m.dlc == 8 && std::memcmp(m.data + 4, CAN_BLOCK_MAGIC, 4) == 0;
}

bool isErrorTail(const ZarnCanMsg &m)
{
    return !opensBlock(m) && m.dlc <= errorTailBytes;
}

// The reply's start and header frames.
int readReplyHead(ReplyHead *h, uint32_t timeoutMs)
{
    ZarnCanMsg m;
    if (!nextFrame(&m, timeoutMs))
        return CANCMD_RX_NO_START;
    while (errorTailPending && isErrorTail(m)) {
        errorTailBytes -= m.dlc;
        errorTailPending = m.dlc != 0;
        if (!nextFrame(&m, timeoutMs))
            return CANCMD_RX_NO_START;
    }
    errorTailPending = false;
    if (m.dlc != 8)
        return CANCMD_RX_START_LENGTH;
    for (int i = 0; i < 4; ++i)
        if (m.data[4 + i] != CAN_BLOCK_MAGIC[i])
            return CANCMD_RX_MAGIC0 + i;
    h->total = getBE32(m.data);
    if (int r = readHeaderFrame(&m, timeoutMs, CANCMD_RX_NO_HEADER1, CANCMD_RX_HEADER1_LENGTH))
        return r;
    h->command = getBE32(m.data);
    h->tag = getBE32(m.data + 4);
    CRC32_Block(m.data, 8, &h->crc, 1);
    if (int r = readHeaderFrame(&m, timeoutMs, CANCMD_RX_NO_HEADER2, CANCMD_RX_HEADER2_LENGTH))
        return r;
    h->status = getBE32(m.data);
    h->length = getBE32(m.data + 4);
    CRC32_Block(m.data, 8, &h->crc, 0);
    return CANCMD_OK;
}

// The data bytes the reply's frames carry: a start frame that announces no
// data means an empty block, whatever the length word says.
uint32_t announcedLength(const ReplyHead &h)
{
    return h.total <= kBlockOverhead ? 0 : h.length;
}

uint32_t lengthFromTotal(const ReplyHead &h)
{
    return h.total < kBlockOverhead ? 0 : h.total - kBlockOverhead;
}

void printEmptyDataFrame(const ZarnCanMsg &m, int slot, uint64_t bytesLeft)
{
    const uint32_t id = zarnmsg_canid(m.id);
    vlog::info(lcLink(),
               " zero length in data block E=%d oE=%d odlc=%d F=%d bytesleft=%d "
               "  CANID %x:%03x->%x:%03x len=%d cmd=%d fmi=%d\n",
               emptyIndex(), slot, m.dlc, fillIndex(), int(bytesLeft), canid_source_type(id),
               canid_source_serial(id), canid_target_type(id), canid_target_serial(id), m.dlc,
               canid_data_bit(id), m.fmi);
}

// Reads `count` data bytes and the 4 CRC bytes from consecutive frames, then
// the end frame. The first `keep` data bytes land in CanRxBuffer; the running
// CRC takes all of them. *receivedCrc gets the CRC the sender gave.
int readReplyBody(ReplyHead *h, uint32_t count, uint32_t keep, uint32_t timeoutMs,
                  uint32_t *receivedCrc = nullptr)
{
    keep = std::min<uint32_t>(keep, CANRXBUFFER_SIZE);
    uint8_t crcBytes[4] = {};
    const uint64_t stream = uint64_t(count) + 4;
    for (uint64_t pos = 0; pos < stream;) {
        ZarnCanMsg m;
        int slot = 0;
        if (!nextFrame(&m, timeoutMs, &slot))
            return CANCMD_RX_NO_DATA;
        if (m.dlc == 0) {
            printEmptyDataFrame(m, slot, stream - pos);
            return CANCMD_RX_EMPTY_DATA;
        }
        const uint32_t n = uint32_t(std::min<uint64_t>(std::min<uint8_t>(m.dlc, 8), stream - pos));
        const uint32_t nData = pos < count ? uint32_t(std::min<uint64_t>(n, count - pos)) : 0;
        CRC32_Block(m.data, nData, &h->crc, 0);
        for (uint32_t i = 0; i < n; ++i, ++pos) {
            if (pos >= count)
                crcBytes[pos - count] = m.data[i];
            else if (pos < keep)
                CanRxBuffer[pos] = m.data[i];
        }
    }
    ZarnCanMsg end;
    if (!nextFrame(&end, timeoutMs))
        return CANCMD_RX_NO_END;
    if (end.dlc != 0)
        return CANCMD_RX_END_NOT_EMPTY;
    if (receivedCrc)
        *receivedCrc = getBE32(crcBytes);
    return CANCMD_OK;
}

// Reads `count` data bytes as above and checks the CRC (24 on a difference,
// reported with `prefix`).
int readCheckedReplyBody(ReplyHead *h, uint32_t count, uint32_t keep, uint32_t timeoutMs,
                         const char *prefix)
{
    uint32_t received = 0;
    const int r = readReplyBody(h, count, keep, timeoutMs, &received);
    if (r != CANCMD_OK)
        return r;
    if (received != ~h->crc) {
        vlog::info(lcLink(),
                   "%s, rxcrc=%x, crc=%x, numbytes=%u, total_rx_numbytes=%u "
                   "rxqueue_fillindex=%d\n",
                   prefix, received, ~h->crc, count, h->total, fillIndex());
        return CANCMD_RX_CRC;
    }
    return CANCMD_OK;
}

// An error reply is final as soon as its header is read. A controller may end
// it right there, so nothing more is waited for: whatever of it follows is
// dropped by the next request when it came before it, and skipped at the
// start of the next reply when it came after.
int deviceError(const ReplyHead &h)
{
    errorTailPending = true;
    errorTailBytes = std::min<uint32_t>(lengthFromTotal(h), CAN_MAX_BLOCKSIZE) + 4;
    return deviceErrorResult(h.length);
}

void copyOut(void *destination, uint32_t length, int swap)
{
    if (!destination || length == 0)
        return;
    if (swap)
        memcpy_SwapBytes_32(destination, CanRxBuffer, length);
    else
        std::memcpy(destination, CanRxBuffer, length);
}

const char kTooLarge[] =
    "CAN_Command:Fatal Error, buffer is larger than CAN_MAX_BLOCKSIZE, aborting.\n";

// A device marks an answer it could not give by taking this from the
// command word, as the display does answering a damaged sensor block.
constexpr uint32_t kRefusedCommandMark = 0x01000000u;

// A reply echoes its request's tag and its command word, or the command word
// less the refusal mark. A block that echoes others answers an earlier
// request (one that came after that request timed out, or a second answer to
// it) and is not this request's reply.
bool answers(const ReplyHead &h, const USBCommandHeaderStruct &request)
{
    return h.tag == request.tag &&
           (h.command == request.command || h.command == request.command - kRefusedCommandMark);
}

// Reads the rest of a block that is not the reply, keeping nothing of it.
int dropStaleReply(ReplyHead *h, uint32_t timeoutMs)
{
    vlog::info(lcLink(), "dropping a reply to cmd %x tag %u while waiting for another\n",
               h->command, h->tag);
    if (h->status == CAN_REPLY_STATUS_ERROR) {
        // An error reply may end after its headers; what follows of it is
        // skipped as the tail of any error reply is.
        deviceError(*h);
        return CANCMD_OK;
    }
    return readReplyBody(h, lengthFromTotal(*h), 0, timeoutMs);
}

// Steps 6 to 14 of an exchange: the reply to the request just sent.
int receiveReply(const USBCommandHeaderStruct &request, void *rxbuffer, uint32_t rxlength,
                 int rxswap, uint32_t timeoutMs)
{
    ReplyHead h;
    int r = readReplyHead(&h, timeoutMs);
    while (r == CANCMD_OK && !answers(h, request)) {
        r = dropStaleReply(&h, timeoutMs);
        if (r == CANCMD_OK) {
            h = ReplyHead();
            r = readReplyHead(&h, timeoutMs);
        }
    }
    if (r != CANCMD_OK)
        return r;
    if (h.status == CAN_REPLY_STATUS_ERROR) {
        vlog::info(lcLink(), "E response error for cmd %x, %u\n", request.command, h.length);
        return deviceError(h);
    }
    const uint32_t length = announcedLength(h);
    uint32_t expected = rxlength;
    if (h.status == CAN_REPLY_STATUS_EXTERROR && uint64_t(h.total) != uint64_t(rxlength) + 24) {
        if (uint64_t(h.total) > uint64_t(rxlength) + 24) {
            vlog::info(lcLink(), "E %s extderror buf too small for cmd %x\n", "CAN_TargetedCommand",
                       h.command);
        } else {
            expected = lengthFromTotal(h);
            vlog::info(lcLink(), "I %s extderr returned %d != %d for cmd %x\n",
                       "CAN_TargetedCommand", int(expected), int(rxlength), request.command);
        }
    }
    if (length != expected) {
        // Read the block to its end so that it does not linger, keep nothing.
        r = readReplyBody(&h, lengthFromTotal(h), 0, timeoutMs);
        return r != CANCMD_OK ? r : CANCMD_RX_LENGTH_MISMATCH;
    }
    r = readCheckedReplyBody(&h, length, length, timeoutMs, " err 24");
    if (r == CANCMD_OK)
        copyOut(rxbuffer, length, rxswap);
    return r;
}

// A failed step: everything queued is dropped before the next attempt.
void stepFailed(int result)
{
    CAN_FlushRxQueue();
    errorTailPending = false; // gone with the rest
    vlog::info(lcLink(), "cancommand err %d\n", result);
}

bool isFinal(int result)
{
    return result == CANCMD_OK || result > CANCMD_DEVICE_ERROR;
}

void printRetry(const USBCommandHeaderStruct &h, int attempt, int lastResult)
{
    // The device table and the retry as one line.
    std::string table;
    for (int i = 0; i < CAN_LOOKUP_ENTRIES; ++i) {
        const CanLookupEntry e = CAN_Lookup_Get(i);
        if (!e.used)
            continue;
        char entry[64];
        std::snprintf(entry, sizeof entry, "%d:%d,%d,%u ", i, e.devicetype, e.serial, e.usecount);
        table += entry;
    }
    vlog::info(lcLink(), "%s cancommand 0x%x retry:%d errnum:%d E=%d F=%d\n", table.c_str(),
               h.command, attempt, lastResult, emptyIndex(), fillIndex());
}

// The state of the asynchronous receiver, one block of one sensor device at a time.
struct AsyncReceiver {
    int tc_rebuild_state = 0;
    int64_t started = 0; // whole seconds of the monotonic clock
    uint32_t theirId = 0;
    uint32_t theirSerial = 0;
    uint32_t totbytes = 0;
    uint32_t cmd = 0;
    uint32_t ttag = 0;
    uint32_t ofs = 0;
    uint32_t numbytes = 0;
    uint32_t bytesremaining = 0;
    uint32_t crctemp = 0;
    uint32_t ourcalc_crc = 0;
    int crcerr = 0;
    uint8_t TCCanRxBuffer[80] = {};
    uint32_t TC_RxBufferByteCount = 0;
};
AsyncReceiver tc;

constexpr uint32_t kAsyncBufferSize = sizeof(tc.TCCanRxBuffer);

int asyncProtocolError()
{
    vlog::info(lcLink(), "tc frame protocol error\n");
    tc.TC_RxBufferByteCount = 0;
    tc.tc_rebuild_state = 0;
    return -1;
}

void asyncCompareCrc(const uint8_t *p, const char *message)
{
    const uint32_t received = getBE32(p);
    tc.ourcalc_crc = ~tc.crctemp;
    tc.crcerr = received != tc.ourcalc_crc;
    if (tc.crcerr)
        vlog::info(lcLink(), message, received, tc.ourcalc_crc);
}

int asyncStart(const ZarnCanMsg &m, int64_t now)
{
    if (m.dlc != 8 || std::memcmp(m.data + 4, CAN_BLOCK_MAGIC, 4) != 0)
        return -1;
    const uint32_t id = zarnmsg_canid(m.id);
    tc.theirId = canid_source_type(id);
    tc.theirSerial = canid_source_serial(id);
    tc.totbytes = getBE32(m.data);
    tc.TC_RxBufferByteCount = 0;
    tc.started = now;
    tc.tc_rebuild_state = 1;
    return 0;
}

int asyncData(const ZarnCanMsg &m)
{
    if (tc.bytesremaining + tc.TC_RxBufferByteCount >= kAsyncBufferSize) {
        tc.tc_rebuild_state = 0;
        return -1;
    }
    const uint32_t dlc = std::min<uint32_t>(m.dlc, 8);
    const uint32_t n = std::min(dlc, tc.bytesremaining);
    std::memcpy(tc.TCCanRxBuffer + tc.TC_RxBufferByteCount, m.data, n);
    tc.TC_RxBufferByteCount += n;
    tc.bytesremaining -= n;
    CRC32_Block(m.data, n, &tc.crctemp, 0);
    if (dlc - n == 4) {
        asyncCompareCrc(m.data + n, "   crc err rx %08x, calc %08x\n");
        tc.tc_rebuild_state = 5;
    } else if (tc.bytesremaining == 0) {
        tc.tc_rebuild_state = 4;
    }
    return 0;
}

void asyncEnd()
{
    if (tc.crcerr) {
        vlog::info(lcLink(), "TC rejecting packet due to crc err\n");
        const USBCommandHeaderStruct answer = {tc.cmd - kRefusedCommandMark, tc.ttag,
                                               CAN_REPLY_STATUS_ERROR, 2};
        sendZarnCANresponse(can_socket, tc.theirId, tc.theirSerial, &answer, nullptr);
    } else {
        vlog::info(lcLink(), "Received TC/ST packet, ignoring\n");
    }
    tc.tc_rebuild_state = 0;
}

int sendAsyncBlock(int socket, uint32_t targettype, uint32_t targetserial,
                   const USBCommandHeaderStruct *header, const void *data)
{
    if (!header)
        return -1;
    const Destination to{socket, targettype, targetserial, kAsyncTxTimeoutMs};
    const uint32_t length = data ? header->length : 0;
    uint32_t crc = 0;
    uint8_t last[12];
    uint32_t lastLength = 0;
    int r = sendBlockHead(to, *header, length, &crc);
    if (r == CANCMD_OK)
        r = sendBlockData(to, static_cast<const uint8_t *>(data), length, true, &crc, last,
                          &lastLength);
    if (r == CANCMD_OK) {
        // The CRC rides in the last data frame when there is room for it.
        if (lastLength > 4 && !sendFrame(to, last, uint8_t(lastLength)))
            r = -1;
        const uint32_t at = lastLength > 4 ? 0 : lastLength;
        putBE32(last + at, ~crc);
        if (r == CANCMD_OK && !sendFrame(to, last, uint8_t(at + 4)))
            r = -1;
        if (r == CANCMD_OK && !sendFrame(to, nullptr, 0))
            r = -1;
    }
    if (r != CANCMD_OK) {
        vlog::info(lcLink(), "error sending zarncan response\n");
        return -1;
    }
    return 0;
}

} // namespace

void CAN_SetLeastTimeout(uint32_t ms)
{
    leastTimeoutMs = ms;
}

int CAN_RxWait(uint32_t timeout)
{
    const int64_t start = platform::monotonicUs();
    const int64_t limit = int64_t(timeout) * 1000;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (RxQueue_FillIndex != RxQueue_EmptyIndex)
                return 0;
        }
        const int64_t waited = platform::monotonicUs() - start;
        if (waited >= limit) {
            if (g_debuggingenabled)
                vlog::debug(lcLink(), " can_rxwait timeout %f\n", double(waited) / 1000.0);
            return 1;
        }
        std::this_thread::sleep_for(kRxPollSleep);
    }
}

void CAN_FlushRxQueue()
{
    while (CAN_RxWait(kFlushQuietMs) == 0) {
        std::lock_guard<std::mutex> guard(lock);
        RxQueue_EmptyIndex = RxQueue_FillIndex;
    }
}

void memcpy_SwapBytes_32(void *destination, const void *source, uint32_t length)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    const uint32_t i = length & ~3u;
    reverseWords(d, s, i);
    const uint32_t tail = length - i;
    if (tail >= 2) {
        const uint8_t first = s[i];
        d[i] = s[i + tail - 1];
        d[i + tail - 1] = first;
        if (tail == 3)
            d[i + 1] = s[i + 1];
    } else if (tail == 1) {
        d[i] = s[i];
    }
}

namespace {
// A request the display refuses before anything is sent.
bool refusedLocally(const USBCommandHeaderStruct *header, uint32_t rxlength)
{
    if (rxlength > CAN_MAX_BLOCKSIZE) {
        vlog::info(lcLink(), kTooLarge);
        return true;
    }
    return header == nullptr;
}
} // namespace

int CAN_TargetedCommand(uint32_t targettype, uint32_t targetserial, USBCommandHeaderStruct *header,
                        const void *txdata, uint32_t txlength, int txswap, void *rxbuffer,
                        uint32_t rxlength, int rxswap, uint32_t timeout, int tries)
{
    if (refusedLocally(header, rxlength))
        return CANCMD_REFUSED;
    std::lock_guard<std::mutex> exchange(cancommandlock);
    timeout = stepTimeout(timeout);
    const Destination to{can_socket, targettype, targetserial, int(timeout)};
    int result = CANCMD_REFUSED;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = sendRequest(to, *header, txdata, txlength, txswap);
        if (result == CANCMD_OK)
            result = receiveReply(*header, rxbuffer, rxlength, rxswap, timeout);
        if (result == CANCMD_OK || result > CANCMD_DEVICE_ERROR)
            return result;
        stepFailed(result);
    }
    return result;
}

int CAN_Command(USBCommandHeaderStruct *header, const void *txdata, uint32_t txlength, int txswap,
                void *rxbuffer, uint32_t rxlength, int rxswap, uint32_t timeout, int tries)
{
    if (refusedLocally(header, rxlength))
        return CANCMD_REFUSED;
    int result = CANCMD_REFUSED;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (attempt > 1 && g_debuggingenabled)
            printRetry(*header, attempt, result);
        const int slot = CAN_Lookup_Search(CANDEV_CONTROLLER, 0);
        if (slot < 0) {
            vlog::info(lcLink(), " no zarn in table (%d)\n", attempt);
            CAN_FlushRxQueue();
            result = CANCMD_NO_CONTROLLER;
            continue;
        }
        result = CAN_TargetedCommand(CANDEV_CONTROLLER, CAN_Lookup_Get(slot).serial, header, txdata,
                                     txlength, txswap, rxbuffer, rxlength, rxswap, timeout, 1);
        if (isFinal(result))
            break;
    }
    return result;
}

int CAN_TargetedCommandTxOnly(uint32_t targettype, uint32_t targetserial,
                              USBCommandHeaderStruct *header, const void *txdata, uint32_t txlength,
                              int txswap, uint32_t timeout, int tries)
{
    if (!header)
        return CANCMD_REFUSED;
    std::lock_guard<std::mutex> exchange(cancommandlock);
    timeout = stepTimeout(timeout);
    const Destination to{can_socket, targettype, targetserial, int(timeout)};
    int result = CANCMD_REFUSED;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = sendRequest(to, *header, txdata, txlength, txswap);
        if (result == CANCMD_OK)
            return result;
        stepFailed(result);
    }
    return result;
}

namespace {

// Steps 6 to 14 for whatever block comes next; *rxlength is the caller's room.
int receiveAnyReply(void *rxbuffer, uint32_t *rxlength, USBCommandHeaderStruct *header, int rxswap,
                    uint32_t timeoutMs)
{
    static const char name[] = "CAN_TargetedCommandRxOnly";
    ReplyHead h;
    int r = readReplyHead(&h, timeoutMs);
    if (r != CANCMD_OK)
        return r;
    if (header)
        *header = USBCommandHeaderStruct{h.command, h.tag, h.status, h.length};
    if (h.status == CAN_REPLY_STATUS_ERROR) {
        if (g_debuggingenabled)
            vlog::debug(lcLink(), "I %s response error for cmd %x, %u\n", name, h.command,
                        h.length);
        return deviceError(h);
    }
    const uint32_t room = *rxlength;
    uint32_t length = announcedLength(h);
    if (length != room) {
        length = lengthFromTotal(h);
        if (h.status == CAN_REPLY_STATUS_EXTERROR && length > room)
            vlog::info(lcLink(), "E %s extderror buf too small %d > %d for cmd %d\n", name,
                       int(length), int(room), int(h.command));
    }
    // The reply is read to its end whatever its size; the caller gets no more
    // than its room, and learns how much it got.
    const uint32_t placed = std::min(length, room);
    r = readCheckedReplyBody(&h, length, placed, timeoutMs, "E 24");
    if (r != CANCMD_OK)
        return r;
    *rxlength = placed;
    copyOut(rxbuffer, placed, rxswap);
    return CANCMD_OK;
}

} // namespace

int CAN_TargetedCommandRxOnly(void *rxbuffer, uint32_t *rxlength, USBCommandHeaderStruct *header,
                              int rxswap, uint32_t timeout, int tries)
{
    static const char name[] = "CAN_TargetedCommandRxOnly";
    if (!rxbuffer || !rxlength) {
        vlog::info(lcLink(), "%s:fatal error null rxdataptr or bytes\n", name);
        return CANCMD_REFUSED;
    }
    if (*rxlength > CAN_MAX_BLOCKSIZE) {
        vlog::info(lcLink(), "%s:Fatal Error, buffer is larger than CAN_MAX_BLOCKSIZE\n", name);
        return CANCMD_REFUSED;
    }
    std::lock_guard<std::mutex> exchange(cancommandlock);
    timeout = stepTimeout(timeout);
    int result = CANCMD_REFUSED;
    for (int attempt = 0; attempt < tries; ++attempt) {
        result = receiveAnyReply(rxbuffer, rxlength, header, rxswap, timeout);
        if (isFinal(result))
            return result;
        stepFailed(result);
    }
    return result;
}

int receiveAsyncZarnCanCommand(ZarnCanMsg *msg)
{
    if (!msg)
        return -1;
    const ZarnCanMsg &m = *msg;
    const int64_t now = platform::monotonicUs() / 1000000;
    if (tc.tc_rebuild_state != 0 && now - tc.started > 1) {
        vlog::info(lcLink(), "handle_tc_frame: force resync due to timeout\n");
        tc.tc_rebuild_state = 0;
    }
    if (tc.tc_rebuild_state == 0)
        return asyncStart(m, now);
    const uint32_t id = zarnmsg_canid(m.id);
    if (canid_source_type(id) != tc.theirId || canid_source_serial(id) != tc.theirSerial)
        return asyncProtocolError();
    switch (tc.tc_rebuild_state) {
    case 1:
        if (m.dlc != 8)
            return asyncProtocolError();
        tc.cmd = getBE32(m.data);
        tc.ttag = getBE32(m.data + 4);
        CRC32_Block(m.data, 8, &tc.crctemp, 1);
        tc.tc_rebuild_state = 2;
        return 0;
    case 2:
        if (m.dlc != 8)
            return asyncProtocolError();
        tc.ofs = getBE32(m.data);
        tc.numbytes = getBE32(m.data + 4);
        CRC32_Block(m.data, 8, &tc.crctemp, 0);
        // A start frame that announced no data makes an empty block.
        tc.bytesremaining = tc.totbytes > kBlockOverhead ? tc.numbytes : 0;
        tc.tc_rebuild_state = tc.bytesremaining ? 3 : 4;
        return 0;
    case 3:
        return asyncData(m);
    case 4:
        if (m.dlc != 4)
            return asyncProtocolError();
        asyncCompareCrc(m.data, "  rc err rx %08x, calc %08x\n");
        tc.tc_rebuild_state = 5;
        return 0;
    default:
        if (m.dlc != 0)
            return asyncProtocolError();
        asyncEnd();
        return 0;
    }
}

int sendZarnCANresponse(int socket, uint32_t targettype, uint32_t targetserial,
                        const USBCommandHeaderStruct *header, const void *data)
{
    return sendAsyncBlock(socket, targettype, targetserial, header, data);
}

int sendAsyncZarnCanCommand(int socket, uint32_t targettype, uint32_t targetserial,
                            const USBCommandHeaderStruct *header, const void *data)
{
    return sendAsyncBlock(socket, targettype, targetserial, header, data);
}

void canprotocol_reset()
{
    tc = AsyncReceiver();
    errorTailPending = false;
}
