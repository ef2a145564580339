/*
 * Lets the user browse four storage media for .zarn files, save the ECU's configuration into such
 * a file, and send one back. Checking a medium or clicking a folder changes the directory shown,
 * and the list is rebuilt from it. Saving brings the in-memory mirrors up to date from the ECU,
 * then writes them between a file header and a CRC trailer. Uploading passes over the file twice,
 * first only checking it, then copying each listed block into its mirror and sending it. Both
 * directions skip blocks whose CRC already agrees, and need the shared progress dialog open, since
 * its cancel button is polled.
 */
#include "tuning/files/dlgglobalfolder.h"

#include "gauges/dialogframe.h"
#include "gauges/stylesheets.h"
#include "link/candevices.h"
#include "link/canprotocol.h"
#include "link/crc32.h"
#include "menus/mediaprobe.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "tuning/mirror/gcf.h"
#include "tuning/mirror/icf.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Unsigned 32-bit, because two of these values do not fit a signed int and they are compared with
// words read from the file. TRAILER_ID stands where a block's id would, and ends the file.
enum : uint32_t { FILE_MAGIC = 0xDEADBEEF, FILE_VERSION = 4, TRAILER_ID = 0xFF000000 };
enum { PUT_PIECE = 1024, GET_PIECE = 16384, NAME_BYTES = 260 };

// kRoots, kMediumNames and m_media share one index, so an entry moved in one must move in all.
// Index 3, internal storage, is the fallback that is not probed for being mounted.
const char *const kRoots[4] = {"/media/sda1", "/media/sdb1", "/media/mmcblk1p1", "/internal"};
const char *const kMediumNames[4] = {"USB1", "USB2", "SD Card", "Internal"};

const char *nameOr(const char *name)
{
    return name ? name : "?";
}

// The id is cut to 24 bits and shifted by four, so it fills bits 4 to 27 and leaves the leading 6
// intact; op goes in the low four bits and must stay below 16. Id 0x12 with op 3 gives 0x60000123.
uint32_t blockCommand(int id, uint32_t op)
{
    return 0x60000000u + ((uint32_t(id) & 0xFFFFFFu) << 4) + op;
}

// The product is formed in double because counter * 100 would overflow an int from about 21 MB on.
// total must not be zero, which both callers test first. 512 of 2048 bytes shows as 25.
void setProgress(QProgressDialog *p, int counter, int total)
{
    p->setValue(int(double(counter) * 100.0 / double(total)));
}

} // namespace

// Keeps the start and the end of a long text, and the result is never longer than maximum when
// that is above 5. For 49 it takes 22 characters, three dots and 23 characters, 48 in all; for 50
// it takes 23, 3 and 24. With a maximum of 5 or less the text comes back whole, as too little
// would be left around the dots.
QString ellipse_string(const QString &text, int maximum)
{
    if (maximum <= 5 || text.size() <= maximum)
        return text;
    return text.left(maximum / 2 - 2) + QStringLiteral("...") + text.right(maximum / 2 - 1);
}

// Reads the name straight out of gConfig, so it is only as fresh as the last change to that
// mirror. The search for the terminating zero stops after NAME_BYTES, so a name that fills its
// field without one is still read within bounds.
QString configurationName()
{
    const char *start = reinterpret_cast<const char *>(gConfig) + GCONFIG_NAME_OFFSET;
    const void *end = std::memchr(start, 0, NAME_BYTES);
    const int length = end ? int(static_cast<const char *>(end) - start) : NAME_BYTES;
    return QString::fromLatin1(start, length);
}

bool usableFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith('.') || name.contains('/'))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

