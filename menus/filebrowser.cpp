/*
 * Shows the storage folders in two trees, source left and destination right, and copies, deletes,
 * makes folders and unmounts sticks. A chosen row becomes a logical path through entryPath; that
 * path is judged by name and real place (inStorage), reopened by openInStorage, and the work is
 * done on the descriptors this gives. Sources come from the left tree's selection, the destination
 * from the right tree's current index. A timer polls both sticks and updates buttons, filters and
 * trees. Both models use m_nameFilters, so a change to it must be followed by applyNameFilters.
 */
#include "menus/filebrowser.h"

#include "gauges/fingerscroll.h"
#include "gauges/stylesheets.h"
#include "link/runmode.h"
#include "menus/mediaprobe.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

// True once the trees have been refreshed after a stick and its device folders went, so that the
// poll does not refresh them again on every tick. Being static, the flags outlive one dialog;
// starting false, they give one refresh on the first tick that finds neither stick nor device.
bool fileBrowser::usb1cleared = false;
bool fileBrowser::usb2cleared = false;

namespace {

// Qt 6 reads a four-part colour only as rgba().
const char dialogStyle[] =
    "font: 18px; font-family: \"Roboto\"; background: rgba(32,32,32,255); color: white;";
const char buttonStyle[] =
    "QPushButton { height: 100px; border: 1px solid grey; border-radius: 5px; color: white; "
    "background: rgba(96,96,96,255)}\n"
    "QPushButton:hover { border: 1px solid white; background-color: grey;}\n"
    "QPushButton:disabled { color: grey; background: rgba(64,64,64,255)}";
// Differs from buttonStyle only in the darker background at rest.
const char copyButtonStyle[] =
    "QPushButton { height: 100px; border: 1px solid grey; border-radius: 5px; color: white; "
    "background: rgba(32,32,32,255)}\n"
    "QPushButton:hover { border: 1px solid white; background-color: grey;}\n"
    "QPushButton:disabled { color: grey; background: rgba(64,64,64,255)}";
const char treeStyle[] = " QTreeView:focus { border: 1px solid rgb(192,192,192); border-radius: "
                         "2px}  QTreeView:!focus { border: 1px solid grey; border-radius: 2px} ";
// Rows as tall as the tuning tables' cells, so a finger picks the one it
// means.
const char treeRowStyle[] = " QTreeView::item { min-height: 30px; } ";

// A stick plugged in or pulled shows up about one and a half seconds later at most, as long as the
// event loop runs.
const int pollIntervalMs = 1500;

// The folders the dialog may change things in.
const char *const storageFolders[] = {"/internal", "/USB1", "/USB2", "/sdcard"};

// System paths Delete never touches, a second guard behind the storage
// folders: a prefix match on the first list, whole paths on the second.
const char *const protectedPrefixes[] = {
    "/bin", "/run", "/home", "/media", "/sys",  "/opt/veltrand/bin",    "/lib", "/mnt",
    "/usr", "/tmp", "/etc",  "/sbin",  "/boot", "/opt/veltrand/version"};
// Compared as whole paths, so what lies inside stays deletable: "/internal/logs" is refused here,
// "/internal/logs/a.dl" is not.
const char *const protectedFolders[] = {"/internal",        "/USB1",         "/USB2", "/sdcard",
                                        "/internal/images", "/internal/logs"};

QFont formFont()
{
    QFont f(QStringLiteral("Roboto"));
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    return f;
}

// Whether the logical path is a storage folder or lies inside one, judged
// on the name and again on where it really leads (a link inside a stick must
// not lead elsewhere).
bool inStorage(const QString &path, bool folderItself)
{
    // The storage test below compares text only, and "/USB1/../etc" would pass it as something
    // inside "/USB1". Relative and empty paths are refused here as well.
    if (path.isEmpty() || !path.startsWith('/') || path.contains(QLatin1String("/../")) ||
        path.endsWith(QLatin1String("/..")))
        return false;
    // With folderItself false, "/USB1" does not count but "/USB1/a.dl" does: deleting needs that,
    // while writing accepts the storage folder too.
    bool named = false;
    for (const char *f : storageFolders) {
        const QString folder = QLatin1String(f);
        // The added slash keeps a neighbour with a longer name out: "/USB10/a" does not start with
        // "/USB1/".
        if ((folderItself && path == folder) || path.startsWith(folder + '/')) {
            named = true;
            break;
        }
    }
    if (!named)
        return false;
    // Where it leads: the nearest existing folder must really be in a
    // storage folder.
    for (const char *f : storageFolders)
        if (platform::realPathWithin(platform::sysPath(path), platform::sysPath(QLatin1String(f)),
                                     platform::WhereMissing::NearestFolder))
            return true;
    // Reached when the name fits but the real place lies in none of the four folders. The loop
    // accepts any of them, not just the one named, so a path under "/USB1" that really leads into
    // "/internal" gets past this test.
    return false;
}

bool debugging()
{
    return g_debuggingenabled != 0;
}

platform::ShellResult runTool(const QString &program, const QStringList &args)
{
    return platform::shellRunArgs(program, args);
}

// Flushes every mounted file system, not just the medium written to, so it can take a while on a
// slow stick.
void syncDisks()
{
    runTool(QStringLiteral("sync"), {});
}

// Opens the logical path from the real place of the storage folder it is
// in, one name at a time without following a link below the storage folder;
// the entry opened is the one examined (into *examined). A folder when
// `folder`, else any entry (a FIFO is opened without waiting). -1 with *err
// set.
int openInStorage(const QString &logical, bool folder, struct stat *examined, int *err)
{
    // None of the storage folders lies inside another, so at most one can match and the loop needs
    // no break.
    QString top;
    for (const char *f : storageFolders)
        if (logical == QLatin1String(f) || logical.startsWith(QLatin1String(f) + '/'))
            top = QLatin1String(f);
    if (top.isEmpty()) {
        *err = EINVAL;
        return -1;
    }
    // The storage folder itself may be the system's link to a medium.
    const int fd =
        platform::openWithin(platform::sysPath(top), platform::sysPath(logical), folder, examined);
    // errno is taken at once, before another call can change it. On success *err is left alone, so
    // the caller must give it a sensible value beforehand.
    if (fd < 0)
        *err = errno;
    // The descriptor belongs to the caller, who has to close it; the callers here hand it straight
    // to a platform::FileDescriptor.
    return fd;
}

// A copy cut short (a power cut, a stick pulled) leaves its temporaries
// where it wrote, and so does a cut save: they are taken away from the
// folder a copy writes into, and from the folder it merges into below it,
// before it writes. Only names the program marks as its own go, each by the
// descriptor of the folder that holds it. A stick's folder may be long to
// read, so the sweep has a thread of its own while the screen goes on.
void sweepBeforeCopy(int dest, const QString &realDest, const QByteArray &name, bool folder)
{
    // The thread uses this loop and the arguments by reference, so both must outlive it; the join
    // at the end sees to that.
    QEventLoop done;
    std::thread sweeper([&] {
        platform::sweepOwnTemporariesAt(dest, realDest, false);
        // A folder copy merges into a folder of the same name if there is one. If there is none
        // yet, the descriptor is invalid and there is nothing to sweep.
        if (folder) {
            const platform::FileDescriptor into(platform::openFolderAt(dest, name));
            if (into.isValid())
                platform::sweepOwnTemporariesAt(into.get(),
                                                realDest + '/' + QFile::decodeName(name), true);
        }
        // By the slot's name: the call is then made up inside the toolkit's
        // own queue, which the thread checker sees as handed over whole.
        QMetaObject::invokeMethod(&done, "quit", Qt::QueuedConnection);
    });
    // The quit is queued, so it is not lost if the thread ends before the loop starts. User input
    // is held back so that a second Copy or a Delete cannot start meanwhile, but timers, the stick
    // poll among them, still fire.
    done.exec(QEventLoop::ExcludeUserInputEvents);
    // Needed even though the loop has ended: the thread may still be returning from its last call,
    // and destroying a std::thread that was not joined ends the program.
    sweeper.join();
}

} // namespace

