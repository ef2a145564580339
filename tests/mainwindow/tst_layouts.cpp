// Screen layouts in the settings file: restore, save, export and import, the
// default screen, backgrounds and file copies.
#include "gauges/customizeeditors.h"
#include "gauges/customizegaugedialog.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "gauges/switchedoutput.h"
#include "gauges/textlimits.h"
#include "link/cancommunications.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "mainwindow/filechooser.h"
#include "mainwindow/mainwindow.h"
#include "platform/settingsfile.h"
#include "sensors/localsensorreadthread.h"
#include "support/beside.h"
#include "support/eventwait.h"
#include "support/rowshare.h"
#include "support/temproot.h"
#include "support/windowstart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

namespace {

// Starts the main window on a settings file laid out under a temporary root, and checks what the
// layout reader makes of it, what a save writes back, and how layouts and pictures travel to and
// from a stick. A typical test makes its TempRoot, fills a group through writeLayout, calls
// startWindow with a screen number, then looks at the window's members or opens the settings anew.
// The group must be written before the window starts, because the start reads it. Gauges hold
// pointers into the global channel arrays, so tests compare addresses. Answers to boxes and
// choosers are set up before the call that opens them.
QSettings *userSettings()
{
    // The caller owns the object. Tests that prepare a file hold it in a block that ends before
    // startWindow, so the settings object is gone and its changes are written out when the window
    // reads the same file.
    return new QSettings(QStringLiteral("Talvor"), QStringLiteral("Veltrastrand"));
}

using Keys = QVariantMap;

// Writes one layout group: its plain keys and its arrays (an empty one not
// at all).
void writeLayout(QSettings &s, const QString &group, const Keys &top, const QList<Keys> &gauges,
                 const QList<Keys> &labels = {}, const QList<Keys> &switches = {})
{
    // Groups and arrays stack inside QSettings, so the endGroup below must match this call, or the
    // next writeLayout on the same object would nest its group inside this one.
    s.beginGroup(group);
    for (auto it = top.begin(); it != top.end(); ++it)
        s.setValue(it.key(), it.value());
    // The table holds pointers to the caller's lists, so nothing is copied; it must not outlive
    // this call, since the defaulted lists are temporaries.
    const std::pair<const char *, const QList<Keys> *> arrays[] = {
        {"analogMeters", &gauges}, {"labels", &labels}, {"outputs", &switches}};
    for (const auto &[name, items] : arrays) {
        // endArray would store a size of 0 for an array opened without elements. Skipping it
        // leaves out the size key too, so the group looks as if that array had never been saved.
        if (items->isEmpty())
            continue;
        s.beginWriteArray(QLatin1String(name));
        for (int i = 0; i < items->size(); ++i) {
            // The index counts from 0 here but is stored from 1: items->at(0) ends up under
            // analogMeters/1. Tests that write the text by hand number their elements from 1 for
            // the same reason.
            s.setArrayIndex(i);
            for (auto it = items->at(i).begin(); it != items->at(i).end(); ++it)
                s.setValue(it.key(), it.value());
        }
        // As no size was given to beginWriteArray, endArray stores the highest index reached:
        // three items give a size key of 3.
        s.endArray();
    }
    s.endGroup();
    // Puts the group on disk at once, before anything else opens the file.
    s.sync();
}

// Gives the element at i, counted from 0, with its keys bare of group and array prefix, so the map
// can be compared with the Keys that were written. An index past the stored size gives an empty
// map. The array and the group are closed in reverse order, which leaves s at its root for the
// next call.
Keys readElement(QSettings &s, const QString &group, const QString &array, int i)
{
    Keys out;
    s.beginGroup(group);
    const int n = s.beginReadArray(array);
    if (i < n) {
        s.setArrayIndex(i);
        for (const QString &k : s.childKeys())
            out[k] = s.value(k);
    }
    s.endArray();
    s.endGroup();
    return out;
}

// Reports the stored size key, or 0 when there is none, so a removed array and an array without
// elements look the same here. deletedGaugeGoneAfterSave counts on that for its labels.
int arraySize(QSettings &s, const QString &group, const QString &array)
{
    s.beginGroup(group);
    const int n = s.beginReadArray(array);
    s.endArray();
    s.endGroup();
    return n;
}

// Every key of a gauge with values away from the defaults.
Keys fullGauge(int kind)
{
    // The colours are 0xAARRGGBB numbers with alpha bytes below 0xFF in most of them, so a round
    // trip that lost the alpha would show. roundTripOfEveryKind compares the list of keys as well
    // as the values: a key the save starts or stops writing has to change here too. Only gaugeType
    // depends on kind.
    return Keys{{"label", "Oil temp"},
                {"fontSize", 14},
                {"pos", "(120,64)"},
                {"size", "(180,180)"},
                {"units", "psi"},
                {"precision", 2},
                {"minValue", -10.5},
                {"maxValue", 140.25},
                {"scalingDivisor", 10},
                {"minCaution", -5.0},
                {"maxCaution", 130.0},
                {"minNormal", 1.5},
                {"maxNormal", 120.0},
                {"minThresholdEnabled", true},
                {"maxThresholdEnabled", true},
                {"minPeakEnabled", true},
                {"maxPeakEnabled", true},
                {"numericIndicatorEnabled", true},
                {"peakReductionEnabled", true},
                {"channel", 37},
                {"foreground", 0xC0112233u},
                {"background", 0x80445566u},
                {"startAngle", -120.0},
                {"endAngle", 95.0},
                {"steps", 7},
                {"crown", true},
                {"rpmModeEnabled", true},
                {"gaugeType", kind},
                {"displayUnits", false},
                {"displayLabel", false},
                {"isLED", true},
                {"valueMult2", 0.5},
                {"valueMult", 2.0},
                {"valueMultB", -3.0},
                {"scaleValues", false},
                {"orientation", false},
                {"updateRate", 3},
                {"c0", 0xFF010203u},
                {"c1", 0xFE040506u},
                {"c2", 0xFD070809u},
                {"c3", 0xFC0A0B0Cu},
                {"c4", 0xFB0D0E0Fu},
                {"wfr", 2},
                {"av", 3}};
}

// Collects the messages printed while it lives.
struct MessageLog {
    // Static because a message handler is a plain function pointer and its lambda can capture
    // nothing; this is how it finds the list. Only one log may live at a time: a second would take
    // the pointer over, and leave it null for the first when it goes.
    static QStringList *lines;
    // The handler found at construction, put back by the destructor. Collected messages are not
    // passed on to it, so they do not reach the test's output.
    QtMessageHandler previous;
    QStringList seen;
    MessageLog()
    {
        // Set before the handler is installed, since a message may arrive as soon as the handler
        // is in place and would be appended through this pointer.
        lines = &seen;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                             const QString &text) { lines->append(text); });
    }
    ~MessageLog()
    {
        // The reverse order of the constructor: the lambda must be out of use before its list
        // pointer becomes null.
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
    // Counts whole messages equal to text, not parts of them, so a message with a number added to
    // its end would count as none.
    int count(const QString &text) const { return int(seen.count(text)); }
};
QStringList *MessageLog::lines = nullptr;

// A picture whose colour edge shows how it was scaled and cut: of 1600 columns the first 800 are
// red, the rest blue. The second width is w - w / 2, so that an odd width is covered to its last
// column; a new QImage holds undefined pixels until painted.
QImage twoHalves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    return image;
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with its _data slot
// by name. A new test has to be declared here as well as defined, or it does not run.
class TestLayouts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each data row, not just once for each slot, so the macro takes
    // effect row by row.
    void init() { VELTRA_TAKE_ROW_SHARE(); }
    void defaultScreen();
    void roundTripOfEveryKind();
    void deletedGaugeGoneAfterSave();
    void channelResolution_data();
    void channelResolution();
    void restoreRules();
    void hostileValuesAreBounded_data();
    void hostileValuesAreBounded();
    void arraysReadOnlyAsFarAsTheirSlots();
    void oldProgramFile();
    void savingScreenZeroDropsOldKeys_data();
    void savingScreenZeroDropsOldKeys();
    void switchWiring();
    void unreadableImportChangesNothing_data();
    void unreadableImportChangesNothing();
    void exportAndImportCarryTheBackground();
    void saveReplacesALinkPlantedAfterStartUp();
    void refusedSaveIsTold_data();
    void refusedSaveIsTold();
    void refusedSaveAtStartSaysWhichSave();
    void exportSweepsItsFolder();
    void backgroundThatIsNoFileIsNotOpened();
    void hugeTextsAreCutWhenRead();
    void editorsTakeNoMoreThanALayoutHolds();
    void changeBackground_data();
    void changeBackground();
    void copyKeepsAwkwardNames();
    void copyRefusesAPictureOverItsBound();
    void friendlyFilenameCases_data();
    void friendlyFilenameCases();
    void backgroundScaledAndCut();
    void seeThroughBackgroundShowsTheViewBeneath();
};

