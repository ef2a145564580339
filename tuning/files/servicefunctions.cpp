/*
 * Two independent helpers: one maps a page of physical memory to read a single register word, the
 * other runs a modal dialog.
 */
#include "tuning/files/servicefunctions.h"

#include "menus/filebrowser.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

uint32_t getUSBSupplyStatus()
{
    const uint32_t physical = 0x020C81C0;
    const int fd = ::open(platform::sysPathStd("/dev/mem").c_str(), O_RDONLY | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        vlog::systemError(lcTuning(), "open(/dev/mem):");
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    // mmap needs a page-aligned offset, so the address is rounded down and the remainder added
    // back at the read: with 4096-byte pages, 0x020C8000 plus 0x1C0.
    const off_t base = off_t(physical) & ~off_t(page - 1);
    void *map = mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, base);
    if (map == MAP_FAILED) {
        vlog::systemError(lcTuning(), "mmap:");
        ::close(fd);
        return 0;
    }
    const uint32_t word = *reinterpret_cast<volatile const uint32_t *>(
        static_cast<const char *>(map) + (physical - uint32_t(base)));
    munmap(map, size_t(page));
    ::close(fd);
    return word;
}

int runFileUtilities(QWidget *parent)
{
    // The dialog is destroyed on return instead of staying with its parent until that goes.
    std::unique_ptr<fileBrowser> dialog(new fileBrowser(parent));
    return dialog->exec();
}