// What the poll and the eject need to know of one stick. It is built anew for each call and owns
// nothing: button and mounted point into the dialog, cleared at the static flag of that stick.
struct fileBrowser::Stick {
    const char *name;
    const char *folder;
    const char *device;
    const char *partition;
    // The entry in m_nameFilters that lets the stick's folder appear in the trees.
    const char *pattern;
    QPushButton *button;
    // Whether the stick was mounted when last looked at. The poll compares it with the present
    // state to find a change.
    bool *mounted;
    bool *cleared;
};

// ---- the form ----

void FileBrowserForm::build(QDialog *fileBrowser)
{
    if (fileBrowser->objectName().isEmpty())
        fileBrowser->setObjectName(QStringLiteral("fileBrowser"));
    // There is no layout: the positions below are fixed for this size. The right tree, for
    // instance, ends at 480 + 300 = 780 and leaves a margin of 20.
    fileBrowser->resize(800, 460);
    fileBrowser->setFont(formFont());
    fileBrowser->setStyleSheet(QLatin1String(dialogStyle));

    // The dialog is the parent of each widget made by these helpers and deletes it with itself.
    auto makeLabel = [&](const char *name, const QRect &geometry) {
        auto *l = new QLabel(fileBrowser);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setFont(formFont());
        return l;
    };
    auto makeTree = [&](const char *name, const QRect &geometry) {
        auto *t = new QTreeView(fileBrowser);
        t->setObjectName(QLatin1String(name));
        t->setGeometry(geometry);
        t->setFont(formFont());
        return t;
    };
    auto makeButton = [&](const char *name, const QRect &geometry, const char *style) {
        auto *b = new QPushButton(fileBrowser);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
        b->setFont(formFont());
        b->setStyleSheet(QLatin1String(style));
        return b;
    };

    label = makeLabel("label", QRect(20, 20, 111, 18));
    treeView = makeTree("treeView", QRect(20, 50, 300, 331));
    label_2 = makeLabel("label_2", QRect(480, 20, 101, 18));
    labelFreeSpace = makeLabel("labelFreeSpace", QRect(590, 20, 191, 20));
    labelFreeSpace->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    treeView2 = makeTree("treeView2", QRect(480, 50, 300, 331));
    pushButtonCopy = makeButton("pushButtonCopy", QRect(340, 50, 121, 41), copyButtonStyle);
    // Copy and New Dir stay off until a row in the destination tree is clicked, and Delete until a
    // source row is pressed, because each needs a row to work on.
    pushButtonCopy->setEnabled(false);
    pbEjectUSB1 = makeButton("pbEjectUSB1", QRect(340, 150, 121, 41), buttonStyle);
    pbEjectUSB1->setDefault(false);
    pbEjectUSB1->setFlat(false);
    pbEjectUSB2 = makeButton("pbEjectUSB2", QRect(340, 210, 121, 41), buttonStyle);
    pbRefresh = makeButton("pbRefresh", QRect(340, 270, 121, 41), buttonStyle);
    pushButtonDelete = makeButton("pushButtonDelete", QRect(20, 400, 111, 40), buttonStyle);
    pushButtonDelete->setEnabled(false);
    pushButtonNewDir = makeButton("pushButtonNewDir", QRect(480, 400, 111, 40), buttonStyle);
    pushButtonNewDir->setEnabled(false);

    buttonBox = new QDialogButtonBox(fileBrowser);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setGeometry(QRect(670, 400, 111, 40));
    buttonBox->setFont(formFont());
    buttonBox->setStyleSheet(QLatin1String(buttonStyle));
    buttonBox->setOrientation(Qt::Vertical);
    // The Close button has the reject role, so it arrives as the box's rejected signal, which the
    // dialog connects to closeBrowser.
    buttonBox->setStandardButtons(QDialogButtonBox::Close);
    buttonBox->setCenterButtons(false);

    QWidget::setTabOrder(treeView, pushButtonCopy);
    QWidget::setTabOrder(pushButtonCopy, treeView2);
    QWidget::setTabOrder(treeView2, pushButtonDelete);
    QWidget::setTabOrder(pushButtonDelete, pushButtonNewDir);

    // Must come last, as it writes to the widgets made above.
    setTexts(fileBrowser);
}

