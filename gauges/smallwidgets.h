#pragma once
// Small widgets shared by the screens, the customise dialogs and the tuning
// pages: the busy spinner, the menu button with a long press, a clickable
// label, a press-and-hold detector, the touch scroll bar and the rule that
// places pop-up menus beside a touch.
#include <QColor>
#include <QCommandLinkButton>
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QScrollBar>
#include <QTimer>

class QMenu;

// Where a pop-up menu opens for a touch at `pos` (global): 10 pixels right of
// it, or left of it when the menu would pass x = 790.
QPoint userFriendlyMenuPos(QPoint pos, QMenu *menu);

class QProgressIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay)
    Q_PROPERTY(bool displayedWhenStopped READ isDisplayedWhenStopped WRITE setDisplayedWhenStopped)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit QProgressIndicator(QWidget *parent = nullptr);

    int animationDelay() const { return m_delay; }
    bool isAnimated() const { return m_timerId != -1; }
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    const QColor &color() const { return m_color; }
    int angle() const { return m_angle; }
    QSize sizeHint() const override { return QSize(20, 20); }
    int heightForWidth(int w) const override { return w; }

    // The capsule geometry for a spinner whose smaller side is `s`: outer and
    // inner radius, capsule height and width.
    struct Capsule {
        int ro, ri, ch, cw;
    };
    static Capsule capsuleFor(int s);

public slots:
    void startAnimation();
    void stopAnimation();
    void setAnimationDelay(int delay);
    void setDisplayedWhenStopped(bool state);
    void setColor(const QColor &color);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
    int m_timerId = -1;
    int m_delay = 40;
    bool m_displayedWhenStopped = false;
    QColor m_color = Qt::black;
};

class myScrollMenuButton : public QCommandLinkButton {
    Q_OBJECT

public:
    // How long a press must be held to count as a long press; tests shorten it.
    static int longPressMs;

    explicit myScrollMenuButton(QWidget *parent = nullptr);
    myScrollMenuButton(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    static QColor mergedColors(const QColor &a, const QColor &b, int value);

    // The menu row this button stands for.
    int row = 0;
    // Set on rows without an action: the description is drawn dimmed.
    bool inactive = false;

signals:
    void longPress(myScrollMenuButton *sender);
    void scroll(int displacement);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void timeout();

private:
    void init();
    QFont titleFont() const;
    QFont descriptionFont() const;
    QRect titleRect() const;
    QRect descriptionRect() const;
    int descriptionOffset() const;
    int textOffset() const { return 10; }
    int textHeight(int width) const;
    int descriptionHeight(int width) const;
    bool usingVistaStyle() const { return false; }

    QColor m_unset;
    int m_titleLines = 1;
    QTimer m_longPressTimer;
    // A drag over the button scrolls the page instead of pressing it.
    QPoint m_pressPos;
    int m_lastDragY = 0;
    bool m_dragging = false;
};

class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class tapAndHoldGesture : public QObject {
    Q_OBJECT

public:
    explicit tapAndHoldGesture(QObject *parent = nullptr);
    void handleEvent(QEvent *event);

signals:
    void handleTapAndHold();

private slots:
    void timeout();

private:
    QTimer m_timer;
};

// A scroll bar wide enough for a finger.
class CScrollBar : public QScrollBar {
    Q_OBJECT

public:
    using QScrollBar::QScrollBar;
    QSize sizeHint() const override { return QSize(50, 50); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }
};
