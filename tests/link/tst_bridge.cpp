// The Qt bridge over the link against the fake controller: notifications as
// queued signals with their miss counts, the controller's clock, the soft
// switches and copying a stored log off the controller.
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/monitor.h"
#include "mainwindow/startup.h"
#include "menus/logfiledialog.h"
#include "platform/canport.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/outputcapture.h"
#include "support/rowshare.h"
#include "support/temproot.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace {

QString headerText(const USBCommandHeaderStruct &h)
{
    return QString::asprintf("%x/%x/%x/%x", h.command, h.tag, h.offset, h.length);
}

uint32_t wireWord(const QByteArray &data, int offset)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    return data;
}

// The link opened by the bridge on a socket pair, with the fake controller
// on the far end.
struct BridgeLink {
    int fds[2] = {-1, -1};
    std::unique_ptr<FakeController> ecu;
    bool open(CanCommunications &bridge)
    {
        canlink_reset();
        if (platform::canSocketPair(fds) != 0)
            return false;
        canid_serialnumber = 0x123;
        CAN_UsePortForTests("can0", fds[0]);
        ecu = std::make_unique<FakeController>(fds[1], fds[0]);
        ecu->start();
        if (bridge.Initialize() != 0)
            return false;
        return waitUntil([this] {
            ecu->announce();
            return CAN_Lookup_Search(CANDEV_CONTROLLER, uint16_t(ecu->serial())) >= 0;
        });
    }
    void close(CanCommunications &bridge)
    {
        bridge.DeInitialize();
        ecu.reset();
        platform::canClose(fds[1]);
    }
};

} // namespace

class BridgeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void notificationsCountMisses();
    void linkNotificationsArriveQueued();
    void setsControllerClock();
    void clockReadFailureSetsNothing();
    void softSwitch_data();
    void softSwitch();
    void retrievesLog_data();
    void retrievesLog();
    void retrievalTakesEachPieceOnce_data();
    void retrievalTakesEachPieceOnce();
    void retrievalOfUnknownLog();
    void retrievalNeverWritesThroughALink();
    void logSearchEnds_data();
    void logSearchEnds();
    void nameSearchSkipsRefusedRecords();
    void activeLogIsRefused();
    void abortLeavesNoFile();
    void localLogFileName_data();
    void localLogFileName();
    void standaloneAnnounces();
    void aBusThatComesLateIsOpened();
    void aBusLostIsJoinedAgain();

private:
    FakeController &ecu() { return *m_link.ecu; }
    QString folder() const { return m_root->real("/internal/logs"); }
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    std::vector<FakeController::Request> pieceRequests();

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<CanCommunications> m_bridge;
    BridgeLink m_link;
    std::unique_ptr<FakeQueries> m_queries;
};

void BridgeTest::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    g_standalone_enabled = false;
    m_bridge = std::make_unique<CanCommunications>();
    QCOMPARE(cancommptr, m_bridge.get());
    QVERIFY(m_link.open(*m_bridge));
    QCOMPARE(m_bridge->getSocket(), can_socket);
    // Outside standalone mode the link's own announce request is enough.
    QVERIFY(!m_bridge->findChild<QTimer *>()->isActive());
    m_queries = std::make_unique<FakeQueries>(ecu());
}

void BridgeTest::cleanupTestCase()
{
    m_queries.reset();
    m_link.close(*m_bridge);
    m_bridge.reset();
    QCOMPARE(cancommptr, nullptr);
    m_root.reset();
}

void BridgeTest::init()
{
    VELTRA_TAKE_ROW_SHARE();
    cancommunications_reset();
    ecu().clearFaults();
    ecu().clearRequests();
    m_queries.reset(); // handlers a test replaced come back
    m_queries = std::make_unique<FakeQueries>(ecu());
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
}

std::vector<FakeController::Request> BridgeTest::pieceRequests()
{
    std::vector<FakeController::Request> pieces;
    for (const auto &r : ecu().requests())
        if (r.header.command == CMD_LOG_READ_PIECE)
            pieces.push_back(r);
    return pieces;
}