void FileBrowserForm::setTexts(QDialog *fileBrowser)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("fileBrowser", text); };
    fileBrowser->setWindowTitle(tr("File Utilities"));
    label->setText(tr("Source"));
    label_2->setText(tr("Destination"));
    // Stands until updateFreeSpace first manages to read a volume.
    labelFreeSpace->setText(tr("free space"));
    pushButtonCopy->setText(tr("Copy ->"));
    pbEjectUSB1->setText(tr("Remove USB1"));
    pbEjectUSB2->setText(tr("Remove USB2"));
    pbRefresh->setText(tr("Refresh"));
    pushButtonDelete->setText(tr("Delete"));
    pushButtonNewDir->setText(tr("New Dir"));
}

// ---- free space ----

bool GetFreeTotalSpace(const QString &path, double &total, double &free)
{
    // The system call needs the real path in the file system's encoding, not the logical one. If
    // it fails, total and free keep the values the caller gave them.
    const QByteArray real = QFile::encodeName(platform::sysPath(path));
    struct statvfs fs;
    if (::statvfs(real.constData(), &fs) != 0)
        return false;
    // Block counts are in fragments, whatever block size the files use.
    const double unit = static_cast<double>(fs.f_frsize) / 1024.0;
    // The results are in units of 1024 bytes: with fragments of 4096 bytes the unit is 4, and
    // 1000000 blocks make 4000000. Doubles keep large media from overflowing.
    total = static_cast<double>(fs.f_blocks) * unit;
    // f_bavail leaves out the blocks reserved for the superuser, so the figure can be lower than
    // what f_bfree would give.
    free = static_cast<double>(fs.f_bavail) * unit;
    return true;
}

