#pragma once
// The shift light's configuration: how the bar of ten LEDs splits into three
// colour groups, their colours, the engine speeds at which they light, the
// bar's alarm mode, the brightness and the orientation, with a live preview.
// The I/O configuration runs it for the CAN device row of a shift light.
#include "link/shiftlight.h"

#include <QDialog>

class NumberFields;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class shiftlightColorWidget;
class shiftlightWidget;
struct local_channel_record;

class shiftlightConfigDialog : public QDialog {
    Q_OBJECT

public:
    // For CAN device row `canRow` (0 to 9, own record 26 + row).
    shiftlightConfigDialog(int canRow, QWidget *parent = nullptr);
    ~shiftlightConfigDialog() override;

    // Builds and runs the dialog for a CAN device row; the dialog's result,
    // or QDialog::Rejected for a row outside 0 to 9 (nothing opens).
    static int configureShiftlight(int canRow, QWidget *parent);

    // Group counts as stored, held to what the bar can show: each 1 to 9,
    // together at most 9, or 4 when the style is "Outside in".
    static void clampGroups(int style, int &n1, int &n2);
    // The ten bar colours for three groups: plain order, or mirrored from
    // both ends for "Outside in".
    static void colourBar(int style, int n1, int n2, const int colours[3], int bar[10]);
    // Puts back a copy of the shift-light record taken earlier, unless the
    // receive thread adopted a light meanwhile (the serial or the row is no
    // longer the copy's): the record is then the new light's and stays as
    // the thread left it. Takes monitoraccess_lock.
    static void giveBackRecord(const shiftlight_icf_struct &saved);
    // Copies the set points the dialog edits in a light's own channel record.
    static void copySetPoints(const local_channel_record &from, local_channel_record &to);

    QSpinBox *group1() const { return m_group1; }
    QSpinBox *group2() const { return m_group2; }
    QLabel *group3Label() const { return m_group3; }
    shiftlightColorWidget *colourWidget(int i) const { return m_colours[i]; }
    shiftlightWidget *preview() const { return m_preview; }
    QComboBox *alarmMode() const { return m_alarmMode; }
    QComboBox *brightness() const { return m_brightness; }
    QComboBox *style() const { return m_style; }
    QLineEdit *setPoint(int i) const { return m_setPoints[i]; }

public slots:
    void accept() override;
    void reject() override;
    void updatealarmLEDcount(int unused);
    void shiftlightStyleChanged(int index);
    void flashratechanged(int index);

private:
    int m_row;
    // The record as it was when the dialog opened, for Cancel: the bar is
    // written live for the preview, and a side LED tapped in the preview is
    // edited in the record itself.
    shiftlight_icf_struct m_saved = {};
    QSpinBox *m_group1 = nullptr;
    QSpinBox *m_group2 = nullptr;
    QLabel *m_group3 = nullptr;
    shiftlightColorWidget *m_colours[3] = {};
    shiftlightWidget *m_preview = nullptr;
    QComboBox *m_alarmMode = nullptr;
    QComboBox *m_brightness = nullptr;
    QComboBox *m_style = nullptr;
    QLineEdit *m_setPoints[4] = {};
    NumberFields *m_numbers = nullptr;
};
