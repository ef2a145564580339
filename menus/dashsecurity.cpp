#include "menus/dashsecurity.h"

#include "gauges/dialogframe.h"
#include "gauges/stylesheets.h"

#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/shell.h"
#include "tuning/params/parammenu.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

dashpassword_t dashpassword = {};

const char *const DASH_SECURITY_FILE = "/home/root/.config/Talvor/dashopt.dat";
const char *const DASH_DEFAULT_PASSWORD = "brenik";

namespace {
// The scrambling only keeps the password from being read at a glance; the
// key must never change, or stored records can no longer be read.
const unsigned char scrambleKey = 0x5A;

// The boxes in bit order (bit i is 1 << i); where each stands in the grid.
struct LockBoxSpec {
    const char *text;
    int column;
    int row;
    bool hidden;
};
const LockBoxSpec lockBoxes[14] = {
    {"Internal Datalog", 1, 2, false},
    {"ECU Log", 1, 6, false},
    {"USB Drive", 1, 3, true},
    {"Screen 1-4 Edit", 1, 4, false},
    {"Screen Edit/Customization", 1, 5, false},
    {"ECU Tuning", 1, 7, false},
    {"ECU Global Upload/Download", 1, 8, false},
    {"Firmware Update", 2, 2, false},
    {"File Util", 2, 3, false},
    {"Backup/restore", 2, 4, false},
    {"Standalone Choice", 2, 5, false},
    {"Dash Configuration", 2, 6, false},
    {"Service Menu", 2, 7, true},
    {"Odometer Source", 2, 8, false},
};

// A warning with fixed size over the (never shown) lock object.
int warn(QWidget *parent, const QString &title, const QString &text,
         QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::Warning, title, text, buttons, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    return box.exec();
}
} // namespace

dashSecurity::dashSecurity(QWidget *parent) : QDialog(parent) {}

dashSecurity::~dashSecurity() = default;

void dashSecurity::scramble(dashpassword_t &record)
{
    for (int i = 0; i < 31; ++i)
        record.password[i] = char(uint8_t(record.password[i]) ^ uint8_t(scrambleKey + i));
}

int dashSecurity::readSecurityFile(const char *path)
{
    m_readProblem.clear();
    // Read-only: a record on a read-only file system is still a record. Never
    // blocks on a FIFO or the like in the record's place.
    const std::string real = platform::sysPathStd(path);
    const int fd = platform::openRecordFile(real, O_RDONLY, "cannot open lock record", true);
    const bool missing = fd < 0 && errno == ENOENT;
    if (fd >= 0) {
        dashpassword_t record;
        size_t got = 0;
        while (got < sizeof record) {
            const ssize_t n =
                ::read(fd, reinterpret_cast<char *>(&record) + got, sizeof record - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ::close(fd);
        if (got == sizeof record) {
            scramble(record);
            record.password[31] = 0;
            dashpassword = record;
            security_config = record.lock_bits;
            return 1;
        }
    }
    security_config = 0;
    if (!missing) {
        // A record that is there but cannot be read is the user's lock: it is
        // kept aside, and the user is told that the lock is off, rather than
        // finding it silently gone.
        const QString logical = QString::fromLocal8Bit(path) + QStringLiteral(".bad");
        const QString realPath = QString::fromStdString(real);
        if (platform::renameInFolder(realPath, QFile::encodeName(QFileInfo(realPath).fileName()) +
                                                   ".bad") != 0) {
            m_readProblem = tr("The settings lock file could not be read, nor kept aside. The "
                               "settings are not locked until a password is saved in Security "
                               "Settings.");
            dashpassword = {};
            std::strncpy(dashpassword.password, DASH_DEFAULT_PASSWORD, 31);
            return 0;
        }
        m_readProblem = tr("The settings lock file could not be read; it was kept as \"%1\". "
                           "The settings are not locked, and the password is the default one, "
                           "until a password is saved in Security Settings.")
                            .arg(logical);
        vlog::info(lcMenus(), "lock record unreadable, kept as %s\n", qPrintable(logical));
    }
    writeSecurityFile(DASH_SECURITY_FILE, DASH_DEFAULT_PASSWORD);
    return 0;
}

int dashSecurity::writeSecurityFile(const char *path, const char *password)
{
    dashpassword_t record = {};
    std::strncpy(record.password, password ? password : "", 31);
    record.lock_bits = security_config;
    dashpassword_t stored = record;
    scramble(stored);

    // Written beside the old file and renamed over it, so a power cut leaves
    // the old record or the new one.
    const QString real = platform::sysPath(QString::fromLocal8Bit(path));
    platform::makeFoldersInStorage(QFileInfo(real).absolutePath());
    platform::SafeSaveFile file(real);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(reinterpret_cast<const char *>(&stored), sizeof stored) !=
            qint64(sizeof stored) ||
        !file.commit())
        return 0;
    dashpassword = record;
    platform::shellSystem(QStringLiteral("sync"));
    return 1;
}

int dashSecurity::do_securitySettings()
{
    delete m_dialog;
    unlocked = false;
    m_dialog = new QDialog(this);
    m_dialog->setObjectName(QStringLiteral("securitySettings"));

    m_group = new QGroupBox(tr("Lock Out"), m_dialog);
    auto *grid = new QGridLayout(m_group);
    // Rows close enough for the whole dialog to fit a 480-pixel screen in
    // the editor's text, each box with the pictures of the other dialogs.
    grid->setVerticalSpacing(4);
    m_group->setStyleSheet(checkIndicatorStyle);
    for (int bit = 0; bit < 14; ++bit) {
        const LockBoxSpec &spec = lockBoxes[bit];
        m_boxes[bit] = new QCheckBox(tr(spec.text), m_group);
        m_boxes[bit]->setChecked(security_config & (1u << bit));
        grid->addWidget(m_boxes[bit], spec.row, spec.column);
        if (spec.hidden)
            m_boxes[bit]->hide();
    }

    m_password = new QLineEdit(m_dialog);
    m_verify = new QLineEdit(m_dialog);
    for (QLineEdit *edit : {m_password, m_verify}) {
        edit->setProperty("keyboard", true);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(31);
    }
    m_password->setPlaceholderText(tr("Enter password"));
    m_verify->setEnabled(false);

    auto *title = new QLabel(tr("Adjust Security Settings"), m_dialog);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    form->setHorizontalSpacing(10);
    m_passwordLabel = new QLabel(tr("Enter password to unlock"), m_dialog);
    form->addRow(m_passwordLabel, m_password);
    form->addRow(new QLabel(tr("Confirm password to save changes"), m_dialog), m_verify);

    // Shown while the password holds a character the record cannot store.
    m_refusal = new QLabel(tr("The password holds a character that cannot be stored. Use "
                              "letters, digits and the symbols of a standard keyboard."),
                           m_dialog);
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    form->addRow(m_refusal);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel,
                                     Qt::Horizontal, m_dialog);

    auto *layout = new QVBoxLayout(m_dialog);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(m_group);
    layout->addStretch();
    layout->addStretch();
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(new QLabel(
        tr("<small>The default password can be found in the Veltrastrand user manual.</small>"),
        m_dialog));
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &dashSecurity::securityAccept);
    connect(m_buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
    connect(m_password, &QLineEdit::textChanged, this, &dashSecurity::unlockIfPwdCorrect);
    connect(m_verify, &QLineEdit::textChanged, this, &dashSecurity::unlockIfPwdCorrect2);

    // An empty stored password unlocks at once.
    unlockIfPwdCorrect(m_password->text());
    // The dialog belongs to the lock, which is never shown itself: it is
    // placed over the window the lock was opened from instead.
    frameDialog(m_dialog);
    centreOverCaller(m_dialog, parentWidget());
    return m_dialog->exec();
}