void BridgeTest::notificationsCountMisses()
{
    QSignalSpy rpm(m_bridge.get(), &CanCommunications::RPMupdated);
    QSignalSpy parameters(m_bridge.get(), &CanCommunications::Parameters_updated);
    auto notify = [](int times) {
        std::thread t([times] {
            for (int i = 0; i < times; ++i) {
                CanCommunications::updateRPM(1000.0f + i);
                CanCommunications::updateParameters(uint64_t(i));
            }
        });
        t.join();
    };

    notify(3); // nothing acknowledged: every notification is emitted
    QVERIFY(waitUntil([&] { return rpm.count() == 3 && parameters.count() == 3; }));
    QCOMPARE(rpm.at(2).at(0).toFloat(), 1002.0f);
    m_bridge->rpmUpdateProcessed();
    m_bridge->parameterUpdateProcessed();
    notify(1);
    QCOMPARE(m_bridge->missedRPMUpdates(), 2u);
    QCOMPARE(m_bridge->missedUpdates(), 2u);

    // Engine-speed misses add up since start; parameter misses are per interval.
    notify(2);
    m_bridge->rpmUpdateProcessed();
    m_bridge->parameterUpdateProcessed();
    notify(1);
    QCOMPARE(m_bridge->missedRPMUpdates(), 4u);
    QCOMPARE(m_bridge->missedUpdates(), 2u);
    m_bridge->parameterUpdateProcessed();
    notify(1);
    QCOMPARE(m_bridge->missedUpdates(), 0u);
    QVERIFY(waitUntil([&] { return rpm.count() == 8; }));
}

void BridgeTest::linkNotificationsArriveQueued()
{
    float rpm = -1.0f;
    bool rpmOnMainThread = false;
    unsigned long long clock = 0;
    QObject context;
    connect(m_bridge.get(), &CanCommunications::RPMupdated, &context, [&](float value) {
        rpm = value;
        rpmOnMainThread = QThread::currentThread() == thread();
    });
    connect(m_bridge.get(), &CanCommunications::Parameters_updated, &context,
            [&](unsigned long long value) { clock = value; });

    ecu().broadcastChannel(1, 2500.0f);
    ecu().broadcastClock(0x0000017A2B3C4D5Eull);
    QVERIFY(waitUntil([&] { return rpm == 2500.0f && clock == 0x0000017A2B3C4D5Eull; }));
    QVERIFY(rpmOnMainThread);
}

void BridgeTest::setsControllerClock()
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "<+02>-2"); // two hours east of UTC, no daylight saving
    tzset();
    m_queries->setClockSkew(-300);

    const time_t before = time(nullptr);
    QCOMPARE(m_bridge->setZARN_Clock(), 0);
    const time_t after = time(nullptr);
    oldTz.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldTz);
    tzset();

    const auto sent = ecu().requests();
    QCOMPARE(sent.size(), size_t(2));
    QCOMPARE(headerText(sent[0].header), QStringLiteral("4b/4/0/4"));
    QCOMPARE(headerText(sent[1].header), QStringLiteral("4c/5/0/4"));
    // The controller counts local seconds; the new time is the next second.
    const uint32_t set = m_queries->lastClockSet();
    QVERIFY2(set >= uint32_t(before + 7200 + 1) && set <= uint32_t(after + 7200 + 1),
             qPrintable(QString::number(set - uint32_t(before))));
}

void BridgeTest::clockReadFailureSetsNothing()
{
    ecu().replyNext(FakeController::Reply::error(4));
    QCOMPARE(m_bridge->setZARN_Clock(), 104);
    QCOMPARE(ecu().requests().size(), size_t(1));
}

