// The plug-in loader: load order and channel shares, skipped files and the
// eight-library limit, the shared filter table, the live-value reader, the
// value store, and frames offered along the chain. The libraries are real
// shared objects built beside this test and copied into a temporary root.
#include "link/canlink.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "plugins/testplugin.h"
#include "support/outputcapture.h"
#include "support/temproot.h"

#include <QFile>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Callers pass this path through root.real() or root.writeFile(), which place it under the
// temporary root. The trailing slash lets a file name be appended directly.
const QString PLUGINS = QStringLiteral("/opt/veltrand/plugins/");

// Copies the built library `testplug_<kind>` into the root as `fileName`.
bool install(TempRoot &root, const char *kind, const QString &fileName)
{
    const QString from = QStringLiteral(VELTRA_TEST_PLUGINS "/libtestplug_%1.so").arg(kind);
    // QFile::copy refuses to overwrite, so each library installed into one root needs its own file
    // name. That name, not the order of the install() calls, later decides the load order.
    return QFile::copy(from, root.real(PLUGINS + fileName));
}

// Reads back what a test library recorded about the calls made to it. The notes lie in the spare
// bytes of the slot's first channel record, so the slot must own at least one channel; a slot with
// numchannels 0 has no record of its own to read.
TestPluginNotes notesOf(int slot)
{
    TestPluginNotes n;
    // Copying the bytes avoids reading the notes through a cast pointer, which could break
    // alignment and aliasing rules.
    std::memcpy(&n, plugin_channels[pluginfunctions[slot].firstchannel].rest, sizeof(n));
    return n;
}

// Builds a one-byte frame whose first data byte selects the library that answers: 1 for the
// "three" library, 2 for "two". A tag no library knows, such as 9, travels the whole chain.
can_frame frameWithTag(uint8_t tag)
{
    can_frame f{};
    f.can_id = 0x123;
    f.can_dlc = 1;
    f.data[0] = tag;
    return f;
}

} // namespace

class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. The loader, monitor and
    // local record tables are globals, so without the resets one case would see the channels and
    // values of the one before.
    void init();
    void cleanup();
    void sharesChannelsInLoadOrder();
    void skipsWhatIsNotALibrary();
    void loadsAtMostEight();
    void noFolderLoadsNothing();
    void fullFilterTableLeavesNoRoom();
    void channelTableNeverOverflows();
    void monitorData_data();
    void monitorData();
    void storeChannelData_data();
    void storeChannelData();
    void framesFollowLoadOrderUntilAnswered();
    void configureGetsTheRecordSize();
    void restoreLoadsThePlugins();
};

void TestPlugins::init()
{
    plugins_reset();
    monitor_reset();
    local_to_zarn_reset();
}

void TestPlugins::cleanup()
{
    // Runs after the test function has returned, so its local TempRoot is already destroyed when
    // the plug-ins are reset.
    plugins_reset();
}

void TestPlugins::sharesChannelsInLoadOrder()
{
    TempRoot root;
    QVERIFY(install(root, "two", "libb.so"));
    QVERIFY(install(root, "three", "liba.so"));
    // "two" was installed first but as libb.so, so finding "three" in slot 0 shows that the order
    // follows the file names.
    QCOMPARE(PluginsInit(), 2);
    QCOMPARE(num_plugins_loaded, 2);
    QCOMPARE(num_plugin_channels, 5);

    const pluginfunctions_t &a = pluginfunctions[0];
    const pluginfunctions_t &b = pluginfunctions[1];
    QCOMPARE(QByteArray(a.name), QByteArray("             liba.so"));
    QCOMPARE(QByteArray(b.name), QByteArray("             libb.so"));
    QCOMPARE(a.firstchannel, 0);
    QCOMPARE(a.numchannels, 3);
    // Shares are contiguous: slot 0 holds records 0 to 2, slot 1 starts at 0 + 3 = 3 and holds 3
    // and 4, which gives the total of 5.
    QCOMPARE(b.firstchannel, 3);
    QCOMPARE(b.numchannels, 2);
    QCOMPARE(a.loaded, 1);
    QCOMPARE(a.requestinterval, 100u);
    QCOMPARE(b.requestinterval, 0u);
    QCOMPARE(QByteArray(plugin_channels[2].name), QByteArray("Tag1 ch2"));
    QCOMPARE(QByteArray(plugin_channels[4].name), QByteArray("Tag2 ch1"));
    // Record 5 is the first one past the total and must still look unused.
    QCOMPARE(plugin_channels[5].defined, 0u);
    QCOMPARE(plugin_channels[5].status, uint32_t(CHANNEL_STATUS_NODATA));
    // The request rate is asked with the channel total after the library.
    QCOMPARE(notesOf(0).requestTotal, 3);
    QCOMPARE(notesOf(1).requestTotal, 5);
    QVERIFY(a.load && a.getcanfilters && a.getrequestrate && a.processFrame && a.configure);
    // Entry points the library does not export stay null, so a caller has to test each pointer
    // before using it.
    QVERIFY(!a.unload && !a.initialize && !a.sendrequest && !a.displayWidget);
    QCOMPARE(numcan2filters, 1);
    QCOMPARE(can2filters[0].id, 0x100u);
}

