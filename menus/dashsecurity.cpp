#include "menus/dashsecurity.h"

#include "mainwindow/stylesheets.h"

#include "platform/rootfs.h"
#include "platform/shell.h"
#include "tuning/parammenu.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cstring>

uint32_t security_config = 0;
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
    // Read-only: a record on a read-only file system is still a record.
    QFile file(platform::sysPath(QString::fromLocal8Bit(path)));
    if (file.open(QIODevice::ReadOnly)) {
        dashpassword_t record;
        if (file.read(reinterpret_cast<char *>(&record), sizeof record) == qint64(sizeof record)) {
            scramble(record);
            record.password[31] = 0;
            dashpassword = record;
            security_config = record.lock_bits;
            return 1;
        }
    }
    security_config = 0;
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
    QDir().mkpath(QFileInfo(real).absolutePath());
    QSaveFile file(real);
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

void dashSecurity::setVisibilitySavePb()
{
    m_buttons->button(QDialogButtonBox::Save)
        ->setEnabled(unlocked && m_password->text() == m_verify->text());
}

void dashSecurity::securityAccept()
{
    if (m_password->text() != m_verify->text()) {
        warn(this, tr("Password Error"), tr("The passwords must match"), QMessageBox::Retry);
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

int dashSecurity::adjustFirmwareUpdateScript()
{
    if (security_config & lock_firmware_update)
        return platform::shellSystem(QStringLiteral(
            "/usr/bin/test -f /etc/rc5.d/S??update-check && rm /etc/rc5.d/S??update-check"));
    return platform::shellSystem(
        QStringLiteral("/usr/bin/test ! -f /etc/rc5.d/S??update-check && /bin/ln -s "
                       "/etc/init.d/update-check /etc/rc5.d/S98update-check"));
}

int is_config_notprotected(const param_menu_row *row)
{
    if (!row || !row->validator)
        return 1;
    return (row->validator->arg.value & security_config) == 0 ? 1 : 0;
}
