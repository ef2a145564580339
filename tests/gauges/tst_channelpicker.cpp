// The channel picker: which channels it offers by the controller's feature
// words, in standalone mode, from the display's own rows and the plug-ins,
// and what it gives back.
#include "gauges/channelinfo.h"
#include "gauges/channelpicker.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/plugins.h"
#include "mainwindow/startup.h"
#include "sensors/flash.h"
#include "support/eventwait.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <memory>

namespace {

// Returns the ids in the order shown, so the comparisons below check the order as well as the
// content.
QList<int> listed(const monitorParameterSelectDialog &d)
{
    QList<int> ids;
    for (int i = 0; i < d.channelList()->count(); ++i)
        ids << d.channelList()->item(i)->data(Qt::UserRole).toInt();
    return ids;
}

// Numbers inside the controller's range that the picker must never offer, not even when all
// channels are shown.
const QList<int> kPlaceholders = {29, 166, 167, 168, 197, 198, 254, 255, 256, 257, 296, 306};

// Both ends are included. A range whose last is below its first gives an empty list, which the
// "none" row relies on.
QList<int> controllerRange(int first, int last)
{
    QList<int> ids;
    for (int n = first; n <= last; ++n)
        if (!kPlaceholders.contains(n))
            ids << n;
    return ids;
}

// With limit 2000 this keeps the controller's channels and drops the display's own rows and the
// plug-ins, whose ids start at 2000 and 4000.
QList<int> onlyBelow(const QList<int> &ids, int limit)
{
    QList<int> out;
    for (int id : ids)
        if (id < limit)
            out << id;
    return out;
}

} // namespace

// A slot ending in _data supplies rows, and the slot of the same name runs once for each of them,
// with init() before every run.
class TestChannelPicker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void featureWords_data();
    void featureWords();
    void showAllChannels();
    void standalone_data();
    void standalone();
    void ownRows();
    void userInputsAndOutputs();
    void pluginsStopAtFirstUnused();
    void answers();
};

// The dialog reads these globals when it builds its list, so each run starts with no feature word
// set, no own row or plug-in in use, and a board version that does not list channel 37.
void TestChannelPicker::init()
{
    std::memset(&m_config, 0, sizeof m_config);
    local_to_zarn_reset();
    plugins_reset();
    g_standalone_enabled = false;
    boardcalibration.version = 3;
}

// Each row gives an index into groupflags and the inclusive id range that this word switches on.
// Index -1 sets no word and goes with an empty range.
void TestChannelPicker::featureWords_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("none") << -1 << 0 << -1;
    QTest::newRow("boost") << 0 << 169 << 187;
    QTest::newRow("water-methanol") << 1 << 188 << 198;
    QTest::newRow("nitrous") << 2 << 199 << 257;
    QTest::newRow("transmission") << 3 << 258 << 296;
    QTest::newRow("drive-by-wire") << 5 << 297 << 306;
    QTest::newRow("traction") << 6 << 307 << 317;
    QTest::newRow("advanced") << 7 << 338 << 373;
}

// Builds the expected list in id order: 1 to 168, the group if it lies below 318, the ungrouped
// 318 to 337, then the group from 338 up. For nitrous the middle part is 199 to 253, because 254
// to 257 are placeholders.
void TestChannelPicker::featureWords()
{
    QFETCH(int, word);
    QFETCH(int, first);
    QFETCH(int, last);
    if (word >= 0)
        m_config.groupflags[word] = 1;
    // Set in every row, so a channel that depended on this word would show up as an extra id.
    m_config.groupflags[4] = 1; // no group of its own
    monitorParameterSelectDialog d(nullptr);
    // Ungrouped channels always; of the groups only the one present.
    QList<int> expected = controllerRange(1, 168);
    for (int n : controllerRange(first, last))
        if (n < 318)
            expected << n;
    expected << controllerRange(318, 337);
    if (first >= 338)
        expected << controllerRange(first, last);
    QCOMPARE(onlyBelow(listed(d), 2000), expected);
    QVERIFY(!bSelectfromall);
}

