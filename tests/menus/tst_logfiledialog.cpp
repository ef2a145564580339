// The controller's stored logs: the Data Log flow from the controller check
// to the download, the list against skipped records and aborts, the
// destinations by what is mounted, deleting only the log a row shows, and
// the status line.
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "fakecontroller/fakequeries.h"
#include "link/cancommunications.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "mainwindow/startup.h"
#include "menus/configureloggingdialog.h"
#include "menus/logfiledialog.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Each byte depends on its position, so a piece that is lost, repeated or misplaced changes the
// comparison. The i / 199 term breaks the 256-byte cycle of i * 13: with seed 1, byte 0 is 1, and
// byte 256 is 3328 + 1 + 1, which is 2 in its low eight bits.
QByteArray pattern(int size, int seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 13 + seed + i / 199);
    return data;
}

// Plays the user through whatever modal window the code under test opens:
// picks a row in the log list and retrieves it (or closes the list), answers
// message boxes, and can abort the listing or the download.
class Driver : public QObject {
public:
    // Compared with the whole row text. A name that is not in the list selects nothing, and
    // Retrieve is still tapped.
    QString pick;            // row to select; empty: none
    bool retrieve = true;    // Retrieve, else Close
    // -1 turns the abort off; 0 cancels as soon as the window is seen with a value of 0 or more.
    int abortListingAt = -1; // cancel the list progress at this value
    bool abortDownload = false;
    int abortSearchAt = -1;               // cancel the search for a log at this value
    int searchValue = -1;                 // the last value the search showed
    // Runs after the row is selected and before the click, and only when retrieve is set. A test
    // can use it to change the controller's logs between listing and download.
    std::function<void()> beforeRetrieve; // run as Retrieve is tapped
    QStringList messages;                 // texts of the message boxes, in order
    QList<QMessageBox::Icon> icons;
    QStringList rows; // the list as the dialog showed it
    bool sawList = false;

    // A zero interval fires whenever an event loop is idle, including the nested loop of a modal
    // window. The Driver must therefore exist before the call that opens the windows, because that
    // call does not return until they are closed.
    Driver()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
    }

private:
    // Handles at most one window per tick; the next window is met on a later tick.
    void step()
    {
        // There may be no modal window yet, or one that is not on screen. Both are left for the
        // next tick, so nothing is clicked too early.
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto box = qobject_cast<QMessageBox *>(w)) {
            messages << box->text();
            icons << box->icon();
            box->accept();
        } else if (auto progress = qobject_cast<QProgressDialog *>(w)) {
            // The progress windows are told apart by label or title, so a change to these texts in
            // the dialogs stops the aborts without any error here.
            if (progress->labelText() == QLatin1String("Retrieving log file list") &&
                abortListingAt >= 0 && progress->value() >= abortListingAt)
                progress->cancel();
            else if (progress->labelText().startsWith(QLatin1String("Looking for log file"))) {
                // Stored before the comparison, so after an abort it holds the value at which the
                // search was cancelled.
                searchValue = progress->value();
                if (abortSearchAt >= 0 && searchValue >= abortSearchAt)
                    progress->cancel();
            } else if (progress->windowTitle() == QLatin1String("Retrieving") && abortDownload)
                progress->cancel();
        } else if (auto dialog = qobject_cast<LogFileDialog *>(w)) {
            sawList = true;
            for (int i = 0; i < dialog->fileList()->count(); ++i)
                rows << dialog->fileList()->item(i)->text();
            // With an empty pick the selection stays as the dialog left it.
            const auto found = dialog->fileList()->findItems(pick, Qt::MatchExactly);
            if (!pick.isEmpty() && !found.isEmpty())
                found.first()->setSelected(true);
            if (retrieve && beforeRetrieve)
                beforeRetrieve();
            (retrieve ? dialog->retrieveButton() : dialog->closeButton())->click();
        }
    }
    QTimer m_timer;
};

