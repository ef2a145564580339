#include "tuning/files/utilglobalfolder.h"

#include "link/crc32.h"
#include "link/runmode.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "tuning/mirror/icf.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const cachePath = "/internal/config.zarn";

constexpr uint32_t fileMagic = 0xDEADBEEF;
constexpr uint32_t fileVersion = 4;
constexpr uint32_t trailerId = 0xFF000000;
constexpr uint32_t trailerVersion = 1;

struct config_file_header {
    uint32_t magic;
    uint32_t version;
    uint32_t length;
};
static_assert(sizeof(config_file_header) == 12, "file record");

struct crc_icf {
    uint32_t id;
    uint32_t version;
    uint32_t length;
    uint32_t crc; // byte-swapped: most significant byte first in the file
};
static_assert(sizeof(crc_icf) == 16, "file record");

void printError(const char *what, const QFileDevice &file)
{
    vlog::info(lcTuning(), "%s: %s\n", what, qPrintable(file.errorString()));
}

bool writeAll(platform::SafeSaveFile &file, const void *data, qint64 length, uint32_t *crc)
{
    CRC32_Block(data, uint32_t(length), crc, 0);
    return file.write(static_cast<const char *>(data), length) == length;
}

bool readExactly(QFile &file, void *data, qint64 length)
{
    return file.read(static_cast<char *>(data), length) == length;
}

// A block read from the file, held until the file's CRC has been checked.
struct StagedBlock {
    const icf_list_entry *row;
    std::vector<unsigned char> image;
};

// Bytes of the file not yet read.
qint64 unread(const QFile &file)
{
    return file.size() - file.pos();
}

// Skips an unknown block's payload, feeding it to the CRC. False when the
// file ends first.
bool skipUnknown(QFile &file, uint32_t remaining, uint32_t *crc)
{
    if (qint64(remaining) > unread(file)) {
        vlog::info(lcTuning(), "short file %d bytes remaining\n", int(remaining));
        return false;
    }
    char chunk[4096];
    while (remaining > 0) {
        const qint64 n = qMin<qint64>(remaining, qint64(sizeof chunk));
        if (!readExactly(file, chunk, n)) {
            vlog::info(lcTuning(), "short file %d bytes remaining\n", int(remaining));
            return false;
        }
        CRC32_Block(chunk, uint32_t(n), crc, 0);
        remaining -= uint32_t(n);
    }
    return true;
}

// Reads a listed block's mirror image after its header; the mirror size
// decides how much, whatever the header's length says. A block that comes
// again replaces its earlier copy, so the staging never holds more than one
// image of each mirror however long the file.
bool stageBlock(QFile &file, const icf_header &header, const icf_list_entry &row, uint32_t *crc,
                std::vector<StagedBlock> &staged)
{
    const qint64 rest = qint64(row.size) - qint64(sizeof header);
    if (rest > unread(file)) {
        vlog::info(lcTuning(), "error reading icf %s data\n", row.name);
        return false;
    }
    auto block = std::find_if(staged.begin(), staged.end(),
                              [&](const StagedBlock &b) { return b.row == &row; });
    if (block == staged.end())
        block =
            staged.insert(staged.end(), StagedBlock{&row, std::vector<unsigned char>(row.size)});
    std::memcpy(block->image.data(), &header, sizeof header);
    if (!readExactly(file, block->image.data() + sizeof header, rest)) {
        vlog::info(lcTuning(), "error reading icf %s data\n", row.name);
        return false;
    }
    CRC32_Block(block->image.data() + sizeof header, uint32_t(rest), crc, 0);
    return true;
}

// The trailer ends the file: 1 when its CRC matches what was computed.
bool checkTrailer(QFile &file, const icf_header &header, uint32_t *crc)
{
    if (header.version != trailerVersion) {
        vlog::info(lcTuning(), "I crc_icf version mismatch icf %x, v %x\n", header.id,
                   header.version);
        return false;
    }
    const uint32_t mine = CRC32_Block(&header, sizeof header, crc, 0);
    uchar bytes[4];
    if (!readExactly(file, bytes, 4))
        return false;
    const uint32_t stored = qFromBigEndian<uint32_t>(bytes);
    if (stored != mine) {
        if (g_debuggingenabled)
            vlog::debug(lcTuning(), "crc mismatch file=%08x mine=%08x\n", stored, mine);
        return false;
    }
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "filecrc=%x OK\n", stored);
    return true;
}

