// Switches and screen labels: requests and confirmations, skins, the
// customise dialogs with their editors, edit mode and drawing.
#include "gauges/screenlabel.h"
#include "gauges/switchdialog.h"
#include "gauges/switchedoutput.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "mainwindow/startup.h"
#include "support/eventwait.h"
#include "support/temproot.h"
#include "support/widgetfind.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// A skin picture of three frames of one colour each: off red, on green,
// disabled blue, each frameWidth x 30.
void writeSkin(const TempRoot &root, const char *name, int frameWidth)
{
    // The frames lie side by side, so a frameWidth of 30 gives a picture of 90 x 30. With one flat
    // colour to a frame, a single pixel shows which frame was drawn.
    QImage image(3 * frameWidth, 30, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, frameWidth, 30, Qt::red);
    p.fillRect(frameWidth, 0, frameWidth, 30, Qt::green);
    p.fillRect(2 * frameWidth, 0, frameWidth, 30, Qt::blue);
    // The painter is ended first, so that all drawing is finished when the image is saved.
    p.end();
    image.save(root.real(QStringLiteral("/opt/veltrand/content/") + QLatin1String(name)));
}

// Draws a widget without its window background. What the widget leaves unpainted stays black, and
// translucent paint is blended with that black.
QImage render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The first row from the top holding a pixel of `color`, or -1.
int firstRowWith(const QImage &image, QColor color)
{
    // The match is exact, so a blended or smoothed pixel doesn't count. Scanning from the top
    // makes the result the upper edge of the coloured area.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                return y;
    return -1;
}

// Hands every paint event of a widget to `seen`.
class PaintWatch : public QObject {
public:
    // The watched widget becomes the parent and deletes the watcher along with itself, so callers
    // can create it with new and forget it. Whatever the callback refers to must live as long as
    // the widget.
    PaintWatch(QWidget *widget, std::function<void(const QRegion &)> seen)
        : QObject(widget), m_seen(std::move(seen))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_seen(static_cast<QPaintEvent *>(event)->region());
        // Returning false lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    std::function<void(const QRegion &)> m_seen;
};

// The cast relies on each row's item widget being of this type. The tests use row 0 for the
// caption, 1 for the style, 2 and 3 for the inactive and active colours and 5 for the
// transparency.
configSwitchedItemWidget *switchRow(customizeSwitchedOutputMenu &dialog, int row)
{
    QListWidget *list = dialog.propertyList();
    return static_cast<configSwitchedItemWidget *>(list->itemWidget(list->item(row)));
}

// Works like switchRow for the label's dialog, where the tests use row 0 for the caption, 1 for a
// colour and 3 for the transparency.
configLabelItemWidget *labelRow(customizeLabelMenu &dialog, int row)
{
    QListWidget *list = dialog.propertyList();
    return static_cast<configLabelItemWidget *>(list->itemWidget(list->item(row)));
}

// Answers the next caption editor with a caption and a font size.
void answerCaptionEditor(const QString &caption, const QString &size)
{
    // Must be called before the click that opens the editor, because that click doesn't return
    // until the editor is closed. The lambda runs after this function has returned, so it holds
    // copies of both strings.
    answerNextModal([caption, size](QWidget *w) {
        auto *field = w->findChild<QLineEdit *>("captionEdit");
        QVERIFY(field);
        field->setText(caption);
        auto *sizeField = w->findChild<QLineEdit *>("fontSizeEdit");
        QVERIFY(sizeField);
        sizeField->setText(size);
        // Closing the editor is what hands over the typed text; there is no separate button to
        // press.
        w->close();
    });
}

// Presses the customise dialog's "&Ok".
std::function<void()> okFinish(QDialog &dialog)
{
    // Only a reference to the dialog is kept, so the dialog must outlive the returned function.
    return [&dialog] { buttonWithText(&dialog, QStringLiteral("&Ok"))->click(); };
}

} // namespace

