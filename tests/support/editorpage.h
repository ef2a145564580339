#pragma once
// The controller editor's menu pages as the tests read them: the rows by
// their label and the path line above them.
#include <QString>
#include <QStringList>

class QWidget;
class myScrollMenuButton;

// The row button labelled `label` on the page below `d`, or null.
myScrollMenuButton *rowButton(QWidget *d, const QString &label);
// The labels of the page's rows, top to bottom.
QStringList pageLabels(QWidget *d);
// The path line ("menulevel") above the rows.
QString crumb(QWidget *d);
