#pragma once
// Waiting on the event loop with a deadline, and answering modal dialogs,
// message boxes and pop-up menus that a call under test opens.
#include <QStringList>
#include <QWidget>
#include <functional>

// Processes events until `condition` holds or `timeoutMs` pass (or the modal
// watch below fails the test); returns the condition's last value. Never
// sleeps blindly: it returns as soon as the condition holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Arms a handler for the next modal dialog (or pop-up menu) that becomes
// active within `timeoutMs`: the handler gets the widget and should close it
// (accept, reject, click a button, trigger an action). Call before the code
// that opens the dialog. Returns at once.
void answerNextModal(const std::function<void(QWidget *)> &handler, int timeoutMs = 5000);

// Shorthands: the next message box is answered with the button whose text
// contains `buttonText` (the default button when empty); its text is stored
// in *seenText when given.
void answerNextMessageBox(const QString &buttonText = QString(), QString *seenText = nullptr,
                          int timeoutMs = 5000);

// The next pop-up menu gets the action whose text is `actionText` triggered;
// `chosen`, when given, runs just before (to arm the answer to what the
// action opens).
void answerNextMenu(const QString &actionText, int timeoutMs = 5000,
                    const std::function<void()> &chosen = {});

// Deletes a screen item in customize mode as a user does: a press at `at` on
// it, "Delete" in its press menu, and Yes in the box that asks.
void deleteThroughPressMenu(QWidget *item, const QPoint &at = QPoint(5, 5));

// Stops every handler armed by the calls above that has not answered yet,
// so that none of them answers a window of a later check.
void forgetModalAnswers();

class QDialog;
// Runs `dialog` with exec(), as the program does: `steps` run from inside its
// loop, then `finish` runs on a later turn of that same loop, which comes
// only while the dialog still runs. Returns exec()'s result; *finished tells
// whether `finish` ran.
int execWithSteps(QDialog &dialog, const std::function<void()> &steps,
                  const std::function<void()> &finish, bool *finished);

// Every test program with widgets watches its modal windows: a message box
// that stays up unanswered for `boxMs` while the event loop turns, or another
// modal dialog or pop-up menu for `otherMs`, fails the running test naming
// its text and is closed as a user's Cancel would close it (a box by its
// escape button, a dialog by reject()), so that a box nobody expected ends
// the test rather than hang it until the time-out: waitUntil returns at once
// once the watch has failed the test. A dialog run by execWithSteps is the
// test's own and is not judged, nor is a progress dialog, which closes by
// itself.
constexpr int kModalBoxGraceMs = 2000;
constexpr int kModalGraceMs = 10000;
void setModalWatchGrace(int boxMs = kModalBoxGraceMs, int otherMs = kModalGraceMs);
// What the watch has closed so far, each as the failure named it.
QStringList unansweredModals();

// While it lives, every dialog shown is closed at once (rejected) and
// recorded: a message box by its text, another dialog by its class name. For
// checking that a call shows no box or dialog, or which. Only dialogs that
// inherit `className` are watched.
class DialogSpy : public QObject {
public:
    explicit DialogSpy(const char *className = "QDialog");
    ~DialogSpy() override;
    const QStringList &shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const char *m_className;
    QStringList m_shown;
};