// Requests and confirmations are tested apart: value() is what was last asked for, and
// shownValue() what the output confirmed. The dialog tests set up the shared controller data, open
// a dialog on a widget and answer its modal editors in advance. As that data is global, init
// resets it before each test.
class TestSwitchLabel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tapRequests_data();
    void tapRequests();
    void confirmation();
    void firstTapOnANewChannel_data();
    void firstTapOnANewChannel();
    void ownerChanges();
    void skins();
    void switchDrawing();
    void switchRepaintsWhenItsLookChanges_data();
    void switchRepaintsWhenItsLookChanges();
    void switchDialogChannels_data();
    void switchDialogChannels();
    void switchOutputListLooksLikeTheDialog();
    void switchDialogCaptionFromController();
    void switchDialogOkWithoutSelection();
    void switchEditors();
    void switchTransparency();
    void dialogsRunAcrossEditors();
    void labelSizeAndPress();
    void labelEditors();
    void labelEditModeAndDelete();
    void labelRowNamesWhole();
    void labelDrawing();

private:
    // Held by pointer so that init can give each test a new root and cleanup can drop it.
    std::unique_ptr<TempRoot> m_root;
};

// Qt Test calls this before each test, and before each row of a test with data. The root comes
// first because the skins are written into it.
void TestSwitchLabel::init()
{
    m_root = std::make_unique<TempRoot>();
    // The three skins have different frame widths, so frameWidth() alone tells which picture a
    // switch has loaded.
    writeSkin(*m_root, "switches.png", 30);
    writeSkin(*m_root, "switch-3.png", 20);
    writeSkin(*m_root, "switches-slider.png", 40);
    local_to_zarn_reset();
    // Zeroing leaves the soft switch names empty and the group flags off. A test that wants names
    // from the controller has to set both.
    std::memset(&m_config, 0, sizeof m_config);
    g_standalone_enabled = false;
}

// Also runs after a failed test, so a standalone flag set there doesn't carry over.
void TestSwitchLabel::cleanup()
{
    g_standalone_enabled = false;
    m_root.reset();
}

void TestSwitchLabel::tapRequests_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<float>("requested");
    QTest::addColumn<float>("sent");
    // A switch on channel 0 still sends its request when tapped, unlike setValue on the same
    // channel, which ownerChanges shows to send nothing.
    QTest::newRow("channel 0 off") << 0 << 0.0f << 1.0f;
    // A value of half doesn't count as on, so the tap asks for fully on.
    QTest::newRow("half requests on") << 3 << 0.5f << 1.0f;
    QTest::newRow("on requests off") << 12 << 1.0f << 0.0f;
}

void TestSwitchLabel::tapRequests()
{
    QFETCH(int, channel);
    QFETCH(float, requested);
    QFETCH(float, sent);
    QWidget screen;
    SwitchedOutput sw(&screen, channel);
    sw.setText("Fan");
    // Stores the starting value without a request, so the one signal counted below is the tap's.
    sw.storeValue(requested);
    QSignalSpy spy(&sw, &SwitchedOutput::changeOutput);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), channel);
    QCOMPARE(spy.at(0).at(1).toFloat(), sent);
    QCOMPARE(sw.shownValue(), 0.0f); // the picture waits for the confirmation
}

void TestSwitchLabel::confirmation()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 3);
    QSignalSpy spy(&sw, &SwitchedOutput::changeOutput);
    // A report for channel 4 must not touch a switch on channel 3.
    sw.outputUpdated(4, 1.0f);
    QCOMPARE(sw.shownValue(), 0.0f);
    QTest::mouseClick(&sw, Qt::LeftButton);
    // The tap changes the requested value at once, before any confirmation arrives.
    QCOMPARE(sw.value(), 1.0f);
    // The confirmation was lost: the output says it is still off. The next
    // tap must ask for on again, the opposite of what is shown.
    sw.outputUpdated(3, 0.0f);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toFloat(), 1.0f);
    sw.outputUpdated(3, 1.0f);
    QCOMPARE(sw.shownValue(), 1.0f);
}

void TestSwitchLabel::firstTapOnANewChannel_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("confirmedOn"); // the old channel's output said on
    QTest::addColumn<float>("sent");       // by the first tap on channel 4
    // Tapped while it switched nothing, then given a channel: it shows off.
    QTest::newRow("tried unassigned, shows off") << 0 << false << 1.0f;
    // Shown on, a request for off went unanswered, then moved to channel 4.
    QTest::newRow("unanswered request, shows on") << 3 << true << 0.0f;
}

