#pragma once
// The settings lock: a password and a mask of lock bits that hide groups of
// menu items and screen functions. The mask is loaded at start-up from
// "dashopt.dat" and changed only by the lock dialog.
#include "tuning/params/settingslock.h"

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;

#pragma pack(push, 1)
// The 40-byte record of "dashopt.dat"; in memory always in plain form.
struct dashpassword_t {
    uint32_t reserved;  // written as 0, ignored when read
    char password[32];  // at most 31 characters, NUL-filled; bytes 0..30 stored scrambled
    uint32_t lock_bits; // security_config at the time of writing
};
#pragma pack(pop)
static_assert(sizeof(dashpassword_t) == 40, "the lock record is 40 bytes");

// The lock record in plain form.
extern dashpassword_t dashpassword;

// Where the record lives (logical path).
extern const char *const DASH_SECURITY_FILE;
// The password a fresh record gets.
extern const char *const DASH_DEFAULT_PASSWORD;

class dashSecurity : public QDialog {
    Q_OBJECT

public:
    explicit dashSecurity(QWidget *parent = nullptr);
    ~dashSecurity() override;

    // Loads the record from `path` (logical) and sets security_config. A
    // missing, unreadable or short file gives mask 0 and a fresh record with
    // the default password; one that is there but cannot be read is first
    // kept aside as "<path>.bad" (see readProblem). 1 when the file was read.
    int readSecurityFile(const char *path);
    // After readSecurityFile: what the user must be told about a record that
    // could not be read, or empty.
    QString readProblem() const { return m_readProblem; }
    // Writes the record with `password` and the current mask, atomically.
    // 1 on success, 0 when the file could not be written (then nothing
    // changed, in memory or on disk).
    int writeSecurityFile(const char *path, const char *password);
    // Links or unlinks the boot-time update check according to bit 0x80.
    int adjustFirmwareUpdateScript();

    // Builds and runs the lock dialog, which may change security_config and
    // the stored record; the dialog's result. Closed without saving, it leaves
    // the mask it found.
    int do_securitySettings();

    // XORs the 31 password bytes of a record with the key; the same call
    // scrambles and unscrambles.
    static void scramble(dashpassword_t &record);

    // The dialog's parts while it is built (tests look at them).
    QDialog *settingsDialog() const { return m_dialog; }
    QCheckBox *lockBox(int bit) const { return m_boxes[bit]; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLineEdit *verifyEdit() const { return m_verify; }
    QGroupBox *lockGroup() const { return m_group; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *passwordLabel() const { return m_passwordLabel; }
    bool isUnlocked() const { return unlocked; }

public slots:
    void unlockIfPwdCorrect(const QString &text);
    void unlockIfPwdCorrect2(const QString &text);
    void setVisibilitySavePb();
    void securityAccept();

private:
    bool unlocked = false;
    QCheckBox *m_boxes[14] = {};
    QDialog *m_dialog = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_verify = nullptr;
    QGroupBox *m_group = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QString m_readProblem;
    QLabel *m_refusal = nullptr;
};