// Three stages share one root: an empty settings file, where screen 0 gets its default layout; a
// second start, which reads what the first one saved; and screen 1, which has no group and must
// stay empty.
void TestLayouts::defaultScreen()
{
    TempRoot root;
    auto window = startWindow(0);
    QCOMPARE(window->m_gaugeCount, 7);
    struct Row {
        qmeter_gaugetype kind;
        QRect geometry;
        int entry;
    };
    // The index into this table is also the slot in m_gauges, and the checks further down use
    // fixed slots: 5 for the air-fuel meter, 6 for the large dial. entry serves as channel number
    // and as index into Monitor alike.
    const Row rows[] = {{QMETER_DIGITAL, QRect(211, 0, 101, 50), 34},
                        {QMETER_DIGITAL, QRect(488, 0, 101, 50), 36},
                        {QMETER_ANALOG, QRect(17, 232, 200, 200), 258},
                        {QMETER_ANALOG, QRect(578, 232, 200, 200), 37},
                        {QMETER_ANALOG, QRect(25, 31, 200, 200), 34},
                        {QMETER_AFR, QRect(577, 31, 200, 200), 6},
                        {QMETER_ANALOG, QRect(200, 40, 400, 400), 1}};
    for (int i = 0; i < 7; ++i) {
        QMeter *g = window->m_gauges[i];
        QVERIFY(g);
        QCOMPARE(g->gaugeType(), rows[i].kind);
        QCOMPARE(g->pos(), rows[i].geometry.topLeft());
        // The 101 by 50 in the digital rows is not compared; for those gauges only the position
        // counts.
        if (rows[i].kind != QMETER_DIGITAL)
            QCOMPARE(g->size(), rows[i].geometry.size());
        QCOMPARE(g->channel(), rows[i].entry);
        // The address is compared, not a value: the gauge has to read the live entry itself, so
        // that later updates of the channel reach it.
        QCOMPARE(g->floatchptr(), &Monitor[rows[i].entry]);
    }
    QCOMPARE(window->m_gauges[0]->units(), QString(QChar(0x00B0)) + "F");
    // These members must name the very objects in m_gauges. Slot 6 is the only one of the seven on
    // channel 1, engine speed, so it is the one expected in the first engine-speed slot.
    QCOMPARE(window->m_afrMeter, window->m_gauges[5]);
    QCOMPARE(window->m_gauges[5]->target(), 13.7);
    QCOMPARE(window->m_rpmGauges[0], window->m_gauges[6]);
    // The picture is for looking at by hand; no check depends on it or on the variable.
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_PNG"))
        window->grab().save("/tmp/i19-default-screen.png");

    // Rendered: the large dial's face and scale fill the middle of the screen.
    QImage shot = window->grab().toImage();
    QCOMPARE(shot.size(), QSize(800, 480));
    // Samples every second pixel both ways over the 400 by 400 square at (200,40), the place of
    // slot 6: 200 times 200 makes 40000 samples. More than 2000 of them, one in twenty, must have
    // a lightness above 40 of 255; a dial that drew nothing on black would give 0.
    int lit = 0;
    for (int y = 40; y < 440; y += 2)
        for (int x = 200; x < 600; x += 2)
            lit += QColor(shot.pixel(x, y)).lightness() > 40;
    QVERIFY2(lit > 2000, qPrintable(QString::number(lit)));

    {
        std::unique_ptr<QSettings> s(userSettings());
        // The test has asked for no save up to here. Making the default layout stored it as well,
        // which the restart below needs.
        QCOMPARE(s->value("Layout0/v").toInt(), 6);
        QCOMPARE(arraySize(*s, "Layout0", "analogMeters"), 7);
        QCOMPARE(readElement(*s, "Layout0", "analogMeters", 0).value("units").toString(),
                 QString(QChar(0x00B0)) + "F");
    }

    // After a restart the saved screen comes back, the air-fuel meter with it.
    window = startWindow(0);
    QCOMPARE(window->m_gaugeCount, 7);
    // The pointer to the air-fuel meter has to be set when a layout is read from the file too, not
    // only when the default screen is made.
    QVERIFY(window->m_afrMeter);
    QCOMPARE(window->m_afrMeter->channel(), 6);
    QCOMPARE(window->m_afrMeter->floatchptr(), &Monitor[6]);
    QCOMPARE(window->m_rpmGauges[0]->channel(), 1);

    // Another screen without gauges stays empty and is not written.
    window->m_currentScreen = 1;
    // An empty file name means the settings file, and then m_currentScreen picks the group, here
    // Layout1; the member therefore has to be set before the call. The count of 0 below also shows
    // that the seven gauges of the screen before do not stay.
    window->restoreSettings(window.get(), QString());
    QCOMPARE(window->m_gaugeCount, 0);
    std::unique_ptr<QSettings> s(userSettings());
    QVERIFY(!s->contains("Layout1/analogMeters/size"));
}

// Takes one group from file to window and back to file, compares it key by key, then reads the
// written group once more. Slot i holds the gauge of kind i throughout, which the loops below use.
void TestLayouts::roundTripOfEveryKind()
{
    TempRoot root;
    QList<Keys> gauges;
    for (int kind = 0; kind <= 10; ++kind) {
        Keys g = fullGauge(kind);
        // Each kind gets a place of its own, kind 3 for example (190,23), so gauges written back
        // in another order would fail the comparison of pos.
        g["pos"] = QStringLiteral("(%1,%2)").arg(10 + 60 * kind).arg(20 + kind);
        gauges << g;
    }
    const QList<Keys> labels{{{"text", "Boost"},
                              {"pos", "(30,400)"},
                              {"foreground", 0xFF00FF00u},
                              {"background", 0x40102030u},
                              {"fontSize", 26}}};
    const QList<Keys> switches{{{"text", "Fans"},
                                {"pos", "(300,300)"},
                                {"channel", 4},
                                {"style", 2},
                                {"inactiveColor", 0xFF808080u},
                                {"activeColor", 0xFF00FF00u},
                                {"background", 0x20000000u},
                                {"fontSize", 18}},
                               {{"text", "Pump"},
                                {"pos", "(420,300)"},
                                {"channel", 15},
                                {"style", 1},
                                {"inactiveColor", 0xFF101010u},
                                {"activeColor", 0xFFFF0000u},
                                {"background", 0u},
                                {"fontSize", 12}}};
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", ""}}, gauges, labels, switches);
    }
    auto window = startWindow(1);
    QCOMPARE(window->m_gaugeCount, 11);
    QCOMPARE(window->m_labelCount, 1);
    QCOMPARE(window->m_switchCount, 2);
    // Slot 0 is checked closely for the way from key to member; the other kinds are covered by the
    // comparison of the written keys.
    const QMeter *oil = window->m_gauges[0];
    QCOMPARE(oil->label(), QString("Oil temp"));
    QCOMPARE(oil->font().pixelSize(), 14);
    QCOMPARE(oil->cautionMin(), -5.0);
    QCOMPARE(oil->normalMax(), 120.0);
    QCOMPARE(oil->foreground().rgba(), 0xC0112233u);
    // Ties a colour key to its state: c3 is the colour of high caution. The alpha byte 0xFC must
    // come through as well.
    QCOMPARE(oil->stateColor(GAUGE_HIGH_CAUTION).rgba(), 0xFC0A0B0Cu);
    QCOMPARE(oil->floatchptr(), &Monitor[37]);
    QCOMPARE(window->m_labels[0]->font().pixelSize(), 26);
    QCOMPARE(window->m_switches[1]->channel(), 15);
    QCOMPARE(window->m_switches[0]->switchStyle(), SWITCH_ROCKER2);
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_PNG"))
        window->grab().save("/tmp/i19-every-kind.png");

    // Written back: every key as it was read, sizes as the gauges took them.
    window->saveSettings(false, QString());
    std::unique_ptr<QSettings> s(userSettings());
    QCOMPARE(s->value("Defaults/Screen").toString(), QString("1"));
    for (int i = 0; i < gauges.size(); ++i) {
        const Keys saved = readElement(*s, "Layout1", "analogMeters", i);
        // Comparing the key lists first catches a key that was lost and one that was added,
        // neither of which the loop over the expected keys would tell apart from a wrong value.
        // The map sorts its keys, so the order of writing plays no part.
        QCOMPARE(saved.keys(), gauges[i].keys());
        const QMeter *g = window->m_gauges[i];
        for (auto it = gauges[i].begin(); it != gauges[i].end(); ++it) {
            // Sizes as the gauges took them; the engine-speed bar draws
            // its own 14 steps.
            QString expected = it.value().toString();
            // i can be compared with QMETER_RPM_BAR in the branch below because the slot number is
            // the kind here.
            if (it.key() == "size")
                expected = QStringLiteral("(%1,%2)").arg(g->width()).arg(g->height());
            else if (it.key() == "steps" && i == QMETER_RPM_BAR)
                expected = QString::number(g->steps());
            // Both sides are compared as text, as values from an ini file may come back as
            // strings: the number 130.0 and the string 130 agree this way, and so do the bool true
            // and its word.
            QVERIFY2(saved.value(it.key()).toString() == expected,
                     qPrintable(QStringLiteral("kind %1 key %2: %3 != %4")
                                    .arg(i)
                                    .arg(it.key(), saved.value(it.key()).toString(), expected)));
        }
    }
    // A failing QCOMPARE in here returns from the lambda only. The test is marked as failed all
    // the same, but goes on with the next element.
    const auto sameText = [](const Keys &saved, const Keys &written) {
        QCOMPARE(saved.keys(), written.keys());
        for (auto it = written.begin(); it != written.end(); ++it)
            QCOMPARE(saved.value(it.key()).toString(), it.value().toString());
    };
    sameText(readElement(*s, "Layout1", "labels", 0), labels[0]);
    for (int i = 0; i < 2; ++i)
        sameText(readElement(*s, "Layout1", "outputs", i), switches[i]);

    // A second restore gives the same screen.
    window->restoreSettings(window.get(), QString());
    // Still 11 and not 22: a restore replaces what is on the screen instead of adding to it.
    QCOMPARE(window->m_gaugeCount, 11);
    for (int i = 0; i < 11; ++i) {
        QCOMPARE(int(window->m_gauges[i]->gaugeType()), i);
        QCOMPARE(window->m_gauges[i]->maxValue(), 140.25);
        QCOMPARE(window->m_gauges[i]->background().rgba(), 0x80445566u);
    }
}