void TestSwitchLabel::firstTapOnANewChannel()
{
    QFETCH(int, from);
    QFETCH(bool, confirmedOn);
    QFETCH(float, sent);
    QWidget screen;
    SwitchedOutput sw(&screen, from);
    if (confirmedOn)
        sw.outputUpdated(from, 1.0f);
    // Nothing answers this tap, so the requested value now differs from the one shown. In the
    // first row 1 is requested while 0 is shown, in the second it is the other way round.
    QTest::mouseClick(&sw, Qt::LeftButton);
    // The unanswered request belongs to the old channel and must be dropped with it. If it were
    // kept, the next tap would ask for what is already shown: 0 instead of 1 in the first row.
    sw.setChannel(4);
    // Created after the first tap, so that only the request on the new channel is counted.
    QSignalSpy spy(&sw, &SwitchedOutput::changeOutput);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 4);
    QCOMPARE(spy.at(0).at(1).toFloat(), sent);
}

void TestSwitchLabel::ownerChanges()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 12);
    QSignalSpy outputs(&sw, &SwitchedOutput::changeOutput);
    QSignalSpy channels(&sw, &SwitchedOutput::channelWasChanged);
    // Values outside 0 to 1 are refused, not clamped: neither 1.5 nor -0.1 sends anything.
    sw.setValue(1.5f);
    sw.setValue(-0.1f);
    QCOMPARE(outputs.count(), 0);
    sw.setValue(1.0f);
    QCOMPARE(outputs.count(), 1);
    QCOMPARE(outputs.at(0).at(0).toInt(), 12);
    // The display tick stores what it read without asking for it again.
    sw.storeValue(0.0f);
    QCOMPARE(sw.value(), 0.0f);
    QCOMPARE(outputs.count(), 1);
    // 17 is the highest channel taken. 18 is refused, leaves the switch on 12 and gives no signal,
    // so the count below is 1 for channel 17 alone.
    sw.setChannel(18);
    QCOMPARE(sw.channel(), 12);
    sw.setChannel(17);
    QCOMPARE(channels.count(), 1);
    QCOMPARE(channels.at(0).at(0).toInt(), 17);
    sw.setChannel(0);
    sw.setValue(1.0f);
    QCOMPARE(outputs.count(), 1); // channel 0 asks nobody
}

void TestSwitchLabel::skins()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 1);
    QCOMPARE(sw.frameWidth(), 40); // the slider
    QCOMPARE(sw.switchStyle(), SWITCH_SLIDER);
    // The unknown style is kept as it was set, and just the choice of picture falls back.
    sw.setSwitchStyle(switchstyle(7));
    QCOMPARE(sw.frameWidth(), 30); // unknown: the rocker's picture
    QCOMPARE(int(sw.switchStyle()), 7);
    sw.setSwitchStyle(SWITCH_ROCKER2);
    QCOMPARE(sw.frameWidth(), 20);
    sw.setText(QStringLiteral("Pump"));
    // The widget is as high as its caption plus the 30 rows of a skin frame.
    QCOMPARE(sw.height(), sw.captionHeight() + 30);
}

void TestSwitchLabel::switchDrawing()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 0);
    sw.setText(QStringLiteral("Fan"));
    // Yellow is in none of the frames, so a yellow pixel can only come from the caption.
    sw.setInactiveColor(QColor(255, 255, 0));
    QImage image = render(sw);
    // Channel 0: the disabled (blue) frame, none of the others; the caption in
    // the inactive colour.
    QVERIFY(firstRowWith(image, Qt::blue) >= 0);
    QCOMPARE(firstRowWith(image, Qt::red), -1);
    QCOMPARE(firstRowWith(image, Qt::green), -1);
    QVERIFY(firstRowWith(image, QColor(255, 255, 0)) >= 0);
    const int before = firstRowWith(image, Qt::blue);
    // Before a style is chosen the picture overlaps the lowest 8 rows of the caption area.
    // Choosing one, even the slider already in use, moves it down by those 8.
    QCOMPARE(before, sw.captionHeight() - 8);
    // After a style is chosen the picture sits under the caption line.
    sw.setSwitchStyle(SWITCH_SLIDER);
    image = render(sw);
    QCOMPARE(firstRowWith(image, Qt::blue), before + 8);
    // A confirmed "on" shows the middle frame.
    sw.setChannel(2);
    // The confirmation has to name the channel set just before, or it would be ignored and the off
    // frame would stay.
    sw.outputUpdated(2, 1.0f);
    image = render(sw);
    QVERIFY(firstRowWith(image, Qt::green) >= 0);
    QCOMPARE(firstRowWith(image, Qt::blue), -1);
}