void dashSecurity::unlockIfPwdCorrect(const QString &text)
{
    if (!unlocked) {
        const QString stored =
            QString::fromLatin1(dashpassword.password, int(strnlen(dashpassword.password, 31)));
        if (text == stored) {
            m_group->setEnabled(true);
            m_passwordLabel->setText(tr("Password"));
            m_verify->setEnabled(true);
            m_verify->setPlaceholderText(tr("Verify password"));
            unlocked = true;
        } else {
            m_group->setEnabled(false);
        }
    }
    setVisibilitySavePb();
}

void dashSecurity::unlockIfPwdCorrect2(const QString &)
{
    setVisibilitySavePb();
}

namespace {

// The record holds one byte a character: anything past Latin-1 (the
// keyboard's symbol keys type private-use characters) would be stored as
// "?" and could never be typed again.
bool storable(const QString &password)
{
    for (QChar c : password)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

void dashSecurity::setVisibilitySavePb()
{
    const bool fits = storable(m_password->text()) && storable(m_verify->text());
    m_refusal->setVisible(!fits);
    m_buttons->button(QDialogButtonBox::Save)
        ->setEnabled(fits && unlocked && m_password->text() == m_verify->text());
}

void dashSecurity::securityAccept()
{
    if (m_password->text() != m_verify->text()) {
        warn(this, tr("Password Error"), tr("The passwords must match"), QMessageBox::Retry);
        return;
    }
    if (!storable(m_password->text())) {
        warn(this, tr("Password Error"), m_refusal->text(), QMessageBox::Retry);
        return;
    }
    uint32_t mask = 0;
    for (int bit = 0; bit < 14; ++bit) {
        if (m_boxes[bit]->isChecked())
            mask |= 1u << bit;
    }
    if (m_password->text().isEmpty() &&
        warn(this, tr("Confirm"),
             tr("You have not entered a password to protect these settings.\n\nAre your sure "
                "you do not want to password protect the settings?"),
             QMessageBox::Yes | QMessageBox::Abort) != QMessageBox::Yes)
        return;

    // The new mask takes effect only once it is stored: a dialog left
    // without saving leaves the mask it found.
    const uint32_t previous = security_config;
    security_config = mask;
    if (!writeSecurityFile(DASH_SECURITY_FILE, m_password->text().toLatin1().constData())) {
        security_config = previous;
        warn(this, tr("Security Settings"),
             tr("The security settings could not be saved. The previous settings stay in "
                "force."),
             QMessageBox::Ok);
        return;
    }
    adjustFirmwareUpdateScript();
    m_dialog->accept();
}

// The update check is the board image's script: the start link is made only
// where the script and the run-level folder exist, and made once (a link is
// not made again at every start). A link that points at nothing, left by an
// image without the script, is taken away rather than run at every boot.
int dashSecurity::adjustFirmwareUpdateScript()
{
    if (security_config & lock_firmware_update)
        return platform::shellSystem(QStringLiteral("/bin/rm -f /etc/rc5.d/S??update-check"));
    return platform::shellSystem(
        QStringLiteral("if /usr/bin/test -f /etc/init.d/update-check -a -d /etc/rc5.d; then "
                       "/usr/bin/test -f /etc/rc5.d/S??update-check || "
                       "/bin/ln -sfn /etc/init.d/update-check /etc/rc5.d/S98update-check; "
                       "else for l in /etc/rc5.d/S??update-check; do "
                       "/usr/bin/test -e \"$l\" || /bin/rm -f \"$l\"; done; fi"));
}