QString fileBrowser::freeSpaceText(const QString &path, double freeKb)
{
    // The search starts behind the leading slash and so finds the end of the first name:
    // "/USB1/images/a.png" gives "/USB1". "/internal" has no second slash and is used whole.
    const int slash = path.indexOf('/', 2);
    const QString volume = slash < 0 ? path : path.left(slash);
    // The steps are in thousands, although a unit is 1024 bytes: 999.5 shows as "999.5 kB", 2500
    // as "2.5 MB" and 4000000 as "4.0 GB".
    if (freeKb < 1000.0)
        return QStringLiteral("%1 %2 kB free").arg(volume).arg(freeKb, 0, 'f', 1);
    if (freeKb < 1000000.0)
        return QStringLiteral("%1 %2 MB free").arg(volume).arg(freeKb / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 %2 GB free").arg(volume).arg(freeKb / 1000000.0, 0, 'f', 1);
}

bool fileBrowser::updateFreeSpace(QString dirPath)
{
    QString path = dirPath;
    // A null path stands for the current destination, or "/internal" if there is none. The test is
    // for null, not for empty.
    if (path.isNull()) {
        const QModelIndex current = ui->treeView2->currentIndex();
        path = current.isValid() ? entryPath(current) : QStringLiteral("/internal");
    }
    m_freeSpacePath = path;
    double total = 0, free = 0;
    // If the volume cannot be read, the label keeps its last text and the result is still true.
    if (!GetFreeTotalSpace(path, total, free))
        return true;
    ui->labelFreeSpace->setText(freeSpaceText(path, free));
    return true;
}

// ---- protection ----

bool fileBrowser::isDirProtected(QString sPath)
{
    // Whole paths are compared, so entries inside these folders do not count. This only steers the
    // Delete button; mayDelete decides when a deletion is really run.
    for (const char *p : {"/internal", "/USB1", "/USB2", "/sdcard", "/internal/defaults",
                          "/internal/images", "/internal/logs"})
        if (sPath == QLatin1String(p))
            return true;
    return false;
}

// An entry must pass both lists and then lie inside a storage folder. Cleaning comes first, so
// "/USB1/../etc/x" is judged as "/etc/x" and falls to the prefix list. An empty entry is kept
// empty, and inStorage refuses it.
bool fileBrowser::mayDelete(const QString &entry)
{
    // "/internal/logs/" is the folder itself.
    const QString path = entry.isEmpty() ? entry : QDir::cleanPath(entry);
    // No slash is added here, so "/mnt" also covers "/mnt2": the match errs on the side of
    // refusing.
    for (const char *p : protectedPrefixes)
        if (path.startsWith(QLatin1String(p)))
            return false;
    for (const char *p : protectedFolders)
        if (path == QLatin1String(p))
            return false;
    return inStorage(path, false);
}

// Unlike mayDelete, this accepts a storage folder itself, so that files can be put at the top of a
// stick.
bool fileBrowser::mayWriteInto(const QString &folder)
{
    return inStorage(folder, true);
}

// ---- the dialog ----

fileBrowser::fileBrowser(QWidget *parent) : QDialog(parent), ui(new FileBrowserForm)
{
    // The widgets must exist before the connections below refer to them.
    ui->build(this);
    // A tap gives pressed first and clicked on release, so for a source row sourceClicked has the
    // last word on the Delete button.
    connect(ui->treeView, &QTreeView::pressed, this, &fileBrowser::sourcePressed);
    connect(ui->treeView, &QTreeView::clicked, this, &fileBrowser::sourceClicked);
    connect(ui->treeView2, &QTreeView::pressed, this, &fileBrowser::destinationPressed);
    connect(ui->treeView2, &QTreeView::clicked, this, &fileBrowser::destinationClicked);
    connect(ui->pushButtonCopy, &QPushButton::clicked, this, &fileBrowser::copySelected);
    connect(ui->pushButtonNewDir, &QPushButton::clicked, this, &fileBrowser::makeFolder);
    connect(ui->pushButtonDelete, &QPushButton::clicked, this, &fileBrowser::deleteSelected);
    connect(ui->pbEjectUSB1, &QPushButton::clicked, this, &fileBrowser::ejectUsb1);
    connect(ui->pbEjectUSB2, &QPushButton::clicked, this, &fileBrowser::ejectUsb2);
    connect(ui->pbRefresh, &QPushButton::clicked, this, &fileBrowser::refreshTrees);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &fileBrowser::closeBrowser);
    // These patterns also sift folders, since the models are set to QDir::Dirs: "*USB1*" is what
    // makes the stick's folder visible. The list must be filled before setupTree hands it to the
    // models.
    m_nameFilters =
        QStringList{"*internal*", "*images*", "*logs*", "*USB1*", "*USB2*", "*sdcard*", "*.jpg",
                    "*.ini",      "*.png",    "*.JPG",  "*.INI",  "*.PNG",  "*.dl",     "*.dlz",
                    "*.csv",      "*.CSV",    "*.zarn", "*.tgz",  "*.TGZ"};
    m_usb1Mounted = false;
    m_usb2Mounted = false;

    ui->pbEjectUSB1->hide();
    ui->pbEjectUSB2->hide();
    // USB1 is looked at last and therefore wins: with both sticks in, the label starts with USB1,
    // with neither it starts with "/internal". Setting the mounted flags here keeps the first poll
    // from taking these sticks for new arrivals.
    QString freePath = QStringLiteral("/internal");
    if (isMountPoint(QStringLiteral("/USB2"))) {
        freePath = QStringLiteral("/USB2");
        m_usb2Mounted = true;
        ui->pbEjectUSB2->show();
    }
    if (isMountPoint(QStringLiteral("/USB1"))) {
        freePath = QStringLiteral("/USB1");
        m_usb1Mounted = true;
        ui->pbEjectUSB1->show();
    }

    // setupTree uses this real folder as the root of both trees, so it has to be set first.
    m_rootReal = platform::sysPath(QStringLiteral("/"));
    model = new QFileSystemModel(this);
    connect(model, &QFileSystemModel::directoryLoaded, this, &fileBrowser::directoryLoaded);
    setupTree(ui->treeView, model);
    // Each tree has a model of its own, so a handler must ask the one that belongs to its tree; an
    // index from one means nothing to the other.
    model2 = new QFileSystemModel(this);
    setupTree(ui->treeView2, model2);

    updateFreeSpace(freePath);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &fileBrowser::checkUSBstatus);
    m_pollTimer->start();
}

fileBrowser::~fileBrowser()
{
    // The timer goes before the form, because a poll reaches the Remove buttons through ui.
    // Deleting it by hand also takes it off the dialog's list of children, so it is not deleted
    // twice.
    m_pollTimer->stop();
    delete m_pollTimer;
    delete ui;
}

