#pragma once
// The on-screen switch: one of the controller's ten soft switches (channels 1
// to 10) or one of the display's seven output pins (11 to 17); channel 0
// switches nothing. A tap asks for the opposite state with changeOutput; the
// picture follows only the confirmation that arrives through outputUpdated.
#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

enum switchstyle : int { SWITCH_ROCKER = 0, SWITCH_SLIDER = 1, SWITCH_ROCKER2 = 2 };

class QMenu;

class SwitchedOutput : public QWidget {
    Q_OBJECT

public:
    // How long a moved switch waits for the next drag before it stops
    // following the finger; tests shorten it.
    static int moveTimeoutMs;

    SwitchedOutput(QWidget *parent, int channel);
    ~SwitchedOutput() override;

    // Stores a state read back from the output without asking for it again:
    // the display tick uses it for the states it has just read.
    void storeValue(float value);
    float shownValue() const { return m_shown; }
    bool isMoving() const { return m_moving; }
    bool editEnabled() const { return m_editEnabled; }
    int captionHeight() const { return m_captionHeight; }
    int pictureOverlap() const { return m_overlap; }
    int frameWidth() const { return m_frameWidth; }

signals:
    void changeOutput(int channel, float value);
    void channelWasChanged(int newchannel);

public slots:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void setText(QString text);
    QString text() const { return m_text; }
    void setEditEnabled(bool enable);
    bool donotsave() const { return m_donotsave; }
    QColor inactiveColor() const { return m_inactiveColor; }
    QColor activeColor() const { return m_activeColor; }
    QColor background() const { return m_background; }
    // Every setter of the look repaints: on the screen in customize mode
    // nothing else would until the next full repaint.
    void setInactiveColor(QColor color);
    void setActiveColor(QColor color);
    void setBackground(QColor color);
    void setFont(QFont font);
    void setChannel(int channel);
    int channel() const { return m_channel; }
    void setValue(float value);
    float value() const { return m_value; }
    void setPixelSize(int size);
    void outputUpdated(int channel, float value);
    void setSwitchStyle(switchstyle style);
    switchstyle switchStyle() const { return m_switchStyle; }
    QSize sizeHint() const override;

private slots:
    void handleMouseMoveTimeout();

private:
    void measureCaption();
    void loadPicture(const QString &logicalPath);

    bool m_donotsave = false;
    bool m_editEnabled = false;
    bool m_moving = false;
    QColor m_inactiveColor = Qt::gray;
    QColor m_background = QColor(0, 0, 0, 0);
    QColor m_activeColor = Qt::white;
    QTimer m_moveTimer;
    QPoint m_pressPoint;
    QString m_text;
    float m_value = 0.0f;
    float m_shown = 0.0f;
    int m_channel = 0;
    QPixmap m_picture;
    int m_captionWidth = 0;
    int m_captionHeight = 0;
    int m_overlap = 8;
    switchstyle m_switchStyle = SWITCH_SLIDER;
    int m_frameWidth = 0;
};
