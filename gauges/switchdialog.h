/*
 * Declares the dialog that SwitchedOutput::mousePressEvent opens for its own switch, and the list
 * row widget that edits a switch through a slider. The switch creates the dialog with itself as
 * parent, runs it modally and deletes it once it closes. Both classes hold a plain pointer to the
 * live switch, whose look setters repaint it while the dialog is still open.
 */
#pragma once
// "Customize Soft Switch": the rows of a switch's properties, each opening a
// small editor that changes the switch at once, and the channel choice that
// "&Ok" applies.
#include "gauges/customizeeditors.h"
#include "gauges/switchedoutput.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QString>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class configSwitchedItemWidget;

class customizeSwitchedOutputMenu : public QDialog {
    Q_OBJECT

public:
    explicit customizeSwitchedOutputMenu(QWidget *parent);
    ~customizeSwitchedOutputMenu() override;

    void configureParams();
    static QString getSwitchStyleLabel(switchstyle style);
    QComboBox *channelCombo() const { return m_combo; }
    QListWidget *propertyList() const { return m_list; }

public slots:
    // Escape closes a QDialog through reject instead, so nothing done here happens on that path.
    void accept() override;

private slots:
    void handleLabel();
    void handleItemClicked(QListWidgetItem *item);
    QString GetLCDInputsName(int lcdinputch);
    QString getChannelText(SwitchedOutput *meter);
    void changeSwitchLabel(int index);

private:
    QPushButton *m_ok = nullptr;
    // Not owned: the switch is still inside its press handler while the dialog runs.
    SwitchedOutput *m_switch = nullptr;
    QListWidget *m_list = nullptr;
    QComboBox *m_combo = nullptr;
    configSwitchedItemWidget *m_labelRow = nullptr;
    QStyle *m_style = nullptr;
};

class configSwitchedItemWidget : public customizeRowWidget {
    Q_OBJECT

public:
    configSwitchedItemWidget(QListWidget *list, SwitchedOutput *target);
    ~configSwitchedItemWidget() override;

private slots:
    void maximizeSlider();
    void minimizeSlider();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void editTransparency();
    void editStyle();

    SwitchedOutput *m_switch;
    QSlider *m_slider = nullptr;
};
