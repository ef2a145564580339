// A gauge in edit mode: where its menu opens, the gauges it lists under the
// touch, choosing another of them, deleting, moving, touches outside edit
// mode, and a round dial letting a touch outside its circle through.
#include "gauges/customizegaugedialog.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "mainwindow/startup.h"
#include "support/eventwait.h"
#include "support/messagelog.h"
#include "support/temproot.h"

#include <QActionGroup>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// A screen that counts the presses reaching it.
class Screen : public QWidget {
public:
    Screen()
    {
        setFixedSize(800, 480);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 90, 0));
        setPalette(p);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

QMeter *addGauge(QWidget *screen, qmeter_gaugetype kind, const QString &label, QRect where)
{
    auto *g = new QMeter(where.width(), where.height(), kind, screen, false);
    g->setLabel(label);
    g->move(where.topLeft());
    g->setEditEnabled(true);
    return g;
}

// The gauge entries of a press menu: text, and whether checked and enabled.
QStringList entriesOf(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (a->isCheckable())
            out << QStringLiteral("%1%2%3").arg(a->text(), a->isChecked() ? "*" : "",
                                                a->isEnabled() ? "" : "-");
    return out;
}

void trigger(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (!text.isEmpty() && a->text() == text) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    menu->close();
}

// Opens the menu of a press at `local` on `gauge`, reports its entries (and
// the menu) and closes it with `choice` (empty: dismissed).
// `then` runs once the menu is closed, before the gauge acts on the choice
// (to arm the answer of a dialog that follows).
QStringList pressMenu(QMeter *gauge, QPoint local, const QString &choice = QString(),
                      int *menuWidth = nullptr, QPoint *menuPos = nullptr,
                      const std::function<void()> &then = {})
{
    QStringList entries;
    answerNextModal([&](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        if (!menu) {
            w->close();
            return;
        }
        entries = entriesOf(menu);
        if (qEnvironmentVariableIsSet("VELTRA_KEEP_PNG") && entries.size() > 1)
            menu->grab().save("/tmp/gaugeedit-menu.png");
        if (menuWidth)
            *menuWidth = menu->sizeHint().width();
        if (menuPos)
            *menuPos = menu->pos();
        trigger(menu, choice);
        if (then)
            then();
    });
    QTest::mouseClick(gauge, Qt::LeftButton, {}, local);
    return entries;
}

// The square of `side` pixels centred on `centre`.
QImage around(const QImage &image, QPoint centre, int side)
{
    return image.copy(QRect(centre - QPoint(side / 2, side / 2), QSize(side, side)));
}

} // namespace

class TestGaugeEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_root = std::make_unique<TempRoot>(); }
    void cleanupTestCase() { m_root.reset(); }

    void menuOpensBesideTheTouch_data();
    void menuOpensBesideTheTouch();
    void stackedGaugesAreListed();
    void choosingAnotherGaugeOpensItsMenuAfterwards();
    void deleteAsksFirst();
    void moveEndsASecondAfterTheLastDrag();
    void outsideEditModeTouchesPassThrough();
    void pressDiagnosticsOnlyWhenAsked_data();
    void pressDiagnosticsOnlyWhenAsked();
    void roundDialOverBar();

private:
    std::unique_ptr<TempRoot> m_root;
};

void TestGaugeEdit::menuOpensBesideTheTouch_data()
{
    QTest::addColumn<int>("gaugeX");
    QTest::addColumn<bool>("leftOfTouch");
    QTest::newRow("touch at the left") << 50 << false;
    QTest::newRow("touch near the right edge") << 650 << true;
}

void TestGaugeEdit::menuOpensBesideTheTouch()
{
    QFETCH(int, gaugeX);
    QFETCH(bool, leftOfTouch);
    Screen screen;
    screen.move(0, 0);
    QMeter *g = addGauge(&screen, QMETER_DIGITAL, "Oil", QRect(gaugeX, 100, 100, 50));
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    int width = 0;
    QPoint at;
    const QPoint local(10, 10);
    pressMenu(g, local, QString(), &width, &at);
    const QPoint touch = g->mapToGlobal(local);
    QCOMPARE(at.x(), leftOfTouch ? touch.x() - width - 10 : touch.x() + 10);
    QCOMPARE(at.y(), touch.y());
}

