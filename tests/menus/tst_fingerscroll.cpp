// The lists a finger scrolls: a drag over the rows moves them and never
// selects, toggles or opens the row it started on; a tap still does.
#include "gauges/channelpicker.h"
#include "gauges/customizegaugedialog.h"
#include "menus/dlgfilebrowser.h"
#include "menus/filebrowser.h"
#include "support/eventwait.h"
#include "support/temproot.h"

#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QScroller>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// One list on the screen: its view, and whether a touch on it took effect.
struct Shown {
    std::unique_ptr<QWidget> owner; // the window, or the gauge that owns it
    QWidget *window = nullptr;
    QAbstractItemView *view = nullptr;
    std::function<bool()> touched;
};

// Records and closes every dialog that opens other than `window`: the
// editors a row of the customise list opens.
class EditorSpy : public QObject {
public:
    QWidget *window = nullptr;
    QStringList shown;
    EditorSpy() { qApp->installEventFilter(this); }
    ~EditorSpy() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *dialog = qobject_cast<QDialog *>(o);
        if (e->type() == QEvent::Show && dialog && dialog != window) {
            shown << QString::fromLatin1(dialog->metaObject()->className());
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

// A finger put down at `from`, moved in steps to `to`, and lifted, as the
// touch screen reports it: left-button events a few milliseconds apart.
void drag(QWidget *viewport, QPoint from, QPoint to)
{
    auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(10);
        send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void writeFiles(TempRoot &root, const QString &folder)
{
    for (int i = 0; i < 40; ++i)
        root.writeFile(folder + QStringLiteral("/f%1.dl").arg(i, 2, 10, QLatin1Char('0')), "x");
}

} // namespace

class TestFingerScroll : public QObject {
    Q_OBJECT
private slots:
    void dragScrollsTapTouches_data();
    void dragScrollsTapTouches();
};

void TestFingerScroll::dragScrollsTapTouches_data()
{
    QTest::addColumn<QString>("list");
    QTest::newRow("channel picker") << "picker";
    QTest::newRow("customise gauge") << "customise";
    QTest::newRow("file utilities") << "utilities";
    QTest::newRow("file chooser") << "chooser";
}

void TestFingerScroll::dragScrollsTapTouches()
{
    QFETCH(QString, list);
    TempRoot root;
    EditorSpy editors;
    Shown s;
    if (list == QLatin1String("picker")) {
        auto *picker = new monitorParameterSelectDialog(nullptr);
        s.owner.reset(picker);
        s.window = picker;
        s.view = picker->channelList();
        s.touched = [view = s.view] { return view->selectionModel()->hasSelection(); };
    } else if (list == QLatin1String("customise")) {
        auto *gauge = new QMeter(200, 200, QMETER_ANALOG, nullptr, false);
        gauge->setChannel(5);
        s.owner.reset(gauge);
        // The dialog is the gauge's child and goes with it.
        auto *dialog = new customizeMenu(gauge);
        s.window = dialog;
        s.view = dialog->optionList();
        // The rows under the finger open editors.
        s.touched = [&editors] { return !editors.shown.isEmpty(); };
    } else if (list == QLatin1String("utilities")) {
        writeFiles(root, QString());
        auto *utilities = new fileBrowser;
        utilities->pollTimer()->stop();
        s.owner.reset(utilities);
        s.window = utilities;
        s.view = utilities->form()->treeView;
        QVERIFY(waitUntil(
            [&] { return utilities->sourceModel()->rowCount(s.view->rootIndex()) > 30; }));
        s.touched = [view = s.view] { return view->selectionModel()->hasSelection(); };
    } else {
        writeFiles(root, QStringLiteral("/internal"));
        auto *chooser =
            new dlgFileBrowser(nullptr, QStringLiteral("Select Log File"), QString(), QString());
        chooser->setNameFilters({QStringLiteral("*.dl")});
        chooser->internalButton()->setChecked(true);
        s.owner.reset(chooser);
        s.window = chooser;
        s.view = chooser->fileList();
        s.touched = [chooser] { return !chooser->fileNameEdit()->text().isEmpty(); };
    }
    editors.window = s.window;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window));
    QWidget *viewport = s.view->viewport();
    QScrollBar *bar = s.view->verticalScrollBar();
    QVERIFY2(bar->maximum() > 100, "the list must have rows to scroll");

    const QPoint middle(viewport->width() / 3, viewport->height() * 3 / 4);
    drag(viewport, middle, middle - QPoint(0, viewport->height() / 2));
    QVERIFY2(bar->value() > 20, qPrintable(QString::number(bar->value())));
    QVERIFY(!s.touched());
    QVERIFY2(editors.shown.isEmpty(), qPrintable(editors.shown.join(',')));

    // Once the rows have come to rest, a tap reaches the row under it (the
    // first, which opens an editor in the customise list).
    QVERIFY(
        waitUntil([&] { return QScroller::scroller(viewport)->state() == QScroller::Inactive; }));
    bar->setValue(0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 3, 20));
    QVERIFY(s.touched());
}

QTEST_MAIN(TestFingerScroll)
#include "tst_fingerscroll.moc"