// Answers the mount tests from a list of mounted points; every other command
// succeeds without running.
class MountTable : public platform::ShellRunner {
public:
    // Mount points as they appear between quotes in the command. The quotes are part of the match,
    // so "/media/sda1" does not match a longer path that starts the same way.
    QStringList mounted;
    platform::ShellResult run(const QString &command) override
    {
        platform::ShellResult r;
        if (command.startsWith(QLatin1String("mount | grep"))) {
            // A grep that finds nothing exits with 1, so a point counts as unmounted unless the
            // loop finds it in the list.
            r.exitCode = 1;
            for (const QString &point : mounted)
                if (command.contains(QLatin1Char('"') + point + QLatin1Char('"')))
                    r.exitCode = 0;
        }
        return r;
    }
    // Returns a default result whatever the arguments, so no program is started.
    platform::ShellResult runArgs(const QString &, const QStringList &) override { return {}; }
};

// Puts the four header fields in one string, so one comparison covers them all and a failure
// prints them together. "{38, 0, 2, 28}" is command 38 with tag 0, offset 2 and length 28.
QString header(const FakeController::Request &r)
{
    return QStringLiteral("{%1, %2, %3, %4}")
        .arg(r.header.command)
        .arg(r.header.tag)
        .arg(r.header.offset)
        .arg(r.header.length);
}

// A file record as the controller sends it: the name in plain byte order,
// the size word byte-reversed.
FakeController::Reply fileRecord(const FakeQueries::LogFile &f)
{
    // Cut to 24 bytes and then padded with zeros, so with the size word a record is 28 bytes for
    // any name, the length the listing requests ask for.
    QByteArray wire = f.name.left(24).leftJustified(24, '\0');
    QByteArray size(4, '\0');
    // Most significant byte first: a log of 5000 bytes, 0x1388, gives 00 00 13 88.
    qToBigEndian(uint32_t(f.contents.size()), size.data());
    return FakeController::Reply::ok(wire + size);
}

// Compared character by character with the message box, including the two spaces after the first
// full stop.
const QString kNoEcu = QStringLiteral(
    "An ECU was not found.  Please check connections, power and/or ECU protocol type.");

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data supplies the rows for the slot
// of the same name, and init() runs before each row. The link and the bridge are shared by all
// tests, so what a test changes on them must be undone in init() or by the test itself.
class TestLogFileDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void flow_data();
    void flow();
    void listKeepsControllerIndices();
    void abortKeepsRowsRead();
    void listingEnds_data();
    void listingEnds();
    void retrievalAsksTheRowsRecord();
    void searchShowsProgressAndAborts();
    void destinations_data();
    void destinations();
    void deleteSendsTheRowsLog();
    void doubleTapDeletesOneLog();
    void deleteChecksTheName();
    void deleteWithoutSelectionSendsNothing();
    void statusText_data();
    void statusText();
    void configRefreshesStatus();

private:
    // Usable only once initTestCase() has made m_link.
    FakeController &ecu() { return m_link->ecu(); }
    std::vector<FakeController::Request> requestsFor(uint32_t command) const;

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeControllerLink> m_link;
    std::unique_ptr<FakeQueries> m_queries;
    std::unique_ptr<FakeBlocks> m_blocks;
    std::unique_ptr<CanCommunications> m_bridge;
    // Parent of the dialogs and the menu handed to runDataLogFlow(); it lives through all tests,
    // so its enabled state carries over from one to the next.
    QWidget m_menu;
    // Registered by address as the shell runner, so it has to stay alive until cleanupTestCase()
    // puts another runner in place.
    MountTable m_mounts;
};

// The order matters: m_blocks takes its controller from m_link, so the link has to exist first.
void TestLogFileDialog::initTestCase()
{
    m_root = std::make_unique<TempRoot>();
    platform::setShellRunner(&m_mounts);
    g_standalone_enabled = false;
    m_link = std::make_unique<FakeControllerLink>();
    // A failure in initTestCase() makes Qt Test skip all the tests, so none of them runs against a
    // link that is not up.
    QVERIFY(m_link->isReady());
    m_blocks = std::make_unique<FakeBlocks>(ecu());
    m_bridge = std::make_unique<CanCommunications>();
    m_menu.resize(800, 480);
}

