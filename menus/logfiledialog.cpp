/*
 * Lets the user copy logs off the controller, delete them and change how logging is set up. The
 * flow function at the end runs the sequence: it checks that a controller is there, builds the
 * list dialog, runs it, then hands the chosen name, index and folder to the retrieval call, which
 * reports through a progress object. The list dialog talks to the controller inside its
 * constructor, so it must be tested for having loaded before it is run. Rows carry the
 * controller's own log index beside the name; deletion and retrieval both use that pair.
 */
#include "menus/logfiledialog.h"

#include "gauges/stylesheets.h"
#include "link/cancommunications.h"
#include "link/canqueries.h"
#include "link/devicetable.h"
#include "link/runmode.h"
#include "menus/configureloggingdialog.h"
#include "menus/delay.h"
#include "menus/mediaprobe.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Rows keep the controller's index of their log: a record that could not be
// read leaves no row, so row numbers and indices part ways.
constexpr int kIndexRole = Qt::UserRole;

const QString kStyle = QStringLiteral(
    "font: 22px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; "
    "QComboBox { border: 1px solid gray;  border-radius: 3px;     padding: 1px 18px 1px 3px;  "
    "min-width: 6em;  }; QComboBox:!editable, QComboBox::drop-down:editable { background: "
    "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #E1E1E1, stop: 0.4 #DDDDDD, stop: 0.5 "
    "#D8D8D8, stop: 1.0 #D3D3D3); }; QListWidget {border: 2px solid white; padding: 10px; } ; "
    "QPushButton {height: 100px;  };QSlider { color:white; border: 1px solid green; };");

// A name may fill its field with no terminating zero, so the read is bounded by the field's size.
QString fieldText(const char *field, size_t size)
{
    return QString::fromLatin1(field, qsizetype(strnlen(field, size)));
}

void showInformation(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Datalog"), text, QMessageBox::Ok,
                    parent);
    box.setStyleSheet(dialogExtrasStyle);
    box.exec();
}

// A progress dialog over `parent` that shows at once.
void setUpProgress(QProgressDialog &p)
{
    p.setWindowModality(Qt::WindowModal);
    p.setStyleSheet(progressStyle);
    p.setMinimumDuration(0);
    // With auto reset, reaching the maximum would reset and hide the dialog. For a single log the
    // range is 0 to 1, and the constructor's first setValue(1) would already do that.
    p.setAutoClose(false);
    p.setAutoReset(false);
}

} // namespace

