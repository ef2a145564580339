#pragma once
// The command-block exchange with the controller and the block transfers with
// sensor devices.
//
// A block is a run of frames to one device: a start frame {total = data length
// + 24 (big-endian), 0x22 0x37 0x49 0xF2}, two header frames carrying the four
// words of USBCommandHeaderStruct (big-endian), the data in frames of up to 8
// bytes, the CRC-32 (big-endian) over the 16 header bytes and the data as sent,
// and an empty end frame. The receiver reads data and CRC as one stream of
// length + 4 bytes, so a CRC in its own frame and a CRC appended to the last
// data frame read alike.
//
// An exchange sends one block and reads the reply block from the receive queue
// (link/rxqueue.h) that the receive thread fills. Its result code:
//   0 success, 1 no controller in the device table, 2..8 a send step failed,
//   9..24 a receive step failed (9: no reply), 101..255 the device reported
//   error n (100 + n, held within 101..255), 255 refused before sending.
#include "link/zarncanmsg.h"

#include <cstdint>

#pragma pack(push, 1)
struct USBCommandHeaderStruct {
    uint32_t command;
    uint32_t tag;
    // The byte offset into the addressed object; in a reply the status.
    uint32_t offset;
    // The data bytes that follow the header; in an error reply the error number.
    uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(USBCommandHeaderStruct) == 16, "the block header is four 32-bit words");

enum : uint32_t {
    CAN_MAX_BLOCKSIZE = 0x4000,
    CANRXBUFFER_SIZE = 16416,
    CAN_REPLY_STATUS_ERROR = 0xFFFFFFFFu, // the length word is the error number
    CAN_REPLY_STATUS_EXTERROR = 0xFFFFFFFEu,
};

// Bytes 4..7 of a start frame.
inline constexpr uint8_t CAN_BLOCK_MAGIC[4] = {0x22, 0x37, 0x49, 0xF2};

// Result codes of an exchange.
enum CanCommandResult {
    CANCMD_OK = 0,
    CANCMD_NO_CONTROLLER = 1,
    CANCMD_TX_START = 2,
    CANCMD_TX_HEADER1 = 3,
    CANCMD_TX_HEADER2 = 4,
    CANCMD_TX_DATA = 5,
    CANCMD_TX_LASTDATA = 6,
    CANCMD_TX_CRC = 7,
    CANCMD_TX_END = 8,
    CANCMD_RX_NO_START = 9,
    CANCMD_RX_START_LENGTH = 10,
    CANCMD_RX_MAGIC0 = 11, // 12, 13, 14 for the following magic bytes
    CANCMD_RX_NO_HEADER1 = 15,
    CANCMD_RX_HEADER1_LENGTH = 16,
    CANCMD_RX_NO_HEADER2 = 17,
    CANCMD_RX_HEADER2_LENGTH = 18,
    CANCMD_RX_LENGTH_MISMATCH = 19,
    CANCMD_RX_NO_DATA = 20,
    CANCMD_RX_EMPTY_DATA = 21,
    CANCMD_RX_NO_END = 22,
    CANCMD_RX_END_NOT_EMPTY = 23,
    CANCMD_RX_CRC = 24,
    CANCMD_DEVICE_ERROR = 100, // + the device's error number
    CANCMD_REFUSED = 255,
};

// Where a reply's data and CRC are gathered.
extern uint8_t CanRxBuffer[CANRXBUFFER_SIZE];

// One exchange with the first controller of the device table, tried up to
// `tries` times while the result is 1 to 100. `timeout` (ms) bounds every
// transmit and every receive step. txswap/rxswap reverse the bytes of each
// 32-bit word on the way out/in. rxlength is the reply length expected (at
// most CAN_MAX_BLOCKSIZE). Blocks the caller.
int CAN_Command(USBCommandHeaderStruct *header, const void *txdata, uint32_t txlength, int txswap,
                void *rxbuffer, uint32_t rxlength, int rxswap, uint32_t timeout, int tries);

// One exchange with the given device, with its own attempts.
int CAN_TargetedCommand(uint32_t targettype, uint32_t targetserial, USBCommandHeaderStruct *header,
                        const void *txdata, uint32_t txlength, int txswap, void *rxbuffer,
                        uint32_t rxlength, int rxswap, uint32_t timeout, int tries);

// The sending half alone: 0 once the end frame is out, else the send step's code.
int CAN_TargetedCommandTxOnly(uint32_t targettype, uint32_t targetserial,
                              USBCommandHeaderStruct *header, const void *txdata, uint32_t txlength,
                              int txswap, uint32_t timeout, int tries);

// The receiving half alone, for whatever block arrives next. *rxlength is the
// room of rxbuffer on entry and the number of bytes placed there on return:
// the reply's length, or the room when the reply is longer (it is read to its
// end, never written past the room). header receives the reply's four words.
int CAN_TargetedCommandRxOnly(void *rxbuffer, uint32_t *rxlength, USBCommandHeaderStruct *header,
                              int rxswap, uint32_t timeout, int tries);

// The least time-out, in ms, of every step of CAN_Command and its halves:
// 0 (the default) keeps each caller's own. A test whose subject is not the
// time-out raises it so that a loaded machine answers in time.
void CAN_SetLeastTimeout(uint32_t ms);

// 0 as soon as the receive queue holds a frame, 1 after `timeout` ms without.
int CAN_RxWait(uint32_t timeout);

// Drops everything queued until 100 ms pass without a new frame.
void CAN_FlushRxQueue();

// Copies `length` bytes reversing each whole 4-byte group; a tail of 2 bytes
// is swapped, of 3 reversed, of 1 copied.
void memcpy_SwapBytes_32(void *destination, const void *source, uint32_t length);

// The receive thread hands every frame a sensor device addressed to the
// display here. 0 when the frame was taken, -1 when refused.
int receiveAsyncZarnCanCommand(ZarnCanMsg *msg);

// Send one block without waiting for anything (500 ms transmit time-out per
// frame); data holds header->length bytes or is null. 0 or -1.
int sendZarnCANresponse(int socket, uint32_t targettype, uint32_t targetserial,
                        const USBCommandHeaderStruct *header, const void *data);
int sendAsyncZarnCanCommand(int socket, uint32_t targettype, uint32_t targetserial,
                            const USBCommandHeaderStruct *header, const void *data);

// Test hook: forgets the asynchronous receiver's state and a pending error
// reply's tail.
void canprotocol_reset();
