#pragma once
// The data logs the controller stores in its own memory: the dialog that
// lists them, copies one into a chosen folder (internal storage, a USB stick
// or the SD card), deletes one, and opens the controller's logging set-up;
// and the whole flow of the main menu's "Data Log" button around it.
#include "link/cancommunications.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QLabel;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class configureLoggingDialog;
struct zarn_log_status;

// The progress dialog of a log retrieval: "Retrieving log file NAME (N kB)..."
// with Abort, shown at once; it says so when the log is still being written.
class LogRetrievalDialog : public LogRetrievalProgress {
public:
    LogRetrievalDialog();
    ~LogRetrievalDialog() override;
    void begin(const QString &name, uint32_t size) override;
    bool advance(uint32_t received, uint32_t size) override;
    void end(int result) override;
    bool searching(const QString &name, uint32_t looked, uint32_t records) override;

private:
    bool advanceTo(uint32_t value);
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Runs the "Data Log" button's flow with the main menu as `parent`: checks for
// a controller, lists its logs, and downloads the chosen one into the chosen
// destination. Returns the download's result code (0 done), or
// DATALOG_NO_DOWNLOAD when the flow ended before a download.
enum { DATALOG_NO_DOWNLOAD = -1000 };
int runDataLogFlow(QWidget *parent);

class LogFileDialog : public QDialog {
    Q_OBJECT

public:
    // Queries the controller and builds the list; look at isLoaded() before
    // running it. `parent` parents the progress dialogs; the dialog itself is
    // a window of its own.
    explicit LogFileDialog(QWidget *parent);
    ~LogFileDialog() override;

    // Whether the status was read and the list built (also when the listing
    // was aborted).
    bool isLoaded() const { return m_loaded; }

    // The selected log's name, empty when none is selected.
    QString getCurrentItem();
    // The controller's index of the selected log as the list was read, -1
    // when none is selected.
    int currentLogIndex() const;
    // The folder of the checked destination, as the display names it.
    QString getTargetPath();
    // The name of the checked destination as its button shows it.
    QString targetName() const;

    // The status line for a logger status.
    static QString statusText(const zarn_log_status &status);

    QListWidget *fileList() const { return m_list; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *retrieveButton() const { return m_retrieve; }
    QPushButton *configButton() const { return m_config; }
    QPushButton *deleteButton() const { return m_delete; }
    QRadioButton *usb1Button() const { return m_rbUsb1; }
    QRadioButton *usb2Button() const { return m_rbUsb2; }
    QRadioButton *internalButton() const { return m_rbInternal; }
    QRadioButton *sdcardButton() const { return m_rbSdcard; }

public slots:
    void doconfig();
    void deleteLogfile();

private:
    void buildList(uint32_t files, QWidget *progressParent);

    QPushButton *m_close = nullptr;
    QPushButton *m_retrieve = nullptr;
    QPushButton *m_config = nullptr;
    QPushButton *m_delete = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_status = nullptr;
    QString m_currentItem;
    std::unique_ptr<configureLoggingDialog> m_configDialog;
    QString m_targetPath;
    QRadioButton *m_rbUsb1 = nullptr;
    QRadioButton *m_rbUsb2 = nullptr;
    QRadioButton *m_rbInternal = nullptr;
    QRadioButton *m_rbSdcard = nullptr;
    bool m_loaded = false;
};
