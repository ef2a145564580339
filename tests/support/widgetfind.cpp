#include "support/widgetfind.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

QPushButton *buttonWithText(QWidget *w, const QString &text)
{
    for (auto *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void typeOver(QLineEdit *field, const QString &typed)
{
    field->setFocus();
    field->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, typed);
}
