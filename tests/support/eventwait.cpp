#include "support/eventwait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

// The handlers armed by answerNextModal that have not answered yet.
QList<QPointer<QTimer>> &armedAnswers()
{
    static QList<QPointer<QTimer>> armed;
    return armed;
}

// The dialogs execWithSteps runs: the test drives them itself.
QList<QPointer<QDialog>> &drivenDialogs()
{
    static QList<QPointer<QDialog>> driven;
    return driven;
}

int g_boxGraceMs = kModalBoxGraceMs;
int g_otherGraceMs = kModalGraceMs;
QStringList g_unanswered;

// A modal window as a failure names it: a message box by its text, then its
// informative text and title where it has them (a short error box says
// little in its text alone), a menu by its entries, another window by its
// class, title and labels.
QString describeModal(QWidget *w)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        QString what = QStringLiteral("message box \"%1\"").arg(box->text());
        if (!box->informativeText().isEmpty())
            what += QStringLiteral(" \"%1\"").arg(box->informativeText());
        if (!box->windowTitle().isEmpty())
            what += QStringLiteral(" (title \"%1\")").arg(box->windowTitle());
        return what;
    }
    QStringList texts;
    if (auto *menu = qobject_cast<QMenu *>(w)) {
        for (QAction *a : menu->actions())
            if (!a->text().isEmpty())
                texts << a->text();
        return QStringLiteral("menu \"%1\"").arg(texts.join(QStringLiteral("\", \"")));
    }
    for (QLabel *label : w->findChildren<QLabel *>())
        if (label->isVisibleTo(w) && !label->text().isEmpty())
            texts << label->text();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(),
             texts.join(QStringLiteral(", ")));
}

// Looks at the active modal window every tick; see setModalWatchGrace.
class ModalWatch : public QObject {
public:
    explicit ModalWatch(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

private:
    static constexpr int kTickMs = 50;

    void tick()
    {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!w || !w->isVisible() || qobject_cast<QProgressDialog *>(w) ||
            (dialog && drivenDialogs().contains(dialog))) {
            m_seen = nullptr;
            return;
        }
        if (w != m_seen) {
            m_seen = w;
            m_since.start();
            m_ticks = 0;
            return;
        }
        // The loop must have turned all the while: a long step of the test
        // that holds the loop up leaves nobody a chance to answer.
        ++m_ticks;
        const int grace = qobject_cast<QMessageBox *>(w) ? g_boxGraceMs : g_otherGraceMs;
        if (m_since.elapsed() < grace || m_ticks < grace / kTickMs / 2)
            return;
        m_seen = nullptr;
        const QString what = describeModal(w);
        g_unanswered << what;
        const QByteArray message = QStringLiteral("nobody answered the %1").arg(what).toLocal8Bit();
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qWarning("%s", message.constData());
        closeAsCancelled(w);
    }

    // As a user's Cancel would: a message box's Escape gives its escape
    // button (No, Cancel, its only button), so the code under test gets an
    // answer it knows; another dialog is rejected, which runs what its Cancel
    // runs; a menu closes with nothing chosen.
    static void closeAsCancelled(QWidget *w)
    {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            QTest::keyClick(box, Qt::Key_Escape);
            if (!box->isVisible())
                return;
        }
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    }

    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
    int m_ticks = 0;
};

void startModalWatch()
{
    // Once the application is whole; a program without widgets has no
    // modal windows.
    QCoreApplication *app = QCoreApplication::instance();
    QTimer::singleShot(0, app, [app] {
        if (qobject_cast<QApplication *>(app))
            new ModalWatch(app);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startModalWatch)

// Every test program links this file through this name (see the support
// library's link options), which starts the watch in each of them.
extern "C" {
int veltra_modal_watch = 0;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Once the watch has failed the test, what it waits for is not coming
    // (the box that stood in its way was cancelled): the test ends now
    // rather than at its deadlines.
    const qsizetype failedBefore = g_unanswered.size();
    while (!condition()) {
        if (t.elapsed() >= timeoutMs || g_unanswered.size() > failedBefore)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Let other threads (the receive thread, a peer) run between rounds.
        QThread::yieldCurrentThread();
        QThread::usleep(200);
    }
    return true;
}

void answerNextModal(const std::function<void(QWidget *)> &handler, int timeoutMs)
{
    // Poll from inside the modal loop the code under test runs.
    auto timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    armedAnswers() << timer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler, clock, timeoutMs] {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        // A dialog execWithSteps runs is the test's own, not the one awaited:
        // on a slow turn of the loop before the awaited one opens, it is
        // still the active one.
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && drivenDialogs().contains(dialog))
            w = nullptr;
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            armedAnswers().removeAll(timer);
            handler(w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            armedAnswers().removeAll(timer);
        }
    });
    timer->start();
}

void forgetModalAnswers()
{
    for (const QPointer<QTimer> &timer : std::as_const(armedAnswers()))
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    armedAnswers().clear();
}

void answerNextMessageBox(const QString &buttonText, QString *seenText, int timeoutMs)
{
    answerNextModal(
        [buttonText, seenText](QWidget *w) {
            auto box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                w->close();
                return;
            }
            if (seenText)
                *seenText = box->text();
            QAbstractButton *target = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (!buttonText.isEmpty() && b->text().contains(buttonText))
                    target = b;
            if (!target)
                target = box->defaultButton();
            if (!target && !box->buttons().isEmpty())
                target = box->buttons().first();
            if (target)
                target->click();
            else
                box->done(0);
        },
        timeoutMs);
}

void answerNextMenu(const QString &actionText, int timeoutMs, const std::function<void()> &chosen)
{
    answerNextModal(
        [actionText, chosen](QWidget *w) {
            auto menu = qobject_cast<QMenu *>(w);
            if (!menu) {
                w->close();
                return;
            }
            for (QAction *a : menu->actions()) {
                if (a->text() == actionText) {
                    // Return on the active action ends exec() with that action.
                    menu->setActiveAction(a);
                    if (chosen)
                        chosen();
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        },
        timeoutMs);
}

void deleteThroughPressMenu(QWidget *item, const QPoint &at)
{
    answerNextMenu(QStringLiteral("Delete"), 5000,
                   [] { answerNextMessageBox(QStringLiteral("Yes")); });
    QTest::mouseClick(item, Qt::LeftButton, {}, at);
}

int execWithSteps(QDialog &dialog, const std::function<void()> &steps,
                  const std::function<void()> &finish, bool *finished)
{
    *finished = false;
    QTimer::singleShot(0, &dialog, [&dialog, steps, finish, finished] {
        steps();
        QTimer::singleShot(0, &dialog, [finish, finished] {
            *finished = true;
            finish();
        });
    });
    drivenDialogs() << &dialog;
    const int result = dialog.exec();
    drivenDialogs().removeAll(&dialog);
    drivenDialogs().removeAll(nullptr);
    return result;
}

void setModalWatchGrace(int boxMs, int otherMs)
{
    g_boxGraceMs = boxMs;
    g_otherGraceMs = otherMs;
}

QStringList unansweredModals()
{
    return g_unanswered;
}

DialogSpy::DialogSpy(const char *className) : m_className(className)
{
    qApp->installEventFilter(this);
}

DialogSpy::~DialogSpy()
{
    qApp->removeEventFilter(this);
}

bool DialogSpy::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->inherits(m_className)) {
        if (auto *dialog = qobject_cast<QDialog *>(watched)) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            m_shown << (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
            QPointer<QDialog> guard(dialog);
            QTimer::singleShot(0, dialog, [guard] {
                if (guard)
                    guard->done(0);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
