#pragma once
// "Select parameter": the list of every channel a gauge or a shift-light LED
// can show right now, under readable names. The caller runs it and, when it
// was accepted, reads the chosen channel number (1 to 515 the controller's
// channels, 2000 + n the display's own channel n, 4000 + m plug-in channel m).
#include <QDialog>
#include <QString>
#include <QVector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// Whether the last list built showed every channel ("Show all channels").
extern bool bSelectfromall;

class monitorParameterSelectDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog is a window of its own; `parent` is not used.
    explicit monitorParameterSelectDialog(QWidget *parent);
    ~monitorParameterSelectDialog() override;

    // The selected item's channel number; 0 when nothing is selected.
    int getCurrentChannelID();
    // The selected item's text; empty when nothing is selected.
    QString getCurrentItem();

    QListWidget *channelList() const { return m_list; }
    QCheckBox *showAllBox() const { return m_showAll; }

public slots:
    // Rebuilds the list; `state` is the check box state (0 unchecked).
    void changeList(int state);

private:
    void addChannel(const QString &text, int channel);

    QListWidget *m_list = nullptr;
    QLabel *m_caption = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QCheckBox *m_showAll = nullptr;
    QString m_lastItem;
    int m_lastChannel = 0;
    // The channel number of each row, as the rows were added.
    QVector<int> m_rowChannels;
};
