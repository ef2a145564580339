#pragma once
// The shift light on the touch screen: a colour swatch that opens a colour
// list, a drawing of the light whose side LEDs open their editor, and the
// editor of one side LED's record. All of them read and write
// shiftlight_icf directly; nothing here saves to a file.
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QWidget>

// A set point as its shortest text that reads back as the same float: six
// significant digits would turn 123456.78 into 123457, which OK then stores.
QString setPointText(float value);

class NumberFields;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class shiftlightColorWidget : public QLabel {
    Q_OBJECT

public:
    shiftlightColorWidget(int colour, bool flag, QWidget *parent = nullptr);
    int currentColor() const { return m_colour; }
    // Sets the colour without asking the user (no signal).
    void setColor(int colour);
    static QColor mapShiftlightColor(int code);

signals:
    void colorchanged(int code);

public slots:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintSwatch();

    int m_colour;
    bool m_flag;
};

class shiftlightWidget : public QWidget {
    Q_OBJECT

public:
    explicit shiftlightWidget(int unused = 0, QWidget *parent = nullptr);
    // The names of the four side LEDs.
    static const QString lednames[4];
    static QColor colorfrommap(int code) { return shiftlightColorWidget::mapShiftlightColor(code); }
    // The side LED a tap at `pos` hits, or -1.
    static int sideLedAt(QPoint pos);

    QSize sizeHint() const override { return QSize(530, 32); }
    QSize minimumSizeHint() const override { return QSize(530, 32); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

class dlgConfigShiftlight : public QDialog {
    Q_OBJECT

public:
    dlgConfigShiftlight(int index, QWidget *parent = nullptr);
    ~dlgConfigShiftlight() override;

    // The suggested set points (low alarm, low warning, high warning, high
    // alarm) for a channel; false when the channel suggests none.
    static bool suggestedSetPoints(int channel, float points[4]);
    // The name a source channel is shown with.
    static QString channelName(int channel);

    int sourceChannel() const { return m_channel; }
    QPushButton *sourceButton() const { return m_sourceButton; }

public slots:
    void accept() override;
    void changeSource();

private:
    int m_index;
    int m_channel = 0;
    QPushButton *m_sourceButton = nullptr;
    shiftlightColorWidget *m_swatches[5] = {};
    QLineEdit *m_edits[4] = {};
    NumberFields *m_numbers = nullptr;
    QComboBox *m_flash = nullptr;
    QGroupBox *m_override = nullptr;
};