void TestPlugins::skipsWhatIsNotALibrary()
{
    TempRoot root;
    QVERIFY(install(root, "three", "liba.so"));
    // The name starts with "lib" and sorts between the two real libraries, so the loader tries it
    // and fails in the middle of its run.
    QVERIFY(root.writeFile(PLUGINS + "libnotes.txt", "not a library\n"));
    QVERIFY(install(root, "minimal", "libz.so"));
    QVERIFY(install(root, "two", "other.so")); // not named lib...
    OutputCapture err;
    QCOMPARE(PluginsInit(), 2);
    const QByteArray text = err.text();
    QVERIFY2(text.contains("Loading plugin:libnotes.txt\nerror loading libnotes.txt\n"),
             text.constData());
    QVERIFY(!text.contains("other.so"));
    QVERIFY(text.contains("Loading plugin:liba.so\n test plug-in 1\n"));
    // The slot of the text file went to the next library.
    QCOMPARE(QByteArray(pluginfunctions[1].name).trimmed(), QByteArray("libz.so"));
    QVERIFY(pluginfunctions[1].load);
    QVERIFY(!pluginfunctions[1].processFrame && !pluginfunctions[1].getcanfilters);
    // The failed file used up no channels either: libz.so starts right after the three of liba.so.
    QCOMPARE(pluginfunctions[1].firstchannel, 3);
    QCOMPARE(pluginfunctions[1].numchannels, 1);
}

void TestPlugins::loadsAtMostEight()
{
    TempRoot root;
    for (int i = 1; i <= 9; ++i)
        QVERIFY(install(root, "two", QStringLiteral("lib%1.so").arg(i)));
    // Nine libraries are offered and lib9.so, last by name, is left out. Eight with two channels
    // each make 16, and slot 7 starts at 7 * 2 = 14.
    QCOMPARE(PluginsInit(), 8);
    QCOMPARE(num_plugin_channels, 16);
    QCOMPARE(QByteArray(pluginfunctions[7].name).trimmed(), QByteArray("lib8.so"));
    QCOMPARE(pluginfunctions[7].firstchannel, 14);
}

void TestPlugins::noFolderLoadsNothing()
{
    TempRoot root;
    QVERIFY(QDir(root.real(PLUGINS)).removeRecursively());
    // Spoils one record after init() has reset the table, so the NODATA check below shows that
    // PluginsInit() clears the records even when there is no folder to read.
    plugin_channels[7].status = 0;
    QCOMPARE(PluginsInit(), 0);
    QCOMPARE(num_plugins_loaded, 0);
    QCOMPARE(plugin_channels[7].status, uint32_t(CHANNEL_STATUS_NODATA));
}