dlgGlobalFolder::dlgGlobalFolder(QWidget *parent) : QDialog(parent)
{
    centreOverCaller(this, parent);
    setMaximumWidth(750);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_download = new QPushButton(QStringLiteral("&Download"), this);
    m_upload = new QPushButton(QStringLiteral("&Upload\nto ECU"), this);
    m_delete = new QPushButton(QStringLiteral("&Delete"), this);
    m_list = new QListWidget(this);
    m_list->setStyleSheet(monitorParameterStyle);
    m_list->setMinimumWidth(300);
    m_list->setMaximumWidth(400);
    setStyleSheet(QStringLiteral(
        "font: 22px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white;"
        "QComboBox { border: 1px solid gray; border-radius: 3px; padding: 1px 18px 1px 3px; "
        "min-width: 6em; }"
        "QComboBox:!editable, QComboBox::drop-down:editable { background: "
        "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #E1E1E1, stop: 1 #D3D3D3); }"
        "QListWidget {border: 2px solid white; padding: 10px; }"
        "QPushButton {height: 100px;  }"
        "QPushButton[enabled=\"false\"] { background-color: red; border: none; }"
        "QSlider { color:white; border: 1px solid green; }"));

    // AllDirs lists folders whatever the name filter says, so only files have to end in .zarn. The
    // "." and ".." entries come through as well and are sorted out in update_filelist().
    m_dir.setFilter(QDir::Files | QDir::AllDirs);
    m_dir.setNameFilters({QStringLiteral("*.zarn")});

    connect(m_list, &QListWidget::itemClicked, this, &dlgGlobalFolder::itemClicked);
    connect(m_download, &QPushButton::clicked, this, &dlgGlobalFolder::retrieveGCFpressed);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, &dlgGlobalFolder::deleteFile);
    connect(m_upload, &QPushButton::clicked, this, &dlgGlobalFolder::uploadFile);

    auto *current = new QGroupBox(tr("Current EFI configuration"), this);
    m_name = new QLabel(ellipse_string(configurationName(), 49), current);
    auto *currentRow = new QHBoxLayout(current);
    currentRow->addWidget(m_name);
    currentRow->addStretch();
    currentRow->addWidget(m_download);

    auto *device = new QGroupBox(tr("Device"), this);
    auto *deviceColumn = new QVBoxLayout(device);
    // The buttons share one parent, which makes them exclusive: checking one unchecks the others,
    // and checkedMedium() relies on that.
    for (int i = 0; i < 4; ++i) {
        m_media[i] = new QRadioButton(QString::fromLatin1(kMediumNames[i]), device);
        deviceColumn->addWidget(m_media[i]);
    }
    deviceColumn->addStretch();
    connect(m_media[0], &QRadioButton::toggled, this, &dlgGlobalFolder::rbusb1toggled);
    connect(m_media[1], &QRadioButton::toggled, this, &dlgGlobalFolder::rbusb2toggled);
    connect(m_media[2], &QRadioButton::toggled, this, &dlgGlobalFolder::rbsdcardtoggled);
    connect(m_media[3], &QRadioButton::toggled, this, &dlgGlobalFolder::rbinternaltoggled);

    m_caption = new QLabel(tr("Available EFI configuration files"), this);
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(m_caption);
    listColumn->addWidget(m_list);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setSpacing(25);
    buttonColumn->addWidget(m_upload);
    buttonColumn->addStretch(1);
    buttonColumn->addWidget(m_delete);
    buttonColumn->addStretch(2);
    auto *middle = new QHBoxLayout;
    middle->addWidget(device);
    middle->addLayout(listColumn);
    middle->addLayout(buttonColumn);

    m_hint = new QLabel(QStringLiteral("<small>Select a directory to download the current "
                                       "configuration<br>into, or select a .zarn file to "
                                       "upload.</small>"),
                        this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_hint, 1);
    bottom->addWidget(m_close);

    auto *column = new QVBoxLayout(this);
    column->addWidget(current);
    column->addLayout(middle);
    column->addLayout(bottom);

    m_upload->setEnabled(false);
    m_delete->hide();
    setWindowTitle(tr("Retrieve GCF"));
    // Taken while all four media buttons still count towards the layout, so the height does not
    // depend on which media are mounted. The delete button is already hidden and adds nothing to
    // it.
    setFixedHeight(sizeHint().height());

    // The first mounted medium wins, otherwise internal storage. With USB1 absent and both USB2
    // and the SD card mounted, chosen becomes 1 and the card does not replace it.
    int chosen = 3;
    for (int i = 0; i < 3; ++i) {
        const bool mounted = mediumMounted(QString::fromLatin1(kRoots[i]));
        m_media[i]->setVisible(mounted);
        if (mounted && chosen == 3)
            chosen = i;
    }
    // This fires the toggled slot, which fills the list and sets the buttons through showMedium().
    // It therefore has to come after the widgets are built and the slots connected.
    m_media[chosen]->setChecked(true);
    // Not moved: it opens centred over the editor, as every other chooser.
    m_ready = true;
}

// The progress dialog is created without a parent, so Qt would not delete it along with this one.
dlgGlobalFolder::~dlgGlobalFolder()
{
    closeProgress();
}

QString dlgGlobalFolder::currentDirectory() const
{
    return m_dirPath;
}

