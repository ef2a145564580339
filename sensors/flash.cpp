/*
 * Keeps one checksummed record per erase unit, on an MTD or on a plain file in its place.
 * FLASH_read and FLASH_store each open the device anew, which settles the erase size; a block
 * starts at its number times that size, so block 63 with 0x10000-byte units starts at 0x3F0000.
 * Storing erases the unit, then writes header and data. Reading checks the length, then the sum,
 * before the caller's buffer is touched. No descriptor outlives a call, as Device closes it on
 * each way out.
 */
#include "sensors/flash.h"

#include "platform/log.h"
#include "platform/rootfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

boardcalibration_struct boardcalibration;

namespace {

struct FlashHeader {
    uint16_t length;
    uint16_t sum;
};
static_assert(sizeof(FlashHeader) == 4, "flash block header");

struct Device {
    int fd = -1;
    bool mtd = false; // false: a plain file standing in for the device
    mtd_info_user info{};

    ~Device()
    {
        if (fd >= 0)
            ::close(fd);
    }
    uint32_t eraseSize() const { return mtd ? info.erasesize : FLASH_FALLBACK_ERASE_SIZE; }
};

bool open_device(Device &dev, int flags, const char *what)
{
    dev.fd =
        platform::openRecordFile(platform::sysPathStd(FLASH_DEVICE_PATH), flags, what, false, true);
    if (dev.fd < 0)
        return false;
    // A plain file fails MEMGETINFO, so mtd stays false and eraseSize() gives the fallback size.
    dev.mtd = ::ioctl(dev.fd, MEMGETINFO, &dev.info) == 0 && dev.info.erasesize > 0;
    return true;
}

bool read_at(int fd, void *dest, size_t n, off_t at)
{
    // A short read counts as a failure, so a plain file that ends inside the record is refused.
    return ::pread(fd, dest, n, at) == ssize_t(n);
}

bool write_at(int fd, const void *src, size_t n, off_t at)
{
    return ::pwrite(fd, src, n, at) == ssize_t(n);
}

bool erase_block(const Device &dev, off_t start)
{
    if (dev.mtd) {
        // Only the erase's result counts; a failed unlock alone is no error.
        erase_info_user region{uint32_t(start), dev.eraseSize()};
        ::ioctl(dev.fd, MEMUNLOCK, &region);
        return ::ioctl(dev.fd, MEMERASE, &region) == 0;
    }
    // Filling with 0xFF makes the header's length read 0xFFFF, the mark of an erased block.
    const std::vector<char> erased(dev.eraseSize(), char(0xFF));
    return write_at(dev.fd, erased.data(), erased.size(), start);
}

} // namespace

uint16_t checksum(const char *data, int len)
{
    // Bytes are added as 0 to 255 even where char is signed: FF 02 sums to 0x101.
    uint32_t sum = 0;
    for (int i = 0; i < len; ++i)
        sum += static_cast<unsigned char>(data[i]);
    return uint16_t(sum);
}

int FLASH_read(int block, void *dest, unsigned maxLength)
{
    Device dev;
    if (block < 0 || !open_device(dev, O_RDONLY, "FLASH_read() called open()"))
        return 0;
    const off_t start = off_t(block) * dev.eraseSize();
    FlashHeader head;
    if (!read_at(dev.fd, &head, sizeof(head), start) || head.length == 0xFFFF ||
        head.length > dev.eraseSize() - sizeof(head))
        return 0;
    // The sum covers the whole content, so all of it is read even when the
    // caller wants less.
    std::vector<char> content(head.length);
    if (!read_at(dev.fd, content.data(), content.size(), start + off_t(sizeof(head))) ||
        checksum(content.data(), int(content.size())) != head.sum)
        return 0;
    const unsigned n = maxLength < head.length ? maxLength : head.length;
    if (n > 0)
        std::memcpy(dest, content.data(), n);
    return int(n);
}

int FLASH_store(int block, const char *data, int len)
{
    Device dev;
    if (block < 0 || !open_device(dev, O_RDWR, "FLASH_write() called open()"))
        return 0;
    if (dev.mtd) {
        vlog::info(lcSensors(), "MTD type: %u\n", unsigned(dev.info.type));
        vlog::info(lcSensors(), "MTD total size : %u bytes\n", unsigned(dev.info.size));
        vlog::info(lcSensors(), "MTD erase size : %u bytes\n", unsigned(dev.info.erasesize));
    }
    // Tested before the erase, so a refused length leaves the old record in place. 0xFFFF is
    // excluded because it marks an erased block, which matters where the erase unit is larger than
    // 64 KiB.
    if (len < 0 || uint32_t(len) > dev.eraseSize() - sizeof(FlashHeader) || len >= 0xFFFF) {
        vlog::info(lcSensors(), "FLASH_store(): %d bytes do not fit a block\n", len);
        return 0;
    }
    const off_t start = off_t(block) * dev.eraseSize();
    const FlashHeader head{uint16_t(len), checksum(data, len)};
    if (!erase_block(dev, start) || !write_at(dev.fd, &head, sizeof(head), start) ||
        !write_at(dev.fd, data, size_t(len), start + off_t(sizeof(head)))) {
        vlog::systemError(lcSensors(), "FLASH_store()");
        return 0;
    }
    return 1;
}