void TestLogFileDialog::init()
{
    // The old object is destroyed before the new one is built. With the assignment alone, the new
    // one would be constructed first and the old destructor would run after it, on the same
    // controller.
    m_queries.reset();
    m_queries = std::make_unique<FakeQueries>(ecu());
    ecu().clearFaults();
    ecu().clearRequests();
    // The "noecu" row of flow() resets the lookup, so each row waits until the controller is known
    // again.
    QVERIFY(m_link->waitUntilKnown());
    m_mounts.mounted.clear();
    // flow() compares the complete file list of this folder, so files from an earlier row would
    // fail it. Removing takes the folder away too, hence the mkpath.
    QDir(m_root->real("/internal/logs")).removeRecursively();
    QDir().mkpath(m_root->real("/internal/logs"));
}

// Takes the fakes down before the link whose controller they were built on. m_root goes last,
// because its shell is handed over as the runner just before.
void TestLogFileDialog::cleanupTestCase()
{
    m_bridge.reset();
    m_queries.reset();
    m_blocks.reset();
    m_link.reset();
    platform::setShellRunner(&m_root->shell());
    m_root.reset();
}

// Returns copies in order of arrival, so a result stays valid after clearRequests().
std::vector<FakeController::Request> TestLogFileDialog::requestsFor(uint32_t command) const
{
    std::vector<FakeController::Request> out;
    for (const auto &r : m_link->ecu().requests())
        if (r.header.command == command)
            out.push_back(r);
    return out;
}

// The result is 0 for a stored log and DATALOG_NO_DOWNLOAD when the flow ends before a download
// starts; the other values come from a download that failed or was aborted.
void TestLogFileDialog::flow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("downloaded");

    const QStringList none;
    QTest::newRow("standalone") << "standalone"
                                << "B.DLZ" << int(DATALOG_NO_DOWNLOAD) << none << false;
    QTest::newRow("no controller")
        << "noecu"
        << "B.DLZ" << int(DATALOG_NO_DOWNLOAD) << QStringList{kNoEcu} << false;
    QTest::newRow("password") << "status106"
                              << "B.DLZ" << int(DATALOG_NO_DOWNLOAD)
                              << QStringList{"Datalogs can't be retrieved due to password "
                                             "protection on the ECU."}
                              << false;
    QTest::newRow("no status reply")
        << "status9"
        << "B.DLZ" << int(DATALOG_NO_DOWNLOAD)
        << QStringList{"Could not retrieve log file list (Error 9)"} << false;
    // Retrieve with nothing selected ends quietly: no message and no download.
    QTest::newRow("empty list, retrieve") << "empty"
                                          << "" << int(DATALOG_NO_DOWNLOAD) << none << false;
    QTest::newRow("no row picked") << ""
                                   << "" << int(DATALOG_NO_DOWNLOAD) << none << false;
    QTest::newRow("close") << "close"
                           << "B.DLZ" << int(DATALOG_NO_DOWNLOAD) << none << false;
    QTest::newRow("download") << ""
                              << "B.DLZ" << 0 << QStringList{"Log file B.DLZ saved to Internal"}
                              << true;
    // With logging on, the fake counts the last log as the one being written, which is C.DLZ here.
    QTest::newRow("active log") << "active"
                                << "C.DLZ" << 107
                                << QStringList{"Can not download an active logfile."} << false;
    // An abort is the user's own choice, so it has a result code but no message box.
    QTest::newRow("aborted") << "abort"
                             << "B.DLZ" << 254 << none << false;
    QTest::newRow("no destination folder")
        << "usb1gone"
        << "B.DLZ" << -1
        << QStringList{"Error retrieving log file: the file could not be made: No such file or "
                       "directory"}
        << false;
}

