#include "gauges/customizeeditors.h"

#include "mainwindow/stylesheets.h"

#include <QColorDialog>
#include <QDialog>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

QDialog *makeEditorFrame(QWidget *parent, const QString &rowName, bool header, QVBoxLayout **column)
{
    auto *frame = new QDialog(parent);
    frame->setModal(true);
    frame->setMinimumSize(480, 200);
    *column = new QVBoxLayout(frame);
    if (header) {
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(rowName, frame));
        line->addStretch();
        (*column)->addLayout(line);
    }
    return frame;
}

void finishEditorFrame(QDialog *frame, QVBoxLayout *column)
{
    auto *line = new QHBoxLayout;
    line->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"), frame);
    QObject::connect(ok, &QPushButton::pressed, frame, &QDialog::close);
    line->addWidget(ok);
    column->addLayout(line);
}

int captionFontSize(const QString &text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok, 10);
    if (!ok || size < CAPTION_FONT_MIN || size > CAPTION_FONT_MAX)
        return 0;
    return size;
}

int typedAlpha(const QString &text)
{
    bool ok = false;
    const int alpha = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return -1;
    return qBound(0, alpha, 255);
}

void runCaptionEditor(QWidget *parent, const QString &rowName, const QString &description,
                      QString &caption, QFont &font)
{
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(makeEditorFrame(parent, rowName, true, &column));
    frame->setStyleSheet(parameterEditStyle);

    auto *help = new QLabel(description, frame.get());
    help->setWordWrap(true);
    column->addWidget(help);

    auto *text = new QLineEdit(caption, frame.get());
    text->setProperty("keyboard", true);
    text->setMaximumWidth(300);
    text->setObjectName(QStringLiteral("captionEdit"));
    auto *textLine = new QHBoxLayout;
    textLine->addStretch();
    textLine->addWidget(new QLabel(QStringLiteral("text"), frame.get()));
    textLine->addWidget(text);
    column->addLayout(textLine);

    auto *size = new QLineEdit(QString::number(font.pixelSize()), frame.get());
    size->setProperty("keyboard", true);
    size->setObjectName(QStringLiteral("fontSizeEdit"));
    auto *validator = new QDoubleValidator(CAPTION_FONT_MIN, CAPTION_FONT_MAX, 0, size);
    size->setValidator(validator);
    auto *sizeLine = new QHBoxLayout;
    sizeLine->addStretch();
    sizeLine->addWidget(new QLabel(QStringLiteral("font size"), frame.get()));
    sizeLine->addWidget(size);
    column->addLayout(sizeLine);
    column->addStretch();
    finishEditorFrame(frame.get(), column);
    text->setFocus();
    frame->exec();

    caption = text->text();
    if (const int pixels = captionFontSize(size->text()))
        font.setPixelSize(pixels);
}

bool runColorEditor(QWidget *parent, const QString &title, QColor &color, bool styled)
{
    std::unique_ptr<QColorDialog> dialog(new QColorDialog(color, parent));
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    // The built-in dialog can be styled and answered like any other widget.
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(title);
    if (styled)
        dialog->setStyleSheet(parameterEditStyle);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog->selectedColor();
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}

QString runTypedAlphaEditor(QWidget *parent, const QString &rowName, int alpha)
{
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QDialog> frame(makeEditorFrame(parent, rowName, true, &column));
    frame->setStyleSheet(parameterEditStyle);
    auto *edit = new QLineEdit(QString::number(alpha), frame.get());
    edit->setProperty("keyboard", true);
    edit->setObjectName(QStringLiteral("alphaEdit"));
    edit->setValidator(new QDoubleValidator(0, 255, 0, edit));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(rowName, frame.get()));
    line->addStretch();
    line->addWidget(edit);
    column->addLayout(line);
    column->addStretch();
    finishEditorFrame(frame.get(), column);
    frame->exec();
    return edit->text();
}

void releaseOwnStyle(QWidget *dialog, QStyle *style)
{
    qDeleteAll(dialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    dialog->setStyle(nullptr);
    delete style;
}