void TestGaugeEdit::stackedGaugesAreListed()
{
    Screen screen;
    QMeter *bottom = addGauge(&screen, QMETER_DIGITAL, "Bottom", QRect(0, 0, 100, 50));
    QMeter *hidden = addGauge(&screen, QMETER_DIGITAL, "Deleted", QRect(0, 0, 100, 50));
    QMeter *unnamed = addGauge(&screen, QMETER_DIGITAL, "", QRect(0, 0, 100, 50));
    addGauge(&screen, QMETER_DIGITAL, "Elsewhere", QRect(400, 0, 100, 50));
    unnamed->setChannel(1);
    hidden->hide();
    screen.show();

    // Topmost first and chosen; an empty label shows the channel's name; a
    // hidden (deleted) gauge is left out, and so is one not under the touch.
    QCOMPARE(pressMenu(unnamed, QPoint(5, 5)),
             (QStringList{unnamed->getChannelName() + "*", "Bottom"}));
    QVERIFY(!unnamed->getChannelName().isEmpty());

    // Alone under the touch: one entry, chosen and disabled.
    bottom->move(200, 200);
    QCOMPARE(pressMenu(bottom, QPoint(5, 5)), QStringList{"Bottom*-"});
}

void TestGaugeEdit::choosingAnotherGaugeOpensItsMenuAfterwards()
{
    Screen screen;
    QMeter *lower = addGauge(&screen, QMETER_DIGITAL, "Lower", QRect(0, 0, 100, 50));
    QMeter *upper = addGauge(&screen, QMETER_DIGITAL, "Upper", QRect(20, 10, 100, 50));
    screen.show();

    bool firstReturned = false;
    bool secondWhileFirstOpen = true;
    QWidget *secondOwner = nullptr;
    QStringList secondEntries;
    answerNextModal([&](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        answerNextModal([&](QWidget *w2) {
            secondWhileFirstOpen = !firstReturned;
            secondOwner = w2->parentWidget();
            secondEntries = entriesOf(qobject_cast<QMenu *>(w2));
            w2->close();
        });
        trigger(menu, "Lower");
    });
    QTest::mouseClick(upper, Qt::LeftButton, {}, QPoint(5, 5));
    firstReturned = true;
    QVERIFY(waitUntil([&] { return secondOwner != nullptr; }));
    QVERIFY(!secondWhileFirstOpen);
    QCOMPARE(secondOwner, lower);
    // Its menu is that of a press at its own corner, where it lies alone.
    QCOMPARE(secondEntries, QStringList{"Lower*-"});
    QCOMPARE(screen.children().last(), lower);
}

void TestGaugeEdit::deleteAsksFirst()
{
    Screen screen;
    QMeter *g = addGauge(&screen, QMETER_DIGITAL, "Oil", QRect(0, 0, 100, 50));
    screen.show();
    QString question;
    pressMenu(g, QPoint(5, 5), "Delete", nullptr, nullptr,
              [&] { answerNextMessageBox("No", &question); });
    QCOMPARE(question, QString("Do you really want to delete the gauge?"));
    QVERIFY(!g->donotsave());
    QVERIFY(g->isVisible());

    pressMenu(g, QPoint(5, 5), "Delete", nullptr, nullptr, [] { answerNextMessageBox("Yes"); });
    QVERIFY(g->donotsave());
    QVERIFY(g->isHidden());
}

void TestGaugeEdit::moveEndsASecondAfterTheLastDrag()
{
    Screen screen;
    QMeter *g = addGauge(&screen, QMETER_DIGITAL, "Oil", QRect(100, 100, 100, 50));
    screen.show();
    pressMenu(g, QPoint(5, 5), "Move");
    QVERIFY(g->isMoving());

    // While moving a press opens no menu; it takes hold of the gauge.
    const QPoint start = g->pos();
    QTest::mousePress(g, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!QApplication::activePopupWidget());
    QMouseEvent drag(QEvent::MouseMove, QPointF(50, 40), g->mapToGlobal(QPointF(50, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g, &drag);
    QCOMPARE(g->pos(), start + QPoint(30, 20));
    QElapsedTimer sinceDrag;
    sinceDrag.start();
    QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(50, 40));
    QVERIFY(g->isMoving());

    QVERIFY(waitUntil([g] { return !g->isMoving(); }, 3000));
    QVERIFY2(sinceDrag.elapsed() >= 900, qPrintable(QString::number(sinceDrag.elapsed())));
    // Moves without a held button move nothing.
    QMouseEvent hover(QEvent::MouseMove, QPointF(80, 80), g->mapToGlobal(QPointF(80, 80)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g, &hover);
    QCOMPARE(g->pos(), start + QPoint(30, 20));
}

void TestGaugeEdit::outsideEditModeTouchesPassThrough()
{
    Screen screen;
    auto *g = new QMeter(100, 50, QMETER_DIGITAL, &screen, false);
    screen.show();
    // Never switched to edit mode: the press goes on to the screen.
    QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(screen.presses, 1);
    QVERIFY(!QApplication::activePopupWidget());
    // Edit mode on and off again: touches go through the gauge.
    g->setEditEnabled(true);
    g->setEditEnabled(false);
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, g->geometry().center());
    QCOMPARE(screen.presses, 2);
}

void TestGaugeEdit::pressDiagnosticsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("diagnostics");
    QTest::newRow("normal run") << false;
    QTest::newRow("with diagnostics") << true;
}