// Deleting takes two steps: the press menu only marks the item with donotsave, and the next save
// leaves it out of the file and empties its slot. In memory the gap stays, so C keeps slot 2,
// while the file closes up and has C as the second of two gauges.
void TestLayouts::deletedGaugeGoneAfterSave()
{
    TempRoot root;
    {
        std::unique_ptr<QSettings> s(userSettings());
        Keys a = fullGauge(2), b = fullGauge(2), c = fullGauge(2);
        a["label"] = "A";
        b["label"] = "B";
        b["pos"] = "(300,100)";
        c["label"] = "C";
        c["pos"] = "(500,100)";
        writeLayout(*s, "Layout2", {{"v", 6}}, {a, b, c},
                    {{{"text", "gone"}, {"pos", "(10,300)"}}});
    }
    auto window = startWindow(2);
    QMeter *b = window->m_gauges[1];
    b->setEditEnabled(true);
    deleteThroughPressMenu(b);
    QVERIFY(b->donotsave());
    ScreenLabel *label = window->m_labels[0];
    label->setEditEnabled(true);
    deleteThroughPressMenu(label);
    QVERIFY(label->donotsave());

    // b and label are not used past this call, because the save empties the slots of whatever was
    // marked.
    window->saveSettings(false, QString());
    QVERIFY(!window->m_gauges[1]);
    QVERIFY(window->m_gauges[0] && window->m_gauges[2]);
    QVERIFY(!window->m_labels[0]);
    std::unique_ptr<QSettings> s(userSettings());
    QCOMPARE(arraySize(*s, "Layout2", "analogMeters"), 2);
    QCOMPARE(readElement(*s, "Layout2", "analogMeters", 1).value("label").toString(), QString("C"));
    // The only label was the deleted one, so the old size of 1 must not linger in the file.
    QCOMPARE(arraySize(*s, "Layout2", "labels"), 0);
}

// The rows show how a number is resolved. Up to 514 it is an entry of Monitor; from 2000 it is a
// record of local_to_zarn, 2036 giving index 36; from 4000 a plug-in channel, 4005 giving index 5.
// The rows 515, 2037 and 4200 lie past the end of their range and must lead to the no-data
// channel.
void TestLayouts::channelResolution_data()
{
    QTest::addColumn<QVariant>("version"); // invalid: no "v" key
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("source"); // monitor, local, plugin, none, nodata
    QTest::addColumn<int>("index");
    // Without a v key the number is moved before it is looked up: 126 becomes 328. The row with
    // 300 shows that the range is checked after the move, for its 546 lies past the last entry
    // although 300 does not.
    QTest::newRow("old layout 126") << QVariant() << 0 << 126 << 328 << "monitor" << 328;
    QTest::newRow("none") << QVariant(6) << 0 << 0 << 0 << "none" << 0;
    QTest::newRow("plug-in 5") << QVariant(6) << 0 << 4005 << 4005 << "plugin" << 5;
    QTest::newRow("own 36") << QVariant(6) << 2 << 2036 << 2036 << "local" << 36;
    // A g-meter shows two values. Given 2000, it is stored as 2001 and reads record 1, with record
    // 0 as its secondary channel, which the test checks separately.
    QTest::newRow("g-meter 2000") << QVariant(6) << 10 << 2000 << 2001 << "local" << 1;
    QTest::newRow("514") << QVariant(6) << 0 << 514 << 514 << "monitor" << 514;
    // A number that leads nowhere is stored unchanged: the gauge shows no data, yet a save does
    // not rewrite the user's setting.
    QTest::newRow("515") << QVariant(6) << 0 << 515 << 515 << "nodata" << 0;
    QTest::newRow("negative") << QVariant(6) << 0 << -4 << -4 << "nodata" << 0;
    QTest::newRow("own 37") << QVariant(6) << 0 << 2037 << 2037 << "nodata" << 0;
    QTest::newRow("plug-in 200") << QVariant(6) << 0 << 4200 << 4200 << "nodata" << 0;
    QTest::newRow("old layout 300") << QVariant() << 0 << 300 << 546 << "nodata" << 0;
    // Version 4 is moved too, though it has a version key: 27 becomes 0, which means no channel at
    // all.
    QTest::newRow("version 4, 27") << QVariant(4) << 0 << 27 << 0 << "none" << 0;
}

void TestLayouts::channelResolution()
{
    QFETCH(QVariant, version);
    QFETCH(int, kind);
    QFETCH(int, channel);
    QFETCH(int, stored);
    QFETCH(QString, source);
    QFETCH(int, index);
    TempRoot root;
    {
        std::unique_ptr<QSettings> s(userSettings());
        Keys g{{"size", "(200,200)"}, {"gaugeType", kind}, {"channel", channel}};
        // An invalid version leaves the map empty, so the group gets no v key rather than an empty
        // one.
        writeLayout(*s, "Layout3", version.isValid() ? Keys{{"v", version}} : Keys{}, {g});
    }
    auto window = startWindow(3);
    QMeter *g = window->m_gauges[0];
    QVERIFY(g);
    QCOMPARE(g->channel(), stored);
    // Stays null for the source none, so the comparison below demands a null pointer there. That
    // differs from nodata, where the gauge must have a pointer, to a channel that says it has no
    // data.
    floatch *expected = nullptr;
    if (source == "monitor")
        expected = &Monitor[index];
    else if (source == "local")
        expected = &local_to_zarn.records[index].data;
    else if (source == "plugin")
        expected = reinterpret_cast<floatch *>(&plugin_channels[index].value);
    if (source == "nodata") {
        QVERIFY(g->floatchptr());
        QCOMPARE(g->floatchptr()->status, uint32_t(CHANNEL_STATUS_NODATA));
        QCOMPARE(g->floatchptr()->value, 0.0f);
        // Tests the address as a plain byte range, from the array's start up to but not including
        // its end, so a pointer into the middle of an entry is caught too. A stand-by channel
        // inside one of the live arrays could be overwritten with real readings.
        const auto *p = reinterpret_cast<const char *>(g->floatchptr());
        const auto inside = [p](const void *first, size_t bytes) {
            return p >= static_cast<const char *>(first) &&
                   p < static_cast<const char *>(first) + bytes;
        };
        QVERIFY(!inside(Monitor, sizeof Monitor));
        QVERIFY(!inside(&local_to_zarn, sizeof local_to_zarn));
        QVERIFY(!inside(plugin_channels, sizeof plugin_channels));
    } else {
        QCOMPARE(g->floatchptr(), expected);
    }
    // The secondary pointer is checked for the g-meter only, the one row of this kind being 2000.
    if (kind == QMETER_GMETER)
        QCOMPARE(g->secondaryFloatchptr(), &local_to_zarn.records[0].data);

    window->saveSettings(false, QString());
    std::unique_ptr<QSettings> s(userSettings());
    // The version is raised to 6 together with the moved channel number. If only the number were
    // saved, the next start would move it a second time.
    QCOMPARE(s->value("Layout3/v").toInt(), 6);
    QCOMPARE(readElement(*s, "Layout3", "analogMeters", 0).value("channel").toInt(), stored);
}