void TestSwitchLabel::switchRepaintsWhenItsLookChanges_data()
{
    QTest::addColumn<QString>("change");
    // A switch just added has channel 0 and is drawn dim until one is set.
    QTest::newRow("channel set") << "channel";
    QTest::newRow("transparency set") << "background";
    QTest::newRow("active colour set") << "active";
    QTest::newRow("inactive colour set") << "inactive";
}

// In customize mode nothing else repaints a switch whose look an editor
// changed: it must ask for its own paint.
void TestSwitchLabel::switchRepaintsWhenItsLookChanges()
{
    QFETCH(QString, change);
    // Both variables are declared before the widgets and so destroyed after them. The watcher,
    // which dies with the switch, never holds a dangling reference.
    int paints = 0;
    bool wholeRepainted = false;
    QWidget screen;
    screen.resize(200, 120);
    SwitchedOutput sw(&screen, 0);
    sw.setText(QStringLiteral("Fan"));
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Lets the paints caused by showing the window finish before the watcher is installed, or they
    // would be counted as the repaint under test.
    QApplication::processEvents();
    new PaintWatch(&sw, [&](const QRegion &region) {
        ++paints;
        // One paint event has to cover the whole switch. Repainting just the picture or just the
        // caption would leave part of it in the old look.
        wholeRepainted = wholeRepainted || region.contains(sw.rect());
    });
    if (change == QLatin1String("channel"))
        sw.setChannel(3);
    else if (change == QLatin1String("background"))
        sw.setBackground(QColor(0, 0, 0, 40));
    else if (change == QLatin1String("active"))
        sw.setActiveColor(Qt::magenta);
    else
        sw.setInactiveColor(Qt::magenta);
    QVERIFY2(waitUntil([&] { return paints > 0; }), "no repaint asked for");
    QVERIFY(wholeRepainted);
}

void TestSwitchLabel::switchDialogChannels_data()
{
    QTest::addColumn<bool>("standalone");
    QTest::addColumn<QStringList>("entries");
    // Standalone mode leaves out the ten numbered switches, which need a controller, and keeps the
    // local outputs.
    QTest::newRow("standalone") << true << QStringList{"Disabled", "IO1 (SSR)", "IO3 (SW-)"};
    QStringList all{"Disabled"};
    for (int n = 1; n <= 10; ++n)
        all << QStringLiteral("Switch #%1").arg(n);
    all << "IO1 (SSR)"
        << "IO3 (SW-)";
    QTest::newRow("with a controller") << false << all;
}

void TestSwitchLabel::switchDialogChannels()
{
    QFETCH(bool, standalone);
    QFETCH(QStringList, entries);
    g_standalone_enabled = standalone;
    // Records 16 and 18 become the entries IO1 and IO3. Record 17 is left reset, so there is no
    // IO2, and type 3 in record 19 adds no entry.
    local_to_zarn.records[16].io_type = 7;
    local_to_zarn.records[18].io_type = 11;
    local_to_zarn.records[19].io_type = 3;
    QWidget screen;
    // The local outputs follow the ten soft switches, so channel 11 is IO1, 12 is IO2 and 13 is
    // IO3. The dialog must open with that entry selected.
    SwitchedOutput sw(&screen, 13);
    customizeSwitchedOutputMenu dialog(&sw);
    QStringList shown;
    for (int i = 0; i < dialog.channelCombo()->count(); ++i)
        shown << dialog.channelCombo()->itemText(i);
    QCOMPARE(shown, entries);
    QCOMPARE(dialog.channelCombo()->currentText(), QStringLiteral("IO3 (SW-)"));
    QCOMPARE(sw.text(), QString()); // opening renames nothing
}