void BridgeTest::softSwitch_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("writeError");  // -1: the fake accepts without storing
    QTest::addColumn<int>("readError");   // error number of the read-back, 0 none
    QTest::addColumn<int>("emitted");     // -1: no confirmation
    QTest::addColumn<float>("confirmed"); // the state the switch is told

    QTest::newRow("switched") << 3 << 0 << 0 << 3 << 1.0f;
    QTest::newRow("controller keeps its state") << 3 << -1 << 0 << 3 << 0.0f;
    QTest::newRow("read-back failed") << 4 << 0 << 5 << 4 << 1.0f;
    QTest::newRow("both failed") << 3 << 5 << 5 << 3 << 0.0f;
    QTest::newRow("channel 11") << 11 << 0 << 0 << -1 << 0.0f;
    QTest::newRow("channel 0") << 0 << 0 << 0 << -1 << 0.0f;
}

void BridgeTest::softSwitch()
{
    QFETCH(int, channel);
    QFETCH(int, writeError);
    QFETCH(int, readError);
    QFETCH(int, emitted);
    QFETCH(float, confirmed);
    for (int n = 1; n <= 10; ++n)
        m_queries->setSoftSwitch(n, uint32_t(n), 0.0f);
    if (writeError)
        ecu().replyNext(writeError < 0 ? FakeController::Reply::ok()
                                       : FakeController::Reply::error(uint32_t(writeError)));
    if (readError) {
        if (!writeError)
            ecu().replyNext(FakeController::Reply::ok());
        ecu().replyNext(FakeController::Reply::error(uint32_t(readError)));
    }
    QSignalSpy spy(m_bridge.get(), &CanCommunications::changeOutputProcessed);

    m_bridge->changeOutputRequest(channel, 1.0f);

    if (emitted < 0) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(ecu().requests().size(), size_t(0));
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), emitted);
    QCOMPARE(spy.at(0).at(1).toFloat(), confirmed);
    QCOMPARE(lcdSoftSwitches[channel - 1].value, confirmed);
    const auto sent = ecu().requests();
    QCOMPARE(sent.size(), size_t(2));
    const uint32_t n = uint32_t(channel);
    QCOMPARE(headerText(sent[0].header), QString::asprintf("d3/%x/%x/4", 0x4FF + n, 12 * n - 4));
    QCOMPARE(sent[0].data, QByteArray::fromHex("3f800000")); // 1.0f, big-endian
    QCOMPARE(headerText(sent[1].header), QString::asprintf("d2/%x/%x/c", 0x5FF + n, 12 * (n - 1)));
}

void BridgeTest::retrievesLog_data()
{
    QTest::addColumn<QByteArray>("logName");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QList<int>>("lengths");

    const QList<int> whole{2032, 2032, 2032, 2032, 872};
    QTest::newRow("by name, any case") << QByteArray("Run 2.dlz") << QByteArray("RUN 2.DLZ") << -1
                                       << 0 << 0 << "Run 2.dlz" << whole;
    QTest::newRow("by index") << QByteArray("Run 2.dlz") << QByteArray() << 1 << 0 << 0
                              << "Run 2.dlz" << whole;
    QTest::newRow("name leaving the folder")
        << QByteArray("../../up.dlz") << QByteArray("../../UP.DLZ") << -1 << 0 << 0 << "_.._up.dlz"
        << whole;
    QTest::newRow("two failures, then smaller pieces")
        << QByteArray("Run 2.dlz") << QByteArray() << 1 << 2 << 0 << "Run 2.dlz"
        << QList<int>{2032, 1016, 1016, 1016, 1016, 1016, 1016, 1016, 1016, 1016, 872};
    QTest::newRow("four failures in a row")
        << QByteArray("Run 2.dlz") << QByteArray() << 1 << 4 << 103 << QString()
        << QList<int>{2032, 1016, 1016, 1016};
}