void fileBrowser::setupTree(QTreeView *view, QFileSystemModel *m)
{
    // The views can then neither rename nor remove anything through the model; changes go through
    // the checked functions of this class.
    m->setReadOnly(true);
    // Dirs rather than AllDirs: the name patterns sift folders too.
    m->setFilter(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    m->setNameFilters(m_nameFilters);
    // Entries that match no pattern are hidden; with true they would be shown greyed out.
    m->setNameFilterDisables(false);
    m->setRootPath(m_rootReal);

    // A tree scrolls sideways to its size and date columns: a finger must be
    // able to take its scroll bars.
    view->setStyleSheet(QLatin1String(treeStyle) + QLatin1String(treeRowStyle) +
                        itemViewScrollBarStyle);
    view->setModel(m);
    view->setRootIndex(m->index(m_rootReal));
    // Each tap toggles one row, so several files can be picked by finger without a modifier key.
    view->setSelectionMode(QAbstractItemView::MultiSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(false);
    enableFingerScroll(view);
    view->setColumnWidth(0, 300);
    // In a QFileSystemModel column 2 is the type and column 3 the date, so the type is hidden and
    // the newest entries come first.
    view->setColumnHidden(2, true);
    view->sortByColumn(3, Qt::DescendingOrder);
    view->expandAll();
}

// Both models get the same list, so an entry visible in one tree is not filtered out of the other.
void fileBrowser::applyNameFilters()
{
    model->setNameFilters(m_nameFilters);
    model2->setNameFilters(m_nameFilters);
}

// Gives the logical path of a row, or an empty string for no row. Callers take the empty string as
// nothing chosen.
QString fileBrowser::entryPath(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    // The model is taken from the index, so this works for rows of either tree.
    const auto *m = qobject_cast<const QFileSystemModel *>(index.model());
    if (!m)
        return QString();
    return platform::logicalPath(QFileInfo(m->filePath(index)).absoluteFilePath());
}

void fileBrowser::directoryLoaded(QString dir)
{
    if (debugging())
        qCDebug(lcMenus) << "directory" << platform::logicalPath(dir) << "loaded";
}

// ---- the poll ----

void fileBrowser::checkUSBstatus()
{
    // These values must agree with the ones in ejectUsb1 and ejectUsb2, as both act on the same
    // button and flags.
    pollStick(Stick{"USB2", "/USB2", "/media/sdb", "/media/sdb1", "*USB2*", ui->pbEjectUSB2,
                    &m_usb2Mounted, &usb2cleared});
    pollStick(Stick{"USB1", "/USB1", "/media/sda", "/media/sda1", "*USB1*", ui->pbEjectUSB1,
                    &m_usb1Mounted, &usb1cleared});
}

// Acts on changes only. A new mount shows the button and the folder and clears the cleared flag; a
// lost mount hides them; once the device folders are gone too, the trees are refreshed a single
// time.
void fileBrowser::pollStick(const Stick &stick)
{
    const QString pattern = QLatin1String(stick.pattern);
    if (isMountPoint(QLatin1String(stick.folder))) {
        if (!*stick.mounted) {
            *stick.mounted = true;
            stick.button->show();
            *stick.cleared = false;
            // The pattern may still be there, since the constructor lists it and an eject does not
            // take it out; the test avoids a second copy.
            if (!m_nameFilters.contains(pattern))
                m_nameFilters << pattern;
            applyNameFilters();
        }
        return;
    }
    // This is the stick that went without the Remove button. After a successful eject the flag is
    // already false and this part is passed over.
    if (*stick.mounted) {
        *stick.mounted = false;
        stick.button->hide();
        m_nameFilters.removeAll(pattern);
        applyNameFilters();
    }
    if (*stick.cleared)
        return;
    // As long as either device folder remains, the refresh is put off and the next tick asks
    // again.
    if (deviceFolderPresent(QLatin1String(stick.device)) ||
        deviceFolderPresent(QLatin1String(stick.partition)))
        return;
    *stick.cleared = true;
    refreshTrees();
}

// ---- the trees ----

void fileBrowser::sourcePressed(QModelIndex)
{
    // One protected folder among the selected rows turns Delete off for the whole selection.
    bool guarded = false;
    const QModelIndexList rows = ui->treeView->selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows)
        if (model->isDir(row) && isDirProtected(entryPath(row)))
            guarded = true;
    ui->pushButtonDelete->setEnabled(!guarded);
}

// Clicking a folder opens it and clears the entire selection, including files picked before, so
// files from one folder should be picked after opening it. Clicking a file keeps the selection.
void fileBrowser::sourceClicked(QModelIndex index)
{
    if (model->isDir(index)) {
        ui->pushButtonDelete->setEnabled(!isDirProtected(entryPath(index)));
        ui->treeView->expand(index);
        // A click never leaves a folder picked.
        ui->treeView->selectionModel()->select(QModelIndex(), QItemSelectionModel::Clear);
    } else {
        ui->pushButtonDelete->setEnabled(true);
    }
}

void fileBrowser::destinationPressed(QModelIndex)
{
    const QModelIndexList rows = ui->treeView2->selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows) {
        const QString name = model2->fileName(row);
        if (name == QLatin1String("internal") || name == QLatin1String("USB1") ||
            name == QLatin1String("USB2") || name == QLatin1String("sdcard")) {
            // This clears the selection but not the current index, so the storage folder can still
            // serve as the destination.
            ui->treeView2->selectionModel()->select(QModelIndex(), QItemSelectionModel::Clear);
            break;
        }
    }
}

void fileBrowser::destinationClicked(QModelIndex index)
{
    if (model2->isDir(index)) {
        ui->treeView2->expand(index);
        ui->treeView2->selectionModel()->select(QModelIndex(), QItemSelectionModel::Clear);
    }
    // Any row will do as a destination, since for a file its folder is used. Delete goes off
    // because it works on the source tree, not on the row just clicked.
    ui->pushButtonNewDir->setEnabled(true);
    ui->pushButtonCopy->setEnabled(true);
    ui->pushButtonDelete->setEnabled(false);
    // The null path makes the label follow the row that is now current.
    updateFreeSpace(QString());
}

// Column 0 gives one index per row, so an entry is not listed once for each column.
QStringList fileBrowser::selectedSourcePaths() const
{
    QStringList paths;
    const QModelIndexList rows = ui->treeView->selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows)
        paths << entryPath(row);
    return paths;
}

// Uses the current index and not the selection, because destinationClicked clears the selection
// whenever a folder is clicked.
QString fileBrowser::destinationPath() const
{
    return entryPath(ui->treeView2->currentIndex());
}

// ---- copy ----

void fileBrowser::showFailure(const QString &text)
{
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setText(text);
    box.setStandardButtons(QMessageBox::Cancel);
    box.setStyleSheet(progressStyle);
    box.exec();
}