// The output list that drops from the channel box is dark like the dialog,
// with rows a finger picks.
void TestSwitchLabel::switchOutputListLooksLikeTheDialog()
{
    local_to_zarn.records[16].io_type = 7;
    QWidget screen;
    SwitchedOutput sw(&screen, 11);
    customizeSwitchedOutputMenu dialog(&sw);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox *combo = dialog.channelCombo();
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // The list is grabbed only once it is visible, so that the picture shows the opened popup.
    QVERIFY(waitUntil([list] { return list->isVisible(); }));
    const QImage picture = list->viewport()->grab().toImage();
    qint64 grey = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            grey += qGray(picture.pixel(x, y));
    // The average grey runs from 0 for black to 255 for white, so a light list would come out well
    // above the limit of 100. The casts keep the product in 64 bits, and qMax avoids dividing by
    // zero if the picture is empty.
    const qint64 mean = grey / qMax<qint64>(1, qint64(picture.width()) * picture.height());
    QVERIFY2(mean < 100, qPrintable(QString::number(mean)));
    for (int i = 0; i < combo->count(); ++i)
        QVERIFY2(list->visualRect(combo->model()->index(i, 0)).height() >= 30,
                 qPrintable(combo->itemText(i)));
    combo->hidePopup();
}

void TestSwitchLabel::switchDialogCaptionFromController()
{
    // The names count from 0 and the entries from 1, so index 2 belongs to "Switch #3".
    std::strcpy(m_config.softswitchnames[2], "Water Pump");
    // Record 17 is IO2, and type 12 lists it as "(SW+)". A local output takes its caption from the
    // name in its own record.
    local_to_zarn.records[17].io_type = 12;
    std::strcpy(local_to_zarn.records[17].name, "Lights");
    QWidget screen;
    SwitchedOutput sw(&screen, 0);
    sw.setText(QStringLiteral("Old"));
    customizeSwitchedOutputMenu dialog(&sw);
    QComboBox *combo = dialog.channelCombo();
    combo->setCurrentIndex(combo->findText("Switch #3"));
    QCOMPARE(sw.text(), QStringLiteral("Old")); // names not configured
    // This flag turns the controller's names on. Until then a soft switch leaves the caption as it
    // was.
    m_config.groupflags[4] = 1;
    // Selecting the entry that is already current would signal no change, so the test leaves
    // "Switch #3" and comes back. "Disabled" also empties the caption.
    combo->setCurrentIndex(combo->findText("Disabled"));
    QCOMPARE(sw.text(), QString());
    combo->setCurrentIndex(combo->findText("Switch #3"));
    QCOMPARE(sw.text(), QStringLiteral("Water Pump"));
    combo->setCurrentIndex(combo->findText("IO2 (SW+)"));
    QCOMPARE(sw.text(), QStringLiteral("Lights"));
    QCOMPARE(switchRow(dialog, 0)->data(), QStringLiteral("Lights"));
    QCOMPARE(sw.channel(), 0); // only "&Ok" changes the channel
    QSignalSpy channels(&sw, &SwitchedOutput::channelWasChanged);
    // Applies the entry picked last, IO2, which is channel 12. The entries tried on the way give
    // no signal of their own, hence a count of 1.
    dialog.accept();
    QCOMPARE(sw.channel(), 12);
    QCOMPARE(channels.count(), 1);
}

void TestSwitchLabel::switchDialogOkWithoutSelection()
{
    g_standalone_enabled = true;
    QWidget screen;
    SwitchedOutput sw(&screen, 4); // a soft switch, not offered in standalone mode
    QString seen;
    // Set up before the dialog is created, because the message box already appears in its
    // constructor, which wouldn't return without an answer.
    answerNextMessageBox(QString(), &seen);
    customizeSwitchedOutputMenu dialog(&sw);
    QVERIFY(seen.startsWith("No switched outputs are enabled."));
    QCOMPARE(dialog.channelCombo()->currentIndex(), -1);
    // With no entry selected, accepting switches the channel off. Neither the -1 of the empty
    // selection nor the old channel 4 may remain.
    dialog.accept();
    QCOMPARE(sw.channel(), 0);
}

