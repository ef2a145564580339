/*
 * Lets the user pick, name or delete a file on a removable medium or in internal storage. Two
 * fields steer it: m_root, the logical path of the storage root being shown, and m_dir, the real
 * folder being listed. A device button goes through showRoot and a click on a folder through
 * itemClicked; both move m_dir, then refill the list with update_filelist. Paths handed out or
 * compared with the storage roots are logical, and are mapped by platform::sysPath before the disk
 * is touched. Both action buttons just close the dialog as accepted, so the caller then asks
 * selectedFiles, selectedExistingFiles or saveFileName for the choice.
 */
#include "menus/dlgfilebrowser.h"

#include "gauges/fingerscroll.h"
#include "gauges/stylesheets.h"
#include "menus/filebrowser.h"
#include "menus/mediaprobe.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"

#include <QBrush>
#include <QDebug>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Dark grey with white text. Qt 6 reads a four-part colour only as rgba().
const char dialogStyle[] =
    "font: 22px; font-family: \"Roboto\"; background: rgba(64,64,64,255); color: white; "
    "QComboBox { border: 1px solid gray;  border-radius: 3px;     padding: 1px 18px 1px 3px;  "
    "min-width: 6em;  }; QComboBox:!editable, QComboBox::drop-down:editable { background: "
    "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #E1E1E1, stop: 0.4 #DDDDDD, stop: 0.5 "
    "#D8D8D8, stop: 1.0 #D3D3D3); }; QListWidget {border: 2px solid white; padding: 10px; } ; "
    "QPushButton {height: 100px;  }; QPushButton[enabled=\"false\"] { background-color: red; "
    "border: none; }; QSlider { color:white; border: 1px solid green; };";

const char internalRoot[] = INTERNAL_STORAGE;

// The comparison is exact, so `logical` must be a logical path without a trailing slash.
bool isStorageRoot(const QString &logical)
{
    if (logical == QLatin1String(internalRoot))
        return true;
    for (const removableMedium &m : removableMedia)
        if (logical == QLatin1String(m.mountPoint))
            return true;
    return false;
}

// The storage root a display path lies in; empty when none.
QString rootOf(const QString &logical)
{
    if (isStorageRoot(logical))
        return logical;
    // The added slash keeps a sibling whose name merely begins like a mount point from counting as
    // inside it. Media are tried before internal storage, so a mount point lying below internal
    // storage would still be reported as its own root.
    for (const removableMedium &m : removableMedia)
        if (logical.startsWith(QLatin1String(m.mountPoint) + '/'))
            return QLatin1String(m.mountPoint);
    if (logical.startsWith(QLatin1String(internalRoot) + '/'))
        return QLatin1String(internalRoot);
    return QString();
}

} // namespace