// Keeps two forms of the same folder in step: the logical path, which is compared with kRoots and
// joined with entry names, and the system path, which m_dir reads from. Changing one without the
// other would list one folder and act on another.
void dlgGlobalFolder::setDirectory(const QString &logical)
{
    m_dirPath = logical;
    m_dir.setPath(platform::sysPath(logical));
}

// Starts at the top of the medium. Rebuilding the list drops the selection, so the two buttons
// that act on a selected file are withdrawn with it.
void dlgGlobalFolder::showMedium(int medium)
{
    setDirectory(QString::fromLatin1(kRoots[medium]));
    update_filelist();
    m_upload->setEnabled(false);
    m_delete->hide();
    m_list->show();
}

// Changing the medium runs two of these slots, one with false for the button left and one with
// true for the button taken. Only the latter changes the directory.
void dlgGlobalFolder::rbusb1toggled(bool on)
{
    if (on)
        showMedium(0);
    repaint();
}

void dlgGlobalFolder::rbusb2toggled(bool on)
{
    if (on)
        showMedium(1);
    repaint();
}

void dlgGlobalFolder::rbsdcardtoggled(bool on)
{
    if (on)
        showMedium(2);
    repaint();
}

void dlgGlobalFolder::rbinternaltoggled(bool on)
{
    if (on)
        showMedium(3);
    repaint();
}

// Rebuilds the list from m_dir and leaves nothing selected. At the top of a medium ".." is left
// out, so the list offers no way above it; in subfolders it stays as the way back.
void dlgGlobalFolder::update_filelist()
{
    m_list->clear();
    bool atRoot = false;
    for (const char *root : kRoots)
        atRoot = atRoot || m_dirPath == QLatin1String(root);
    // QDir keeps the entries it read before, so without this a file added or removed since would
    // not show.
    m_dir.refresh();
    for (const QFileInfo &info : m_dir.entryInfoList()) {
        const QString name = info.fileName();
        if (name == QLatin1String(".") || (name == QLatin1String("..") && atRoot))
            continue;
        auto *item = new QListWidgetItem(name, m_list);
        if (info.isDir())
            item->setForeground(Qt::gray);
    }
    m_list->setCurrentRow(-1);
}

// Measures against the medium whose button is checked, not against m_dirPath. Both sides go
// through sysPath(), so that like is compared with like.
bool dlgGlobalFolder::insideMedium(const QString &logical) const
{
    return platform::realPathWithin(
        platform::sysPath(logical),
        platform::sysPath(QString::fromLatin1(kRoots[checkedMedium()])));
}

int dlgGlobalFolder::checkedMedium() const
{
    for (int i = 0; i < 3; ++i)
        if (m_media[i]->isChecked())
            return i;
    return 3;
}

void dlgGlobalFolder::itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString path = m_dirPath + '/' + item->text();
    // Asks the file system again instead of going by the grey colour. An entry that has vanished
    // since it was listed is not a folder and so takes the file branch; deleting or uploading it
    // then fails on its own.
    if (QFileInfo(platform::sysPath(path)).isDir()) {
        // cleanPath() resolves ".." in the text before the checks: "/media/sda1/logs/.." becomes
        // "/media/sda1". m_dirPath thus stays in the plain form that update_filelist() compares
        // with the roots.
        const QString target = QDir::cleanPath(path);
        // A folder is entered only where it really is on the medium shown: a
        // link out of it is not followed.
        if (target != QLatin1String("/media") && target != QLatin1String("/") &&
            !target.startsWith(QLatin1String("..")) && insideMedium(target)) {
            setDirectory(target);
            update_filelist();
            m_upload->setEnabled(false);
            m_delete->hide();
            m_list->show();
        }
    } else {
        m_upload->setEnabled(true);
        m_delete->show();
    }
    repaint();
}

void dlgGlobalFolder::deleteFile()
{
    QListWidgetItem *item = m_list->currentItem();
    if (!item || m_list->currentRow() < 0) {
        qCDebug(lcTuning) << "Error, no current item";
        return;
    }
    const QString path = m_dirPath + '/' + item->text();
    qCDebug(lcTuning) << "user wants to delete:" << path;
    int result = -1;
    // A name with an asterisk leaves result at -1 and ends in the error branch below, with the
    // file and its list entry untouched.
    if (path.contains('*'))
        qCDebug(lcTuning) << "not going to delete anything with an asterisk in it\n";
    else
        // From the medium's top one name at a time: a folder swapped for a
        // link since it was listed is not followed.
        result = platform::removeFileInStorage(platform::sysPath(path)) == 0 ? 0 : -1;
    if (result == 0) {
        qCDebug(lcTuning) << "Deleted file" << path;
        // takeItem() hands the item over to the caller, so it has to be deleted here. The list
        // changes only once the file is gone.
        delete m_list->takeItem(m_list->row(item));
        m_list->setCurrentRow(-1);
        m_delete->hide();
    } else {
        qCDebug(lcTuning) << "Error" << -1 << "deleting file" << path;
    }
}