void TestSwitchLabel::switchEditors()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 1);
    sw.setText(QStringLiteral("Fan"));
    customizeSwitchedOutputMenu dialog(&sw);
    dialog.show();
    // The dialog wears the dark customise palette.
    QCOMPARE(dialog.palette().color(QPalette::Active, QPalette::Window), QColor(64, 64, 64));
    const QImage look = dialog.grab().toImage();
    // A point 3 pixels in from the right edge, halfway down, shows the dialog's own background as
    // it is really painted and not just what the palette says.
    QCOMPARE(look.pixelColor(look.width() - 3, look.height() / 2), QColor(64, 64, 64));

    answerCaptionEditor("Pump", "12");
    QTest::mouseClick(switchRow(dialog, 0), Qt::LeftButton);
    QCOMPARE(sw.text(), QStringLiteral("Pump"));
    QCOMPARE(sw.font().pixelSize(), 12);
    QCOMPARE(switchRow(dialog, 0)->data(), QStringLiteral("Pump"));
    QVERIFY(dialog.isVisible());
    // The editor frame is gone once it closed.
    QCOMPARE(dialog.findChildren<QDialog *>().size(), 0);
    // None of these is accepted as a font size: zero, nothing, too large and too small. Each time
    // the 12 from before stays.
    for (const char *size : {"0", "", "300", "4"}) {
        answerCaptionEditor("Pump", size);
        QTest::mouseClick(switchRow(dialog, 0), Qt::LeftButton);
        QCOMPARE(sw.font().pixelSize(), 12);
    }

    answerNextModal([](QWidget *w) {
        auto *combo = w->findChild<QComboBox *>("styleCombo");
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("Rocker"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Rocker 2"));
        QCOMPARE(combo->currentText(), QStringLiteral("Slider"));
        // Index 1 is "Rocker 2". As with the caption, closing the editor applies the choice.
        combo->setCurrentIndex(1);
        w->close();
    });
    QTest::mouseClick(switchRow(dialog, 1), Qt::LeftButton);
    QCOMPARE(sw.switchStyle(), SWITCH_ROCKER2);
    QCOMPARE(switchRow(dialog, 1)->data(), QStringLiteral("Rocker 2"));

    answerNextModal([](QWidget *w) {
        auto *colors = qobject_cast<QColorDialog *>(w);
        QVERIFY(colors);
        colors->setCurrentColor(QColor(10, 20, 30));
        // Unlike the other editors, the colour dialog is applied by accepting it. The rejected one
        // further down leaves the default grey in place.
        colors->accept();
    });
    QTest::mouseClick(switchRow(dialog, 3), Qt::LeftButton);
    QCOMPARE(sw.activeColor(), QColor(10, 20, 30));
    answerNextModal([](QWidget *w) {
        auto *colors = qobject_cast<QColorDialog *>(w);
        QVERIFY(colors);
        colors->reject();
    });
    QTest::mouseClick(switchRow(dialog, 2), Qt::LeftButton);
    QCOMPARE(sw.inactiveColor(), QColor(Qt::gray));
}

void TestSwitchLabel::switchTransparency()
{
    QWidget screen;
    SwitchedOutput sw(&screen, 1);
    // A colour with a low alpha, so the end of the test can show that the editor changes the alpha
    // to 128 and keeps the red of 200.
    sw.setBackground(QColor(200, 0, 0, 10));
    customizeSwitchedOutputMenu dialog(&sw);
    answerNextModal([](QWidget *w) {
        auto *slider = w->findChild<QSlider *>();
        QVERIFY(slider);
        auto *spin = w->findChild<QSpinBox *>();
        QVERIFY(spin);
        QCOMPARE(slider->value(), 10);
        // The two labels are shortcuts to the ends of the range, 255 for opaque and 0 for
        // transparent.
        QTest::mouseClick(w->findChild<QWidget *>("opaqueLabel"), Qt::LeftButton);
        QCOMPARE(spin->value(), 255);
        QTest::mouseClick(w->findChild<QWidget *>("transparentLabel"), Qt::LeftButton);
        QCOMPARE(spin->value(), 0);
        // Slider and spin box follow each other, so setting one must move the other.
        spin->setValue(128);
        QCOMPARE(slider->value(), 128);
        w->close();
    });
    QTest::mouseClick(switchRow(dialog, 5), Qt::LeftButton);
    QCOMPARE(sw.background(), QColor(200, 0, 0, 128));
    QCOMPARE(switchRow(dialog, 5)->data(), QStringLiteral("128"));
}