// `start` is a logical path: an existing folder opens there, anything else only supplies a file
// name (see applyStart). The order matters towards the end: the root is chosen first, applyStart
// may replace it, and only then is the list filled.
dlgFileBrowser::dlgFileBrowser(QWidget *parent, const QString &label, const QString &text,
                               QString start)
    : QDialog(parent)
{
    setMaximumWidth(750);
    setStyleSheet(QLatin1String(dialogStyle));

    m_device = new QGroupBox(QStringLiteral("Device"), this);
    m_rbUsb1 = new QRadioButton(QStringLiteral("USB1"), m_device);
    m_rbUsb2 = new QRadioButton(QStringLiteral("USB2"), m_device);
    m_rbSdcard = new QRadioButton(QStringLiteral("SD Card"), m_device);
    m_rbInternal = new QRadioButton(QStringLiteral("Internal"), m_device);
    // The dialog's own style would draw a small dark dot: the choices wear the
    // check boxes' pictures, as choices do elsewhere.
    m_device->setStyleSheet(checkIndicatorStyle);
    auto *deviceLayout = new QVBoxLayout(m_device);
    for (QRadioButton *rb : {m_rbUsb1, m_rbUsb2, m_rbSdcard, m_rbInternal})
        deviceLayout->addWidget(rb);
    deviceLayout->addStretch();

    m_label = new QLabel(label, this);
    m_list = new QListWidget(this);
    m_list->setStyleSheet(monitorParameterStyle);
    m_list->setMinimumWidth(300);
    m_list->setMaximumWidth(400);
    enableFingerScroll(m_list);
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(m_label);
    listColumn->addWidget(m_list);

    m_action1 = new QPushButton(QStringLiteral("&Ok"), this);
    m_action2 = new QPushButton(QStringLiteral("Action &2"), this);
    m_delete = new QPushButton(QStringLiteral("&Delete"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->addSpacing(25);
    buttonColumn->addWidget(m_action1);
    buttonColumn->addWidget(m_action2);
    buttonColumn->addStretch(1);
    buttonColumn->addWidget(m_delete);
    buttonColumn->addStretch(2);

    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_device);
    topRow->addLayout(listColumn);
    topRow->addLayout(buttonColumn);

    m_fileName = new QLineEdit(this);
    m_fileName->setPlaceholderText(QStringLiteral("type in filename"));
    m_fileName->setProperty("keyboard", true);
    // A name, not a path: typing a separator or ".." is refused.
    m_fileName->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(?!.*\\.\\.)[^/\\\\]*$")), m_fileName));
    auto *fileNameLabel = new QLabel(QStringLiteral("Filename:"), this);
    fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    fileNameLabel->setBuddy(m_fileName);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(fileNameLabel);
    nameRow->addWidget(m_fileName, 1);

    m_text = new QLabel(text, this);
    m_text->setWordWrap(true);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_text, 1);
    bottomRow->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addLayout(nameRow);
    layout->addLayout(bottomRow);

    // The second action appears only through configureAction2Button, Delete only after a click on
    // a file while deletion is enabled.
    m_action2->hide();
    m_delete->hide();

    connect(m_action1, &QPushButton::clicked, this, &dlgFileBrowser::action1Pressed);
    connect(m_action2, &QPushButton::clicked, this, &dlgFileBrowser::action2Pressed);
    connect(m_delete, &QPushButton::clicked, this, &dlgFileBrowser::deleteFile);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemClicked, this, &dlgFileBrowser::itemClicked);
    connect(m_rbUsb1, &QRadioButton::toggled, this, &dlgFileBrowser::rbusb1toggled);
    connect(m_rbUsb2, &QRadioButton::toggled, this, &dlgFileBrowser::rbusb2toggled);
    connect(m_rbSdcard, &QRadioButton::toggled, this, &dlgFileBrowser::rbsdcardtoggled);
    connect(m_rbInternal, &QRadioButton::toggled, this, &dlgFileBrowser::rbinternaltoggled);
    // The keyboard writes its text back without the validator: a name that
    // came in that way is cleaned the same way.
    connect(m_fileName, &QLineEdit::textChanged, this, [this](const QString &name) {
        // setText emits textChanged again, so this handler re-enters itself once. It stops there
        // because cleaning an already clean name changes nothing; safeFileName has to keep that
        // property.
        const QString safe = safeFileName(name);
        if (safe != name)
            m_fileName->setText(safe);
    });

    // Only the media that are mounted are offered; the first of them is
    // shown, else internal storage. The list is filled once, below.
    QRadioButton *mediaButtons[REMOVABLE_MEDIA] = {m_rbUsb1, m_rbUsb2, m_rbSdcard};
    QRadioButton *first = nullptr;
    // The position in mediaButtons must match the index in removableMedia; the choice of m_root
    // below and the toggled slots rely on the same order 0, 1, 2.
    for (int i = 0; i < REMOVABLE_MEDIA; ++i) {
        if (mediumMounted(QLatin1String(removableMedia[i].mountPoint))) {
            if (!first)
                first = mediaButtons[i];
        } else {
            mediaButtons[i]->hide();
        }
    }
    if (!first)
        first = m_rbInternal;
    // With signals on, the toggled slot would run showRoot and read the folder before m_dir has
    // its filter and sorting, and again further down.
    first->blockSignals(true);
    first->setChecked(true);
    first->blockSignals(false);
    if (first == m_rbInternal)
        m_root = QLatin1String(internalRoot);
    else
        m_root = QLatin1String(removableMedia[first == m_rbUsb1   ? 0
                                              : first == m_rbUsb2 ? 1
                                                                  : 2]
                                   .mountPoint);
    m_dir.setPath(platform::sysPath(m_root));
    // AllDirs lists folders whatever the name filters say, so the user can still walk through
    // them. NoDot drops "." but keeps "..", which is the way back up.
    m_dir.setFilter(QDir::Files | QDir::AllDirs | QDir::NoDot);
    m_dir.setSorting(QDir::Name | QDir::IgnoreCase);

    applyStart(start);
    update_filelist();
    // Measured while the file name row still counts, so the fixed height has room for it when
    // setAcceptMode shows the row later.
    setFixedHeight(sizeHint().height());
    // Not moved: it opens centred over its parent, or on the screen, as
    // every other dialog does.
    if (m_acceptMode == AcceptOpen) {
        m_fileName->hide();
        fileNameLabel->hide();
    }
}

