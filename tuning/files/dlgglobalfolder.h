#pragma once
// The dialog that moves the controller's whole configuration between the
// controller and ".zarn" files on one storage medium: lists the files and
// folders of the medium, downloads the configuration into a new file in the
// folder shown, uploads a chosen file (after a dry run that checks the whole
// file), and deletes files.
//
// Paths are the display's logical paths ("/media/sda1/x.zarn"); files are
// opened through the root folder.
#include <QDialog>
#include <QDir>
#include <QString>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressDialog;
class QPushButton;
class QRadioButton;

// The text cut in the middle to at most `maximum` - 1 characters; unchanged
// when short enough or when `maximum` is 5 or less.
QString ellipse_string(const QString &text, int maximum);

// The configuration name held by the global block (bytes 12 to 271, up to
// the first NUL), and whether it may name a file: no "/", no control
// character, no leading ".".
QString configurationName();
bool usableFileName(const QString &name);

class dlgGlobalFolder : public QDialog {
    Q_OBJECT

public:
    explicit dlgGlobalFolder(QWidget *parent);
    ~dlgGlobalFolder() override;

    bool isReady() const { return m_ready; }

    int put_icf(int id, void *data, int size, const char *name, int *progress, int total);
    int get_icf(int id, void *data, int size, const char *name, int *progress, int total);

    QString getTargetPath();
    QString getCurrentItem();

    // For tests and callers that look at the dialog.
    QListWidget *fileList() const { return m_list; }
    QString currentDirectory() const;
    QPushButton *uploadButton() const { return m_upload; }
    QPushButton *deleteButton() const { return m_delete; }
    QRadioButton *mediumButton(int i) const { return m_media[i]; }
    QProgressDialog *progressWindow() const { return m_progress; }

public slots:
    void update_filelist();
    void rbusb1toggled(bool on);
    void rbusb2toggled(bool on);
    void rbinternaltoggled(bool on);
    void rbsdcardtoggled(bool on);
    void itemClicked(QListWidgetItem *item);
    void deleteFile();
    void uploadFile();
    void retrieveGCFpressed();
    void global_download(const char *savepath);
    bool global_upload(bool dry_run, QString filename);

private:
    void showMedium(int medium);
    void setDirectory(const QString &logical);
    void openProgress(const QString &label, const QString &title);
    void closeProgress();
    void commandErrorBox(int result);
    void box(const QString &title, const QString &text, bool information = false);
    void refreshName();
    // The medium picked (0..2 a removable one, 3 internal storage), and
    // whether a logical path really lies on it.
    int checkedMedium() const;
    bool insideMedium(const QString &logical) const;

    QPushButton *m_close = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_delete = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_name = nullptr;
    QRadioButton *m_media[4] = {};
    QDir m_dir;        // the folder shown (real path)
    QString m_dirPath; // the same, logical
    QString m_targetPath = QStringLiteral("/internal");
    QString m_currentItem;
    QProgressDialog *m_progress = nullptr;
    bool m_ready = false;
};