// The early returns leave the lists and buttons unbuilt and m_loaded false; by then the user has
// seen the reason in a message box.
LogFileDialog::LogFileDialog(QWidget *parent) : QDialog(nullptr)
{
    m_targetPath = QStringLiteral("/home/root");
    m_loaded = false;
    if (CAN_Lookup_GetCount() == 0) {
        showInformation(this, QStringLiteral("No EFI detected"));
        qCDebug(lcMenus) << "could not access zarn";
        return;
    }

    qCDebug(lcMenus) << "LogFileDialog: retrieving log file list";
    zarn_log_status status{};
    int c;
    {
        // The inner block destroys this dialog before an error message can open. Being modal, it
        // processes events in setValue, so it gets painted before the status query holds up the
        // thread.
        QProgressDialog progress(QStringLiteral("Retrieving log status"), QStringLiteral("Abort"),
                                 0, 5, parent);
        setUpProgress(progress);
        progress.show();
        progress.setValue(1);
        c = CAN_LOG_GetStatus(&status);
        progress.setValue(5);
        progress.hide();
    }
    if (c != 0) {
        qCDebug(lcMenus) << "showing log file retrieve fail dialog" << c;
        showInformation(
            this, c == 106 ? QStringLiteral("Datalogs can't be retrieved due to "
                                            "password protection on the ECU.")
                           : QStringLiteral("Could not retrieve log file list (Error %1)").arg(c));
        return;
    }

    m_heading = new QLabel(QStringLiteral("Available log files"), this);
    m_list = new QListWidget(this);
    m_list->setStyleSheet(monitorParameterStyle);
    m_list->setAlternatingRowColors(true);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_retrieve = new QPushButton(QStringLiteral("&Retrieve"), this);
    m_config = new QPushButton(QStringLiteral("C&onfig"), this);
    m_delete = new QPushButton(QStringLiteral("&Delete"), this);
    // Close and Retrieve end exec() with different results, which is how runDataLogFlow tells
    // leaving from copying. Config and Delete keep the dialog open.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_retrieve, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_config, &QPushButton::clicked, this, &LogFileDialog::doconfig);
    connect(m_delete, &QPushButton::clicked, this, &LogFileDialog::deleteLogfile);

    // The count comes from the controller: it sizes the progress range and
    // the listing, so a nonsense count must not run away with either.
    const uint32_t files = std::min<uint32_t>(status.numfiles, LOG_FILES_MAX);
    // A local of the constructor, so it goes away when the constructor returns, before the caller
    // runs the list dialog itself.
    QProgressDialog listing(QStringLiteral("Retrieving log file list"), QStringLiteral("Abort"), 0,
                            int(files), parent);
    setUpProgress(listing);
    listing.show();
    listing.setValue(1);

    setStyleSheet(kStyle);

    auto *left = new QVBoxLayout;
    left->addWidget(m_heading);
    left->addWidget(m_list);
    auto *right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(m_config);
    right->addWidget(m_delete);
    right->addStretch();
    right->addWidget(m_retrieve);
    right->addWidget(m_close);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto *destination = new QGroupBox(QStringLiteral("Destination"), this);
    // The destinations wear the check boxes' pictures, as choices do elsewhere;
    // the dialog's own style would draw a small dark dot.
    destination->setStyleSheet(checkIndicatorStyle);
    auto *row = new QHBoxLayout(destination);
    m_rbUsb1 = new QRadioButton(QString::fromLatin1(removableMedia[0].name), this);
    m_rbUsb2 = new QRadioButton(QString::fromLatin1(removableMedia[1].name), this);
    m_rbSdcard = new QRadioButton(QString::fromLatin1(removableMedia[2].name), this);
    m_rbInternal = new QRadioButton(QStringLiteral("Internal"), this);
    // The position in this array pairs a button with its entry in removableMedia; getTargetPath
    // relies on the same order. Adding a button to the row makes it a child of the group box, and
    // radio buttons with the same parent exclude one another. A button for an unmounted medium
    // stays hidden and unchecked.
    QRadioButton *media[REMOVABLE_MEDIA] = {m_rbUsb1, m_rbUsb2, m_rbSdcard};
    bool anyMounted = false;
    for (int i = 0; i < REMOVABLE_MEDIA; ++i) {
        if (mediumMounted(QString::fromLatin1(removableMedia[i].mountPoint))) {
            row->addWidget(media[i]);
            // The first mounted medium becomes the default. If entry 0 is absent while 1 and 2 are
            // mounted, entry 1 is checked and entry 2 is merely offered.
            if (!anyMounted)
                media[i]->setChecked(true);
            anyMounted = true;
        } else {
            media[i]->hide();
        }
    }
    row->addWidget(m_rbInternal);
    if (!anyMounted)
        m_rbInternal->setChecked(true);

    m_status = new QLabel(statusText(status), this);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(columns);
    outer->addWidget(destination);
    outer->addWidget(m_status);
    setWindowTitle(QStringLiteral("Retrieve Log"));
    // Must follow the outer layout, since the size hint is computed from the widgets placed in it.
    setFixedHeight(sizeHint().height());

    // The byte array is a named variable because the log call below takes a bare pointer into it.
    // Going through fieldText also gives %s the terminator the raw field may lack.
    const QByteArray current = fieldText(status.currentfile, sizeof status.currentfile).toLatin1();
    vlog::info(lcMenus(), " Current file:\t%s\n", current.constData());
    vlog::info(lcMenus(), " Logging:\t%s %u FPS\n", status.logging ? "Active" : "Inactive",
               unsigned(status.rate));
    vlog::info(lcMenus(), " # files:\t%u\n", unsigned(status.numfiles));

    // A record the controller refuses leaves no row; a controller that stops
    // answering ends the listing.
    CAN_LOG_WalkLogFiles(
        files, LOG_WALK_SKIP_REFUSED, [&](uint32_t i, int r, const zarn_log_file_info &info) {
            if (r == 0) {
                auto *item = new QListWidgetItem(fieldText(info.name, sizeof info.name));
                // Stores the controller's index, not the row. If record 1 of 0, 1 and 2 is
                // refused, rows 0 and 1 hold indices 0 and 2.
                item->setData(kIndexRole, int(i));
                m_list->addItem(item);
            }
            // Updating a modal progress dialog also processes events, so a press on Abort is
            // noticed by the next line. The rows read up to then stay in the list and the dialog
            // still counts as loaded.
            listing.setValue(int(i));
            return !listing.wasCanceled();
        });
    listing.setValue(int(files));
    m_list->setVisible(true);
    m_loaded = true;
}