void TestSwitchLabel::dialogsRunAcrossEditors()
{
    // One customisation is one dialog: a row's editor hides the dialog for a
    // while but does not end it, and a channel picked before the editor is
    // applied by "&Ok" after it.
    local_to_zarn.records[16].io_type = 7;
    QWidget screen;
    SwitchedOutput sw(&screen, 0);
    {
        // The block destroys this dialog before the label's dialog is created.
        customizeSwitchedOutputMenu dialog(&sw);
        bool ok = false;
        // The steps run while the dialog is executing, and the finish then presses "&Ok". If
        // opening an editor ended the dialog, the result would not be Accepted and the channel
        // picked earlier would be lost.
        const int result = execWithSteps(
            dialog,
            [&] {
                QComboBox *combo = dialog.channelCombo();
                combo->setCurrentIndex(combo->findText("IO1 (SSR)"));
                answerCaptionEditor("Pump", "20");
                QTest::mouseClick(switchRow(dialog, 0), Qt::LeftButton);
                // The click has returned, so the editor is closed and the dialog must be back on
                // screen.
                QVERIFY(dialog.isVisible());
            },
            okFinish(dialog), &ok);
        QVERIFY(ok);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(sw.channel(), 11);
        QCOMPARE(sw.text(), QStringLiteral("Pump"));
    }

    ScreenLabel label(&screen);
    customizeLabelMenu dialog(&label);
    bool ok = false;
    // The label's dialog has to survive two editors in a row, one that changes something and one
    // that is cancelled.
    const int result = execWithSteps(
        dialog,
        [&] {
            answerNextModal([](QWidget *w) {
                auto *field = w->findChild<QLineEdit *>("alphaEdit");
                QVERIFY(field);
                field->setText("200");
                w->close();
            });
            QTest::mouseClick(labelRow(dialog, 3), Qt::LeftButton);
            answerNextModal([](QWidget *w) {
                auto *colors = qobject_cast<QColorDialog *>(w);
                QVERIFY(colors);
                colors->reject();
            });
            QTest::mouseClick(labelRow(dialog, 1), Qt::LeftButton);
        },
        okFinish(dialog), &ok);
    QVERIFY(ok);
    QCOMPARE(result, int(QDialog::Accepted));
    // The rejected colour must not undo the transparency entered before it.
    QCOMPARE(label.background().alpha(), 200);
}

void TestSwitchLabel::labelSizeAndPress()
{
    QWidget screen;
    screen.resize(300, 200);
    // Created before the label and so stacked below it, and it fills the screen. A press that
    // passes through the label always finds this widget.
    QWidget beneath(&screen);
    beneath.setGeometry(0, 0, 300, 200);
    ScreenLabel label(&screen);
    label.setText(QStringLiteral("Label"));
    // Outside edit mode the label is exactly as large as its text, with nothing added around it.
    QCOMPARE(label.size(), label.fontMetrics().size(Qt::TextSingleLine, "Label"));
    screen.show();
    // Outside edit mode a press reaches the widget beneath.
    QWidget *hit = screen.childAt(label.geometry().center());
    QCOMPARE(hit, &beneath);
    label.setEditEnabled(true);
    QCOMPARE(screen.childAt(label.geometry().center()), &label);
    // An empty caption can still be pressed while editing.
    label.setText(QString());
    // An empty caption has no width of its own, so editMinimum keeps the label wide enough to hit.
    // Leaving edit mode takes that extra size away again.
    QVERIFY(label.width() >= ScreenLabel::editMinimum.width());
    label.setEditEnabled(false);
    QCOMPARE(label.size(), label.fontMetrics().size(Qt::TextSingleLine, QString()));
}

