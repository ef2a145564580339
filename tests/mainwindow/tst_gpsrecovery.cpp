// Closing the main menu while the GPS data are stale: a receiver that went
// quiet is left open (setting it up anew would search its speed among bytes
// that do not come, with the screens and every tap held still meanwhile); one
// that speaks but is not understood is set up anew.
#include "mainwindow/mainwindow.h"
#include "platform/clock.h"
#include "sensors/gps.h"
#include "support/temproot.h"

#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A receiver's port: a pseudo-terminal linked at <root>/dev/ttyACM0, which
// sends what the test writes.
class Receiver {
public:
    explicit Receiver(const TempRoot &root)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_link = root.real(QStringLiteral("/dev/ttyACM0")).toLocal8Bit();
        ::symlink(::ptsname(m_master), m_link.constData());
    }
    ~Receiver()
    {
        ::unlink(m_link.constData());
        if (m_master >= 0)
            ::close(m_master);
    }
    void send(const QByteArray &bytes) { (void)::write(m_master, bytes.constData(), bytes.size()); }

private:
    int m_master = -1;
    QByteArray m_link;
};

int setUps(TempRoot &root)
{
    int n = 0;
    for (const QString &c : root.shell().commands())
        n += c.startsWith(QStringLiteral("stty -F ")) &&
             c.endsWith(QStringLiteral(" 9600 raw -icrnl -opost -echo"));
    return n;
}

} // namespace

class TestGpsRecovery : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::useRealClock(); }
    void menuClosedWhileStale_data();
    void menuClosedWhileStale();
};

void TestGpsRecovery::menuClosedWhileStale_data()
{
    QTest::addColumn<bool>("speaks");
    QTest::newRow("gone quiet") << false;
    QTest::newRow("speaks, not understood") << true;
}

void TestGpsRecovery::menuClosedWhileStale()
{
    QFETCH(bool, speaks);
    TempRoot root;
    Receiver receiver(root);
    platform::useFakeClock();
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 800, 480);
    window->Initialize(QStringLiteral("0"));
    QVERIFY(window->m_gps.isPresent());
    QCOMPARE(setUps(root), 1);

    platform::advanceFakeClock(15000000); // past the start's grace and the stale time
    if (speaks)
        receiver.send(QByteArray(40, char(0xF3)) + '\n'); // a receiver at another speed
    window->read_localsensors();
    QVERIFY(!window->m_gps.isValid());
    QCOMPARE(window->m_gps.isQuiet(), !speaks);

    window->startMainMenu();
    window->mainMenuExitHook();
    QVERIFY(window->m_gps.isPresent());
    QCOMPARE(setUps(root) > 1, speaks); // set up anew or left as it was
}

QTEST_MAIN(TestGpsRecovery)
#include "tst_gpsrecovery.moc"