void TestLogFileDialog::flow()
{
    QFETCH(QString, setup);
    QFETCH(QString, pick);
    QFETCH(int, result);
    QFETCH(QStringList, messages);
    QFETCH(bool, downloaded);

    // B.DLZ is much longer than its neighbours, and each log has its own seed, so data taken from
    // the wrong log fails the comparison.
    const std::vector<FakeQueries::LogFile> logs = {
        {"A.DLZ", pattern(300, 1)}, {"B.DLZ", pattern(5000, 2)}, {"C.DLZ", pattern(40, 3)}};
    m_queries->setLogs(setup == "empty" ? std::vector<FakeQueries::LogFile>{} : logs);
    m_queries->setLogging(setup == "active");
    if (setup == "noecu")
        CAN_Lookup_Reset();
    // One reply is enough: the flow stops at this refusal with the password message and does not
    // open the list.
    if (setup == "status106")
        ecu().replyNext(FakeController::Reply::error(6));
    // Two silent replies are queued because a request is tried twice; with only one, the second
    // try would be answered and the flow would go on.
    if (setup == "status9")
        ecu().replyNext(FakeController::Reply::none(), 2);
    if (setup == "usb1gone") // listed as mounted, but its folder is not there
        m_mounts.mounted = QStringList{"/media/sda1"};

    // 406,400 bytes instead of 5000, so the download is still running when the Driver's timer gets
    // to see its progress window. B.DLZ stays at index 1.
    if (setup == "abort")
        m_queries->setLogs({logs[0], {"B.DLZ", pattern(200 * 2032, 2)}});
    // The flow looks the button up by its object name. Being a local declared in the test, it is
    // destroyed before its parent m_menu, which then no longer lists it as a child.
    QPushButton button(&m_menu);
    button.setObjectName(QStringLiteral("datalogButton"));
    g_standalone_enabled = setup == "standalone";
    const QString cwd = QDir::currentPath();
    Driver driver;
    driver.pick = pick;
    driver.retrieve = setup != "close";
    driver.abortDownload = setup == "abort";
    // Blocks until the last window is closed; everything the Driver recorded is complete only
    // after this line.
    QCOMPARE(runDataLogFlow(&m_menu), result);
    g_standalone_enabled = false;
    // This test never shows m_menu, so isVisible() would be false in every row. isHidden() tells a
    // button that was hidden on purpose from one whose parent is merely not shown.
    QCOMPARE(button.isHidden(), setup == "standalone");
    // The list opens once the controller check and the status query have passed, even when there
    // are no logs in it.
    QCOMPARE(driver.sawList, setup.isEmpty() || setup == "empty" || setup == "close" ||
                                 setup == "active" || setup == "abort" || setup == "usb1gone");

    QCOMPARE(driver.messages, messages);
    // value(0) gives a default icon if no box was seen, so the test fails here instead of reading
    // past the end of the list.
    if (setup == "noecu")
        QCOMPARE(driver.icons.value(0), QMessageBox::Warning);
    // Holds for each way out of the flow, early returns included; a menu left disabled could not
    // be used again.
    QVERIFY(m_menu.isEnabled());
    const QStringList stored = QDir(m_root->real("/internal/logs")).entryList(QDir::Files);
    // The failed and aborted rows expect an empty folder, so a partly written log must not be left
    // behind.
    QCOMPARE(stored, downloaded ? QStringList{"B.DLZ"} : QStringList());
    if (downloaded)
        QCOMPARE(m_root->readFile("/internal/logs/B.DLZ"), logs[1].contents);
    if (setup.isEmpty() || setup == "active")
        QCOMPARE(driver.rows, (QStringList{"A.DLZ", "B.DLZ", "C.DLZ"}));
    // Nothing is asked of the controller for a log when none was picked.
    if (pick.isEmpty())
        QCOMPARE(requestsFor(CMD_LOG_READ_PIECE).size(), size_t(0));
    QCOMPARE(QDir::currentPath(), cwd); // the download is given its folder
}

