#pragma once
// "Customize gauge": one row per option that makes sense for the gauge's kind
// and for whether it is bound to a channel. Each row shows its current value;
// a press on it flips the option or opens a small editor that writes straight
// into the gauge. A source button rebinds the gauge through the channel
// picker. Nothing is kept apart from the gauge, so there is nothing to undo.
#include "gauges/qmeter.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

class NumberFields;
class QDoubleValidator;
class QLineEdit;
class QListWidget;
class QStyle;
class QVBoxLayout;

// The captions of the rows a gauge of `kind` gets, in order.
QStringList gaugeOptionRows(qmeter_gaugetype kind, bool hasChannel);
// The value text a row shows when the dialog is built.
QString gaugeOptionValue(const QMeter *gauge, const QString &caption);
// The channel-math value text of coefficients a, b, c.
QString channelMathText(double a, double b, double c);
// Binds `gauge` to a channel picked by number: 1 .. 515 the controller's
// channels, 2000 .. 2036 the display's own, 4000 .. 4199 plug-in channels.
// Any other number (0 among them: nothing was picked) binds nothing and
// gives false.
bool bindGaugeChannel(QMeter *gauge, int channelId);
// Called with the gauge each time the dialog has bound it to another
// channel, so that whoever keeps lists by channel (the screen's engine-speed
// gauges, its air-fuel meter) can follow. Empty until the owner installs one.
void setGaugeReboundHook(std::function<void(QMeter *)> hook);

// Runs the dialog for `gauge` modally and deletes it afterwards; what the
// gauge's "Customize" entry calls.
void runCustomizeMenu(QMeter *gauge);

class customizeMenu : public QDialog {
    Q_OBJECT

public:
    // `parent` is the gauge to customise.
    explicit customizeMenu(QWidget *parent);
    ~customizeMenu() override;

    void configureParams();
    QListWidget *optionList() const { return m_list; }
    QPushButton *sourceButton() const { return m_source; }

public slots:
    void changeSource();

private:
    QMeter *m_gauge = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_source = nullptr;
    QPushButton *m_ok = nullptr;
    QPalette m_palette;
    QFont m_listFont;
    QStyle *m_style = nullptr;
};

class configItemWidget : public QWidget {
    Q_OBJECT

public:
    configItemWidget(QListWidget *list, QMeter *gauge);
    ~configItemWidget() override;

    void setLabel(const QString &caption) { m_caption = caption; }
    void setData(const QString &value) { m_value = value; }
    QString label() const { return m_caption; }
    QString data() const { return m_value; }
    // Top of the value text's box: the row font's height.
    int textHeight() const { return m_metrics.height(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool toggle();
    bool runEditor();
    QDialog *editorFrame(QVBoxLayout **column, bool header = true);
    // Lays out the editor's Ok (confirming `numbers`, when given) and runs it.
    void finishAndRun(QDialog *frame, QVBoxLayout *column, QWidget *focus,
                      NumberFields *numbers = nullptr);

    void editLabel();
    void editUnits();
    void editRange();
    void editPrecision();
    void editSegments();
    void editScaleDivisor();
    void editSize();
    void editUpdateRate();
    void editAveraging();
    void editWarnings();
    void editPeakHold();
    void editSweep();
    void editColor();
    void editTransparency();
    void editChannelMath();

    QString m_caption = QStringLiteral("label");
    QString m_value = QStringLiteral("data");
    QMeter *m_gauge;
    QListWidget *m_list;
    QFont m_font;
    QFontMetrics m_metrics;
};

// A swatch of one of the gauge's five state colours; a press picks a new one.
class quickColorButton : public QLabel {
    Q_OBJECT

public:
    quickColorButton(QMeter *gauge, gaugeState state, bool alpha, QWidget *parent);
    ~quickColorButton() override;
    gaugeState state() const { return m_state; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintSwatch();

    QMeter *m_gauge;
    gaugeState m_state;
    QPixmap *m_pixmap;
    bool m_alpha;
};

// A sweep preset: writes its two angles into the gauge and the two fields.
class quickSweepButton : public QPushButton {
    Q_OBJECT

public:
    quickSweepButton(const QString &text, int start, int end, QMeter *gauge, QLineEdit *startField,
                     QLineEdit *endField, QWidget *parent);

public slots:
    void onClick();

private:
    int m_start;
    int m_end;
    QString m_text;
    QMeter *m_gauge;
    QLineEdit *m_startField;
    QLineEdit *m_endField;
};
