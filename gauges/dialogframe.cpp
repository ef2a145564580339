#include "gauges/dialogframe.h"

#include "gauges/stylesheets.h"
#include "platform/settingsfile.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QString>

void frameDialog(QDialog *dialog)
{
    dialog->setStyleSheet(
        dialog->styleSheet() +
        QStringLiteral(" QDialog { background-color: rgba(64,64,64,255); border: 2px solid "
                       "#c0c0c0; } QLabel, QCheckBox, QRadioButton, QGroupBox { "
                       "background-color: rgba(64,64,64,255); } "));
}

namespace {

// Keeps the dialog in the middle of its caller's window while it shows, at
// the size it has (its style sheet and layout settle only as it shows).
class CentreOnShow : public QObject {
public:
    CentreOnShow(QDialog *dialog, QWidget *caller)
        : QObject(dialog), m_dialog(dialog), m_caller(caller)
    {
        dialog->installEventFilter(this);
    }
    void place()
    {
        // A caller's window hidden for the while (a customize dialog while
        // one of its editors runs) gives way to the window it stands over.
        QWidget *over = m_caller ? m_caller->window() : nullptr;
        while (over && !over->isVisible() && over->parentWidget())
            over = over->parentWidget()->window();
        const QRect area =
            over && over->isVisible() ? over->frameGeometry() : m_dialog->screen()->geometry();
        // move() places the window's frame, where there is one. Worked out
        // from the sizes: a dialog as tall as the screen starts at its top
        // row, not one above it (a rectangle's centre() rounds down).
        const QSize frame = m_dialog->frameGeometry().size();
        m_dialog->move(area.x() + (area.width() - frame.width()) / 2,
                       area.y() + (area.height() - frame.height()) / 2);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Also when its layout settles after showing, or a line appears.
        if (watched == m_dialog && (event->type() == QEvent::Show ||
                                    (event->type() == QEvent::Resize && m_dialog->isVisible())))
            place();
        return false;
    }

private:
    QDialog *m_dialog;
    QPointer<QWidget> m_caller;
};

class CentreEveryDialog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A dialog its code placed (or this placed at an earlier show) has
        // been moved; the toolkit's placing leaves that mark off.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && !dialog->testAttribute(Qt::WA_Moved))
                centreOverCaller(dialog, dialog->parentWidget());
        }
        return false;
    }
};

} // namespace

void centreEveryDialog()
{
    static QPointer<CentreEveryDialog> installed;
    if (!installed) {
        installed = new CentreEveryDialog(qApp);
        qApp->installEventFilter(installed);
    }
}

void centreOverCaller(QDialog *dialog, QWidget *caller)
{
    // Placed now as well: a dialog that was moved is left where it is by the
    // toolkit's own placing.
    (new CentreOnShow(dialog, caller))->place();
}

void informationBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setStyleSheet(dialogExtrasStyle);
    box.exec();
}

bool syncOrSay(platform::SettingsFile &settings, QWidget *where)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    sayNotSaved(where, platform::settingsNotSavedMessage());
    return false;
}

void sayNotSaved(QWidget *where, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save"), text, QMessageBox::Ok, where);
    box.setStyleSheet(dialogExtrasStyle);
    box.exec();
}