void TestLogFileDialog::listKeepsControllerIndices()
{
    m_queries->setLogs({{"A.DLZ", "a"}, {"B.DLZ", "b"}, {"C.DLZ", "c"}, {"D.DLZ", "d"}});
    // Only the first request for index 1 is refused, so B.DLZ is skipped and the rows A, C, D
    // stand for controller indices 0, 2 and 3.
    int failures = 1;
    ecu().setHandler(CMD_LOG_FILE_INFO, [this, &failures](const FakeController::Request &r) {
        if (r.header.offset == 1 && failures-- > 0)
            return FakeController::Reply::error(2);
        // Read afresh for each request, so the records after a deleted log move up by one as the
        // test goes on.
        const auto logs = m_queries->logs();
        if (r.header.offset >= logs.size())
            return FakeController::Reply::error(2);
        return fileRecord(logs[r.header.offset]);
    });
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    QListWidget *list = dialog.fileList();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(1)->text(), QStringLiteral("C.DLZ"));

    // Deleting C asks for index 2, not row 1, and D then moves up to 2.
    ecu().clearRequests();
    list->item(1)->setSelected(true);
    dialog.deleteLogfile();
    const auto info = requestsFor(CMD_LOG_FILE_INFO);
    QCOMPARE(info.size(), size_t(1));
    QCOMPARE(header(info[0]), QStringLiteral("{38, 0, 2, 28}"));
    const auto deletes = requestsFor(CMD_LOG_DELETE_FILE);
    QCOMPARE(deletes.size(), size_t(1));
    QCOMPARE(deletes[0].data, QByteArray("C.DLZ").leftJustified(24, '\0'));
    QCOMPARE(list->count(), 2);

    ecu().clearRequests();
    // Row 1 is now D.DLZ. It was read at index 3, and the delete of index 2 must have lowered its
    // stored index to 2.
    list->item(1)->setSelected(true);
    dialog.deleteLogfile();
    QCOMPARE(header(requestsFor(CMD_LOG_FILE_INFO).at(0)), QStringLiteral("{38, 0, 2, 28}"));
    QCOMPARE(requestsFor(CMD_LOG_DELETE_FILE).size(), size_t(1));
    // B.DLZ was never listed, yet it still holds index 1 on the controller and must survive both
    // deletes.
    QCOMPARE(m_queries->logs().size(), size_t(2));
    QCOMPARE(m_queries->logs()[1].name, QByteArray("B.DLZ"));
}

void TestLogFileDialog::abortKeepsRowsRead()
{
    std::vector<FakeQueries::LogFile> logs;
    for (int i = 0; i < 20; ++i)
        logs.push_back({QByteArray("L") + QByteArray::number(i) + ".DLZ", "x"});
    m_queries->setLogs(logs);
    Driver driver;
    driver.abortListingAt = 3;
    driver.retrieve = false;
    QCOMPARE(runDataLogFlow(&m_menu), int(DATALOG_NO_DOWNLOAD));
    QVERIFY(driver.sawList); // still loaded
    // The count is a range because the cancel depends on when the timer fires: at least the three
    // records read by then, but not all 20.
    QVERIFY2(driver.rows.size() >= 3 && driver.rows.size() < 20, qPrintable(driver.rows.join(',')));
    for (int i = 0; i < driver.rows.size(); ++i)
        QCOMPARE(driver.rows[i], QStringLiteral("L%1.DLZ").arg(i));
}

void TestLogFileDialog::listingEnds_data()
{
    QTest::addColumn<int>("abortAt");
    QTest::addColumn<int>("requests");
    // Three unanswered requests in a row (two tries each) end the listing.
    QTest::newRow("controller falls silent") << -1 << 6;
    // Abort is heard as soon as the first exchange gives up.
    QTest::newRow("abort at once") << 0 << 2;
}

// A controller that claims thousands of logs and then stops answering must
// not hold the display for as long as it takes to ask for each of them.
void TestLogFileDialog::listingEnds()
{
    QFETCH(int, abortAt);
    QFETCH(int, requests);
    m_queries->setLogs({{"A.DLZ", "a"}});
    m_queries->setClaimedLogCount(3000);
    // Silent for longer than the listing should listen, then refusing
    // quickly, so that a listing that does not give up still ends.
    auto asked = std::make_shared<int>(0);
    // Shared and captured by value, so the counter outlives this function together with the
    // handler. Twelve silent replies are twice the six requests expected, so a listing that gives
    // up too late shows a higher count.
    ecu().setHandler(CMD_LOG_FILE_INFO, [asked](const FakeController::Request &) {
        return ++*asked <= 12 ? FakeController::Reply::none() : FakeController::Reply::error(2);
    });
    Driver driver;
    driver.abortListingAt = abortAt;
    driver.retrieve = false;
    QCOMPARE(runDataLogFlow(&m_menu), int(DATALOG_NO_DOWNLOAD));
    QVERIFY(driver.sawList); // still loaded
    QCOMPARE(driver.rows, QStringList());
    QCOMPARE(int(requestsFor(CMD_LOG_FILE_INFO).size()), requests);
}

