// The settings lock record "dashopt.dat": a whole record (40 bytes, more are
// ignored) sets the mask it holds and saves back to the same password and
// mask; anything shorter is kept aside as ".bad", reported, and replaced by
// the default record, never taken as a record.
#include "fuzz/fuzzsupport.h"
#include "menus/dashsecurity.h"

#include <QApplication>
#include <cstring>

namespace {
const char *const aside = "/home/root/.config/Talvor/dashopt.dat.bad";

void application()
{
    static int argc = 1;
    static char name[] = "fuzz_lockfile";
    static char *argv[] = {name, nullptr};
    // Never destroyed: widgets may outlive the static destructors.
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    application();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzz::removeFile(aside);
    fuzz::writeFile(DASH_SECURITY_FILE, data, size);
    security_config = 0xFFFF;
    dashpassword = {};
    dashSecurity lock;
    const int r = lock.readSecurityFile(DASH_SECURITY_FILE);
    if (size < sizeof(dashpassword_t)) {
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(security_config == 0);
        FUZZ_CHECK(!lock.readProblem().isEmpty());
        FUZZ_CHECK(fuzz::readFile(aside) == input);
        FUZZ_CHECK(fuzz::readFile(DASH_SECURITY_FILE).size() == int(sizeof(dashpassword_t)));
        FUZZ_CHECK(std::strcmp(dashpassword.password, DASH_DEFAULT_PASSWORD) == 0);
        return 0;
    }
    FUZZ_CHECK(r == 1);
    FUZZ_CHECK(lock.readProblem().isEmpty());
    uint32_t bits;
    std::memcpy(&bits, data + 36, sizeof bits);
    FUZZ_CHECK(security_config == bits);
    FUZZ_CHECK(fuzz::readFile(DASH_SECURITY_FILE) == input);
    FUZZ_CHECK(dashpassword.password[31] == 0);

    const dashpassword_t read = dashpassword;
    FUZZ_CHECK(lock.writeSecurityFile(DASH_SECURITY_FILE, read.password) == 1);
    security_config = 0;
    FUZZ_CHECK(lock.readSecurityFile(DASH_SECURITY_FILE) == 1);
    FUZZ_CHECK(security_config == bits);
    FUZZ_CHECK(std::strcmp(dashpassword.password, read.password) == 0);
    return 0;
}