dlgFileBrowser::~dlgFileBrowser() = default;

// Runs after m_root and m_dir have their defaults; an empty or refused start leaves those in
// place.
void dlgFileBrowser::applyStart(const QString &start)
{
    if (start.isEmpty())
        return;
    const QString real = platform::sysPath(start);
    const QFileInfo info(real);
    if (info.isDir()) {
        // Only a folder that is really inside a storage root can be the
        // start: from anywhere else ".." would climb wherever it leads.
        const QString folder = QDir::cleanPath(info.absoluteFilePath());
        const QString root = rootOf(platform::logicalPath(folder));
        if (root.isEmpty())
            return;
        // insideRoot checks against m_root, so the new root is set on trial and put back if the
        // folder really lies elsewhere, for instance behind a link.
        const QString shownRoot = m_root;
        m_root = root;
        if (!insideRoot(folder)) {
            m_root = shownRoot;
            return;
        }
        m_dir.setPath(folder);
    } else {
        // Not an existing folder: only the name without its last suffix is taken ("run.tar.gz"
        // gives "run.tar"), and the folder part of the path is not used. saveFileName adds the
        // default suffix back.
        m_fileName->setText(info.completeBaseName());
    }
}

QString dlgFileBrowser::currentPath() const
{
    return platform::logicalPath(m_dir.absolutePath());
}

// `item` must not be null and must come from the present listing, since its text is joined to the
// current folder.
QString dlgFileBrowser::entryPath(const QListWidgetItem *item) const
{
    return currentPath() + QLatin1Char('/') + item->text();
}

// Takes a real path, not a logical one. An empty m_root sets no limit.
bool dlgFileBrowser::insideRoot(const QString &realFolder) const
{
    if (m_root.isEmpty())
        return true;
    return platform::realPathWithin(realFolder, platform::sysPath(m_root));
}

QString dlgFileBrowser::safeFileName(const QString &name)
{
    QString safe = name;
    // Separators go before the dots are looked at, because removing one can bring two dots
    // together: "a./.b" becomes "a..b", then "a.b".
    safe.remove(QLatin1Char('/'));
    safe.remove(QLatin1Char('\\'));
    // One pass is not enough for longer runs: "a...b" turns into "a..b" and only the second pass
    // gives "a.b".
    while (safe.contains(QLatin1String("..")))
        safe.replace(QLatin1String(".."), QLatin1String("."));
    if (safe == QLatin1String("."))
        safe.clear();
    return safe;
}

// Stray blanks around a pattern are dropped, since they would become part of the match. The list
// is read again at once, which also clears the selection.
void dlgFileBrowser::setNameFilters(const QStringList &filters)
{
    m_nameFilters.clear();
    for (const QString &f : filters)
        m_nameFilters << f.simplified();
    update_filelist();
}