LogFileDialog::~LogFileDialog()
{
    // Deleting a child widget takes it out of its parent's list, so the base class destructor does
    // not delete these buttons again.
    delete m_rbUsb1;
    delete m_rbUsb2;
    delete m_rbInternal;
    delete m_rbSdcard;
}

QString LogFileDialog::statusText(const zarn_log_status &status)
{
    const QString state = status.logging == 1
                              ? QStringLiteral("active, file:") +
                                    fieldText(status.currentfile, sizeof status.currentfile)
                              : QStringLiteral("idle");
    return QStringLiteral("<small>ECU logging: ") + state + QStringLiteral("</small>");
}

// Yields an empty string when no row is selected, which runDataLogFlow takes as nothing to
// download.
QString LogFileDialog::getCurrentItem()
{
    const QList<QListWidgetItem *> selected =
        m_list ? m_list->selectedItems() : QList<QListWidgetItem *>();
    m_currentItem = selected.isEmpty() ? QString() : selected.first()->text();
    qCDebug(lcMenus) << "getCurrentItem() returns " << m_currentItem;
    return m_currentItem;
}

// Gives the index the controller knows the log by, or -1 without a selection. It is passed to the
// retrieval together with the name.
int LogFileDialog::currentLogIndex() const
{
    const QList<QListWidgetItem *> selected =
        m_list ? m_list->selectedItems() : QList<QListWidgetItem *>();
    return selected.isEmpty() ? -1 : selected.first()->data(kIndexRole).toInt();
}

// Works from the checked button each time it is called, falling back to the internal folder when
// no removable medium is checked.
QString LogFileDialog::getTargetPath()
{
    if (m_rbUsb1 && m_rbUsb1->isChecked())
        m_targetPath = QString::fromLatin1(removableMedia[0].mountPoint);
    else if (m_rbUsb2 && m_rbUsb2->isChecked())
        m_targetPath = QString::fromLatin1(removableMedia[1].mountPoint);
    else if (m_rbSdcard && m_rbSdcard->isChecked())
        m_targetPath = QString::fromLatin1(removableMedia[2].mountPoint);
    else
        m_targetPath = QStringLiteral(INTERNAL_LOG_FOLDER);
    qCDebug(lcMenus) << "target path is" << m_targetPath;
    return m_targetPath;
}

QString LogFileDialog::targetName() const
{
    for (QRadioButton *b : {m_rbUsb1, m_rbUsb2, m_rbSdcard})
        if (b && b->isChecked())
            return b->text();
    return QStringLiteral("Internal");
}