void TestPlugins::fullFilterTableLeavesNoRoom()
{
    TempRoot root;
    QVERIFY(install(root, "fourfilters", "liba.so"));
    QVERIFY(install(root, "three", "libb.so"));
    OutputCapture err;
    QCOMPARE(PluginsInit(), 2);
    // "three" has a filter of its own to add, as sharesChannelsInLoadOrder() shows, but the four
    // from liba.so already fill the table.
    QCOMPARE(numcan2filters, 4);
    QCOMPARE(notesOf(0).filterRoom, 4);
    QCOMPARE(notesOf(1).filterRoom, -1); // never handed a full table
    for (int i = 0; i < 4; ++i)
        QCOMPARE(can2filters[i].id, uint32_t(0x300 + i));
    QVERIFY(err.text().contains("setting filters for plugin 0\n"));
    QVERIFY(err.text().contains("setting filters for plugin 1\n"));
}

void TestPlugins::channelTableNeverOverflows()
{
    // The greedy library fills one record but claims 250 and nine filters;
    // it also leaves its description unterminated.
    TempRoot root;
    QVERIFY(install(root, "three", "liba.so"));
    QVERIFY(install(root, "greedy", "libb.so"));
    QVERIFY(install(root, "two", "libc.so"));
    QVERIFY(install(root, "fourfilters", "libd.so"));
    OutputCapture err;
    QCOMPARE(PluginsInit(), 4);
    QCOMPARE(num_plugin_channels, PLUGIN_CHANNELS);
    QCOMPARE(pluginfunctions[1].firstchannel, 3);
    // The claim of 250 is cut to what remains after liba.so: 200 - 3 = 197.
    QCOMPARE(pluginfunctions[1].numchannels, PLUGIN_CHANNELS - 3);
    QCOMPARE(pluginfunctions[2].firstchannel, PLUGIN_CHANNELS);
    // A library that finds the table full still loads and counts towards the result, but with an
    // empty share that starts at the table's end.
    QCOMPARE(pluginfunctions[2].numchannels, 0);
    QCOMPARE(numcan2filters, 4);
    // liba.so took one of the four filter places, so the greedy library is offered three and its
    // claim of nine cannot raise the count above 4.
    QCOMPARE(notesOf(1).filterRoom, 3);
    const QByteArray text = err.text();
    QVERIFY2(text.contains("plugin 1 reported 250 channels, only 197 fit\n"), text.constData());
    QVERIFY(text.contains("plugin 2: no channels left\n"));
    // The unterminated description is cut to leave room for a terminator, hence the size less one.
    QVERIFY(text.contains(" " + QByteArray(PLUGIN_DESCRIPTION_SIZE - 1, 'x') + "\n"));
}

void TestPlugins::monitorData_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("result");
    QTest::addColumn<float>("value");
    QTest::addColumn<uint>("status");
    // Controller channels count from 1, so channel 1 reads Monitor[0] and 513 reads Monitor[512].
    // Own rows are 2000 plus the record index, with 1 to 36 valid.
    QTest::newRow("controller clock") << 1 << 1 << 11.0f << 0u;
    QTest::newRow("last controller") << 513 << 1 << 13.0f << 3u;
    QTest::newRow("past controller") << 514 << 0 << 0.0f << 0u;
    QTest::newRow("own row 0") << 2000 << 0 << 0.0f << 0u;
    QTest::newRow("own row 1") << 2001 << 1 << 21.0f << 0u;
    QTest::newRow("own row 36") << 2036 << 1 << 36.0f << 19u;
    QTest::newRow("past own") << 2037 << 0 << 0.0f << 0u;
    QTest::newRow("zero") << 0 << 0 << 0.0f << 0u;
}

void TestPlugins::monitorData()
{
    QFETCH(int, channel);
    Monitor[0] = {11.0f, 0};
    Monitor[512] = {13.0f, 3};
    // This entry and records[0] hold values that channels 514 and 2000 would return if the range
    // checks were off by one.
    Monitor[513] = {14.0f, 0};
    local_to_zarn.records[0].data = {20.0f, 0};
    local_to_zarn.records[1].data = {21.0f, 0};
    local_to_zarn.records[36].data = {36.0f, 19};
    float value = 0.0f;
    unsigned status = 0;
    QTEST(get_monitor_data(channel, &value, &status), "result");
    QTEST(value, "value");
    QTEST(status, "status");
    QCOMPARE(get_monitor_data(channel, nullptr, &status), 0);
    QCOMPARE(get_monitor_data(channel, &value, nullptr), 0);
}