// One screen holds an element for each rule, so the numbers in the checks depend on the places in
// these lists. Adding or moving an element shifts the slots of those after it.
void TestLayouts::restoreRules()
{
    TempRoot root;
    // Each gauge carries its index as label, so that the label tells which element landed in which
    // slot. The assignments below replace whole maps, and those elements have no label any more.
    QList<Keys> gauges;
    for (int i = 0; i < 40; ++i)
        gauges << Keys{{"size", "(60,60)"}, {"label", QString::number(i)}};
    gauges[1] = Keys{{"size", "(80,80)"},
                     {"gaugeType", 5},
                     {"foreground", 0xFFFF0000u},
                     {"maxThresholdEnabled", true}};
    gauges[2] = Keys{{"size", "(40,200)"}, {"gaugeType", 1}};
    // This size cannot be read, so the element is dropped and later gauges sit one slot lower than
    // their index: element 5 is found in slot 4, element 31 in slot 30.
    gauges[3] = Keys{{"size", "not a size"}};
    gauges[5] = Keys{{"size", "(100000,100000)"}, {"fontSize", 100000}};
    // The second label has no readable place and is dropped, which puts the huge one in slot 1.
    QList<Keys> labels{{{"text", "tiny"}, {"pos", "(1,2)"}, {"fontSize", 2}},
                       {{"text", "no place"}, {"pos", "x"}},
                       {{"text", "huge"}, {"pos", "(1,2)"}, {"fontSize", 1000000}}};
    QList<Keys> switches{{{"pos", "(5,5)"}, {"fontSize", 4}, {"channel", 18}},
                         {{"pos", "(5,5)"}, {"channel", -1}}};
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}}, gauges, labels, switches);
    }
    MessageLog log;
    auto window = startWindow(1);
    // Only the first 32 elements are read; the broken one among them leaves
    // its slot to the next.
    QCOMPARE(window->m_gaugeCount, 31);
    // Elements 0 to 31 are read and one of them is dropped, which makes 31 gauges; element 32 must
    // not move up into the free slot.
    QCOMPARE(window->m_gauges[30]->label(), QString("31"));
    // The eight elements past the limit give one message together, not one each.
    QCOMPARE(log.count("restoresettings: too many gauges"), 1);

    const QMeter *lamp = window->m_gauges[1];
    // Element 1 has a foreground but none of the keys c0 to c4. Its red becomes the colour of the
    // high states, a third as bright it becomes the normal colour, and the foreground itself turns
    // white.
    QCOMPARE(lamp->stateColor(GAUGE_HIGH_ALARM), QColor(Qt::red));
    QCOMPARE(lamp->stateColor(GAUGE_HIGH_CAUTION), QColor(Qt::red));
    QCOMPARE(lamp->stateColor(GAUGE_NORMAL), QColor(Qt::red).darker(300));
    QCOMPARE(lamp->foreground(), QColor(Qt::white));
    // A gauge of type 1 without colour or rate keys takes defaults of its own: its rate is 0,
    // where the plain gauge in slot 0 gets 6.
    const QMeter *bar = window->m_gauges[2];
    QCOMPARE(bar->background(), QColor(32, 32, 96, 192));
    QCOMPARE(bar->stateColor(GAUGE_NORMAL), QColor(0, 0, 255, 255));
    QCOMPARE(bar->updatesPerSec(), 0);
    QCOMPARE(window->m_gauges[0]->updatesPerSec(), 6);
    QCOMPARE(window->m_gauges[0]->channel(), 1); // the default channel is engine speed
    // Engine-speed slots go to the first four gauges on channel 1.
    QCOMPARE(window->m_rpmGauges[3], window->m_gauges[3]);

    QCOMPARE(window->m_labelCount, 2);
    // Sizes are raised as well as cut: 2 becomes 5 for a label, and 4 becomes 10 for the first
    // switch below.
    QCOMPARE(window->m_labels[0]->font().pixelSize(), 5);
    // Sizes from a file stay within what a screen can use.
    QCOMPARE(window->m_labels[1]->font().pixelSize(), 480);
    QCOMPARE(window->m_gauges[4]->size(), QSize(1000, 1000));
    QCOMPARE(window->m_gauges[4]->font().pixelSize(), 480);
    QCOMPARE(window->m_switchCount, 2);
    QCOMPARE(window->m_switches[0]->font().pixelSize(), 10);
    // Neither 18 nor -1 is an output a switch may drive; both are read as 0 and the switches
    // themselves are kept.
    QCOMPARE(window->m_switches[0]->channel(), 0);
    QCOMPARE(window->m_switches[1]->channel(), 0);
}

// field names the getter to look at, which need not be called like the key: maxCaution is seen
// through cautionMax and valueMult2 through a.
void TestLayouts::hostileValuesAreBounded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<double>("expect");

    // Millions of divisions or decimals would keep every paint (and so the
    // start-up) busy; numbers beyond int must not be converted as they are.
    QTest::newRow("steps ten million")
        << "steps" << QVariant(10000000) << QByteArray("steps") << 100.0;
    QTest::newRow("steps 1e300") << "steps" << QVariant("1e300") << QByteArray("steps") << 100.0;
    // The lower limit is 1, so a gauge has at least one step to divide its scale by.
    QTest::newRow("steps negative") << "steps" << QVariant(-7) << QByteArray("steps") << 1.0;
    // The fraction is dropped, not rounded: 12.7 gives 12.
    QTest::newRow("steps as the editor sets them")
        << "steps" << QVariant("12.7") << QByteArray("steps") << 12.0;
    QTest::newRow("precision 2e9")
        << "precision" << QVariant(2000000000) << QByteArray("precision") << 3.0;
    QTest::newRow("precision 1e12")
        << "precision" << QVariant("1e12") << QByteArray("precision") << 3.0;
    QTest::newRow("precision negative")
        << "precision" << QVariant(-3) << QByteArray("precision") << 0.0;
    QTest::newRow("start angle 1e300")
        << "startAngle" << QVariant("1e300") << QByteArray("startAngle") << 360.0;
    // Every ordered comparison with a NaN is false, so a check against two limits alone can let it
    // pass; it has to come out as 0.
    QTest::newRow("end angle not a number")
        << "endAngle" << QVariant("nan") << QByteArray("endAngle") << 0.0;
    QTest::newRow("minimum -1e300")
        << "minValue" << QVariant("-1e300") << QByteArray("minValue") << -1e9;
    QTest::newRow("caution infinite")
        << "maxCaution" << QVariant("inf") << QByteArray("cautionMax") << 1e9;
    QTest::newRow("channel math 1e300")
        << "valueMult2" << QVariant("1e300") << QByteArray("a") << 1e9;
    // Both coordinates are wild, but a row can name only one field. The test checks y against
    // -2000 separately.
    QTest::newRow("position far away")
        << "pos" << QVariant("(2000000000,-2000000000)") << QByteArray("x") << 2000.0;
    // This row and the two after it hold choices rather than amounts. An unknown one falls back to
    // 0 instead of the nearest limit: 77, -2 and 4096 all give 0.
    QTest::newRow("averaging unknown") << "av" << QVariant(77) << QByteArray("av") << 0.0;
    QTest::newRow("flash rate unknown") << "wfr" << QVariant(-2) << QByteArray("wfr") << 0.0;
    QTest::newRow("kind unknown") << "gaugeType" << QVariant(4096) << QByteArray("kind") << 0.0;
}

void TestLayouts::hostileValuesAreBounded()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, field);
    QFETCH(double, expect);
    TempRoot root;
    // A gauge that reads without trouble. The row's key is then added or replaced, so it is the
    // only doubtful value.
    Keys gauge{{"size", "(100,100)"}, {"maxValue", 100}, {"channel", 37}};
    gauge[key] = value;
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}}, {gauge});
    }
    auto window = startWindow(1);
    // A wild value is bounded and the gauge kept; only something like the unreadable size in
    // restoreRules costs the whole element.
    QCOMPARE(window->m_gaugeCount, 1);
    const QMeter *g = window->m_gauges[0];
    const std::pair<const char *, double> fields[] = {
        {"steps", g->steps()},           {"precision", g->precision()},
        {"startAngle", g->startAngle()}, {"endAngle", g->endAngle()},
        {"minValue", g->minValue()},     {"cautionMax", g->cautionMax()},
        {"a", g->valueMultiplierA()},    {"x", g->x()},
        {"av", g->averagingMode()},      {"wfr", g->warnFlashRate()},
        {"kind", g->gaugeType()}};
    // Only the entry named by the row is compared. A name missing from this table would compare
    // nothing, so a row with a new field needs its getter added above.
    for (const auto &[name, got] : fields) {
        if (field == name)
            QCOMPARE(got, expect);
    }
    if (field == "x")
        QCOMPARE(g->y(), -2000);
}

void TestLayouts::arraysReadOnlyAsFarAsTheirSlots()
{
    TempRoot root;
    // The first eight elements of each array are broken; the arrays hold
    // more elements than slots, so only the elements that have a slot are
    // read at all.
    QList<Keys> gauges, labels, switches;
    for (int i = 0; i < 40; ++i) {
        const bool broken = i < 8;
        gauges << Keys{{"size", broken ? "broken" : "(60,60)"}, {"label", QString::number(i)}};
        labels << Keys{{"pos", broken ? "broken" : "(1,2)"}, {"text", QString::number(i)}};
        // Element 8 is the first good one and so lands in slot 0; it alone has the unknown style.
        switches << Keys{{"pos", broken ? "broken" : "(5,5)"},
                         {"text", QString::number(i)},
                         {"style", i == 8 ? 9 : 1}};
    }
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}}, gauges, labels, switches);
        // A stored size of a hundred million with no elements behind it.
        s->setValue("Layout2/analogMeters/size", 100000000);
        s->setValue("Layout2/labels/size", 100000000);
        s->setValue("Layout2/outputs/size", 100000000);
        s->sync();
    }
    MessageLog log;
    auto window = startWindow(1);
    // Of the 32 elements that are read, 8 are broken, which leaves 24, the last of them element
    // 31. Had the reader gone on to fill its slots, the count would be 32.
    QCOMPARE(window->m_gaugeCount, 24);
    QCOMPARE(window->m_gauges[23]->label(), QString("31"));
    QCOMPARE(window->m_labelCount, 24);
    // Switches have 17 slots: elements 0 to 16 are read, 8 are broken and 9 stay, so slot 8 holds
    // element 16.
    QCOMPARE(window->m_switchCount, 9);
    QCOMPARE(window->m_switches[8]->text(), QString("16"));
    QCOMPARE(window->m_switches[0]->switchStyle(), SWITCH_ROCKER); // unknown style 9
    QCOMPARE(window->m_switches[1]->switchStyle(), SWITCH_SLIDER);
    QCOMPARE(log.count("restoresettings: too many gauges"), 1);
    QCOMPARE(log.count("restoresettings: too many labels"), 1);
    QCOMPARE(log.count("restoresettings: too many outputs"), 1);

    window->m_currentScreen = 2;
    // The limit of a minute only tells a bounded loop from a walk over the stored size; it is no
    // measure of how fast a restore is.
    QElapsedTimer clock;
    clock.start();
    window->restoreSettings(window.get(), QString());
    QCOMPARE(window->m_gaugeCount, 0);
    QCOMPARE(window->m_labelCount, 0);
    QCOMPARE(window->m_switchCount, 0);
    // Walking a hundred million entries of each kind would take many minutes.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
}