QString dlgGlobalFolder::getTargetPath()
{
    m_targetPath = QString::fromLatin1(kRoots[checkedMedium()]);
    qCDebug(lcTuning) << "target path is" << m_targetPath;
    return m_targetPath;
}

QString dlgGlobalFolder::getCurrentItem()
{
    QListWidgetItem *item = m_list->currentRow() >= 0 ? m_list->currentItem() : nullptr;
    m_currentItem = item ? item->text() : QString();
    qCDebug(lcTuning) << "getCurrentItem() returns " << m_currentItem;
    return m_currentItem;
}

void dlgGlobalFolder::box(const QString &title, const QString &text, bool information)
{
    QMessageBox b(this);
    b.setStyleSheet(dialogExtrasStyle);
    b.setWindowTitle(title);
    b.setText(text);
    b.setIcon(information ? QMessageBox::Information : QMessageBox::Critical);
    b.setStandardButtons(QMessageBox::Close);
    b.exec();
}

// 106 is compared as the whole value, while other codes show just their low byte, so -1 appears as
// 255. A cancelled upload also arrives here as 255, from put_icf().
void dlgGlobalFolder::commandErrorBox(int result)
{
    if (result == 106)
        box(QStringLiteral("Error"),
            QStringLiteral("This operation cannot be performed due to password protection."));
    else
        box(QStringLiteral("Error"), QStringLiteral("There was an error (%1). Please check ECU "
                                                    "connections, power and/or ECU protocol type.")
                                         .arg(result & 0xFF));
}

void dlgGlobalFolder::refreshName()
{
    m_name->setText(ellipse_string(configurationName(), 49));
}

// Replaces a dialog still open, so at most one exists. It has no parent and belongs to this class
// until closeProgress() deletes it. Events are processed once at the end so that it is painted
// before the transfer starts to block.
void dlgGlobalFolder::openProgress(const QString &label, const QString &title)
{
    closeProgress();
    m_progress = new QProgressDialog(label, tr("Cancel"), 0, 100, nullptr);
    m_progress->setWindowTitle(title);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setStyleSheet(progressStyle);
    m_progress->setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
                               Qt::X11BypassWindowManagerHint);
    // With automatic reset and close off, reaching 100 does not make the dialog vanish; it stays
    // until closeProgress() is called.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setValue(1);
    m_progress->activateWindow();
    m_progress->raise();
    m_progress->show();
    QApplication::processEvents();
}

void dlgGlobalFolder::closeProgress()
{
    if (!m_progress)
        return;
    m_progress->close();
    delete m_progress;
    m_progress = nullptr;
}

// Makes the ECU's copy of a block equal to data, sending nothing when the CRCs agree. Returns 0
// when done, 255 when cancelled or when there is no data or no progress dialog, otherwise an error
// code. *progress runs on across blocks and grows only by bytes really sent, so a block that
// already matches does not move the bar.
int dlgGlobalFolder::put_icf(int id, void *data, int size, const char *name, int *progress,
                             int total)
{
    if (!data || !m_progress || m_progress->wasCanceled() || size < 0)
        return 255;
    auto *bytes = static_cast<unsigned char *>(data);
    const uint32_t mine = icf_local_crc(bytes, uint32_t(size));
    uint32_t theirs = 0;
    int r = icf_query_crc(blockCommand(id, ICF_OP_CRC), 0, uint32_t(size), &theirs);
    if (r != 0) {
        vlog::info(lcTuning(), "put_icf: Error %d verifying CRC\n", r);
        return r;
    }
    if (mine == theirs) {
        vlog::info(lcTuning(), "%s CRC matches, already identical\n", nameOr(name));
        return 0;
    }
    vlog::info(lcTuning(), "%s CRC different, uploading...\n", nameOr(name));
    // The last piece carries what is left: 2500 bytes go as 1024, 1024 and 452, at offsets 0, 1024
    // and 2048. Cancelling takes effect between pieces, so the ECU may by then hold part of the
    // new block.
    for (int offset = 0; offset < size; offset += PUT_PIECE) {
        if (m_progress->wasCanceled()) {
            vlog::info(lcTuning(), "cancelled\n");
            return 255;
        }
        const uint32_t length = uint32_t(std::min(size - offset, int(PUT_PIECE)));
        USBCommandHeaderStruct header =
            icf_range_header(blockCommand(id, ICF_OP_WRITE), uint32_t(offset), length);
        r = CAN_Command(&header, bytes + offset, length, 1, nullptr, 0, 1, 2000, 2);
        if (r != 0) {
            vlog::info(lcTuning(), "%s ERR\n", nameOr(name));
            return r & 0xFF;
        }
        *progress += int(length);
        if (total > 0)
            setProgress(m_progress, *progress, total);
        // The transfer runs on the interface thread; without this the cancel button's click would
        // not be delivered and wasCanceled() would stay false.
        QApplication::processEvents();
    }
    vlog::info(lcTuning(), "%s OK\n", nameOr(name));
    return 0;
}