// Reads the selected log's record again, compares its name with the row, and then deletes by name.
// The row goes only after the controller has confirmed; a failure at either exchange leaves the
// list as it was.
void LogFileDialog::deleteLogfile()
{
    if (!m_list)
        return;
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        qCDebug(lcMenus) << "no log file selected to delete";
        return;
    }
    QListWidgetItem *item = selected.first();
    const int index = item->data(kIndexRole).toInt();

    // The record as the controller sends it: the name goes back in the same
    // form, so the controller recognises its own bytes.
    char reply[sizeof(zarn_log_file_info)] = {};
    int r = zarnExchange(CMD_LOG_FILE_INFO, 0, uint32_t(index), sizeof reply, nullptr, 0, reply,
                         sizeof reply, 3000, 2);
    if (r != 0)
        return;
    char plain[24];
    // The word swap that makes the name readable is done on a copy, because the delete command
    // below sends the first 24 bytes of the reply unchanged.
    std::memcpy(plain, reply, sizeof plain);
    swapTextWords(plain, sizeof plain);
    const QString name = fieldText(plain, sizeof plain);
    // The controller's list may have moved since it was read: delete only
    // the log the row shows.
    if (name != item->text()) {
        qCDebug(lcMenus) << "log file" << index << "is" << name << "now, not" << item->text()
                         << "; not deleting";
        return;
    }
    r = zarnExchange(CMD_LOG_DELETE_FILE, 0, 0, sizeof plain, reply, sizeof plain, nullptr, 0,
                     10000, 2);
    if (r != 0) {
        qCDebug(lcMenus) << "Error" << r << "deleting log file" << name;
        return;
    }
    qCDebug(lcMenus) << "Deleted log file" << name;
    // takeItem hands ownership to the caller, hence the delete. The item is gone from here on,
    // which is why the loop below works with the index saved earlier.
    delete m_list->takeItem(m_list->row(item));
    // The list would move the selection to the next row, and a second tap
    // would delete that log too.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    // The controller closes the gap in its numbering.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *other = m_list->item(i);
        const int k = other->data(kIndexRole).toInt();
        // Only higher indices move down. Deleting index 2 from rows holding 0, 2, 3 and 5 leaves
        // 0, 2 and 4, so gaps from refused records are kept.
        if (k > index)
            other->setData(kIndexRole, k - 1);
    }
}

void LogFileDialog::doconfig()
{
    m_configDialog = std::make_unique<configureLoggingDialog>(nullptr);
    m_configDialog->exec();
    // The settings dialog may have started or stopped logging, so the status line is read afresh.
    // If the query fails, the old text stays.
    zarn_log_status status{};
    if (CAN_LOG_GetStatus(&status) == 0 && m_status)
        m_status->setText(statusText(status));
}

LogRetrievalDialog::LogRetrievalDialog() = default;

LogRetrievalDialog::~LogRetrievalDialog() = default;