void TestPlugins::storeChannelData_data()
{
    QTest::addColumn<uint>("index");
    QTest::addColumn<float>("status");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("stored");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("valid") << 0u << 0.0f << 1 << 0u;
    QTest::newRow("fraction") << 4u << 19.7f << 1 << 19u;
    // Converting a negative, NaN or too large float to an unsigned integer is undefined in C++, so
    // such a status has to be caught before the conversion; it is stored as 56. A valid fraction
    // is truncated, 19.7 to 19.
    QTest::newRow("negative") << 1u << -1.0f << 1 << 56u;
    QTest::newRow("NaN") << 1u << nan << 1 << 56u;
    QTest::newRow("too large") << 1u << 1e12f << 1 << 56u;
    QTest::newRow("past the total") << 5u << 0.0f << 0 << 99u;
}

void TestPlugins::storeChannelData()
{
    QFETCH(uint, index);
    QFETCH(float, status);
    // Sets the total by hand, as no library is loaded here. Indexes 0 to 4 are then valid and 5 is
    // the first refused.
    num_plugin_channels = 5;
    // A marker no accepted row stores: it must be replaced on success and survive a refusal.
    plugin_channels[index].status = 99;
    QTEST(store_plugin_channel_data(index, 2.5f, status), "result");
    QTEST(plugin_channels[index].status, "stored");
    QCOMPARE(plugin_channels[index].value, index < 5 ? 2.5f : 0.0f);
}

void TestPlugins::framesFollowLoadOrderUntilAnswered()
{
    TempRoot root;
    QVERIFY(install(root, "three", "liba.so"));
    QVERIFY(install(root, "two", "libb.so"));
    QVERIFY(install(root, "fourfilters", "libc.so"));
    QCOMPARE(PluginsInit(), 3);
    const can_frame forB = frameWithTag(2);
    QCOMPARE(processcan2frame(&forB, 1, 2), 2);
    QCOMPARE(notesOf(0).frames, 1);
    QCOMPARE(notesOf(1).frames, 1);
    // The second library answered, so the third was not offered the frame.
    QCOMPARE(notesOf(2).frames, 0);
    const can_frame forNobody = frameWithTag(9);
    QCOMPARE(processcan2frame(&forNobody, 1, 2), 0);
    QCOMPARE(notesOf(2).frames, 1);
    const can_frame forA = frameWithTag(1);
    QCOMPARE(processcan2frame(&forA, 1, 2), 1);
    // Slot 0 is offered all three frames. Slot 1 misses the last, which slot 0 answered, and slot
    // 2 has seen only the one nobody took.
    QCOMPARE(notesOf(0).frames, 3);
    QCOMPARE(notesOf(1).frames, 2);
}

void TestPlugins::configureGetsTheRecordSize()
{
    TempRoot root;
    QVERIFY(install(root, "three", "liba.so"));
    QVERIFY(install(root, "minimal", "libb.so"));
    QCOMPARE(PluginsInit(), 2);
    QCOMPARE(plugin_configure(0), 1);
    QCOMPARE(notesOf(0).configureMode, 1);
    QCOMPARE(notesOf(0).configureSize, int(sizeof(pluginfunctions_t)));
    QCOMPARE(plugin_configure(1), 0); // exports no configure
    // Only slots 0 and 1 are loaded; a slot past them gives 0 as well.
    QCOMPARE(plugin_configure(2), 0);
}

void TestPlugins::restoreLoadsThePlugins()
{
    TempRoot root;
    QVERIFY(install(root, "two", "liba.so"));
    restore_local_settings();
    // PluginsInit() is not called here, so the library can only have been loaded by
    // restore_local_settings().
    QCOMPARE(num_plugins_loaded, 1);
    QCOMPARE(num_plugin_channels, 2);
}

QTEST_GUILESS_MAIN(TestPlugins)
#include "tst_plugins.moc"