// The row knows where its log was: the last of 500 logs is checked with one
// request, not found by asking for each record before it.
void TestLogFileDialog::retrievalAsksTheRowsRecord()
{
    std::vector<FakeQueries::LogFile> logs;
    for (int i = 0; i < 500; ++i)
        logs.push_back({QByteArray("L") + QByteArray::number(i) + ".DLZ", "x"});
    m_queries->setLogs(logs);
    Driver driver;
    driver.pick = QStringLiteral("L499.DLZ");
    // Drops the 500 or so requests of the listing, so that only those made by the retrieval are
    // counted.
    driver.beforeRetrieve = [this] { ecu().clearRequests(); };
    QCOMPARE(runDataLogFlow(&m_menu), 0);
    const auto info = requestsFor(CMD_LOG_FILE_INFO);
    QCOMPARE(info.size(), size_t(1));
    // Here the tag carries the index as well as the offset; the check before a delete sends tag 0.
    QCOMPARE(header(info[0]), QStringLiteral("{38, 499, 499, 28}"));
    QCOMPARE(m_root->readFile("/internal/logs/L499.DLZ"), QByteArray("x"));
}

// A log deleted after the list was read is looked for by name: over a
// controller that claims 8,192 logs the search shows how far it got, and
// Abort ends it.
void TestLogFileDialog::searchShowsProgressAndAborts()
{
    m_queries->setLogs({{"GONE.DLZ", "x"}});
    Driver driver;
    driver.pick = QStringLiteral("GONE.DLZ");
    driver.abortSearchAt = 40;
    // The swap happens after the list was read, so the selected row names a log the controller no
    // longer has.
    driver.beforeRetrieve = [this] {
        m_queries->setLogs({{"OTHER.DLZ", "y"}});
        m_queries->setClaimedLogCount(8192);
        // Each index gives the same other name, so the search cannot succeed, and only the abort
        // ends it before all 8192 records are asked for.
        ecu().setHandler(CMD_LOG_FILE_INFO, [](const FakeController::Request &) {
            return fileRecord({"OTHER.DLZ", "y"});
        });
        ecu().clearRequests();
    };
    QCOMPARE(runDataLogFlow(&m_menu), 254);
    QVERIFY2(driver.searchValue >= 40, qPrintable(QString::number(driver.searchValue)));
    const size_t asked = requestsFor(CMD_LOG_FILE_INFO).size();
    // The lower limit follows from the progress value of 40. The upper one only has to be far
    // below 8192, since some requests may still go out before the cancel is noticed.
    QVERIFY2(asked >= 40 && asked < 1000, qPrintable(QString::number(asked)));
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(requestsFor(CMD_LOG_READ_PIECE).size(), size_t(0));
}

// The target is the path of the first button shown. Internal is there in each row and comes last,
// so it is the target only when no media is mounted.
void TestLogFileDialog::destinations_data()
{
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("target");

    QTest::newRow("none") << QStringList() << QStringList{"Internal"} << "/internal/logs";
    QTest::newRow("SD card") << QStringList{"/media/mmcblk1p1"}
                             << QStringList{"SD Card", "Internal"} << "/media/mmcblk1p1";
    QTest::newRow("USB2 and SD card")
        << QStringList{"/media/sdb1", "/media/mmcblk1p1"}
        << QStringList{"USB2", "SD Card", "Internal"} << "/media/sdb1";
    QTest::newRow("all") << QStringList{"/media/sda1", "/media/sdb1", "/media/mmcblk1p1"}
                         << QStringList{"USB1", "USB2", "SD Card", "Internal"} << "/media/sda1";
}

