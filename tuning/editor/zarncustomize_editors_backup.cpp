// Backup and restore of the display's own settings and storage.
#include "tuning/editor/zarncustomize.h"

#include "gauges/stylesheets.h"
#include "menus/dlgfilebrowser.h"
#include "platform/log.h"
#include "tuning/files/backuprestore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <memory>
#include <unistd.h>

namespace {
// Wider than this, a path is left to break where it must: the box holds
// an icon and its margins beside it on the 800 pixel screen.
constexpr int kWidestPath = 600;
const QStringList kArchiveFilters = {QStringLiteral("*.tgz"), QStringLiteral("*.TGZ")};

// The box's text, `text` with the archive's path for "%1": the path starts
// a line of its own and the text is made wide enough to hold it there where
// the screen has room, since the box's narrow text would otherwise break it
// at every "/".
void setTextWithPath(QMessageBox &box, const QString &text, const QString &path)
{
    QString rich = text.toHtmlEscaped();
    rich.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    rich.replace(QStringLiteral(" %1"), QStringLiteral("<br>%1"));
    box.setTextFormat(Qt::RichText);
    box.setText(rich.arg(path.toHtmlEscaped()));
    box.ensurePolished();
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->ensurePolished();
        const int width = label->fontMetrics().horizontalAdvance(path) + 8;
        label->setMinimumWidth(qMin(width, kWidestPath));
    }
}

// Names as a box lists them under a heading: one a line, so that a path is
// not broken at its "/", and the first few of many.
QString namesUnder(const QString &heading, const QStringList &names)
{
    const int shown = 3;
    QString list = heading;
    if (names.size() > shown)
        list += QStringLiteral(" (the first %1 of %2)").arg(shown).arg(names.size());
    list += QLatin1Char(':');
    for (const QString &name : names.mid(0, shown))
        list += QLatin1Char('\n') + name;
    return list;
}
} // namespace

int zarnCustomize::doBackupConfiguration()
{
    auto browser = std::make_unique<dlgFileBrowser>(
        this, tr("Backup Dash Configuration"),
        QStringLiteral("<small>Enter a filename to save the dash configuration as.</small>"),
        backupArchiveName(QDate::currentDate()));
    browser->setNameFilters(kArchiveFilters);
    browser->setAcceptMode(dlgFileBrowser::AcceptSave);
    browser->setDefaultSuffix(QStringLiteral(".tgz"));
    browser->resize(700, 440);
    if (browser->exec() != QDialog::Accepted)
        return 0;

    auto progress = std::make_unique<QProgressDialog>(tr("Saving configuration, please wait"),
                                                      QString(), 0, 100, this);
    progress->setCancelButton(nullptr);
    progress->setWindowTitle(QStringLiteral("Saving"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setStyleSheet(progressStyle);
    progress->setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
                             Qt::X11BypassWindowManagerHint);
    progress->setValue(25);
    progress->activateWindow();
    progress->raise();
    progress->show();
    QCoreApplication::processEvents();

    const QString archive = browser->saveFileName();
    int status = 0;
    BackupNotes notes;
    QString problem;
    if (!archive.isNull()) {
        status = createBackupArchive(
            archive,
            [&progress](int n, int estimate) {
                const int value = int(double(n) * 100.0 / double(estimate));
                if (value <= 100)
                    progress->setValue(value);
            },
            &notes, &problem);
        // The archive is on the medium once it is created.
        if (status == 0)
            qCDebug(lcTuning, "created configuration backup file %s", qPrintable(archive));
    }
    progress->setValue(100);
    QCoreApplication::processEvents();
    progress.reset();
    QMessageBox box;
    box.setStyleSheet(dialogExtrasStyle);
    if (status != 0) {
        box.setWindowTitle(QStringLiteral("Error saving configuration"));
        box.setStandardButtons(QMessageBox::Close);
        box.setIcon(QMessageBox::Critical);
        box.setText(QStringLiteral("Error saving configuration file."));
        if (!problem.isEmpty())
            box.setInformativeText(QStringLiteral("Nothing was saved: ") + problem);
    } else {
        // Without a word the user cannot tell a finished backup from one
        // that never started.
        box.setWindowTitle(QStringLiteral("Backup successful"));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Information);
        setTextWithPath(box, QStringLiteral("Saved configuration file %1."), archive);
        // What the backup holds differently from storage, so that nobody
        // counts on it later.
        QStringList said;
        if (!notes.leftOut.isEmpty())
            said << namesUnder(QStringLiteral("Links and special files not saved"), notes.leftOut);
        if (!notes.plainCopies.isEmpty())
            said << namesUnder(QStringLiteral("Files with a second name saved as copies"),
                               notes.plainCopies);
        box.setInformativeText(said.join(QLatin1Char('\n')));
    }
    if (!archive.isNull())
        box.exec();
    return 0;
}

int zarnCustomize::doRestoreConfiguration()
{
    auto browser = std::make_unique<dlgFileBrowser>(
        this, tr("Restore Dash Configuration"),
        QStringLiteral("<small>Select a dash configuration file to import.</small>"), QString());
    browser->setNameFilters(kArchiveFilters);
    browser->configureAction1Button(QStringLiteral("Restore"), true);
    browser->setPlaceholderText(QStringLiteral("Select a file from the list"));
    browser->resize(700, 440);
    if (browser->exec() != QDialog::Accepted)
        return 0;
    const QStringList selected = browser->selectedExistingFiles();
    if (selected.isEmpty() || selected.first().isEmpty())
        return 0;
    const QString archive = selected.first();

    QMessageBox notice;
    notice.setWindowTitle(QStringLiteral("Restore"));
    notice.setStandardButtons(QMessageBox::NoButton);
    notice.setIcon(QMessageBox::Information);
    notice.setStyleSheet(dialogExtrasStyle);
    setTextWithPath(notice, QStringLiteral("Restoring configuration %1..."), archive);
    notice.show();
    QCoreApplication::processEvents();
    QString problem;
    QStringList leftOut;
    const int status = restoreBackupArchive(archive, &problem, &leftOut);
    notice.close();

    QMessageBox box;
    box.setStyleSheet(dialogExtrasStyle);
    if (status != 0) {
        box.setWindowTitle(QStringLiteral("Error restoring configuration"));
        box.setStandardButtons(QMessageBox::Close);
        box.setIcon(QMessageBox::Critical);
        box.setText(QStringLiteral("Error restoring configuration file."));
        // Why, and that nothing was changed.
        if (!problem.isEmpty())
            box.setInformativeText(QStringLiteral("Nothing was restored: ") + problem);
    } else {
        sync();
        box.setWindowTitle(QStringLiteral("Restore successful"));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Information);
        setTextWithPath(box,
                        QStringLiteral("Restored configuration file %1.\n Please power cycle the "
                                       "dash to use the new configuration."),
                        archive);
        if (!leftOut.isEmpty())
            box.setInformativeText(
                namesUnder(QStringLiteral("Some entries were not restored"), leftOut));
    }
    box.exec();
    return 0;
}