// Copies one entry into destDir under its own name. *status and *noSpace are written only on
// failure, so the caller sets them beforehand; *leftOut is handed on to the folder copy.
bool fileBrowser::copyEntry(const QString &source, bool isDir, const QString &destDir, int *status,
                            bool *noSpace, int *leftOut)
{
    const QByteArray name = QFile::encodeName(QFileInfo(source).fileName());
    int err = 0;
    // A folder copied into itself would never end.
    const QString sourceCanonical = QFileInfo(platform::sysPath(source)).canonicalFilePath();
    // The slash matters: copying "a" into "a/b" is refused, since "a/b" starts with "a/", while a
    // neighbour "ab" is a valid destination. A missing source has an empty canonical path and is
    // left for the open below to report.
    const QString destCanonical = QFileInfo(platform::sysPath(destDir)).canonicalFilePath();
    if (isDir && !sourceCanonical.isEmpty() &&
        (destCanonical == sourceCanonical || destCanonical.startsWith(sourceCanonical + '/')))
        err = EINVAL;
    // Both ends are opened from their storage folder one name at a time,
    // never through a link, and the entry opened is the one examined: a
    // name swapped for a link meanwhile is refused, not followed.
    platform::FileDescriptor dest;
    platform::FileDescriptor from;
    struct stat st {};
    if (!err)
        dest.reset(openInStorage(destDir, true, nullptr, &err));
    // Each step runs only while err is still 0, so the first failure is the one reported and
    // nothing is written after it.
    if (!err) {
        from.reset(openInStorage(source, isDir, &st, &err));
        // The caller judged isDir earlier and by path; this looks at the entry really opened. If
        // its kind has changed, or if it is a FIFO or a device, the copy is refused.
        if (!err && (isDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
            err = EINVAL;
    }
    if (!err && isDir && platform::holdsLinkAt(dest.get(), name)) {
        qCDebug(lcMenus) << "copy into" << destDir + '/' + QFile::decodeName(name)
                         << "refused: the destination holds a link";
        err = ELOOP;
    }
    if (!err) {
        // The sweep waits until the checks have passed, so a refused copy removes nothing from the
        // destination.
        sweepBeforeCopy(dest.get(), platform::sysPath(destDir), name, isDir);
        if (debugging())
            qCDebug(lcMenus) << "copy" << source << "into" << destDir;
        err = isDir ? platform::copyFolderInto(from.get(), dest.get(), name, source, leftOut)
                    : platform::copyFileInto(from.get(), st.st_mode, dest.get(), name);
    }
    if (err) {
        *status = err;
        *noSpace = err == ENOSPC;
        return false;
    }
    return true;
}

QString fileBrowser::copyFailureText(int status)
{
    // Status 0 means that no copy failed, which copySelected passes on when nothing was selected.
    // Codes without a wording of their own get the system's text.
    QString why;
    switch (status) {
    case 0:
        why = QStringLiteral("nothing was selected to copy");
        break;
    case ENOENT:
        why = QStringLiteral("the file or folder is gone (was a stick taken out?)");
        break;
    case ELOOP:
        why = QStringLiteral("a link is in the way; links are never copied through");
        break;
    case EAGAIN:
        why = QStringLiteral("the medium changed while it was read");
        break;
    case EINVAL:
        why = QStringLiteral("a folder cannot be copied into itself, nor anything but a file or "
                             "folder");
        break;
    case EROFS:
        why = QStringLiteral("the medium is read-only");
        break;
    case platform::kLiveRecordingError:
        why = platform::liveRecordingReason();
        break;
    default:
        why = QString::fromLocal8Bit(std::strerror(status));
    }
    return QStringLiteral("Error copying file: %1").arg(why);
}

void fileBrowser::copySelected()
{
    // Taken once, before anything runs: events are handled during the copy, and a refresh by the
    // poll could change the selection.
    const QStringList sources = selectedSourcePaths();
    const int count = sources.size();
    // Each early return below has to delete this by hand; otherwise it would stay until the
    // browser itself is destroyed.
    auto *progress = new QProgressDialog(this);
    progress->setRange(0, count);
    progress->setWindowModality(Qt::WindowModal);
    progress->setWindowTitle(QStringLiteral("Copy progress"));
    progress->setStyleSheet(progressStyle);
    // The run cannot be stopped half way: no Cancel that would do nothing.
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    // The bar is moved before an entry is copied, so with one source it stands at 1 of 1 while
    // that copy still runs. Automatic closing or resetting would take the window away at that
    // moment.
    progress->setAutoClose(false);
    progress->setAutoReset(false);

    bool failed = false;
    bool noSpace = false;
    int status = 0;
    int leftOut = 0;
    for (int i = 0; i < count; ++i) {
        const QString source = sources.at(i);
        // Asked again for every entry, since the destination can vanish while the previous one is
        // copied.
        QString dest = destinationPath();
        // The destination gone after the first entry went (a stick pulled):
        // the run ends as a failure, told and flushed.
        if (dest.isEmpty() || dest == QLatin1String("/")) {
            if (i > 0) {
                failed = true;
                status = ENOENT;
                break;
            }
            delete progress;
            return;
        }
        const bool isDir = QFileInfo(platform::sysPath(source)).isDir();
        progress->setLabelText(isDir ? QStringLiteral("Copying directory...   ")
                                     : QStringLiteral("Copying file...   "));
        progress->show();
        // If the current row is a file, the copy goes into the folder that holds it.
        if (!QFileInfo(platform::sysPath(dest)).isDir())
            dest = QFileInfo(dest).path();
        if (!mayWriteInto(dest)) {
            qCDebug(lcMenus) << "copy into" << dest << "outside storage, denied";
            // On the first entry nothing has been written, so the run just ends. Later, breaking
            // out leads to the message and the flush that the entries already copied need.
            if (i > 0) {
                failed = true;
                status = ENOENT;
                break;
            }
            delete progress;
            return;
        }
        progress->setValue(i + 1);
        progress->repaint();
        QCoreApplication::processEvents();
        // A storage folder itself may be a source. A source outside storage is skipped, and the
        // run goes on with the next one.
        if (!inStorage(source, true)) {
            qCDebug(lcMenus) << "copy from" << source << "outside storage, denied";
            continue;
        }
        // The first failure ends the run; entries copied before it stay where they are.
        if (!copyEntry(source, isDir, dest, &status, &noSpace, &leftOut)) {
            failed = true;
            break;
        }
    }
    progress->setValue(count);
    progress->close();
    delete progress;
    QCoreApplication::processEvents();

    if (failed && noSpace) {
        showFailure(QStringLiteral("No space left on device"));
    } else if (failed || count == 0) {
        // With nothing selected, status is still 0, which copyFailureText words as such.
        qCDebug(lcMenus) << "Error" << status;
        showFailure(copyFailureText(status));
    } else if (leftOut > 0) {
        showFailure(QStringLiteral("Copied, but %1 link(s) or special file(s) were left out: only "
                                   "plain files and folders are copied")
                        .arg(leftOut));
    }

    QMessageBox flush(this);
    flush.setText(QStringLiteral("Please Wait"));
    flush.setInformativeText(QStringLiteral("Flushing changes to drive"));
    flush.setStandardButtons(QMessageBox::NoButton);
    flush.setWindowModality(Qt::NonModal);
    flush.show();
    // The box has to be drawn before the flush keeps this thread busy, hence the events handled
    // here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Runs after a failure too, because earlier entries may already have been written.
    syncDisks();
    flush.close();

    model2->setRootPath(model2->rootPath());
    // Read after the flush, so the figure takes the new files into account.
    updateFreeSpace(QString());
}

// ---- new folder ----

void fileBrowser::makeFolder()
{
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("newDirDialog"));
    ask.setMinimumSize(480, 200);
    auto *layout = new QVBoxLayout(&ask);
    layout->addWidget(new QLabel(QStringLiteral("New directory name"), &ask));
    auto *edit = new QLineEdit(&ask);
    edit->setPlaceholderText(QStringLiteral("directory name"));
    edit->setMaximumWidth(300);
    edit->setProperty("keyboard", true);
    layout->addWidget(edit);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"), &ask);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &ask);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::pressed, &ask, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, &ask, &QDialog::reject);
    edit->setFocus();
    if (ask.exec() != QDialog::Accepted)
        return;

    // The name is used as typed. The test refuses ".." anywhere, so "a..b" goes too, while an
    // empty name passes and meets the EINVAL set further down.
    const QString name = edit->text();
    // A name, not a path: no separator anywhere and no "..".
    if (name.startsWith('/') || name.startsWith('\\') || name.contains('/') ||
        name.contains(QLatin1String(".."))) {
        qCDebug(lcMenus) << "typed in a path for filename, denied";
        return;
    }
    const QModelIndex current = ui->treeView2->currentIndex();
    QString dir = entryPath(current);
    // With a file as the current row, the new folder is made beside it.
    if (current.isValid() && !model2->isDir(current))
        dir = QFileInfo(dir).path();
    if (dir.isEmpty() || dir == QLatin1String("/")) {
        qCDebug(lcMenus) << "trying to create a root folder, denied";
        return;
    }
    if (!mayWriteInto(dir)) {
        qCDebug(lcMenus) << "creating a folder in" << dir << "outside storage, denied";
        return;
    }
    // Stays as it is for an empty name, which skips the block below and so ends in the error
    // message.
    int result = EINVAL;
    if (!name.isEmpty()) {
        if (debugging())
            qCDebug(lcMenus) << "mkdir" << name << "in" << dir;
        // Made from the folder's own descriptor, reached from its storage
        // folder without following a link: a folder swapped meanwhile for a
        // link to another place is refused, not written through.
        const platform::FileDescriptor parent(openInStorage(dir, true, nullptr, &result));
        // Without a valid parent, result already holds the error from openInStorage. The mode 0777
        // is reduced by the process's umask, and a name that exists already comes back as EEXIST.
        if (parent.isValid())
            result =
                ::mkdirat(parent.get(), QFile::encodeName(name).constData(), 0777) == 0 ? 0 : errno;
        if (result)
            qCDebug(lcMenus) << "mkdir" << name << "in" << dir
                             << "failed:" << std::strerror(result);
        syncDisks();
    }
    if (result != 0) {
        QMessageBox box(this);
        box.setWindowTitle(QString());
        box.setText(QStringLiteral("Error creating \"") + name + QStringLiteral("\""));
        box.setStandardButtons(QMessageBox::Close);
        box.setStyleSheet(progressStyle);
        box.exec();
        return;
    }
    // Without a pattern of its own the new folder could be hidden by the filters: "maps" is let in
    // by "*maps*". The list belongs to this dialog, so the addition ends with it.
    m_nameFilters << QStringLiteral("*") + name + QStringLiteral("*");
    applyNameFilters();
}

// ---- delete ----

// From the descriptor of its folder, reached from its storage folder
// without following a link (the folder may have been swapped for a link
// while the question waited).
int fileBrowser::removeEntry(const QString &logical)
{
    int err = 0;
    const platform::FileDescriptor parent(
        openInStorage(QFileInfo(logical).path(), true, nullptr, &err));
    if (!parent.isValid())
        return err;
    const QByteArray name = QFile::encodeName(QFileInfo(logical).fileName());
    struct stat st {};
    // The entry itself is examined, not what a link points to, and unlinkat below likewise removes
    // the link and leaves its target.
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Judged by the file's own data rather than its name, and before the unlink, so the log being
    // recorded stays.
    if (platform::isLiveRecording(st))
        return platform::kLiveRecordingError;
    // AT_REMOVEDIR takes away empty folders only; one with contents fails with ENOTEMPTY and is
    // reported to the user.
    return ::unlinkat(parent.get(), name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0
               ? 0
               : errno;
}

QString fileBrowser::deleteFailureText(const QString &path, int status)
{
    const QString why =
        status == platform::kLiveRecordingError
            ? QStringLiteral("it is the log being recorded; stop the recording first")
            : QString::fromLocal8Bit(std::strerror(status));
    // Both values go into one arg call, so a "%2" inside the file name is not taken for a
    // placeholder.
    return QStringLiteral("Error deleting file %1: %2").arg(path, why);
}

void fileBrowser::deleteSelected()
{
    const QStringList paths = selectedSourcePaths();
    if (paths.isEmpty()) {
        updateFreeSpace(QString());
        return;
    }
    // One file is asked about alone: Yes or No, and No is what a stray tap
    // or Enter gives.
    int deletable = 0;
    // Counts what may really be deleted, not what is selected: two rows with one of them protected
    // make 1, and the question is then the plain Yes or No.
    for (const QString &path : paths)
        deletable += !path.isEmpty() && mayDelete(path) ? 1 : 0;
    const bool single = deletable == 1;
    bool yesToAll = false;
    for (const QString &path : paths) {
        if (path.isEmpty()) {
            qCDebug(lcMenus) << "rm no file selected";
            return;
        }
        // Protected entries are passed over without a question, and the rest of the selection is
        // still handled.
        if (!mayDelete(path)) {
            if (debugging())
                qCDebug(lcMenus) << path << "not deleting" << path << "is protected";
            continue;
        }
        if (!yesToAll) {
            QMessageBox box(this);
            box.setWindowTitle(QString());
            box.setIcon(QMessageBox::Question);
            box.setText(QStringLiteral("Delete file ") + path + QStringLiteral("?"));
            if (single) {
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                box.setDefaultButton(QMessageBox::No);
            } else {
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::YesToAll | QMessageBox::No |
                                       QMessageBox::Abort);
            }
            box.setStyleSheet(dialogExtrasStyle);
            const int answer = box.exec();
            // Leaves the loop rather than the method, so the free space is still updated for files
            // already deleted.
            if (answer == QMessageBox::Abort)
                break;
            // This answer also covers the file just asked about, which is deleted below; later
            // files skip the question.
            if (answer == QMessageBox::YesToAll)
                yesToAll = true;
            else if (answer != QMessageBox::Ok && answer != QMessageBox::Yes)
                continue;
        }
        const int err = removeEntry(path);
        // Flushed after each entry, so a deletion already made is on the medium while the next
        // question waits.
        syncDisks();
        if (err) {
            qCDebug(lcMenus) << "delete" << path << "failed:" << std::strerror(err);
            // A failure is shown, but the loop goes on with the next file.
            showFailure(deleteFailureText(path, err));
        }
    }
    updateFreeSpace(QString());
}

// ---- sticks ----

void fileBrowser::ejectStick(const Stick &stick)
{
    const QString folder = QLatin1String(stick.folder);
    const QString name = QLatin1String(stick.name);
    // A stick that is not mounted any more keeps status 0 and is treated as removed.
    int status = 0;
    if (isMountPoint(folder))
        status = unmountMedium(folder);
    QString text;
    // Only a clean unmount makes the stick safe to pull; any other status
    // (busy, or a failure of its own) keeps it.
    if (status != 0) {
        text = tr("Memory stick ") + name + tr(" is busy.  Please eject at a later time");
    } else {
        *stick.mounted = false;
        // The poll will see no change, since the mounted flag is already false, so the button and
        // the trees are updated here.
        stick.button->hide();
        refreshTrees();
        text = tr("You may now remove memory stick ") + name;
        // The stick's volume is gone, so the label moves to storage that is still there.
        updateFreeSpace(QStringLiteral("/internal"));
    }
    QMessageBox box(this);
    box.setWindowTitle(tr("Device Removal"));
    box.setIcon(QMessageBox::Information);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setStyleSheet(dialogExtrasStyle);
    box.exec();
}

void fileBrowser::ejectUsb1()
{
    ejectStick(Stick{"USB1", "/USB1", "/media/sda", "/media/sda1", "*USB1*", ui->pbEjectUSB1,
                     &m_usb1Mounted, &usb1cleared});
}

void fileBrowser::ejectUsb2()
{
    ejectStick(Stick{"USB2", "/USB2", "/media/sdb", "/media/sdb1", "*USB2*", ui->pbEjectUSB2,
                     &m_usb2Mounted, &usb2cleared});
}

void fileBrowser::refreshTrees()
{
    // setRootPath does nothing when the path is the one already set. Going through an empty path
    // first makes the second call take effect.
    model->setRootPath(QString());
    model2->setRootPath(QString());
    model->setRootPath(m_rootReal);
    model2->setRootPath(m_rootReal);
    ui->treeView->setRootIndex(model->index(m_rootReal));
    ui->treeView2->setRootIndex(model2->index(m_rootReal));
}

void fileBrowser::closeBrowser()
{
    reject();
}
