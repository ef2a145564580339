#pragma once
// The file utilities: two file trees side by side (source on the left,
// destination on the right) over internal storage, the two USB sticks and
// the SD card. Copies from source to destination, makes folders in the
// destination, deletes in the source, shows the destination volume's free
// space and lets the user take a stick out safely. While open it polls every
// 1.5 s whether the sticks are mounted.
//
// Every path the dialog judges or shows is a logical path ("/USB1/a.dl");
// the file tools get the real path. The tools run from argument lists, so a
// name from a stick or the keyboard is never read by a shell. Nothing is
// changed outside "/internal", "/USB1", "/USB2" and "/sdcard", and never the
// storage folders themselves.
//
// Copies are the dialog's own: every file goes to a temporary name and is
// renamed into place once whole, so a copy that fails (a full stick) keeps
// the old files; both ends are opened from their storage folder one name at
// a time without following a link, links inside a copied folder are left
// out, and a destination holding a link is refused, so no copy reads or
// writes outside storage, even while another process changes the medium.
#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

// The dialog's widgets, laid out in code by build(); the dialog connects
// them to its slots itself.
class FileBrowserForm {
public:
    QLabel *label;
    QTreeView *treeView;
    QLabel *label_2;
    QLabel *labelFreeSpace;
    QTreeView *treeView2;
    QPushButton *pushButtonCopy;
    QPushButton *pbEjectUSB1;
    QPushButton *pbEjectUSB2;
    QPushButton *pbRefresh;
    QPushButton *pushButtonDelete;
    QPushButton *pushButtonNewDir;
    QDialogButtonBox *buttonBox;

    void build(QDialog *dialog);
    void setTexts(QDialog *dialog);
};

// Total and available space of the file system holding the logical `path`,
// in units of 1,024 bytes; false (both untouched) when it cannot be examined.
bool GetFreeTotalSpace(const QString &path, double &total, double &free);

class fileBrowser : public QDialog {
    Q_OBJECT

public:
    explicit fileBrowser(QWidget *parent = nullptr);
    ~fileBrowser() override;

    // A storage folder whose Delete stays off when it is picked.
    static bool isDirProtected(QString sPath);
    // Whether Delete may remove the entry: strictly inside a storage folder,
    // and not one of the system paths.
    static bool mayDelete(const QString &path);
    // Whether a copy or a new folder may write into the folder: a storage
    // folder or anything inside one.
    static bool mayWriteInto(const QString &folder);
    // "/USB1 512.0 kB free".
    static QString freeSpaceText(const QString &path, double freeKb);

    bool updateFreeSpace(QString dirPath);

    // Set once the trees were refreshed after a stick disappeared; kept
    // across openings until the stick is seen again.
    static bool usb1cleared;
    static bool usb2cleared;

    // Copies one entry (a logical path in storage) into the folder destDir
    // (a folder merged into a same-named one); false with the error number
    // on failure. Links and special files a folder holds are left out and
    // counted into *leftOut when given.
    static bool copyEntry(const QString &source, bool isDir, const QString &destDir, int *status,
                          bool *noSpace, int *leftOut = nullptr);
    // Why a copy failed, in words, from its error number.
    static QString copyFailureText(int status);
    // Removes the entry at the logical path (a file, link or other entry, a
    // folder only when empty); never the log being recorded, whose records
    // would go on into a file no folder holds. 0 or the error number
    // (platform::kLiveRecordingError for that log).
    static int removeEntry(const QString &logical);
    // Why a delete of `path` failed, in words, from its error number.
    static QString deleteFailureText(const QString &path, int status);

    // For tests and the code that looks at the dialog.
    FileBrowserForm *form() const { return ui; }
    QFileSystemModel *sourceModel() const { return model; }
    QFileSystemModel *destinationModel() const { return model2; }
    QStringList nameFilters() const { return m_nameFilters; }
    QString freeSpacePath() const { return m_freeSpacePath; }
    QTimer *pollTimer() const { return m_pollTimer; }
    // The logical path of a tree entry.
    QString entryPath(const QModelIndex &index) const;

public slots:
    void checkUSBstatus();
    void directoryLoaded(QString dir);

    // The controls' slots, connected by the constructor.
    void sourcePressed(QModelIndex index);
    void sourceClicked(QModelIndex index);
    void destinationPressed(QModelIndex index);
    void destinationClicked(QModelIndex index);
    void copySelected();
    void makeFolder();
    void deleteSelected();
    void ejectUsb1();
    void ejectUsb2();
    void refreshTrees();
    void closeBrowser();

private:
    struct Stick;
    void setupTree(QTreeView *view, QFileSystemModel *m);
    void applyNameFilters();
    void pollStick(const Stick &stick);
    void ejectStick(const Stick &stick);
    QStringList selectedSourcePaths() const;
    QString destinationPath() const;
    void showFailure(const QString &text);

    FileBrowserForm *ui = nullptr;
    QFileSystemModel *model = nullptr;  // source
    QFileSystemModel *model2 = nullptr; // destination
    QStringList m_nameFilters;
    bool m_usb1Mounted = false;
    bool m_usb2Mounted = false;
    QTimer *m_pollTimer = nullptr;
    QString m_freeSpacePath;
    QString m_rootReal; // the real folder both trees show
};
