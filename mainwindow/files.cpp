// File copies for layouts and backgrounds, and the file chooser hook.
#include "mainwindow/filechooser.h"
#include "menus/dlgfilebrowser.h"

#include "mainwindow/mainwindow.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"
#include <memory>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

namespace {

FileChooser &installedChooser()
{
    static FileChooser chooser;
    return chooser;
}

// A path with every "../" taken out, repeated until none is left, so that a
// name from a stick or an imported file cannot climb out of its folder.
QString withoutParentSteps(QString path)
{
    while (path.contains(QLatin1String("../")))
        path.remove(QLatin1String("../"));
    return path;
}

} // namespace

void setFileChooser(FileChooser chooser)
{
    installedChooser() = std::move(chooser);
}

FileChooserResult runTouchFileDialog(const FileChooserRequest &request)
{
    std::unique_ptr<dlgFileBrowser> dialog(
        new dlgFileBrowser(request.parent, request.title, request.description, request.name));
    dialog->setNameFilters(request.nameFilters);
    dialog->configureAction1Button(request.action1Text, request.action1Visible);
    if (!request.size.isEmpty())
        dialog->resize(request.size);
    FileChooserResult answer;
    answer.result = dialog->exec();
    if (answer.result == 1)
        answer.selectedExistingFiles = dialog->selectedExistingFiles();
    return answer;
}

FileChooserResult runFileChooser(const FileChooserRequest &request)
{
    if (!installedChooser())
        return {};
    return installedChooser()(request);
}

QString friendlyFilename(QString path)
{
    path = withoutParentSteps(path);
    path.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return path;
}

// Copies with the file functions, never through the shell: names come from
// sticks and imported files and may hold any character. The copy goes to a
// temporary file beside the target that is renamed over it, so a power cut
// leaves the old target or the whole new one. Like cp, a destination that is
// a folder (or ends with "/") receives the file under its own name.
int MainWindow::copyfile(QString source, QString destination, qint64 largest)
{
    if (destination.isNull())
        return -1;
    const QString from = platform::sysPath(withoutParentSteps(platform::logicalPath(source)));
    QString to = platform::sysPath(withoutParentSteps(platform::logicalPath(destination)));
    if (to.endsWith(QLatin1Char('/')) || QFileInfo(to).isDir()) {
        if (!to.endsWith(QLatin1Char('/')))
            to += QLatin1Char('/');
        to += QFileInfo(from).fileName();
    }
    qCDebug(lcMainWindow) << "copying" << platform::logicalPath(from) << "to"
                          << platform::logicalPath(to);

    // The source is often on a stranger's stick: a link there is not
    // followed (it could lead to any file of the system) and a FIFO or
    // device is never opened.
    const int fd = platform::openRecordFile(from.toStdString(), O_RDONLY, "copy", false, false, 0);
    platform::DescriptorFile in;
    if (!in.take(fd, QIODevice::ReadOnly)) {
        qCDebug(lcMainWindow) << "copy: cannot read" << platform::logicalPath(from);
        return 1;
    }
    if (largest >= 0 && in.size() > largest) {
        qCDebug(lcMainWindow) << "copy:" << platform::logicalPath(from) << "is larger than"
                              << largest << "bytes";
        return 1;
    }
    platform::SafeSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        qCDebug(lcMainWindow) << "copy: cannot write" << platform::logicalPath(to);
        return 1;
    }
    QByteArray buffer;
    qint64 copied = 0; // a file that grows while it is copied is bounded too
    for (;;) {
        buffer = in.read(64 * 1024);
        if (buffer.isEmpty())
            break;
        copied += buffer.size();
        if ((largest >= 0 && copied > largest) || out.write(buffer) != buffer.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError)
        out.cancelWriting();
    if (!out.commit()) {
        qCDebug(lcMainWindow) << "copy: failed to" << platform::logicalPath(to);
        return 1;
    }
    platform::shellSystem(QStringLiteral("sync"));
    return 0;
}