namespace {

// Sizes are unsigned 32-bit but the dialog's range is int, so anything above INT_MAX is held there
// instead of turning negative. advanceTo limits the value the same way, so a very large log can
// still reach the end of the bar.
std::unique_ptr<QProgressDialog> retrievalProgress(const QString &text, uint32_t maximum)
{
    auto dialog = std::make_unique<QProgressDialog>(text, QStringLiteral("Abort"), 0,
                                                    int(std::min<uint32_t>(maximum, INT_MAX)));
    dialog->setWindowTitle(QStringLiteral("Retrieving"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setStyleSheet(progressStyle);
    dialog->setMinimumDuration(0); // at once, not after the default delay
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    return dialog;
}

} // namespace

// Replaces a dialog left by searching(), because the range changes from records looked at to bytes
// received. The size shown is rounded down: 1500 bytes read as 1 kB.
void LogRetrievalDialog::begin(const QString &name, uint32_t size)
{
    m_dialog = retrievalProgress(
        QStringLiteral("Retrieving log file %1 (%2 kB)...").arg(name).arg(size / 1024), size);
}

// Returns false once the user has aborted, and true when there is no dialog to abort from. The bar
// starts at a fiftieth of the size: for 100000 bytes it shows 2000 until more than that has
// arrived.
bool LogRetrievalDialog::advance(uint32_t received, uint32_t size)
{
    if (!m_dialog)
        return true;
    // A small log still shows a sliver of bar after its first piece.
    return advanceTo(std::max(received, size / 50));
}

bool LogRetrievalDialog::searching(const QString &name, uint32_t looked, uint32_t records)
{
    // The first call opens the dialog and later calls reuse it, so the search does not flicker or
    // lose a press on Abort.
    if (!m_dialog)
        m_dialog =
            retrievalProgress(QStringLiteral("Looking for log file %1...").arg(name), records);
    return advanceTo(looked);
}

// Needs an open dialog; both callers see to that. Processing events here lets a click on Abort be
// handled while the transfer keeps the thread busy, so the answer returned is current.
bool LogRetrievalDialog::advanceTo(uint32_t value)
{
    m_dialog->setValue(int(std::min<uint32_t>(value, INT_MAX)));
    m_dialog->raise();
    m_dialog->activateWindow();
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

void LogRetrievalDialog::end(int result)
{
    if (m_dialog)
        m_dialog->close();
    // This result gets its message here, and runDataLogFlow therefore leaves it out of its own
    // error report. The method also works if no progress dialog was ever opened.
    if (result == 107) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"),
                        QStringLiteral("Can not download an active logfile."), QMessageBox::Ok);
        box.setStyleSheet(messageBoxStyle);
        box.exec();
    }
}

// Returns DATALOG_NO_DOWNLOAD whenever it stops before the transfer, otherwise the result of the
// retrieval, where 0 means the log was saved.
int runDataLogFlow(QWidget *parent)
{
    if (g_standalone_enabled) {
        if (QWidget *button =
                parent ? parent->findChild<QWidget *>(QStringLiteral("datalogButton")) : nullptr)
            button->hide();
        return DATALOG_NO_DOWNLOAD;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Datalog"), QString(), QMessageBox::Ok,
                    parent);
    box.setStyleSheet(dialogExtrasStyle);
    qCDebug(lcMenus) << "--- datalog ---";
    if (!cancommptr) {
        qCDebug(lcMenus) << "dataLog, cancommptr is null";
        return DATALOG_NO_DOWNLOAD;
    }
    delay(100);
    if (CAN_Lookup_GetCount() == 0) {
        box.setText(QStringLiteral(
            "An ECU was not found.  Please check connections, power and/or ECU protocol type."));
        box.setIcon(QMessageBox::Warning);
        box.exec();
        vlog::info(lcMenus(), "No EFIs were registered, cannot get list of log files.\n");
        return DATALOG_NO_DOWNLOAD;
    }

    // The constructor does the querying and shows its own errors, so a dialog that did not load
    // needs no further message. The object outlives exec(), which lets the selection and
    // destination be read afterwards.
    LogFileDialog dialog(parent);
    if (!dialog.isLoaded()) {
        qCDebug(lcMenus) << "logfiledialog was not successful";
        return DATALOG_NO_DOWNLOAD;
    }
    if (dialog.exec() != QDialog::Accepted) {
        qCDebug(lcMenus) << "User pressed cancel";
        return DATALOG_NO_DOWNLOAD;
    }
    const QString name = dialog.getCurrentItem();
    qCDebug(lcMenus) << "logFileName is" << name;
    if (name.isEmpty())
        return DATALOG_NO_DOWNLOAD;
    // The destination goes to the download as its folder; the process's
    // working directory is left alone.
    const QString folder = platform::sysPath(dialog.getTargetPath());

    // The transfer processes events, so without this the user could press the parent's buttons and
    // start a second flow before a progress dialog blocks them.
    if (parent)
        parent->setEnabled(false);
    LogRetrievalDialog progress;
    // The pointer is tested again because the dialog ran an event loop since the first test. If it
    // is null by now, -1 leads to the general error message below.
    const int r = cancommptr
                      ? cancommptr->RetrieveLogFile(name.toLatin1().constData(),
                                                    dialog.currentLogIndex(), folder, &progress)
                      : -1;
    if (parent)
        parent->setEnabled(true);
    if (r == 0) {
        // The progress dialog just closes; without a word the user cannot
        // tell a finished copy from one that went wrong.
        box.setText(QStringLiteral("Log file %1 saved to %2").arg(name, dialog.targetName()));
        box.exec();
    } else if (r != 107 && r != 254) {
        // The retrieval's own explanation is preferred; the bare number is shown only when it
        // gives none. Results 107 and 254 do not get here and add no message.
        const QString why = cancommptr ? cancommptr->retrieveFailure() : QString();
        box.setText(why.isEmpty() ? QStringLiteral("Error (%1) retrieving log file").arg(r)
                                  : QStringLiteral("Error retrieving log file: %1").arg(why));
        box.exec();
    }
    return r;
}