// The counterpart of put_icf(): data is the mirror to be brought up to date from the ECU. An
// agreeing CRC saves the read and leaves *progress alone.
int dlgGlobalFolder::get_icf(int id, void *data, int size, const char *name, int *progress,
                             int total)
{
    if (!data || !m_progress || m_progress->wasCanceled())
        return 255;
    auto *bytes = static_cast<unsigned char *>(data);
    const uint32_t mine = size > 0 ? icf_local_crc(bytes, uint32_t(size)) : 0;
    uint32_t theirs = 0;
    const int q =
        icf_query_crc(blockCommand(id, ICF_OP_CRC), 0, uint32_t(std::max(size, 0)), &theirs);
    if (q == 0 && mine == theirs) {
        vlog::info(lcTuning(), "%s OK CRC matches\n", nameOr(name));
        return 0;
    }
    // A failed CRC query decides the result only for an empty block, where nothing else would
    // reveal the fault. For a block with data it just means that the CRC cannot save the read,
    // which is then tried in full.
    if (size < 1) {
        if (q != 0) {
            vlog::info(lcTuning(), "%s ERR\n", nameOr(name));
            return q & 0xFF;
        }
        vlog::info(lcTuning(), "%s OK\n", nameOr(name));
        return 0;
    }
    // 40000 bytes are read as 16384, 16384 and 7232. icf_read_range() is given the start of the
    // block and the offset separately, whereas put_icf() adds the offset to the pointer itself.
    for (int k = 0, offset = 0; offset < size; ++k, offset += GET_PIECE) {
        if (m_progress->wasCanceled()) {
            vlog::info(lcTuning(), "cancelled\n");
            return 255;
        }
        const int remaining = size - offset;
        vlog::info(lcTuning(), " get icf_type=%x block=%d/%d offset=%d size=%d  name=%s\n", id,
                   k + 1, size / GET_PIECE + 1, offset, remaining, nameOr(name));
        const uint32_t length = uint32_t(std::min(remaining, int(GET_PIECE)));
        const int r =
            icf_read_range(blockCommand(id, ICF_OP_READ), bytes, uint32_t(offset), length);
        if (r != 0) {
            vlog::info(lcTuning(), "%s ERR\n", nameOr(name));
            return r & 0xFF;
        }
        *progress += int(length);
        if (total != 0) {
            setProgress(m_progress, *progress, total);
            QApplication::processEvents();
            vlog::info(lcTuning(), "%s: %.1f %% retrieved\n", nameOr(name),
                       double(*progress) * 100.0 / double(total));
        }
    }
    vlog::info(lcTuning(), "%s OK\n", nameOr(name));
    return 0;
}

void dlgGlobalFolder::retrieveGCFpressed()
{
    // The byte array needs a name of its own, as the pointer passed on must stay valid for the
    // whole download.
    const QByteArray dir = QDir::cleanPath(m_dirPath).toLocal8Bit();
    global_download(dir.constData());
}

