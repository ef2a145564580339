// Backup and restore of the display's own settings and storage.
#include "tuning/editor/zarncustomize.h"

#include "gauges/stylesheets.h"
#include "menus/dlgfilebrowser.h"
#include "platform/log.h"
#include "tuning/files/backuprestore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QMessageBox>
#include <QProgressDialog>
#include <memory>
#include <unistd.h>

namespace {
const QStringList kArchiveFilters = {QStringLiteral("*.tgz"), QStringLiteral("*.TGZ")};
}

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
    if (!archive.isNull()) {
        status = createBackupArchive(archive, [&progress](int n, int estimate) {
            const int value = int(double(n) * 100.0 / double(estimate));
            if (value <= 100)
                progress->setValue(value);
        });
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
    } else {
        // Without a word the user cannot tell a finished backup from one
        // that never started.
        box.setWindowTitle(QStringLiteral("Backup successful"));
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(QMessageBox::Information);
        box.setText(QStringLiteral("Saved configuration file %1.").arg(archive));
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
    notice.setText(QStringLiteral("Restoring configuration ") + archive + QStringLiteral("..."));
    notice.show();
    QCoreApplication::processEvents();
    QString problem;
    const int status = restoreBackupArchive(archive, &problem);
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
        box.setText(QStringLiteral("Restored configuration file %1.\n Please power cycle the dash "
                                   "to use the new configuration.")
                        .arg(archive));
    }
    box.exec();
    return 0;
}
