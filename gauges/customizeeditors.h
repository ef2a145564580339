#pragma once
// The small editors that the label and switch customise dialogs open for one
// property row. Each editor is a modal frame: a header with the row name, the
// editor's fields and an "Ok" button; closing it in any way applies the
// result. The frame is deleted when the editor returns.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

class QWidget;

// Font sizes a caption may take; keypad results bypass the validator, so a
// typed size is checked again.
enum { CAPTION_FONT_MIN = 5, CAPTION_FONT_MAX = 240 };

// The caption text and its pixel size. `description` is the help line. On
// return `caption` holds the typed text and `font` the new size when it was
// a whole number within 5 to 240 (else the font is unchanged).
void runCaptionEditor(QWidget *parent, const QString &rowName, const QString &description,
                      QString &caption, QFont &font);

// A pixel size typed as text: the number, or 0 when it is no whole number
// within 5 to 240.
int captionFontSize(const QString &text);

class QColorDialog;
// A custom colour of the colour dialog, as the user last added it there.
QColor customColour(int index);

// The built-in colour dialog preset to `color`, the alpha channel shown when
// `alpha` is set, in the editors' look and a size that fits the screen.
QColorDialog *makeColorDialog(const QColor &color, QWidget *parent, bool alpha);

// A colour dialog with alpha preset to `color`; true (and `color` replaced)
// when the user accepted a valid colour.
bool runColorEditor(QWidget *parent, const QString &title, QColor &color);

// A transparency typed as text: 0 to 255, or -1 when it is no whole number.
int typedAlpha(const QString &text);

// The label's transparency editor: a number typed from 0 to 255. Returns the
// typed text.
QString runTypedAlphaEditor(QWidget *parent, const QString &rowName, int alpha);

class QDialog;
class QVBoxLayout;

class NumberFields;

// An empty editor frame: a modal dialog of at least 480 x 200 whose column
// gets the header line (when `header` is set) and, from finishEditorFrame,
// the bottom line with "Ok", enabled only while the editor's `numbers` (when
// given) read.
QDialog *makeEditorFrame(QWidget *parent, const QString &rowName, bool header,
                         QVBoxLayout **column);
void finishEditorFrame(QDialog *frame, QVBoxLayout *column, NumberFields *numbers = nullptr);

class QHBoxLayout;
class QSlider;
class QSpinBox;

// The slider of the transparency editors: alpha 0 to 255 from `alpha`, a tick
// every 25, kept in step with the spin box it makes in `*spin`.
QSlider *makeAlphaSlider(QWidget *frame, int alpha, QSpinBox **spin);
// The slider over its two end labels, the spin box beside them.
QHBoxLayout *alphaSliderRow(QSlider *slider, QWidget *transparent, QWidget *opaque, QSpinBox *spin);

// A customise dialog hides while a row's editor runs and shows again after
// it. QDialog's own hide would end a running exec() as rejected; this hides
// it as a plain window, so the dialog keeps running until its "&Ok".
void hideForEditor(QWidget *dialog);

class QStyle;
// A dialog that set a style of its own deletes it with itself: its widgets
// go first, then the style.
void releaseOwnStyle(QWidget *dialog, QStyle *style);

class QLayout;
class QListWidget;
class QListWidgetItem;

// One property row of the label and switch customise dialogs: the list
// draws the row name, the row draws its value text right-aligned under it.
class customizeRowWidget : public QWidget {
public:
    explicit customizeRowWidget(QListWidget *list);
    ~customizeRowWidget() override;

    void setData(QString data) { m_data = data; }
    void setLabel(QString label) { m_label = label; }
    QString data() const { return m_data; }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

    QString m_label = QStringLiteral("label");
    QString m_data = QStringLiteral("data");
    QFont m_font;
    QListWidget *m_list;
    QFontMetrics m_metrics;
};

// Appends a row named `name` (value text `value`) whose widget is `row`.
void addPropertyRow(QListWidget *list, const QString &name, const QString &value,
                    customizeRowWidget *row);
// Lays a customise dialog out: the title over the list, a spacer and the
// `right` column; the whole dialog, list included, in 20-pixel text.
void layoutCustomizeDialog(QDialog *dialog, const QString &title, QListWidget *list,
                           QLayout *right);
// The diagnostics of a tap on a row's name.
void reportItemClicked(QListWidgetItem *item);