// Reads the blocks after the file header into `staged`. True only when the
// file reached a trailer whose CRC matched.
bool readBlocks(QFile &file, uint32_t *crc, std::vector<StagedBlock> &staged)
{
    for (;;) {
        icf_header header;
        if (!readExactly(file, &header, sizeof header))
            return false;
        if (header.id == trailerId)
            return checkTrailer(file, header, crc);
        CRC32_Block(&header, sizeof header, crc, 0);
        if (header.length < sizeof header) {
            vlog::info(lcTuning(), "icf_header length incorrect\n");
            return false;
        }
        if (const icf_list_entry *row = icf_find(header.id)) {
            if (!stageBlock(file, header, *row, crc, staged))
                return false;
        } else {
            vlog::info(lcTuning(), "unknown icf %x\n", header.id);
            if (!skipUnknown(file, header.length - uint32_t(sizeof header), crc))
                return false;
        }
    }
}

// A mirror holds a block read from the controller once its header names the
// block. One that was never read (a cancelled or failed synchronisation, a
// block the controller has only just announced) would make the whole file
// unreadable, so it is left out and keeps the controller's copy.
bool wasRead(const icf_list_entry &row)
{
    return icf_word(row.mirror, 0) == row.id && icf_word(row.mirror, 8) >= sizeof(icf_header);
}

bool writeBlocks(platform::SafeSaveFile &file, uint32_t *crc)
{
    for (const icf_list_entry *row = icf_list; row->id != 0; ++row) {
        if (!icf_is_present(*row))
            continue;
        if (!wasRead(*row)) {
            vlog::info(lcTuning(), "icf %s not read, not cached\n", row->name);
            continue;
        }
        if (!writeAll(file, row->mirror, row->size, crc)) {
            vlog::info(lcTuning(), "icf %s write failed", row->name);
            return false;
        }
    }
    return true;
}

} // namespace

void utilGlobalFolder::global_save_to_cache()
{
    if (g_debuggingenabled)
        vlog::debug(lcTuning(), "writing gcf: %s\n", cachePath);
    platform::SafeSaveFile file(platform::sysPath(QString::fromLatin1(cachePath)));
    if (!file.open(QIODevice::WriteOnly)) {
        printError("cannot write zarn file", file);
        return;
    }
    uint32_t crc = 0xFFFFFFFFu; // a fresh CRC register, continued over the whole file
    const config_file_header header{fileMagic, fileVersion, uint32_t(sizeof header)};
    if (!writeAll(file, &header, sizeof header, &crc)) {
        printError("header write failed", file);
        return; // the unfinished file is dropped, the old cache stays
    }
    if (!writeBlocks(file, &crc))
        return;
    crc_icf trailer{trailerId, trailerVersion, uint32_t(sizeof trailer), 0};
    trailer.crc = qbswap(CRC32_Block(&trailer, 12, &crc, 0));
    if (file.write(reinterpret_cast<const char *>(&trailer), sizeof trailer) != sizeof trailer ||
        !file.commit())
        printError("icf_crc write failed", file);
}

int utilGlobalFolder::global_load_from_cache()
{
    const int fd = platform::openRecordFile(platform::sysPathStd(cachePath), O_RDONLY,
                                            "cannot read zarn file", true);
    platform::DescriptorFile file;
    if (!file.take(fd, QIODevice::ReadOnly))
        return 0;
    config_file_header header;
    if (!readExactly(file, &header, sizeof header)) {
        printError("header read failed", file);
        return 0;
    }
    uint32_t crc = 0;
    CRC32_Block(&header, sizeof header, &crc, 1);
    if (header.magic != fileMagic || header.version != fileVersion) {
        qCDebug(lcTuning).noquote()
            << QStringLiteral("I cached file is for a different product (%1 v%2)")
                   .arg(header.magic)
                   .arg(header.version);
        return 0;
    }
    std::vector<StagedBlock> staged;
    if (!readBlocks(file, &crc, staged))
        return 0;
    for (const StagedBlock &block : staged)
        std::memcpy(block.row->mirror, block.image.data(), block.row->size);
    return 1;
}
