#include "support/eventwait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() >= timeoutMs)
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
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler, clock, timeoutMs] {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            handler(w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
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

void answerNextMenu(const QString &actionText, int timeoutMs)
{
    answerNextModal(
        [actionText](QWidget *w) {
            auto menu = qobject_cast<QMenu *>(w);
            if (!menu) {
                w->close();
                return;
            }
            for (QAction *a : menu->actions()) {
                if (a->text() == actionText) {
                    // Return on the active action ends exec() with that action.
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        },
        timeoutMs);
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
    return dialog.exec();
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
