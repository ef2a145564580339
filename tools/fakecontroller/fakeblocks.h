#pragma once
// The configuration blocks of a FakeController: an image of every block the
// display mirrors (the global block, the thirteen optional blocks and the
// hand-held record), answering the read, write and CRC-query command words of
// each block, and a log of every such exchange.
//
//     FakeControllerLink link;
//     FakeBlocks blocks(link.ecu());           // installs the handlers
//     blocks.setImage(ICF_SYSTEM, someImage);  // host order, the mirror's size
//     download_icf_data(ICF_SYSTEM, 12, 6144);
//     QCOMPARE(blocks.log(), QStringList{"crc a7 12 6144", ...});
//
// Byte order: images are held as the display's mirrors hold them (host-order
// words); replies and written data cross the wire word-reversed, and a CRC
// query is answered with CRC32_Block_EndianSwap over the image's range, which
// is what the controller computes over its own (big-endian) copy.
//
// A request whose range leaves the image is answered with error
// FakeController::OutOfRange. failCommand() makes a command word answer with
// an error number instead. Exchanges answered by FakeController::replyNext()
// never reach these handlers and are not logged.
#include "fakecontroller/fakecontroller.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// Floats and words of a block image, little-endian as the mirrors hold them.
float imageFloat(const QByteArray &image, uint32_t offset);
void putImageFloat(QByteArray &image, uint32_t offset, float value);
void putImageWord(QByteArray &image, uint32_t offset, uint32_t value);

class FakeBlocks {
public:
    enum Op { Read = 1, Write = 2, Crc = 3 };

    // One exchange about a block, as answered.
    struct Exchange {
        uint32_t id = 0; // block id
        Op op = Read;
        uint32_t offset = 0;
        uint32_t length = 0;    // the request's length word
        uint32_t sentBytes = 0; // data bytes of the display's block
        uint32_t replyBytes = 0;
        uint32_t error = 0; // error number answered, 0 for none
    };

    // Installs the handlers of every block on `ecu`; all images start as
    // zeros of their mirror's size. Keep this object alive while the
    // controller may answer.
    explicit FakeBlocks(FakeController &ecu);
    ~FakeBlocks();
    FakeBlocks(const FakeBlocks &) = delete;
    FakeBlocks &operator=(const FakeBlocks &) = delete;

    // An image is resized to its mirror's size (cut or zero-filled).
    void setImage(uint32_t id, const QByteArray &image);
    QByteArray image(uint32_t id) const;
    void setWord(uint32_t id, uint32_t offset, uint32_t value);
    // Copies every display mirror into the images: nothing differs then.
    void copyFromMirrors();

    // Answers requests with command word `command` with error `number`, the
    // next `count` times (-1: until cleared with number 0); with `offset`
    // given, only those about that offset.
    void failCommand(uint32_t command, uint32_t number, int count = -1, int64_t offset = -1);

    std::vector<Exchange> exchanges() const;
    // The exchanges as lines "<op> <id hex> <offset> <length>", op being
    // read, write or crc, with " err <n>" for an error answer.
    QStringList log() const;
    void clearLog();

    // Traffic of the logged exchanges on the bus: frames in both directions
    // and the data bytes they carry (start, header, data, CRC and end frames
    // as the display and this controller send them).
    struct Traffic {
        uint64_t exchanges = 0;
        uint64_t frames = 0;
        uint64_t bytes = 0;
        uint64_t dataBytesRead = 0; // block bytes the display received
    };
    Traffic traffic() const;

private:
    FakeController::Reply answer(uint32_t id, Op op, const FakeController::Request &request);

    FakeController &m_ecu;
    mutable std::mutex m_mutex;
    std::map<uint32_t, QByteArray> m_images;
    struct Failure {
        uint32_t number = 0;
        int count = 0;
        int64_t offset = -1;
    };
    std::map<uint32_t, Failure> m_failures;
    std::vector<Exchange> m_log;
    std::vector<uint32_t> m_commands;
};