void TestSwitchLabel::labelEditors()
{
    QWidget screen;
    ScreenLabel label(&screen);
    label.setText(QStringLiteral("Boost"));
    const QSize before = label.size();
    customizeLabelMenu dialog(&label);
    answerCaptionEditor("Boost", "30");
    QTest::mouseClick(labelRow(dialog, 0), Qt::LeftButton);
    QCOMPARE(label.font().pixelSize(), 30);
    // Changing the font size must resize the label as well, or the larger text would be cut off.
    QVERIFY(label.width() > before.width() && label.height() > before.height());

    // A transparency outside 0 to 255, or no number, keeps the old one: never
    // clamped, never 0.
    const QList<QPair<QString, int>> typed = {{"32", 32},   {"999", 32}, {"255", 255},
                                              {"abc", 255}, {"-4", 255}, {"0", 0}};
    // The order matters, as each entry starts from the value the one before left: 999 keeps 32,
    // then "abc" and "-4" keep 255. The last entry shows that a typed 0 is valid.
    for (const auto &t : typed) {
        const QString text = t.first;
        answerNextModal([text](QWidget *w) {
            auto *field = w->findChild<QLineEdit *>("alphaEdit");
            QVERIFY(field);
            field->setText(text);
            w->close();
        });
        QTest::mouseClick(labelRow(dialog, 3), Qt::LeftButton);
        QCOMPARE(label.background().alpha(), t.second);
    }
    // rgb() leaves the alpha out, so this checks that the edits changed the transparency alone and
    // the grey is still there.
    QCOMPARE(label.background().rgb(), QColor(128, 128, 128).rgb());
    QCOMPARE(dialog.findChildren<QDialog *>().size(), 0);
}

void TestSwitchLabel::labelRowNamesWhole()
{
    // Every row name is shown whole and all four rows at once.
    QWidget screen;
    ScreenLabel label(&screen);
    customizeLabelMenu dialog(&label);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget *list = dialog.propertyList();
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
        const QRect row = list->visualItemRect(list->item(i));
        // The 8 pixels on top of the text width leave some room beside the name.
        QVERIFY2(row.width() >= metrics.horizontalAdvance(list->item(i)->text()) + 8,
                 qPrintable(list->item(i)->text()));
        // A row that lies wholly inside the viewport can be reached without scrolling.
        QVERIFY(list->viewport()->rect().contains(row));
    }
}

void TestSwitchLabel::labelEditModeAndDelete()
{
    QWidget screen;
    ScreenLabel label(&screen);
    label.setText(QStringLiteral("Oil"));
    screen.show();
    label.setEditEnabled(true);
    // One click leads through the menu and then the message box, so both answers are set up before
    // it.
    answerNextMenu(QStringLiteral("Delete"));
    answerNextMessageBox(QStringLiteral("No"));
    QTest::mouseClick(&label, Qt::LeftButton);
    QVERIFY(!label.donotsave());
    answerNextMenu(QStringLiteral("Delete"));
    answerNextMessageBox(QStringLiteral("Yes"));
    QTest::mouseClick(&label, Qt::LeftButton);
    // A confirmed delete marks the label as not to be saved and hides it. The object itself stays,
    // so it can still be asked here.
    QVERIFY(label.donotsave());
    QVERIFY(label.isHidden());
}

void TestSwitchLabel::labelDrawing()
{
    QWidget screen;
    ScreenLabel label(&screen);
    label.setText(QStringLiteral("Oil"));
    label.setEditEnabled(true);
    // The grey outline shows through the default translucent fill...
    QImage image = render(label);
    // The leftmost column at half height lies on the outline, away from the corners.
    const QColor edge = image.pixelColor(0, label.height() / 2);
    // Equal red and green with a value above 100 means a light grey; the background is black, so
    // the fill alone would come out darker.
    QVERIFY2(edge.red() > 100 && edge.red() == edge.green(), qPrintable(edge.name()));
    // ...but not through an opaque one.
    label.setBackground(QColor(0, 0, 255));
    // The fill is laid over the outline, so an opaque colour hides it completely and the edge
    // pixel is pure blue.
    image = render(label);
    QCOMPARE(image.pixelColor(0, label.height() / 2), QColor(0, 0, 255));
}

QTEST_MAIN(TestSwitchLabel)
#include "tst_switchlabel.moc"
