#pragma once
// A free text on a gauge screen, and its customise dialog "Customize label".
// Outside customize mode the label passes presses on to what lies beneath.
#include "gauges/customizeeditors.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;

class ScreenLabel : public QWidget {
    Q_OBJECT

public:
    // How long a moved label waits for the next drag before it stops
    // following the finger; tests shorten it.
    static int moveTimeoutMs;
    // The least size of a label in edit mode, so that one with an empty
    // caption can still be pressed.
    static const QSize editMinimum;

    explicit ScreenLabel(QWidget *parent);
    ~ScreenLabel() override;

    bool isMoving() const { return m_moving; }
    bool editEnabled() const { return m_editEnabled; }

public slots:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void setText(QString text);
    QString text() const { return m_text; }
    void setEditEnabled(bool enable);
    bool donotsave() const { return m_donotsave; }
    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }
    void setForeground(QColor color) { m_foreground = color; }
    void setBackground(QColor color) { m_background = color; }
    void setFont(QFont font);

private slots:
    void handleMouseMoveTimeout();

private:
    void fitCaption();

    QString m_text;
    QColor m_foreground = QColor(255, 255, 255, 255);
    QColor m_background = QColor(128, 128, 128, 32);
    bool m_editEnabled = false;
    QPoint m_pressPoint;
    bool m_moving = false;
    bool m_donotsave = false;
    QTimer m_moveTimer;
};

class customizeLabelMenu : public QDialog {
    Q_OBJECT

public:
    explicit customizeLabelMenu(QWidget *parent);
    ~customizeLabelMenu() override;
    void configureParams();
    QListWidget *propertyList() const { return m_list; }

private slots:
    void handleLabel();
    void handleItemClicked(QListWidgetItem *item);

private:
    QPushButton *m_ok = nullptr;
    ScreenLabel *m_label = nullptr;
    QListWidget *m_list = nullptr;
    QStyle *m_style = nullptr;
};

class configLabelItemWidget : public customizeRowWidget {
    Q_OBJECT

public:
    configLabelItemWidget(QListWidget *list, ScreenLabel *target);
    ~configLabelItemWidget() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    ScreenLabel *m_target;
};