void TestChannelPicker::showAllChannels()
{
    // No feature word is set here, so the groups can appear only through the check box.
    monitorParameterSelectDialog d(nullptr);
    d.showAllBox()->setChecked(true);
    QVERIFY(bSelectfromall);
    const QList<int> all = onlyBelow(listed(d), 2000);
    QCOMPARE(all, controllerRange(1, 373));
    QVERIFY(!all.contains(29));
    // Names come from the channel table, or the number when it has none.
    for (int i = 0; i < 5; ++i) {
        // Controller channels head the list, so position i in the filtered ids is also item i of
        // the widget.
        const int n = all[i];
        const char *name = ChannelInfo[n].name;
        QCOMPARE(d.channelList()->item(i)->text(),
                 name && *name ? QString::fromLatin1(name) : QString::number(n));
    }
    d.showAllBox()->setChecked(false);
    QVERIFY(!bSelectfromall);
    // Channel 200 belongs to the nitrous group and must go again once the box is cleared.
    QVERIFY(!listed(d).contains(200));
}

void TestChannelPicker::standalone_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<QList<int>>("expected");
    // The two lists differ only in channel 37, which needs board version 4.
    QTest::newRow("board 3") << 3 << QList<int>{1, 2, 7, 34, 35, 38};
    QTest::newRow("board 4") << 4 << QList<int>{1, 2, 7, 34, 35, 37, 38};
}

void TestChannelPicker::standalone()
{
    QFETCH(int, board);
    QFETCH(QList<int>, expected);
    g_standalone_enabled = true;
    boardcalibration.version = uint8_t(board);
    // Every feature word and one user input are switched on, so the short list below proves that
    // standalone mode overrides them.
    std::memset(m_config.groupflags, 0xFF, sizeof m_config.groupflags);
    m_config.inputs[0].inuse = 1;
    local_to_zarn.records[12].io_type = 4;
    monitorParameterSelectDialog d(nullptr);
    d.showAllBox()->setChecked(true); // not even show-all adds controller channels
    QList<int> ids = listed(d);
    QCOMPARE(ids.mid(0, expected.size()), expected);
    // The id right after the fixed channels must already be an own row; a controller channel in
    // between would fail here.
    QVERIFY(ids.at(expected.size()) >= 2000);
    // indexOf gives -1 on board 3, where the name check is skipped.
    const int battery = ids.indexOf(37);
    if (battery >= 0)
        QCOMPARE(d.channelList()->item(battery)->text(), QStringLiteral("Battery"));
    d.showAllBox()->setChecked(false);
    ids = listed(d);
    // With the box cleared, row 12 is the only own row left, as it alone has an io type set.
    QCOMPARE(ids, expected + QList<int>{2012});
    g_standalone_enabled = false;
}

void TestChannelPicker::ownRows()
{
    local_to_zarn.records[0].io_type = 0;
    local_to_zarn.records[4].io_type = 3;   // rows 3 to 9 never
    local_to_zarn.records[16].io_type = 2;  // an input pin in use
    local_to_zarn.records[26].io_type = 21; // a shift light
    local_to_zarn.records[27].io_type = 5;
    std::memset(local_to_zarn.records[16].name, 'P', sizeof local_to_zarn.records[16].name);
    std::strcpy(local_to_zarn.records[27].name, "Oil Temp");

    monitorParameterSelectDialog d(nullptr);
    // Comparing from 2016 to the end of the list also shows that row 26 is left out, although its
    // io type is set.
    QCOMPARE(listed(d).mid(listed(d).indexOf(2016)), (QList<int>{2016, 2027}));
    const int pin = listed(d).indexOf(2016);
    // A name without its terminating zero stops at the end of its field.
    QCOMPARE(d.channelList()->item(pin)->text(), QString(LOCAL_NAME_SIZE, QLatin1Char('P')));
    QCOMPARE(d.channelList()->item(pin + 1)->text(), QStringLiteral("Oil Temp"));

    d.showAllBox()->setChecked(true);
    QList<int> own;
    for (int id : listed(d))
        if (id >= 2000)
            own << id;
    QList<int> expected;
    // Showing all adds the rows with io type 0 too, but neither rows 3 to 9 nor the shift light in
    // row 26.
    for (int r = 0; r < LOCAL_CHANNEL_COUNT; ++r)
        if ((r < 3 || r > 9) && r != 26)
            expected << 2000 + r;
    QCOMPARE(own, expected);
}