void dlgFileBrowser::configureAction1Button(QString text, bool visible)
{
    m_action1->setText(text);
    m_action1->setVisible(visible);
}

// Sets only text and visibility. Whether the button can be pressed follows the list: a click on a
// file enables it, a change of folder disables it.
void dlgFileBrowser::configureAction2Button(QString text, bool visible)
{
    m_action2->setText(text);
    m_action2->setVisible(visible);
}

// Overwrites the first button's text and shows it, so a custom configureAction1Button call has to
// come after this one.
void dlgFileBrowser::setAcceptMode(AcceptMode mode)
{
    m_acceptMode = mode;
    const bool save = mode == AcceptSave;
    m_action1->setText(save ? QStringLiteral("&Save") : QStringLiteral("&Ok"));
    m_action1->show();
    m_fileName->setVisible(save);
    if (auto *l = findChild<QLabel *>(QStringLiteral("fileNameLabel")))
        l->setVisible(save);
}

// The suffix is appended exactly as given, so it needs its dot: "run" with "csv" would become
// "runcsv".
void dlgFileBrowser::setDefaultSuffix(QString suffix)
{
    m_defaultSuffix = suffix;
}

void dlgFileBrowser::setPlaceholderText(QString text)
{
    m_fileName->setPlaceholderText(text);
}

// Takes effect at the next click on a file; a Delete button already on show stays.
void dlgFileBrowser::setEnableDelete(bool enable)
{
    m_deleteEnabled = enable;
}

// With no current item the answer is the folder itself, not an empty list, so a caller must be
// ready for a folder path.
QStringList dlgFileBrowser::selectedFiles()
{
    const QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return {currentPath()};
    m_returned.clear();
    m_returned << entryPath(item);
    return m_returned;
}

// Unlike selectedFiles, gives an empty list when there is no current item.
QStringList dlgFileBrowser::selectedExistingFiles()
{
    m_returned.clear();
    if (!m_list->currentItem())
        return m_returned;
    const auto items = m_list->selectedItems();
    for (const QListWidgetItem *item : items) {
        qCDebug(lcMenus) << "selected" << item->text();
        m_returned << entryPath(item);
    }
    return m_returned;
}

// An empty name gives the current folder, as in selectedFiles. Whether a file of that name already
// exists is not checked here.
QString dlgFileBrowser::saveFileName()
{
    const QString name = safeFileName(m_fileName->text());
    if (name.isEmpty())
        return currentPath();
    QString path = currentPath() + QLatin1Char('/') + name;
    // With ".csv" as the suffix, "LOG.CSV" stays as it is, while "run.1" becomes "run.1.csv".
    if (!m_defaultSuffix.isEmpty() && !name.endsWith(m_defaultSuffix, Qt::CaseInsensitive))
        path += m_defaultSuffix;
    return path;
}

void dlgFileBrowser::update_filelist()
{
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    // At a storage root the ".." entry is left out, so the list offers no way above it.
    const bool atRoot = isStorageRoot(currentPath());
    const QFileInfoList entries = m_dir.entryInfoList(m_nameFilters);
    const QBrush grey(Qt::gray);
    for (const QFileInfo &e : entries) {
        const QString name = e.fileName();
        if (atRoot && name == QLatin1String(".."))
            continue;
        // Constructed with the list as parent, the item adds itself to the list, which then owns
        // it.
        auto *item = new QListWidgetItem(name, m_list);
        if (e.isDir())
            item->setForeground(grey);
    }
    // Nothing is preselected, so selectedFiles answers with the folder until the user picks an
    // entry.
    m_list->setCurrentItem(nullptr);
    m_list->setUpdatesEnabled(true);
}

void dlgFileBrowser::showRoot(const QString &root)
{
    m_root = root;
    m_dir.setPath(platform::sysPath(root));
    update_filelist();
    // No file is chosen in the new listing, so the actions that need one are withdrawn.
    m_action2->setEnabled(false);
    m_delete->hide();
    m_list->show();
}