// The text is written by hand, since QSettings would quote the pairs. Without quotes it splits a
// value at its commas, so (200,200) and Hello,world come back as lists of two strings, which the
// reader has to join again; the quoted label stays one string.
void TestLayouts::oldProgramFile()
{
    TempRoot root;
    // As the older program wrote it: unquoted pairs, an escaped degree sign.
    root.writeFile(settingsFile, "[Defaults]\nScreen=1\n\n"
                                 "[Layout1]\nBackground=\n"
                                 "analogMeters\\1\\size=(200,200)\n"
                                 "analogMeters\\1\\pos=(100,50)\n"
                                 "analogMeters\\1\\units=\\xb0\\x46\n"
                                 "analogMeters\\1\\label=\"Oil, hot\"\n"
                                 "analogMeters\\1\\channel=26\n"
                                 "analogMeters\\size=1\n"
                                 "labels\\1\\pos=(40,60)\n"
                                 "labels\\1\\text=Hello,world\n"
                                 "labels\\size=1\n");
    auto window = startWindow(1);
    QCOMPARE(window->m_gaugeCount, 1);
    const QMeter *g = window->m_gauges[0];
    QCOMPARE(g->pos(), QPoint(100, 50));
    QCOMPARE(g->size(), QSize(200, 200));
    // The letter F stands escaped as \x46 in the file because, placed plainly after \xb0, it would
    // be taken as one more hex digit.
    QCOMPARE(g->units(), QString(QChar(0x00B0)) + "F");
    QCOMPARE(g->label(), QString("Oil, hot"));
    QCOMPARE(g->channel(), 29); // version 0: 26 moved to 29
    QCOMPARE(window->m_labelCount, 1);
    QCOMPARE(window->m_labels[0]->pos(), QPoint(40, 60));
    QCOMPARE(window->m_labels[0]->text(), QString("Hello,world"));
}

void TestLayouts::savingScreenZeroDropsOldKeys_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("screen 0") << 0 << true;
    QTest::newRow("screen 2") << 2 << false;
}

// The old keys are the group Layout without a number and the background under Defaults. Only a
// save of screen 0 removes them; after a save of screen 2 they must still be there.
void TestLayouts::savingScreenZeroDropsOldKeys()
{
    QFETCH(int, screen);
    QFETCH(bool, dropped);
    TempRoot root;
    {
        std::unique_ptr<QSettings> s(userSettings());
        s->setValue("Defaults/Background", "/internal/images/old.png");
        s->setValue("Defaults/brightness", 80);
        writeLayout(*s, "Layout", {}, {fullGauge(0)});
        writeLayout(*s, QStringLiteral("Layout%1").arg(screen), {{"v", 6}}, {fullGauge(2)});
    }
    auto window = startWindow(screen);
    window->saveSettings(false, QString());
    std::unique_ptr<QSettings> s(userSettings());
    QCOMPARE(s->contains("Defaults/Background"), !dropped);
    QCOMPARE(s->childGroups().contains("Layout"), !dropped);
    // Removing the old keys must not take the rest of Defaults along, whichever screen was saved.
    QCOMPARE(s->value("Defaults/brightness").toInt(), 80);
    QCOMPARE(s->value("Defaults/Screen").toString(), QString::number(screen));
}

void TestLayouts::switchWiring()
{
    TempRoot root;
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}}, {}, {},
                    {{{"pos", "(10,10)"}, {"channel", 12}}, {{"pos", "(200,10)"}, {"channel", 3}}});
    }
    auto window = startWindow(1);
    QCOMPARE(window->m_gaugeCount, 0); // no gauge array on a screen past the first
    // Slots follow the order in the file: slot 0 has output 12, which the input scan drives, and
    // slot 1 has output 3, which is reached through the bridge.
    SwitchedOutput *local = window->m_switches[0];
    SwitchedOutput *remote = window->m_switches[1];
    QVERIFY(local && remote);

    // Each hears only the confirmations of the side that drives its output.
    emit window->bridge()->changeOutputProcessed(12, 1.0f);
    emit window->inputScan()->changeLocalOutputProcessed(3, 1.0f);
    QCOMPARE(local->shownValue(), 0.0f);
    QCOMPARE(remote->shownValue(), 0.0f);
    emit window->inputScan()->changeLocalOutputProcessed(12, 1.0f);
    emit window->bridge()->changeOutputProcessed(3, 1.0f);
    QCOMPARE(local->shownValue(), 1.0f);
    QCOMPARE(remote->shownValue(), 1.0f);

    // And asks that side: the scan drives pin 2 (output 12) when it is an
    // output pin.
    local_to_zarn.records[17].io_type = 7;
    // The request reaches the scan and its confirmation comes back to the switch within this emit,
    // which is why the shown value has already dropped from 1 to 0 on the next line.
    emit local->changeOutput(12, 0.0f);
    QCOMPARE(local->shownValue(), 0.0f);
}

void TestLayouts::unreadableImportChangesNothing_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::addColumn<bool>("throughLink");    // the contents lie outside storage
    QTest::addColumn<QString>("says");
    const QString unreadable = "holds no screen layout that can be read";
    QTest::newRow("missing") << QByteArray() << false << unreadable;
    QTest::newRow("no layout group") << QByteArray("[Other]\nx=1\n") << false << unreadable;
    QTest::newRow("not a settings file")
        << QByteArray("\x01\x02[[[\n=\n", 8) << false << unreadable;
    // The contents would load well by themselves; the link that leads out of storage is the only
    // ground for refusing them.
    QTest::newRow("a link to a layout outside")
        << QByteArray("[Layout]\nv=6\n") << true << unreadable;
    // The layout at the front is readable, but the padding of 1024 times 1024 characters puts the
    // file just over 1024 KiB. The size alone decides, and the message has to say so instead of
    // calling the layout unreadable.
    QTest::newRow("larger than a layout can be")
        << QByteArray("[Layout]\nv=6\nlabels\\1\\pos=\"(1,1)\"\nlabels\\size=1\n[Pad]\nx=" +
                      QByteArray(1024 * 1024, 'x') + "\n")
        << false << "is larger than a screen layout can be (1024 KiB)";
}

void TestLayouts::unreadableImportChangesNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, throughLink);
    QFETCH(QString, says);
    TempRoot root;
    auto window = startWindow(0);
    // Taken after the start, because starting on an empty root writes the default layout into this
    // file.
    const QByteArray before = root.readFile(settingsFile);
    // Kept as a pointer: finding the same object afterwards shows that the import did not clear
    // the screen and build an equal one.
    QMeter *first = window->m_gauges[0];
    const QString file = QStringLiteral("/media/sda1/broken.ini");
    QTemporaryDir outside;
    if (throughLink) {
        QFile layout(outside.filePath("layout.ini"));
        QVERIFY(layout.open(QIODevice::WriteOnly) && layout.write(contents) == contents.size());
        // Closing writes out the buffered bytes, so the link leads to a complete layout.
        layout.close();
        QDir().mkpath(root.real("/media/sda1"));
        QVERIFY(QFile::link(layout.fileName(), root.real(file)));
    } else if (!contents.isEmpty()) {
        root.writeFile(file, contents);
    }
    QString seen;
    // Has to be set up before the call, since the box opens inside restoreSettings.
    answerNextMessageBox(QString(), &seen);
    window->restoreSettings(window.get(), file);
    QVERIFY(seen.contains("/media/sda1/broken.ini"));
    QVERIFY2(seen.contains(says), qPrintable(seen));
    QCOMPARE(window->m_gauges[0], first);
    QCOMPARE(window->m_gaugeCount, 7);
    QCOMPARE(root.readFile(settingsFile), before);
}

