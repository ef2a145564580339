#pragma once
// The touch file chooser: a modal dialog that lists one folder of one storage
// root at a time (a USB stick, the SD card or internal storage), steps into
// subfolders, picks a file or takes a typed file name, and can delete a file.
//
// The caller creates it, configures it through the setters, runs exec() and,
// when it was accepted, reads the getters; then deletes it. Paths go in and
// come out as the display names them ("/media/sdb1/a.dlz"); open them through
// platform::sysPath().
//
// The chooser never leaves the storage root it shows: ".." is not offered at
// a root, a link that leads out of the root is not followed, and a typed name
// cannot name another folder.
#include <QDialog>
#include <QDir>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

class dlgFileBrowser : public QDialog {
    Q_OBJECT

public:
    enum AcceptMode { AcceptOpen = 0, AcceptSave = 1 };

    dlgFileBrowser(QWidget *parent, const QString &label, const QString &text, QString start);
    ~dlgFileBrowser() override;

    void setNameFilters(const QStringList &filters);
    void configureAction1Button(QString text, bool visible);
    void configureAction2Button(QString text, bool visible);
    void setAcceptMode(AcceptMode mode);
    void setDefaultSuffix(QString suffix);
    void setPlaceholderText(QString text);
    void setEnableDelete(bool enable);

    QStringList selectedFiles();
    QStringList selectedExistingFiles();
    QString saveFileName();

    // The folder shown (display path) and the storage root it lies in.
    QString currentPath() const;
    QString currentRoot() const { return m_root; }

    // A typed file name with nothing that names another folder: separators
    // and ".." are taken out.
    static QString safeFileName(const QString &name);

    // For the code and tests that look at the dialog.
    QListWidget *fileList() const { return m_list; }
    QLineEdit *fileNameEdit() const { return m_fileName; }
    QPushButton *action1Button() const { return m_action1; }
    QPushButton *action2Button() const { return m_action2; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QRadioButton *usb1Button() const { return m_rbUsb1; }
    QRadioButton *usb2Button() const { return m_rbUsb2; }
    QRadioButton *sdcardButton() const { return m_rbSdcard; }
    QRadioButton *internalButton() const { return m_rbInternal; }

public slots:
    void action1Pressed();
    void action2Pressed();
    void deleteFile();
    void rbusb1toggled(bool on);
    void rbusb2toggled(bool on);
    void rbinternaltoggled(bool on);
    void rbsdcardtoggled(bool on);
    void itemClicked(QListWidgetItem *item);
    void update_filelist();

private:
    void showRoot(const QString &root);
    void applyStart(const QString &start);
    // Whether the real folder lies inside the real folder of the root shown.
    bool insideRoot(const QString &realFolder) const;
    QString entryPath(const QListWidgetItem *item) const;

    QDir m_dir; // the real folder shown
    QString m_root;
    QStringList m_nameFilters{QStringLiteral("*")};
    QStringList m_returned;
    QString m_defaultSuffix;
    AcceptMode m_acceptMode = AcceptSave;
    bool m_deleteEnabled = false;

    QListWidget *m_list = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_action1 = nullptr;
    QPushButton *m_action2 = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_cancel = nullptr;
    QGroupBox *m_device = nullptr;
    QRadioButton *m_rbUsb1 = nullptr;
    QRadioButton *m_rbUsb2 = nullptr;
    QRadioButton *m_rbSdcard = nullptr;
    QRadioButton *m_rbInternal = nullptr;
    QLineEdit *m_fileName = nullptr;
};