void dlgFileBrowser::rbusb1toggled(bool on)
{
    // Changing device toggles two buttons, the one left and the one chosen; without this test the
    // one being left would load its root as well.
    if (on)
        showRoot(QLatin1String(removableMedia[0].mountPoint));
}

void dlgFileBrowser::rbusb2toggled(bool on)
{
    if (on)
        showRoot(QLatin1String(removableMedia[1].mountPoint));
}

void dlgFileBrowser::rbsdcardtoggled(bool on)
{
    if (on)
        showRoot(QLatin1String(removableMedia[2].mountPoint));
}

void dlgFileBrowser::rbinternaltoggled(bool on)
{
    if (on)
        showRoot(QLatin1String(internalRoot));
}

// Whether the entry is a folder is asked of the disk at the click, not taken from its grey colour.
// Entering a folder leaves the file name field alone, so a name already typed can be saved
// elsewhere.
void dlgFileBrowser::itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString real = m_dir.absoluteFilePath(item->text());
    if (QFileInfo(real).isDir()) {
        // Folds a click on ".." into the parent folder itself, so the checks below compare the
        // folder really meant.
        const QString folder = QDir::cleanPath(real);
        // The folder of the mount points is no storage; a link that leads
        // out of the root shown is not followed.
        if (platform::logicalPath(folder) == QLatin1String("/media") || !insideRoot(folder))
            return;
        m_dir.setPath(folder);
        // Refilling clears the list and destroys `item`, which must not be used from here on.
        update_filelist();
        m_action2->setEnabled(false);
        m_delete->hide();
        m_list->show();
        return;
    }
    m_action2->setEnabled(true);
    if (m_deleteEnabled)
        m_delete->show();
    m_fileName->setText(item->text());
}

void dlgFileBrowser::action1Pressed()
{
    qCDebug(lcMenus) << "action1" << currentPath();
    done(QDialog::Accepted);
}

// Closes with the same result code as the first action, so that code alone does not tell which
// button was pressed.
void dlgFileBrowser::action2Pressed()
{
    qCDebug(lcMenus) << "action2" << currentPath();
    done(QDialog::Accepted);
}

void dlgFileBrowser::deleteFile()
{
    QListWidgetItem *item = m_list->currentItem();
    if (!item) {
        qCDebug(lcMenus) << "Error, no current item";
        return;
    }
    // The path is fixed before the question is asked, so the file named in the question is the one
    // removed.
    const QString path = entryPath(item);
    // Applies to the whole path, folder names included, and ends without a message.
    if (path.contains(QLatin1Char('*')))
        return;
    QMessageBox box(this);
    box.setWindowTitle(QString());
    box.setText(QStringLiteral("Are you sure you want to delete file ") + path +
                QStringLiteral("?"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Abort);
    box.setStyleSheet(progressStyle);
    if (box.exec() != QMessageBox::Ok)
        return;
    // The folder is opened anew from its storage folder one name at a time:
    // one swapped for a link while the question waited is not followed.
    const int err = platform::removeFileInStorage(platform::sysPath(path));
    if (err == 0) {
        qCDebug(lcMenus) << "Deleted file" << path;
        // Deleting the item also takes it out of the list, so the folder need not be read again.
        delete item;
        // The list may make a neighbouring entry current when one disappears; clearing it keeps a
        // further deletion from falling on a file the user did not pick.
        m_list->setCurrentItem(nullptr);
        m_delete->hide();
    } else {
        // On failure the entry, its selection and the Delete button stay, so the user can try
        // again.
        qCDebug(lcMenus) << "Error" << err << "deleting file" << path;
        QMessageBox failed(this);
        failed.setWindowTitle(QString());
        failed.setText(fileBrowser::deleteFailureText(path, err));
        failed.setStandardButtons(QMessageBox::Ok);
        failed.setStyleSheet(progressStyle);
        failed.exec();
    }
}