// Follows one layout from screen 1 onto the stick and back onto screen 2. The later steps use the
// files the earlier ones left, so their order matters.
void TestLayouts::exportAndImportCarryTheBackground()
{
    TempRoot root;
    QDir().mkpath(root.real("/media/sda1"));
    twoHalves(80, 48).save(root.real("/internal/images/sky.png"));
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", "/internal/images/sky.png"}},
                    {fullGauge(2)}, {{{"text", "A"}, {"pos", "(1,1)"}}});
    }
    auto window = startWindow(1);
    QCOMPARE(window->m_backgroundPath, QString("/internal/images/sky.png"));
    // A file name makes the save write the group Layout without a number, in place of the settings
    // file's Layout1. That is why the same file can be read into any screen.
    window->saveSettings(false, QStringLiteral("/media/sda1/Dash_layout_01020304.ini"));
    QVERIFY(QFile::exists(root.real("/media/sda1/sky.png")));
    {
        QSettings exported(root.real("/media/sda1/Dash_layout_01020304.ini"), QSettings::IniFormat);
        QCOMPARE(exported.value("Layout/v").toInt(), 6);
        // The exported path is still the one inside the display, not the one on the stick. An
        // import uses its file name to look for the picture beside the layout.
        QCOMPARE(exported.value("Layout/Background").toString(),
                 QString("/internal/images/sky.png"));
        QCOMPARE(arraySize(exported, "Layout", "analogMeters"), 1);
    }

    // A link of the export's name, to a file outside storage, is replaced,
    // never written through.
    Beside beside;
    QVERIFY(QFile::link(beside.file(), root.real("/media/sda1/linked.ini")));
    window->saveSettings(false, QStringLiteral("/media/sda1/linked.ini"));
    QVERIFY(!QFileInfo(root.real("/media/sda1/linked.ini")).isSymLink());
    QVERIFY(beside.unchanged());

    // An export that cannot be written says so.
    QDir().mkpath(root.real("/media/sda1/taken.ini"));
    // A folder stands where the export should go, which cannot be replaced by a file.
    QString failed;
    answerNextMessageBox(QString(), &failed);
    window->saveSettings(false, QStringLiteral("/media/sda1/taken.ini"));
    QCOMPARE(failed, QString("Error writing layout file \"/media/sda1/taken.ini\": it is not a "
                             "regular file."));

    // On another display: the picture comes from beside the file.
    QFile::remove(root.real("/internal/images/sky.png"));
    // The picture was removed above, so when it is found again below it can only have come from
    // the copy beside the layout.
    window->m_currentScreen = 2;
    // Names the file by its real path under the temporary root, while the next import uses the
    // path as the display sees it. Both forms have to work.
    window->restoreSettings(window.get(), root.real("/media/sda1/Dash_layout_01020304.ini"));
    QCOMPARE(window->m_gaugeCount, 1);
    QCOMPARE(window->m_labelCount, 1);
    QCOMPARE(window->m_backgroundPath, QString("/internal/images/sky.png"));
    QVERIFY(QFile::exists(root.real("/internal/images/sky.png")));

    // A picture missing beside the file: a message, the layout all the same.
    QFile::remove(root.real("/media/sda1/sky.png"));
    // sky.png is still in the display's own folder from the import before. The message comes all
    // the same, because an import looks beside the layout file.
    QString seen;
    answerNextMessageBox(QString(), &seen);
    window->restoreSettings(window.get(), QStringLiteral("/media/sda1/Dash_layout_01020304.ini"));
    QCOMPARE(seen, QString("Background file \"/media/sda1/sky.png\" not found."));
    QCOMPARE(window->m_gaugeCount, 1);
}

// An export cut short by a power cut left its temporary on the stick: the
// next export into that folder takes it away, and leaves the user's files.
void TestLayouts::exportSweepsItsFolder()
{
    TempRoot root;
    // The name has a leading dot, the prefix, the name of the target and a random ending. Its
    // target is layout 01 while the export below writes 02, so the sweep must go by the form of
    // the name and not by the file being written.
    const QString cut = QStringLiteral("/media/sda1/layouts/.veltra-Dash_layout_01.ini.Ab12Cd");
    QVERIFY(root.writeFile(cut, "[Layout]\nv=6\n"));
    // Holds the same prefix, but not at the start of the name, so it is the user's own and must
    // stay.
    QVERIFY(root.writeFile("/media/sda1/layouts/x.veltra-y", "mine"));
    auto window = startWindow(0);
    window->saveSettings(false, QStringLiteral("/media/sda1/layouts/Dash_layout_02.ini"));
    QVERIFY(QFileInfo::exists(root.real("/media/sda1/layouts/Dash_layout_02.ini")));
    // Waited for rather than checked at once, as the sweep need not have ended when saveSettings
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.real(cut)), 30000);
    QCOMPARE(root.readFile("/media/sda1/layouts/x.veltra-y"), QByteArray("mine"));
}

void TestLayouts::saveReplacesALinkPlantedAfterStartUp()
{
    TempRoot root;
    Beside beside;
    auto window = startWindow(0);
    // Put in the settings file's place while the program runs.
    QVERIFY(QFile::remove(root.real(settingsFile)));
    QVERIFY(QFile::link(beside.file(), root.real(settingsFile)));
    window->saveSettings(false, QString());
    // The link itself must be replaced. A save that opened the name for writing would follow it
    // and change the file outside instead.
    QVERIFY(!QFileInfo(root.real(settingsFile)).isSymLink());
    QSettings saved(root.real(settingsFile), QSettings::IniFormat);
    QCOMPARE(saved.value("Defaults/Screen").toString(), QString("0"));
    QVERIFY(beside.unchanged());
}

void TestLayouts::refusedSaveIsTold_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("the screen's layout") << false;
    QTest::newRow("a background taken away") << true;
}

// A save over a settings file the program could not read whole is refused
// and told where the user saved; the file keeps every byte.
void TestLayouts::refusedSaveIsTold()
{
    QFETCH(bool, background);
    TempRoot root;
    auto window = startWindow(1);
    // Done after the start, so the window came up on a file it could read and only the save meets
    // this one. The next test does it the other way round.
    const QByteArray before = root.settingsPastTheReadBound();
    QVERIFY(!before.isEmpty());
    QString seen;
    answerNextMessageBox(QString(), &seen);
    if (background) {
        // Answers in place of the dialog, so handleChangeBackground runs through without waiting
        // for a user.
        setFileChooser([](const FileChooserRequest &) {
            FileChooserResult answer;
            answer.result = 1; // OK with nothing chosen
            return answer;
        });
        window->handleChangeBackground();
        // The chooser is not tied to the window, so it is reset here; otherwise this answer would
        // be given in later tests too.
        setFileChooser({});
    } else {
        window->saveSettings(false, QString());
    }
    QCOMPARE(seen, platform::settingsNotSavedMessage());
    QVERIFY(root.readFile(settingsFile) == before);
}

// At start-up over a settings file it could not read whole, the layout
// reader makes the first screen's default layout and its save is refused:
// the box says which save it was, once the program runs (not while the
// window is still being made, its gauges not yet fed).
void TestLayouts::refusedSaveAtStartSaysWhichSave()
{
    TempRoot root;
    const QByteArray before = root.settingsPastTheReadBound();
    QVERIFY(!before.isEmpty());
    std::unique_ptr<MainWindow> window;
    {
        // Lives only as long as the start, so that it no longer handles boxes when answerNextModal
        // below waits for the real one.
        DialogSpy boxes("QMessageBox");
        window = startWindow(0);
        QVERIFY2(boxes.shown().isEmpty(), qPrintable(boxes.shown().join(" | ")));
    }
    bool made = false;
    QString seen;
    // The box is opened from the event loop, which waitUntil runs, so it is early enough to set
    // the answer up after startWindow has returned.
    answerNextModal([&](QWidget *box) {
        // Read while the box is still up: a visible window with its hide timer running shows that
        // the start was complete before the user was told.
        made = window->isVisible() && window->m_statusBarHideTimer.isActive();
        seen = qobject_cast<QMessageBox *>(box)->text();
        box->close();
    });
    QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
    QVERIFY(made);
    QVERIFY2(seen.startsWith(
                 QStringLiteral("The default layout of the first screen could not be saved")),
             qPrintable(seen));
    // The message belongs to the start alone, so showing the window again must not bring it back.
    DialogSpy again("QMessageBox");
    window->hide();
    window->show();
    QApplication::processEvents();
    QCOMPARE(again.shown(), QStringList());
    QVERIFY(root.readFile(settingsFile) == before);
}