void TestLogFileDialog::destinations()
{
    QFETCH(QStringList, mounted);
    QFETCH(QStringList, shown);
    QFETCH(QString, target);
    // Set before the dialog is built, because the target is checked without any refresh in
    // between.
    m_mounts.mounted = mounted;
    m_queries->setLogs({{"A.DLZ", "a"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    QCOMPARE(dialog.getTargetPath(), target);
    dialog.show();
    // Visibility and geometry mean something only after the window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Only the mounted media's buttons are drawn, side by side in the
    // "Destination" box, in the order of the table.
    auto box = dialog.findChild<QGroupBox *>();
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Destination"));
    QStringList drawn;
    // One less than the smallest left edge, so a first button at 0 still passes.
    int lastRight = -1;
    for (QRadioButton *b : {dialog.usb1Button(), dialog.usb2Button(), dialog.sdcardButton(),
                            dialog.internalButton()}) {
        if (!b->isVisible())
            continue;
        drawn << b->text();
        // A button's geometry is relative to the box and the box's to the dialog, so the button is
        // moved by the box position before the two are compared.
        QVERIFY(box->geometry().contains(b->geometry().translated(box->pos())));
        QVERIFY(b->geometry().left() > lastRight);
        lastRight = b->geometry().right();
    }
    QCOMPARE(drawn, shown);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Retrieve Log"));
    QCOMPARE(dialog.height(), dialog.sizeHint().height());
    // Keeps a picture for each row, for example logfiledialog-USB2_and_SD_card.png. The result of
    // save() is not checked, so a full or read-only temp folder does not fail the test.
    dialog.grab().save(QDir::tempPath() + "/logfiledialog-" +
                       QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png");
}

void TestLogFileDialog::deleteSendsTheRowsLog()
{
    m_queries->setLogs({{"A.DLZ", "a"}, {"B.DLZ", "b"}, {"C.DLZ", "c"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    ecu().clearRequests();
    dialog.fileList()->item(1)->setSelected(true);
    dialog.deleteButton()->click();

    const auto requests = ecu().requests();
    // Two requests in all: the record check and then the delete, with no new listing afterwards.
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(header(requests[0]), QStringLiteral("{38, 0, 1, 28}"));
    // The 28 in the header is the length wanted back, so nothing is sent with it; in the delete,
    // the 24 counts the bytes of the name that is sent.
    QCOMPARE(requests[0].data.size(), 0);
    QCOMPARE(header(requests[1]), QStringLiteral("{39, 0, 0, 24}"));
    QCOMPARE(requests[1].data, QByteArray("B.DLZ").leftJustified(24, '\0'));
    QCOMPARE(dialog.fileList()->count(), 2);
    QCOMPARE(dialog.fileList()->item(1)->text(), QStringLiteral("C.DLZ"));

    // A refused delete keeps the row.
    ecu().clearRequests();
    dialog.fileList()->item(1)->setSelected(true);
    // The record check still succeeds, so the refusal hits the delete itself. The row must go only
    // after the controller has confirmed.
    ecu().setHandler(CMD_LOG_DELETE_FILE, [](const FakeController::Request &) {
        return FakeController::Reply::error(4);
    });
    dialog.deleteLogfile();
    QCOMPARE(requestsFor(CMD_LOG_DELETE_FILE).size(), size_t(1));
    QCOMPARE(dialog.fileList()->count(), 2);
}

// A second tap on Delete finds nothing selected: the row below the deleted
// one is not deleted with it.
void TestLogFileDialog::doubleTapDeletesOneLog()
{
    m_queries->setLogs({{"A.DLZ", "a"}, {"B.DLZ", "b"}, {"C.DLZ", "c"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ecu().clearRequests();
    QListWidget *list = dialog.fileList();
    // Items are drawn on the viewport and visualItemRect() uses its coordinates, so the click goes
    // there and not to the list widget. Real clicks take the same path as a user's tap.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(dialog.getCurrentItem(), QStringLiteral("B.DLZ"));
    QTest::mouseClick(dialog.deleteButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.deleteButton(), Qt::LeftButton);
    QCOMPARE(requestsFor(CMD_LOG_DELETE_FILE).size(), size_t(1));
    QCOMPARE(list->count(), 2);
    // Qt may make a neighbouring row current when a row is removed, so the dialog must leave the
    // selection empty for the second tap to do nothing.
    QCOMPARE(list->selectedItems().size(), 0);
    QCOMPARE(dialog.getCurrentItem(), QString());
    QCOMPARE(m_queries->logs().size(), size_t(2));
}

void TestLogFileDialog::deleteChecksTheName()
{
    m_queries->setLogs({{"A.DLZ", "a"}, {"B.DLZ", "b"}, {"C.DLZ", "c"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    // The controller's list changed meanwhile: index 1 is another log now.
    m_queries->setLogs({{"A.DLZ", "a"}, {"X.DLZ", "x"}, {"C.DLZ", "c"}});
    ecu().clearRequests();
    dialog.fileList()->item(1)->setSelected(true);
    dialog.deleteLogfile();
    // The single record returned names X.DLZ and not B.DLZ, so the delete is dropped and the row
    // stays.
    QCOMPARE(requestsFor(CMD_LOG_FILE_INFO).size(), size_t(1));
    QCOMPARE(requestsFor(CMD_LOG_DELETE_FILE).size(), size_t(0));
    QCOMPARE(dialog.fileList()->count(), 3);
    QCOMPARE(m_queries->logs().size(), size_t(3));
}

void TestLogFileDialog::deleteWithoutSelectionSendsNothing()
{
    m_queries->setLogs({{"A.DLZ", "a"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    ecu().clearRequests();
    // -1 leaves no current row. Without one, not even the record check is sent.
    dialog.fileList()->setCurrentRow(-1);
    dialog.deleteLogfile();
    QCOMPARE(ecu().requests().size(), size_t(0));
    QCOMPARE(dialog.getCurrentItem(), QString());
}

// Only the value 1 counts as active: the state 2 reads as idle, and its file name is not shown.
void TestLogFileDialog::statusText_data()
{
    QTest::addColumn<uint>("logging");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("active") << 1u << QByteArray("NOW.DLZ")
                            << "<small>ECU logging: active, file:NOW.DLZ</small>";
    QTest::newRow("idle") << 0u << QByteArray("OLD.DLZ") << "<small>ECU logging: idle</small>";
    QTest::newRow("other state") << 2u << QByteArray("OLD.DLZ")
                                 << "<small>ECU logging: idle</small>";
    // A name that fills its field is cut there.
    QTest::newRow("unterminated") << 1u << QByteArray(30, 'N')
                                  << "<small>ECU logging: active, file:" + QString(24, 'N') +
                                         "</small>";
}

void TestLogFileDialog::statusText()
{
    QFETCH(uint, logging);
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    zarn_log_status status{};
    status.logging = logging;
    // Copies no terminator of its own: a shorter name ends at the zeros set by status{}, and a
    // longer one is cut at the field's size.
    std::memcpy(status.currentfile, name.constData(),
                std::min<size_t>(size_t(name.size()), sizeof status.currentfile));
    // These bytes are the letter A, so reading on past the field would add A's after the N's and
    // fail the "unterminated" row.
    status.rest[0] = 0x41414141; // text after the field is not read
    QCOMPARE(LogFileDialog::statusText(status), text);
}

void TestLogFileDialog::configRefreshesStatus()
{
    m_queries->setLogs({{"A.DLZ", "a"}, {"B.DLZ", "b"}});
    LogFileDialog dialog(&m_menu);
    QVERIFY(dialog.isLoaded());
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("<small>ECU logging: idle</small>"));
    // Changed after the dialog has read its status, so the label is out of date until something
    // makes it ask again.
    m_queries->setLogging(true);
    QString title;
    // Has to be set up before the click, which does not return while the setup window is open.
    // Cancel is used, so the status must be refreshed even when no setting was changed.
    answerNextModal([&title](QWidget *w) {
        title = w->windowTitle();
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    dialog.configButton()->click();
    QCOMPARE(title, QStringLiteral("Logging Setup"));
    QCOMPARE(dialog.statusLabel()->text(),
             QStringLiteral("<small>ECU logging: active, file:B.DLZ</small>"));
}

// Creates the QApplication that the widgets need. The .moc include below is required because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestLogFileDialog)
#include "tst_logfiledialog.moc"