void TestGaugeEdit::pressDiagnosticsOnlyWhenAsked()
{
    QFETCH(bool, diagnostics);
    g_debuggingenabled = diagnostics;
    Screen screen;
    QMeter *g = addGauge(&screen, QMETER_ANALOG, "Oil", QRect(100, 100, 200, 200));
    addGauge(&screen, QMETER_BARGRAPH, "Fuel", QRect(150, 180, 200, 80)); // under the press
    ScreenLabel label(&screen);
    label.setText(QStringLiteral("Boost"));
    screen.show();
    MessageLog log;

    g->setEditEnabled(false);
    QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(100, 100)); // passes through
    g->setEditEnabled(true);
    pressMenu(g, QPoint(100, 100)); // both gauges listed, the menu dismissed
    {
        customizeMenu dialog(g);
        QListWidget *rows = dialog.optionList();
        QWidget *border = nullptr;
        for (int i = 0; i < rows->count(); ++i)
            if (rows->item(i)->text() == QLatin1String("Border"))
                border = rows->itemWidget(rows->item(i));
        QVERIFY(border);
        QTest::mouseClick(border, Qt::LeftButton); // flips it, no editor
    }
    {
        customizeLabelMenu dialog(&label);
        QListWidget *rows = dialog.propertyList();
        answerNextModal([](QWidget *w) { w->close(); });
        QTest::mouseClick(rows->itemWidget(rows->item(0)), Qt::LeftButton);
    }
    g_debuggingenabled = false;

    for (const char *line :
         {"\"Oil\" mouse press", "overlapped gauges", "checked action", "got mouse press for"})
        QVERIFY2(log.contains(QLatin1String(line)) == diagnostics, line);
}

void TestGaugeEdit::roundDialOverBar()
{
    Screen screen;
    screen.move(0, 0);
    QMeter *bar = addGauge(&screen, QMETER_BARGRAPH, "Boost", QRect(60, 120, 400, 80));
    QMeter *dial = addGauge(&screen, QMETER_ANALOG, "Speed", QRect(100, 100, 200, 200));
    bar->setValue(60.0);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const QPoint corner = dial->geometry().topLeft() + QPoint(8, 30);
    QVERIFY(bar->geometry().contains(corner));

    // A touch in the dial's corner, outside its circle, reaches the bar.
    QWidget *owner = nullptr;
    answerNextModal([&](QWidget *w) {
        owner = w->parentWidget();
        w->close();
    });
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, corner);
    QCOMPARE(owner, bar);

    // "Move" on the dial, then a drag of (90, 60): its face moves with it.
    const QImage before = screen.grab().toImage();
    const QPoint centre = dial->geometry().center();
    answerNextMenu("Move");
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, centre);
    QVERIFY(dial->isMoving());
    QTest::mousePress(screen.windowHandle(), Qt::LeftButton, {}, centre);
    QMouseEvent drag(QEvent::MouseMove, QPointF(dial->mapFromParent(centre + QPoint(90, 60))),
                     screen.mapToGlobal(QPointF(centre + QPoint(90, 60))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dial, &drag);
    QTest::mouseRelease(screen.windowHandle(), Qt::LeftButton, {}, centre + QPoint(90, 60));
    QCOMPARE(dial->geometry().center(), centre + QPoint(90, 60));
    const QImage after = screen.grab().toImage();
    if (qEnvironmentVariableIsSet("VELTRA_KEEP_PNG")) {
        before.save("/tmp/gaugeedit-before.png");
        after.save("/tmp/gaugeedit-after.png");
    }
    const QImage face = around(before, centre + QPoint(0, 40), 50);
    QCOMPARE(around(after, centre + QPoint(90, 100), 50), face);
    QVERIFY(around(after, centre + QPoint(0, 40), 50) != face);
}

QTEST_MAIN(TestGaugeEdit)
#include "tst_gaugeedit.moc"