// A layout whose 113 texts hold 10,000 characters each (gauges' labels and
// units, labels, switches) would make every start and every paint crawl
// through them: each is cut, when read, to what the keyboard editors accept,
// and no more than that is laid out.
void TestLayouts::hugeTextsAreCutWhenRead()
{
    TempRoot root;
    QString huge;
    // The letters run through the alphabet, so only a cut from the front gives the expected text;
    // a piece from elsewhere would in general differ.
    for (int i = 0; i < 10000; ++i)
        huge += QChar('a' + i % 26);
    const QString cut = huge.left(LAYOUT_TEXT_MAX);
    // Written as text: the toolkit's own writer takes long over such texts.
    const QByteArray text = huge.toLatin1();
    QByteArray layout = "[Layout1]\nv=6\n";
    // Adds one element, with its place in a grid of 8 columns, 100 apart across and 120 down. For
    // i = 9 that is column 1, row 1, so pos is (100,120), stored under number 10. keys must
    // already carry their full prefix and end with a line break.
    const auto item = [&layout](const char *array, int i, const QByteArray &keys) {
        const QByteArray at =
            "(" + QByteArray::number(i % 8 * 100) + "," + QByteArray::number(i / 8 * 120) + ")";
        layout +=
            array + QByteArray("\\") + QByteArray::number(i + 1) + "\\pos=\"" + at + "\"\n" + keys;
    };
    for (int i = 0; i < MAX_SCREEN_GAUGES; ++i)
        item("analogMeters", i,
             "analogMeters\\" + QByteArray::number(i + 1) + "\\size=\"(100,100)\"\n" +
                 "analogMeters\\" + QByteArray::number(i + 1) +
                 "\\gaugeType=" + QByteArray::number(i % 2 ? 2 : 0) + "\n" + "analogMeters\\" +
                 QByteArray::number(i + 1) + "\\label=" + text + "\n" + "analogMeters\\" +
                 QByteArray::number(i + 1) + "\\units=" + text + "\n");
    for (int i = 0; i < MAX_SCREEN_LABELS; ++i)
        item("labels", i, "labels\\" + QByteArray::number(i + 1) + "\\text=" + text + "\n");
    for (int i = 0; i < MAX_SCREEN_SWITCHES; ++i)
        item("outputs", i,
             "outputs\\" + QByteArray::number(i + 1) + "\\text=" + text + "\n" + "outputs\\" +
                 QByteArray::number(i + 1) + "\\channel=" + QByteArray::number(1 + i % 10) + "\n");
    // Text written by hand gets no size keys by itself, and without them the arrays would read as
    // empty.
    layout += "analogMeters\\size=" + QByteArray::number(MAX_SCREEN_GAUGES) + "\n";
    layout += "labels\\size=" + QByteArray::number(MAX_SCREEN_LABELS) + "\n";
    layout += "outputs\\size=" + QByteArray::number(MAX_SCREEN_SWITCHES) + "\n";
    QVERIFY(root.writeFile(settingsFile, layout));
    auto window = startWindow(1);
    QCOMPARE(window->m_gaugeCount, int(MAX_SCREEN_GAUGES));
    QCOMPARE(window->m_labelCount, int(MAX_SCREEN_LABELS));
    QCOMPARE(window->m_switchCount, int(MAX_SCREEN_SWITCHES));
    for (int i = 0; i < window->m_gaugeCount; ++i) {
        QCOMPARE(window->m_gauges[i]->label(), cut);
        QCOMPARE(window->m_gauges[i]->units(), cut);
    }
    // A label lays out its text whole: it is as wide as the cut text makes it.
    for (int i = 0; i < window->m_labelCount; ++i) {
        ScreenLabel *label = window->m_labels[i];
        QCOMPARE(label->text(), cut);
        // A fresh label with the same font gives the width to expect, so the test needs no pixel
        // numbers that depend on the installed fonts. Leftover text beyond the cut would make the
        // label wider than its twin.
        ScreenLabel twin(nullptr);
        twin.setFont(label->font());
        twin.setText(cut);
        QCOMPARE(label->width(), twin.width());
    }
    for (int i = 0; i < window->m_switchCount; ++i)
        QCOMPARE(window->m_switches[i]->text(), cut);
}

// The editors of a label's or switch's caption and of a gauge's label and
// units take no more than a layout reads back: 200 characters typed keep 128.
void TestLayouts::editorsTakeNoMoreThanALayoutHolds()
{
    TempRoot root;
    const QString typed = QString(200, QLatin1Char('w'));
    const QString kept = typed.left(LAYOUT_TEXT_MAX);
    // Only prepares the answer; the editor has to be opened afterwards. The inner lambda runs when
    // typeInto has already returned, so it takes field by value, while typed lives as long as the
    // test.
    const auto typeInto = [&typed](const char *field) {
        answerNextModal([field, &typed](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>(QLatin1String(field));
            QVERIFY2(edit, field);
            edit->clear();
            QTest::keyClicks(edit, typed);
            // No button is pressed: closing the editor is enough for the text to be taken over.
            w->close();
        });
    };

    QString caption = QStringLiteral("old");
    QFont font;
    typeInto("captionEdit");
    runCaptionEditor(nullptr, QStringLiteral("Text"), QString(), caption, font);
    QCOMPARE(caption, kept);

    // Declared before the dialog that is given its address, so it is destroyed after it.
    QMeter gauge(200, 200, QMETER_ANALOG, nullptr, false);
    gauge.setFloatchptr(&Monitor[37]); // the units row needs a channel
    gauge.setChannel(37);
    customizeMenu dialog(&gauge);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const auto &[row, field] :
         {std::pair<const char *, const char *>{"Label", "labelEdit"}, {"Units", "unitsEdit"}}) {
        QListWidget *list = dialog.optionList();
        configItemWidget *item = nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == QLatin1String(row)) {
                // The row is brought into view, and the events run below let the list settle, so
                // that the click lands on the row's widget.
                list->scrollToItem(list->item(i));
                item = qobject_cast<configItemWidget *>(list->itemWidget(list->item(i)));
            }
        QVERIFY2(item, row);
        QApplication::processEvents();
        // Must come before the click, because the click opens the editor.
        typeInto(field);
        QTest::mouseClick(item, Qt::LeftButton);
    }
    QCOMPARE(gauge.label(), kept);
    QCOMPARE(gauge.units(), kept);
}

// A FIFO named as the background would block the start (and an import) for
// good when opened: a picture is read only from a regular file.
void TestLayouts::backgroundThatIsNoFileIsNotOpened()
{
    TempRoot root;
    QVERIFY(QDir().mkpath(root.real("/internal/images")));
    QVERIFY(QDir().mkpath(root.real("/media/sda1")));
    for (const char *fifo : {"/internal/images/pipe.png", "/media/sda1/pipe.png"})
        QCOMPARE(::mkfifo(QFile::encodeName(root.real(fifo)).constData(), 0600), 0);
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", "/internal/images/pipe.png"}},
                    {fullGauge(2)});
        QSettings stick(root.real("/media/sda1/layout.ini"), QSettings::IniFormat);
        writeLayout(stick, "Layout", {{"v", 6}, {"Background", "/media/sda1/pipe.png"}},
                    {fullGauge(2)});
    }
    auto window = startWindow(1);
    QCOMPARE(window->m_gaugeCount, 1);
    // The stored path is kept although nothing could be loaded from it; only the brush shows that
    // there is no picture.
    QCOMPARE(window->m_backgroundPath, QString("/internal/images/pipe.png"));
    QCOMPARE(window->scene.backgroundBrush(), QBrush(Qt::black, Qt::SolidPattern));

    // Imported from a stick: the copy is refused as for a missing picture,
    // and the stored path is not opened either.
    QString seen;
    answerNextMessageBox(QString(), &seen);
    window->restoreSettings(window.get(), QStringLiteral("/media/sda1/layout.ini"));
    // The user gets the same words as for a missing file, and the gauge of the layout is loaded
    // all the same.
    QCOMPARE(seen, QString("Background file \"/media/sda1/pipe.png\" not found."));
    QCOMPARE(window->m_gaugeCount, 1);
    QCOMPARE(window->scene.backgroundBrush(), QBrush(Qt::black, Qt::SolidPattern));
    QVERIFY(!QFileInfo::exists(root.real("/internal/images/pipe.png.bad")));
}

// expected is both the path the window holds and the one in the settings file afterwards, since
// the test compares each of them with it.
void TestLayouts::changeBackground_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("chosen"); // empty: none selected
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("box");
    // A file is passed along even here, to show that the result code alone decides and the old
    // picture stays.
    QTest::newRow("cancelled") << 0 << "/media/sda1/pic.png"
                               << "/internal/images/old.png"
                               << "";
    // Accepting without a file takes the background away: the path becomes empty and the brush
    // plain black.
    QTest::newRow("ok with nothing") << 1 << ""
                                     << ""
                                     << "";
    QTest::newRow("from a stick") << 1 << "/media/sda1/pic.png"
                                  << "/internal/images/pic.png"
                                  << "";
    QTest::newRow("already inside") << 1 << "/internal/images/in.png"
                                    << "/internal/images/in.png"
                                    << "";
    // A failed copy is told to the user, and the path is still set to where the picture would have
    // gone.
    QTest::newRow("copy fails") << 1 << "/media/sda1/locked.png"
                                << "/internal/images/locked.png"
                                << "Error copying \"/media/sda1/locked.png\".";
}

void TestLayouts::changeBackground()
{
    QFETCH(int, result);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QFETCH(QString, box);
    TempRoot root;
    twoHalves(80, 48).save(root.real("/internal/images/old.png"));
    twoHalves(80, 48).save(root.real("/internal/images/in.png"));
    QDir().mkpath(root.real("/media/sda1"));
    twoHalves(80, 48).save(root.real("/media/sda1/pic.png"));
    // A source that cannot be read as a file makes the copy fail.
    QDir().mkpath(root.real("/media/sda1/locked.png"));
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", "/internal/images/old.png"}}, {});
    }
    auto window = startWindow(1);
    QCOMPARE(window->scene.backgroundBrush().style(), Qt::TexturePattern);

    FileChooserRequest asked;
    // Keeps the request for the checks below. The lambda refers to locals of this test, so it has
    // to be taken out again before they go, which happens right after the call.
    setFileChooser([&](const FileChooserRequest &r) {
        asked = r;
        FileChooserResult answer;
        answer.result = result;
        if (!chosen.isEmpty())
            answer.selectedExistingFiles << root.real(chosen);
        return answer;
    });
    QString seen;
    if (!box.isEmpty())
        answerNextMessageBox(QString(), &seen);
    window->handleChangeBackground();
    setFileChooser({});

    QCOMPARE(asked.title, QString("Select Background Image"));
    QCOMPARE(asked.nameFilters.size(), 10);
    QCOMPARE(asked.action1Text, QString("Ok"));
    QCOMPARE(asked.size, QSize(700, 400));
    QCOMPARE(seen, box);
    QCOMPARE(window->m_backgroundPath, expected);
    std::unique_ptr<QSettings> s(userSettings());
    // The test calls no save here; changing the background has to store the new path by itself.
    QCOMPARE(s->value("Layout1/Background").toString(), expected);
    if (expected.isEmpty())
        QCOMPARE(window->scene.backgroundBrush(), QBrush(Qt::black, Qt::SolidPattern));
    if (QTest::currentDataTag() == QLatin1String("from a stick"))
        QCOMPARE(root.readFile(expected), root.readFile(chosen));
    // old.png and in.png are the two files: a picture already in the folder must not be copied
    // under a second name.
    if (QTest::currentDataTag() == QLatin1String("already inside"))
        QCOMPARE(QDir(root.real("/internal/images")).entryList(QDir::Files).size(), 2);
}