void dlgGlobalFolder::global_download(const char *savepath)
{
    // Has to come first: the name checked next, which also becomes the file name, is read from
    // gConfig.
    int r = get_gcf();
    if (r != 0) {
        commandErrorBox(r);
        return;
    }
    const QString name = configurationName();
    vlog::info(lcTuning(), "%10s: %s\n", "GCF name", qPrintable(name));
    if (name.isEmpty()) {
        box(QStringLiteral("Error"), QStringLiteral("There is no config in the ECU."), true);
        return;
    }
    // The name becomes a file name in the folder shown: one that could name
    // another folder is refused before anything is read.
    if (!usableFileName(name)) {
        vlog::info(lcTuning(), "cannot write zarn file: unusable name\n");
        box(QStringLiteral("Save GCF"),
            QStringLiteral("Error saving GCF:\n") +
                QStringLiteral("The configuration name cannot be used as a file name"));
        return;
    }

    openProgress(tr("Retrieving config"), QStringLiteral("Retrieving"));
    int total = GCONFIG_SIZE;
    // The table ends at a row whose id is 0. The sizes are added up beforehand so that the bar can
    // run over all blocks as one transfer.
    for (const icf_list_entry *row = icf_list; row->id; ++row)
        if (row->present && icf_is_present(*row)) {
            total += int(row->size);
            vlog::info(lcTuning(), "%10s: present\n", row->name);
        }
    int counter = 0;
    for (const icf_list_entry *row = icf_list + 1; row->id; ++row) {
        if (!icf_is_present(*row))
            continue;
        // A cancel comes back as 255 and ends the download like an error, before any file is
        // opened.
        r = get_icf(int(row->id), row->mirror, int(row->size), row->name, &counter, total);
        if (r != 0) {
            closeProgress();
            box(QStringLiteral("Error"),
                QStringLiteral("There was an error downloading configuration (%1). Please check "
                               "ECU connections, power and/or ECU protocol type.")
                    .arg(r & 0xFF));
            return;
        }
    }

    m_progress->setLabelText(QStringLiteral("Saving .ZARN file"));
    const QString dir = QString::fromLocal8Bit(savepath ? savepath : "");
    // Named as the files the dialog lists, so it can be uploaded again.
    const QString fileName = name + QStringLiteral(".zarn");
    // Without a folder the file goes to internal storage. With "/media/sda1" and the name "Base"
    // the path is "/media/sda1/Base.zarn".
    const QString path =
        dir.isEmpty() ? QStringLiteral("/internal/") + fileName : dir + QLatin1Char('/') + fileName;
    vlog::info(lcTuning(), "writing to %s\n", qPrintable(path));
    vlog::info(lcTuning(), "global header type = 0x%x, ver=%d, len=%d\n", icf_word(gConfig, 0),
               int(icf_word(gConfig, 4)), int(icf_word(gConfig, 8)));

    // Written beside the old file and put in its place only when whole: a
    // failed write keeps the old file.
    platform::SafeSaveFile file(platform::sysPath(path));
    QString failure;
    uint32_t crc = 0;
    // A null failure means that all went well so far. Once it is set, by the open or by a write,
    // later writes do nothing, so the box shows the first reason and not one that followed from
    // it.
    const auto write = [&](const void *data, qint64 length, const char *what) {
        if (!failure.isNull())
            return;
        if (file.write(static_cast<const char *>(data), length) != length) {
            vlog::info(lcTuning(), "%s\n", what);
            failure = file.errorString();
        }
    };
    if (failure.isNull() && !file.open(QIODevice::WriteOnly)) {
        vlog::info(lcTuning(), "cannot write zarn file\n");
        failure = file.errorString();
    }
    // The file begins with magic, version and the header's own length, 12 bytes. The last argument
    // of CRC32_Block() is 1 for this first piece and 0 for those after it; global_upload() must
    // feed the same bytes in the same order to reach the same CRC.
    const uint32_t header[3] = {FILE_MAGIC, FILE_VERSION, 12};
    CRC32_Block(header, 12, &crc, 1);
    write(header, 12, "header write failed");
    // Each mirror is written as it lies in memory. It starts with its own id, version and length,
    // which global_upload() reads back as the block's header, so nothing has to be added between
    // blocks.
    for (const icf_list_entry *row = icf_list; row->id && failure.isNull(); ++row) {
        if (row->id != ICF_GLOBAL && !icf_is_present(*row))
            continue;
        vlog::info(lcTuning(), "writing %s\n", row->name);
        CRC32_Block(row->mirror, row->size, &crc, 0);
        const QByteArray what = QByteArray(row->name) + " write failed";
        write(row->mirror, row->size, what.constData());
    }
    uint32_t trailer[4] = {TRAILER_ID, 1, 16, 0};
    vlog::info(lcTuning(), "writing crc\n");
    // The CRC covers everything up to and including the trailer's first 12 bytes, but not itself.
    // It is stored byte-swapped: 0x12345678 is written as 0x78563412, and global_upload() swaps it
    // back before comparing.
    trailer[3] = qbswap(CRC32_Block(trailer, 12, &crc, 0));
    write(trailer, 16, "icf_crc write failed");
    if (failure.isNull() && !file.commit()) {
        vlog::info(lcTuning(), "icf_crc write failed\n");
        failure = file.errorString();
    }
    if (!failure.isNull()) {
        closeProgress();
        if (failure.isEmpty())
            failure = QStringLiteral("unknown");
        box(QStringLiteral("Save GCF"), QStringLiteral("Error saving GCF:\n") + failure.left(79));
        return;
    }
    // The bar waits at 99 while sync() writes the cached data out, so 100 appears only afterwards.
    m_progress->setValue(99);
    ::sync();
    m_progress->setValue(100);
    closeProgress();
    // Saving over a file already listed must not add its name a second time.
    if (m_list->findItems(fileName, Qt::MatchExactly).isEmpty())
        m_list->addItem(fileName);
}