void BridgeTest::retrievesLog()
{
    QFETCH(QByteArray, logName);
    QFETCH(QByteArray, asked);
    QFETCH(int, index);
    QFETCH(int, failures);
    QFETCH(int, result);
    QFETCH(QString, localName);
    QFETCH(QList<int>, lengths);
    const QByteArray contents = pattern(9000);
    m_queries->setLogs({{"FIRST.DLZ", pattern(100)}, {logName, contents}});
    m_queries->setLogging(false);
    m_queries->failPieces(failures, 3);

    QCOMPARE(m_bridge->RetrieveLogFile(asked.constData(), index, folder()), result);

    QCOMPARE(bPauseGaugeUpdates.load(), 0);
    const auto pieces = pieceRequests();
    QCOMPARE(int(pieces.size()), lengths.size());
    uint32_t position = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const FakeController::Request &r = pieces[i];
        // The position rides in the tag too, which the controller echoes.
        QCOMPARE(headerText(r.header), QString::asprintf("29/%x/%x/20", position, position));
        QCOMPARE(r.data.left(24), logName.leftJustified(24, '\0'));
        QCOMPARE(wireWord(r.data, 24), position);
        QCOMPARE(int(wireWord(r.data, 28)), lengths[int(i)]);
        if (i >= size_t(failures))
            position += uint32_t(lengths[int(i)]);
    }
    if (result != 0) {
        QCOMPARE(folderEntries(), QStringList());
        return;
    }
    QCOMPARE(folderEntries(), QStringList{localName});
    QFile file(QDir(folder()).filePath(localName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
    QVERIFY(m_root->shell().commands().contains(QStringLiteral("sync")));
}

void BridgeTest::retrievalTakesEachPieceOnce_data()
{
    QTest::addColumn<bool>("late");
    QTest::newRow("first piece answered twice") << false;
    QTest::newRow("first piece answered past the time-out") << true;
}

// An answer to an earlier piece that comes while the next one is asked for
// (a controller answering twice, or late, after the retry) is not written
// as that piece.
void BridgeTest::retrievalTakesEachPieceOnce()
{
    QFETCH(bool, late);
    const QByteArray contents = pattern(6000);
    m_queries->setLogs({{"RUN.DLZ", contents}});
    m_queries->setLogging(false);
    int asked = 0;
    ecu().setHandler(CMD_LOG_READ_PIECE, [&](const FakeController::Request &r) {
        if (asked++ == 0)
            late ? ecu().lagReplies(2) : ecu().repeatReplies(1);
        return FakeController::Reply::ok(FakeController::swapped(
            contents.mid(int(wireWord(r.data, 24)), int(wireWord(r.data, 28)))));
    });

    const int result = m_bridge->RetrieveLogFile("RUN.DLZ", -1, folder());
    ecu().setHandler(CMD_LOG_READ_PIECE, nullptr);
    QCOMPARE(result, 0);
    QCOMPARE(folderEntries(), QStringList{"RUN.DLZ"});
    QFile file(QDir(folder()).filePath("RUN.DLZ"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

void BridgeTest::retrievalOfUnknownLog()
{
    m_queries->setLogs({{"FIRST.DLZ", pattern(100)}});
    QCOMPARE(m_bridge->RetrieveLogFile("OTHER.DLZ", -1, folder()), -1);
    QCOMPARE(m_bridge->RetrieveLogFile(nullptr, -1, folder()), -1);
    QCOMPARE(pieceRequests().size(), size_t(0));
    ecu().replyNext(FakeController::Reply::error(6));
    QCOMPARE(m_bridge->RetrieveLogFile("FIRST.DLZ", -1, folder()), 106);
    QCOMPARE(folderEntries(), QStringList());
}

// A link in the log folder where the retrieved log would go (to a file
// outside storage) is refused, and what it leads to stays as it was.
void BridgeTest::retrievalNeverWritesThroughALink()
{
    Beside beside;
    m_queries->setLogs({{"RUN.DLZ", pattern(3000)}});
    m_queries->setLogging(false);
    QVERIFY(QFile::link(beside.file(), QDir(folder()).filePath("RUN.DLZ")));
    QVERIFY(m_bridge->RetrieveLogFile("RUN.DLZ", -1, folder()) != 0);
    QVERIFY(QFileInfo(QDir(folder()).filePath("RUN.DLZ")).isSymLink());
    QCOMPARE(folderEntries(), QStringList{"RUN.DLZ"});
    QVERIFY(beside.unchanged());
    QCOMPARE(bPauseGaugeUpdates.load(), 0);
}

void BridgeTest::logSearchEnds_data()
{
    QTest::addColumn<QString>("controller");
    QTest::addColumn<uint>("claimed");
    QTest::addColumn<uint>("records"); // the search asks for records 0 .. records - 1, no other
    // Refused records are passed over, as the list passes over them; the
    // claimed count bounds the search.
    QTest::newRow("refuses from the second record on") << "refuses" << 3000u << 3000u;
    // Three unanswered requests in a row (two tries each) end it too.
    QTest::newRow("falls silent") << "silent" << 3000u << 3u;
    // A nonsense count is bounded: the log sought lies just past the bound.
    QTest::newRow("answers every record of the word's range")
        << "answers" << 0xFFFFFFFFu << uint(LOG_FILES_MAX);
}

// The controller's file count only sizes the search: a claim of thousands of
// files must not ask for more records than a controller can hold. What is
// counted is which records were asked, not how often: a reply that comes in
// after the exchange's time-out is asked for again, which says nothing about
// where the search ends.
void BridgeTest::logSearchEnds()
{
    QFETCH(QString, controller);
    QFETCH(uint, claimed);
    QFETCH(uint, records);
    m_queries->setLogs({{"FIRST.DLZ", pattern(100)}});
    m_queries->setClaimedLogCount(claimed);
    if (controller == "silent") {
        // Silent for longer than the search should listen, then refusing
        // quickly, so that a search that does not give up still ends.
        auto asked = std::make_shared<int>(0);
        ecu().setHandler(CMD_LOG_FILE_INFO, [asked](const FakeController::Request &) {
            return ++*asked <= 12 ? FakeController::Reply::none() : FakeController::Reply::error(2);
        });
    } else if (controller == "answers") {
        ecu().setHandler(CMD_LOG_FILE_INFO, [](const FakeController::Request &r) {
            const QByteArray name = r.header.offset == LOG_FILES_MAX ? "OTHER.DLZ" : "NOT.DLZ";
            QByteArray size(4, '\0');
            qToBigEndian(uint32_t(100), size.data());
            return FakeController::Reply::ok(name.leftJustified(24, '\0') + size);
        });
    }
    QCOMPARE(m_bridge->RetrieveLogFile("OTHER.DLZ", -1, folder()), -1);
    std::map<uint32_t, int> asked; // record -> requests for it
    for (const auto &r : ecu().requests())
        if (r.header.command == CMD_LOG_FILE_INFO)
            ++asked[r.header.offset];
    QCOMPARE(uint(asked.size()), records);
    QCOMPARE(asked.begin()->first, 0u);
    QCOMPARE(asked.rbegin()->first, records - 1);
    if (controller == "silent") {
        // Nothing ever answers, so every record was tried twice, no more.
        for (const auto &[record, requests] : asked)
            QCOMPARE(requests, 2);
    }
    QCOMPARE(pieceRequests().size(), size_t(0));
    QCOMPARE(folderEntries(), QStringList());
}

// The search by name passes over a record the controller refuses, as the
// list does: the log after it is still found.
void BridgeTest::nameSearchSkipsRefusedRecords()
{
    m_queries->setLogs({{"A.DLZ", pattern(10)}, {"B.DLZ", pattern(10)}, {"C.DLZ", pattern(300)}});
    m_queries->setLogging(false);
    ecu().setHandler(CMD_LOG_FILE_INFO, [this](const FakeController::Request &r) {
        if (r.header.offset == 1 || r.header.offset > 2)
            return FakeController::Reply::error(2);
        const FakeQueries::LogFile f = m_queries->logs()[r.header.offset];
        QByteArray size(4, '\0');
        qToBigEndian(uint32_t(f.contents.size()), size.data());
        return FakeController::Reply::ok(f.name.leftJustified(24, '\0') + size);
    });
    QCOMPARE(m_bridge->RetrieveLogFile("C.DLZ", -1, folder()), 0);
    QCOMPARE(folderEntries(), QStringList{"C.DLZ"});
    QFile file(QDir(folder()).filePath("C.DLZ"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pattern(300));
}

void BridgeTest::activeLogIsRefused()
{
    m_queries->setLogs({{"OLD.DLZ", pattern(100)}, {"NOW.DLZ", pattern(5000)}});
    m_queries->setLogging(true);
    QString title, text;
    answerNextModal([&](QWidget *w) {
        auto box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });

    LogRetrievalDialog progress;
    QCOMPARE(m_bridge->RetrieveLogFile("NOW.DLZ", 1, folder(), &progress), 107);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Can not download an active logfile."));
    QCOMPARE(pieceRequests().size(), size_t(1));
    QCOMPARE(folderEntries(), QStringList());
}

void BridgeTest::abortLeavesNoFile()
{
    // Old contents under the same name survive an aborted transfer.
    QFile old(QDir(folder()).filePath("BIG.DLZ"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    m_queries->setLogs({{"BIG.DLZ", pattern(200 * 2032)}});
    m_queries->setLogging(false);
    QString title, label;
    int delay = -1;
    answerNextModal([&](QWidget *w) {
        auto dialog = qobject_cast<QProgressDialog *>(w);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        label = dialog->labelText();
        delay = dialog->minimumDuration();
        dialog->cancel();
    });

    LogRetrievalDialog progress;
    QCOMPARE(m_bridge->RetrieveLogFile("BIG.DLZ", -1, folder(), &progress), 254);
    QCOMPARE(title, QStringLiteral("Retrieving"));
    QCOMPARE(label, QStringLiteral("Retrieving log file BIG.DLZ (396 kB)..."));
    QCOMPARE(delay, 0);
    QVERIFY(pieceRequests().size() < 200);
    QCOMPARE(folderEntries(), QStringList{"BIG.DLZ"});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void BridgeTest::localLogFileName_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("03141522.dlz") << "03141522.dlz";
    QTest::newRow("no terminator")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << "ABCDEFGHIJKLMNOPQRSTUVWX";
    QTest::newRow("folders") << QByteArray("/etc/a\\b") << "_etc_a_b";
    QTest::newRow("parent") << QByteArray("..") << "";
    QTest::newRow("hidden") << QByteArray(".profile") << "profile";
    QTest::newRow("parent behind blanks") << QByteArray(" \xA0..") << "";
    QTest::newRow("control characters") << QByteArray("a\nb\x7F") << "a_b_";
    QTest::newRow("latin-1") << QByteArray("Lauf\xB0.dlz")
                             << QStringLiteral("Lauf") + QChar(0xB0) + ".dlz";
}

void BridgeTest::localLogFileName()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, name);
    QCOMPARE(::localLogFileName(field.constData(), 24), name);
}

void BridgeTest::standaloneAnnounces()
{
    m_queries.reset();
    m_link.close(*m_bridge);
    m_bridge.reset();
    m_bridge = std::make_unique<CanCommunications>();
    g_standalone_enabled = true;
    canlink_reset();
    int fds[2];
    QVERIFY(platform::canSocketPair(fds) == 0);
    CAN_UsePortForTests("can0", fds[0]);

    QCOMPARE(m_bridge->Initialize(), 0);
    const QTimer *timer = m_bridge->findChild<QTimer *>();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 15000);
    // The link's announce request and the bridge's own.
    int requests = 0;
    QVERIFY(waitUntil([&] {
        can_frame f;
        while (platform::canRead(fds[1], &f) == sizeof f)
            if (!canid_data_bit(f.can_id & CAN_EFF_MASK) &&
                canid_target_serial(f.can_id & CAN_EFF_MASK) == 1)
                ++requests;
        return requests == 2;
    }));
    m_bridge->DeInitialize();
    platform::canClose(fds[1]);
    g_standalone_enabled = false;
    // Reopen for cleanupTestCase.
    QVERIFY(m_link.open(*m_bridge));
}

// can0 missing when the display starts (its interface not up yet): the link
// says why, once however often it tries, and opens by itself when the bus
// comes, the controller then found as at a start with the bus there.
void BridgeTest::aBusThatComesLateIsOpened()
{
    m_queries.reset();
    m_link.close(*m_bridge);
    m_bridge.reset();
    canlink_reset();
    m_bridge = std::make_unique<CanCommunications>();
    QSignalSpy opened(m_bridge.get(), &CanCommunications::linkOpened);
    {
        OutputCapture err;
        QCOMPARE(m_bridge->Initialize(), -1);
        // What fills the live table meanwhile (a log playing) is left alone
        // by the tries.
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            Monitor[1] = float_channel{1234.0f, 0};
        }
        QCOMPARE(m_bridge->Initialize(), -1); // as the next try does
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            QCOMPARE(Monitor[1].value, 1234.0f);
            QCOMPARE(Monitor[1].status, 0u);
        }
        QCOMPARE(m_bridge->getSocket(), 0);
        QVERIFY2(m_bridge->openFailure().startsWith(QStringLiteral("can0: ")),
                 qPrintable(m_bridge->openFailure()));
        const QByteArray log = err.text();
        const QByteArray why = m_bridge->openFailure().mid(6).toLocal8Bit();
        QCOMPARE(log.count("CAN:Initializing"), 1);
        QCOMPARE(log.count(why), 1);
    }
    QCOMPARE(opened.count(), 0);

    // The bus comes: the next open gets it.
    int fds[2];
    QVERIFY(platform::canSocketPair(fds) == 0);
    CAN_UsePortForTests("can0", fds[0]);
    FakeController late(fds[1], fds[0]);
    late.start();
    QVERIFY(waitUntil([&] { return opened.count() == 1; }, 20000));
    QCOMPARE(m_bridge->getSocket(), can_socket);
    QVERIFY(m_bridge->openFailure().isEmpty());
    QVERIFY(waitUntil([&] {
        late.announce();
        return CAN_Lookup_Search(CANDEV_CONTROLLER, uint16_t(late.serial())) >= 0;
    }));
    m_bridge->DeInitialize();
    late.stop(); // its thread reads the far end until then
    platform::canClose(fds[1]);
    // Reopen for cleanupTestCase.
    QVERIFY(m_link.open(*m_bridge));
    m_queries = std::make_unique<FakeQueries>(ecu());
}

QTEST_MAIN(BridgeTest)
// The bus goes away after the display joined it (the bus process ends, the
// adapter is pulled): the display says why while it cannot join, with the
// controller's values no longer live, and joins again by itself, as at
// start-up, once the bus is back.
void BridgeTest::aBusLostIsJoinedAgain()
{
    QSignalSpy opened(m_bridge.get(), &CanCommunications::linkOpened);
    ecu().broadcastClock(1000);
    ecu().broadcastChannel(1, 2500.0f);
    QVERIFY(waitUntil([] {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        return zarncomms_ok && Monitor[1].status == 0;
    }));

    m_queries.reset();
    m_link.ecu.reset();
    platform::canClose(m_link.fds[1]);
    QVERIFY(waitUntil([&] { return m_bridge->getSocket() == 0; }, 20000));
    QVERIFY2(m_bridge->openFailure().startsWith(QStringLiteral("can0: ")),
             qPrintable(m_bridge->openFailure()));
    QVERIFY(!zarncomms_ok);
    {
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        QCOMPARE(Monitor[1].status, 56u);
    }
    QCOMPARE(opened.count(), 0);

    // The bus is back: the next try joins it and learns the controller.
    QVERIFY(platform::canSocketPair(m_link.fds) == 0);
    CAN_UsePortForTests("can0", m_link.fds[0]);
    m_link.ecu = std::make_unique<FakeController>(m_link.fds[1], m_link.fds[0]);
    m_link.ecu->start();
    QVERIFY(waitUntil([&] { return opened.count() == 1; }, 20000));
    QCOMPARE(m_bridge->getSocket(), can_socket);
    QVERIFY(m_bridge->openFailure().isEmpty());
    QVERIFY(waitUntil([&] {
        ecu().announce();
        return CAN_Lookup_Search(CANDEV_CONTROLLER, uint16_t(ecu().serial())) >= 0;
    }));
    m_queries = std::make_unique<FakeQueries>(ecu());
}

#include "tst_bridge.moc"