// A "picture" past the bound is refused before anything is written: the
// old picture of that name stays, and no temporary is left.
void TestLayouts::copyRefusesAPictureOverItsBound()
{
    TempRoot root;
    MainWindow window;
    root.writeFile("/media/sda1/sky.png", "picture bytes"); // 13 bytes
    root.writeFile("/internal/images/sky.png", "old bytes");
    // The third argument is the bound in bytes. The file has 13, so 12 refuses it and 13 below
    // takes it: a picture of exactly the bound is allowed.
    QVERIFY(window.copyfile("/media/sda1/sky.png", "/internal/images/", 12) != 0);
    QCOMPARE(root.readFile("/internal/images/sky.png"), QByteArray("old bytes"));
    // Hidden entries are listed too, as a temporary whose name starts with a dot would otherwise
    // be missed.
    QCOMPARE(QDir(root.real("/internal/images"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"sky.png"});
    QCOMPARE(window.copyfile("/media/sda1/sky.png", "/internal/images/", 13), 0);
    QCOMPARE(root.readFile("/internal/images/sky.png"), QByteArray("picture bytes"));
}

void TestLayouts::copyKeepsAwkwardNames()
{
    TempRoot root;
    MainWindow window;
    // If the name were pasted into a command line, the quotes, the semicolon and the two touch
    // commands would take effect and leave files called pwned. It also has spaces and a backslash,
    // which the copy must keep.
    const QString name = QStringLiteral("a \"b\" $(touch pwned) `touch pwned2`; 'c'\\d.png");
    root.writeFile("/media/sda1/" + name, "picture bytes");
    root.writeFile("/internal/images/old.png", "old bytes");
    // A target ending in a slash is a folder, and the copy keeps the name of its source; the next
    // copy names the target file in full.
    QCOMPARE(window.copyfile("/media/sda1/" + name, "/internal/images/"), 0);
    QCOMPARE(root.readFile("/internal/images/" + name), QByteArray("picture bytes"));
    // Replaces an existing file, as cp does, and leaves no temporary behind.
    QCOMPARE(window.copyfile("/media/sda1/" + name, "/internal/images/old.png"), 0);
    QCOMPARE(root.readFile("/internal/images/old.png"), QByteArray("picture bytes"));
    QCOMPARE(QDir(root.real("/internal/images")).entryList(QDir::Files).size(), 2);
    // One sync follows each of the two copies, and no cp is run: the copying itself does not go
    // through the shell.
    QCOMPARE(root.shell().commands(), (QStringList{"sync", "sync"}));
    // Looks in both places a stray touch could have written to, the temporary root and the working
    // folder.
    QVERIFY(QDir(root.path()).entryList({"pwned*"}).isEmpty());
    QVERIFY(QDir::current().entryList({"pwned*"}).isEmpty());

    // A link where the copy goes, to a file outside storage, is refused.
    Beside beside;
    QVERIFY(QFile::link(beside.file(), root.real("/internal/images/linked.png")));
    // Unlike an export, which replaces such a link, a copy fails and leaves the link where it was.
    QVERIFY(window.copyfile("/media/sda1/" + name, "/internal/images/linked.png") != 0);
    QVERIFY(QFileInfo(root.real("/internal/images/linked.png")).isSymLink());
    QVERIFY(beside.unchanged());
    // Nor is a link on the stick followed to a file outside storage.
    QVERIFY(QFile::link(beside.file(), root.real("/media/sda1/outside.png")));
    QVERIFY(window.copyfile("/media/sda1/outside.png", "/internal/images/") != 0);
    QVERIFY(!QFileInfo::exists(root.real("/internal/images/outside.png")));

    QVERIFY(window.copyfile("/media/sda1/missing.png", "/internal/images/") != 0);
    QVERIFY(window.copyfile("/media/sda1/" + name, "/nowhere/at/all.png") != 0);
    // An empty target has its own result, -1; the other failures are only required to be different
    // from 0.
    QCOMPARE(window.copyfile("/media/sda1/" + name, QString()), -1);
    // Still the two from above: a copy that failed runs no sync.
    QCOMPARE(root.shell().commands().size(), 2);
}

void TestLayouts::friendlyFilenameCases_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The step is cut out of the text, not resolved. Resolving it would give /x, above the folder
    // the path began in.
    QTest::newRow("parent step") << "/USB1/../x"
                                 << "/USB1/x";
    // One backslash in the path becomes two in the result; the C++ text doubles each of them once
    // more.
    QTest::newRow("backslash") << "/USB1/a\\b"
                               << "/USB1/a\\\\b";
    // Cutting ../ out of ..././ joins what is left into a new ../, so the cutting has to be
    // repeated until none remains.
    QTest::newRow("nested steps") << "/USB1/..././x"
                                  << "/USB1/x";
    QTest::newRow("plain") << "/internal/images/a.png"
                           << "/internal/images/a.png";
}

void TestLayouts::friendlyFilenameCases()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(friendlyFilename(path), expected);
}

// The picture is scaled to cover 800 by 480 with its proportions kept. From 1600 by 800 the width
// asks for a factor of 0.5 and the height for 0.6; the larger one is used and gives 960 by 480, of
// which the 160 columns on the right are cut off.
void TestLayouts::backgroundScaledAndCut()
{
    TempRoot root;
    twoHalves(1600, 800).save(root.real("/internal/images/wide.png"));
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", "/internal/images/wide.png"}}, {});
    }
    auto window = startWindow(1);
    const QBrush brush = window->scene.backgroundBrush();
    QCOMPARE(brush.texture().size(), QSize(960, 480));
    QImage shot(800, 480, QImage::Format_RGB32);
    {
        QPainter p(&shot);
        window->scene.render(&p, QRectF(0, 0, 800, 480), QRectF(0, 0, 800, 480));
    }
    // Left 800 of 960 columns: red up to 480, blue from there on.
    QCOMPARE(QColor(shot.pixel(5, 240)), QColor(Qt::red));
    // The colour edge at column 800 of the file lies at 480 after scaling by 0.6. The samples keep
    // 5 columns away from it, so blending at the edge does not matter.
    QCOMPARE(QColor(shot.pixel(475, 240)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(485, 240)), QColor(Qt::blue));
    QCOMPARE(QColor(shot.pixel(795, 240)), QColor(Qt::blue));

    // A missing picture leaves what was there; an empty path is black.
    window->m_backgroundPath = QStringLiteral("/internal/images/none.png");
    // Takes its path from m_backgroundPath, which is why the member is set first.
    window->loadBackgroundImage();
    QCOMPARE(window->scene.backgroundBrush().texture().size(), QSize(960, 480));
    window->m_backgroundPath.clear();
    window->loadBackgroundImage();
    QCOMPARE(window->scene.backgroundBrush(), QBrush(Qt::black, Qt::SolidPattern));
}

// The view's own fill is left out beneath an opaque background only: a
// picture that lets it show still shows it.
void TestLayouts::seeThroughBackgroundShowsTheViewBeneath()
{
    TempRoot root;
    QImage glass(80, 48, QImage::Format_ARGB32);
    // Fully transparent, so whatever colour is seen through it must come from the view.
    glass.fill(Qt::transparent);
    glass.save(root.real("/internal/images/glass.png"));
    {
        std::unique_ptr<QSettings> s(userSettings());
        writeLayout(*s, "Layout1", {{"v", 6}, {"Background", "/internal/images/glass.png"}}, {});
    }
    auto window = startWindow(1);
    QWidget *viewport = window->view->viewport();
    // Taken from the palette rather than written as a fixed colour, since it may differ with the
    // style in use.
    const QColor beneath = viewport->palette().color(viewport->backgroundRole());
    QCOMPARE(QColor(window->grab().toImage().pixel(400, 240)), beneath);
    window->m_backgroundPath.clear();
    window->loadBackgroundImage();
    // The counterpart: with no picture the brush is solid black and hides the view's own colour at
    // the same pixel.
    QCOMPARE(QColor(window->grab().toImage().pixel(400, 240)), QColor(Qt::black));
}

// Supplies main with an application object. The moc file is included after it because a class with
// Q_OBJECT defined in a source file needs its generated code in that same file.
QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