void dlgGlobalFolder::uploadFile()
{
    // deleteFile() clears the current row but leaves the upload button as it is, so a press can
    // arrive with nothing selected.
    if (m_list->currentRow() < 0 || !m_list->currentItem())
        return;
    const QString path = QDir(m_dirPath).absolutePath() + '/' + m_list->currentItem()->text();
    qCDebug(lcTuning) << "upload:" << path;
    // A link on the medium is read only where it leads within it.
    if (!insideMedium(path)) {
        box(QStringLiteral("Error"), QStringLiteral("Error reading .ZARN file"));
        return;
    }
    // The dry run reads the file to its trailer and checks the CRC before anything is sent. The
    // second call sends blocks as it reads them and meets the CRC only at the end, so without the
    // first a corrupt file would be noticed too late.
    if (!global_upload(true, path))
        return;
    if (!global_upload(false, path))
        return;
    ::sync();
    vlog::info(lcTuning(), "File sent to ZARN\n");
    box(QStringLiteral("Success"),
        QStringLiteral("Turn the ignition power off and on for new configuration to take effect"),
        true);
}

// Walks the file block by block; a dry run changes neither the mirrors nor the ECU. Returns true
// only when the trailer was reached and its CRC matched. Each failure shows its own box, so the
// caller just stops.
bool dlgGlobalFolder::global_upload(bool dry_run, QString filename)
{
    if (dry_run)
        vlog::info(lcTuning(), "*** DRY RUN ***\n");
    // Opened from the medium's top one name at a time: a link (at the name
    // or for a folder on the way) is not followed and a FIFO or device is
    // never opened, so what is checked in the dry run is the file itself.
    const int fd =
        platform::openRecordFile(QFile::encodeName(platform::sysPath(filename)).toStdString(),
                                 O_RDONLY, "configuration file", false);
    if (fd < 0) {
        box(QStringLiteral("Load GCF"),
            QStringLiteral("The configuration file cannot be read: %1\n")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    platform::DescriptorFile file;
    file.take(fd, QIODevice::ReadOnly);
    const qint64 fileSize = file.isOpen() ? file.size() : 0;
    if (fileSize <= 0) {
        box(QStringLiteral("Load GCF"), QStringLiteral("The configuration file is empty\n"));
        return false;
    }
    openProgress(tr("Uploading configuration"), QStringLiteral("Uploading"));
    int counter = 0;
    // The progress arithmetic uses int, so a larger size is capped instead of wrapping to a
    // negative total.
    const int total = int(std::min<qint64>(fileSize, INT32_MAX));

    bool headerShort = false;
    uint32_t header[3] = {0, 0, 0};
    // A short header does not return here. Below 8 bytes the version is incomplete and the check
    // that follows refuses the file; with 8 to 11 bytes the check can pass, and the first read in
    // the loop then finds the end and reports a read error.
    if (file.read(reinterpret_cast<char *>(header), 12) != 12) {
        vlog::info(lcTuning(), "header write failed: %s\n", std::strerror(errno));
        headerShort = true;
    }
    uint32_t crc = 0;
    CRC32_Block(header, 12, &crc, 1);
    if (header[0] != FILE_MAGIC || header[1] != FILE_VERSION) {
        m_progress->setValue(100);
        closeProgress();
        box(QStringLiteral("Load GCF"), QStringLiteral("Unsupported or bad configuration file\n"));
        return false;
    }

    // Held through both runs. Every way out of the loop is a break, so that
    // unmuteSensorBroadcast() is reached; a return inside the loop would leave the broadcast
    // muted.
    muteSensorBroadcast(0);
    bool ok = false;
    bool commandBoxShown = false;
    // Steps over a block's data as whole words, feeding the CRC.
    const auto stepOver = [&](uint32_t length) {
        // length includes the 12 header bytes already read: 28 leaves 16, taken as four words. The
        // loop rejects lengths under 12 before calling this, as the unsigned subtraction would
        // otherwise wrap to nearly 4 GB.
        for (uint32_t remaining = length - 12; remaining >= 4; remaining -= 4) {
            uint32_t w;
            if (file.read(reinterpret_cast<char *>(&w), 4) != 4) {
                vlog::info(lcTuning(), "short file %d bytes remaining\n", int(remaining));
                return false;
            }
            CRC32_Block(&w, 4, &crc, 0);
        }
        return true;
    };
    for (;;) {
        icf_header h;
        if (file.read(reinterpret_cast<char *>(&h), 12) != 12) {
            headerShort = true;
            break;
        }
        vlog::info(lcTuning(), " icf %x, ver %x, len %d\n", h.id, h.version, int(h.length));
        // Tested before the length and table checks, since the trailer is no block. This branch
        // holds the only place where ok becomes true, so any other way out of the loop counts as
        // failure.
        if (h.id == TRAILER_ID) {
            if (h.version != 1) {
                vlog::info(lcTuning(), "crc_icf version mismatch\n");
                break;
            }
            CRC32_Block(&h, 12, &crc, 0);
            const uint32_t mine = crc ^ 0xFFFFFFFFu;
            uint32_t stored = 0;
            if (file.read(reinterpret_cast<char *>(&stored), 4) != 4) {
                headerShort = true;
                break;
            }
            stored = qbswap(stored);
            if (stored == mine) {
                vlog::info(lcTuning(), "*** SUCCESS, crc matches ***\n");
                ok = true;
            } else {
                vlog::info(lcTuning(), "crc mismatch file=%08x mine=%08x\n", stored, mine);
            }
            break;
        }
        CRC32_Block(&h, 12, &crc, 0);
        if (h.length < 12) {
            vlog::info(lcTuning(), "icf_header length incorrect\n");
            break;
        }
        const icf_list_entry *row = icf_find(h.id);
        // A listed block must be as long as its mirror in both runs, or the
        // real run would read past it into the next block.
        if (row && h.length != row->size) {
            vlog::info(lcTuning(), "icf_header length incorrect\n");
            break;
        }
        // A block with an id not in the table is stepped over in both runs. It still counts
        // towards the CRC, so such a file can be uploaded without it.
        if (dry_run || !row) {
            if (!dry_run)
                vlog::info(lcTuning(), "unknown icf %x\n", h.id);
            if (!stepOver(h.length))
                break;
            continue;
        }
        if (row->id == ICF_GLOBAL)
            vlog::info(lcTuning(), "reading in global from file\n");
        // Read whole before the mirror changes, so a short file leaves it intact.
        std::vector<unsigned char> image(row->size);
        std::memcpy(image.data(), &h, 12);
        const qint64 rest = qint64(row->size) - 12;
        if (file.read(reinterpret_cast<char *>(image.data()) + 12, rest) != rest) {
            vlog::info(lcTuning(), "error reading icf %s data\n", row->name);
            break;
        }
        CRC32_Block(image.data() + 12, uint32_t(rest), &crc, 0);
        // put_icf() sends from the mirror, so the mirror is filled first. When sending fails, it
        // keeps the block from the file.
        std::memcpy(row->mirror, image.data(), row->size);
        const int r =
            put_icf(int(row->id), row->mirror, int(row->size), row->name, &counter, total);
        if (r != 0) {
            commandErrorBox(r);
            commandBoxShown = true;
            break;
        }
    }
    unmuteSensorBroadcast(0);
    file.close();
    // The total is the file's size, while the counter leaves out blocks that already matched, so
    // the bar seldom gets to the end by itself.
    if (m_progress)
        m_progress->setValue(100);
    closeProgress();
    if (ok) {
        // The global block may just have replaced gConfig, and the configuration's name with it.
        refreshName();
        repaint();
        return true;
    }
    // A failed command has already shown its own box. Otherwise headerShort tells a file that
    // ended too early at a header or the stored CRC from one whose content was wrong.
    if (!commandBoxShown)
        box(QStringLiteral("Error"), headerShort ? QStringLiteral("Error reading .ZARN file")
                                                 : QStringLiteral("Error, corrupt .ZARN file"));
    return false;
}