// Input i has the id 374 + i and output i the id 454 + i, so inputs 0 and 4 give 374 and 378.
// Input 6 has a name but is not in use, so 380 must be missing.
void TestChannelPicker::userInputsAndOutputs()
{
    m_config.inputs[0].inuse = 1; // no name
    m_config.inputs[4].inuse = 1;
    std::memset(m_config.inputs[4].name, 'N', sizeof m_config.inputs[4].name);
    m_config.inputs[6].inuse = 0;
    std::strcpy(m_config.inputs[6].name, "Unused");
    m_config.outputs[0].inuse = 1;
    std::strcpy(m_config.outputs[0].name, "Fan 1");
    m_config.outputs[LCD_USER_OUTPUTS - 1].inuse = 1;

    monitorParameterSelectDialog d(nullptr);
    const QList<int> ids = listed(d);
    const int first = ids.indexOf(374);
    QVERIFY(first > 0);
    QCOMPARE(ids.mid(first), (QList<int>{374, 378, 454, 453 + LCD_USER_OUTPUTS}));
    // An unnamed entry gets a default name that counts from 1.
    QCOMPARE(d.channelList()->item(first)->text(), QStringLiteral("Input 1"));
    QCOMPARE(d.channelList()->item(first + 1)->text(), QString(LCD_NAME_SIZE, QLatin1Char('N')));
    QCOMPARE(d.channelList()->item(first + 2)->text(), QStringLiteral("Fan 1"));
    QCOMPARE(d.channelList()->item(first + 3)->text(),
             QStringLiteral("Output %1").arg(LCD_USER_OUTPUTS));
}

void TestChannelPicker::pluginsStopAtFirstUnused()
{
    // Record 2 stays unused, so the list must end after 4001 even though record 3 is defined.
    for (int m : {0, 1, 3}) {
        plugin_channels[m].defined = 1;
        std::snprintf(plugin_channels[m].name, sizeof plugin_channels[m].name, "Plug %d", m);
    }
    std::memset(plugin_channels[1].name, 'Q', sizeof plugin_channels[1].name);
    monitorParameterSelectDialog d(nullptr);
    QList<int> ids = listed(d);
    QCOMPARE(ids.mid(ids.size() - 2), (QList<int>{4000, 4001}));
    QVERIFY(!ids.contains(4003));
    QCOMPARE(d.channelList()->item(ids.size() - 1)->text(),
             QString(int(sizeof plugin_channels[1].name), QLatin1Char('Q')));

    // Nothing in use: nothing after the own rows.
    plugins_reset();
    // The open dialog does not follow the globals by itself here; changeList rebuilds the list
    // from their present state.
    d.changeList(0);
    QVERIFY(listed(d).last() < 4000);

    // Every record in use: all 200, no further.
    for (int m = 0; m < PLUGIN_CHANNELS; ++m)
        plugin_channels[m].defined = 1;
    d.changeList(0);
    ids = listed(d);
    QCOMPARE(ids.last(), 4000 + PLUGIN_CHANNELS - 1);
    // Holds only if the plug-ins fill the list from 4000 to its end without a gap or an extra
    // entry.
    QCOMPARE(ids.count(), ids.indexOf(4000) + PLUGIN_CHANNELS);
}

void TestChannelPicker::answers()
{
    monitorParameterSelectDialog d(nullptr);
    QCOMPARE(d.windowTitle(), QStringLiteral("Select parameter"));
    // Must be set up before exec(), which does not return until the dialog is closed.
    answerNextModal([](QWidget *w) {
        for (auto *b : w->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("&Ok"))
                b->click();
    });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
    // Accepting without a selection gives id 0 and an empty text, so a caller has to check for 0
    // even after Ok.
    QCOMPARE(d.getCurrentChannelID(), 0);
    QCOMPARE(d.getCurrentItem(), QString());

    const int row = listed(d).indexOf(7);
    d.channelList()->setCurrentRow(row);
    QCOMPARE(d.getCurrentChannelID(), 7);
    QCOMPARE(d.getCurrentItem(), d.channelList()->item(row)->text());
    // A rebuild loses the selection.
    d.showAllBox()->setChecked(true);
    QCOMPARE(d.getCurrentChannelID(), 0);
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestChannelPicker)
#include "tst_channelpicker.moc"
