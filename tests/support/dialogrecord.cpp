#include "support/dialogrecord.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSet>
#include <QTest>
#include <cstdio>

// The in-place keys of the table spell this prefix out themselves, so a change to it here has to
// be made there too.
QString inPlaceDialog(const QString &objectName)
{
    return QStringLiteral("QDialog#") + objectName;
}

// A dialog class or in-place dialog the program gains fails the dialog-fit
// program's everyDialogListed until it has an entry here (an in-place one
// needs its object name first), and an entry fails its check when the check
// no longer opens that dialog.
const std::map<QString, QString> &dialogChecks()
{
    // Built on the first call and shared from then on. Names are compared exactly, including case.
    static const std::map<QString, QString> table = {
        {"customizeMenu", "fits/gauge dial editors"},
        {"customizeSwitchedOutputMenu", "fits/switch dialog and editors"},
        {"customizeLabelMenu", "fits/label dialog and editors"},
        {"monitorParameterSelectDialog", "fits/channel picker"},
        {"dlgFileBrowser", "fits/file chooser"},
        {"fileBrowser", "utilityDialogs/file utilities"},
        {"zarnCustomize", "fits/utilities"},
        {"dashSecurity", "fits/security settings"},
        {"Numpad", "fits/keypad and keyboard"},
        {"Keyboard", "fits/keypad and keyboard"},
        {"ConfigurationMenu", "fits/configuration and I/O configuration"},
        {"IOConfig", "fits/configuration and I/O configuration"},
        {"dlgSensorCalibrateCurve", "fits/configuration and I/O configuration"},
        {"shiftlightConfigDialog", "fits/configuration and I/O configuration"},
        {"LogFileDialog", "controllerLogs"},
        {"configureLoggingDialog", "controllerLogs"},
        {"tableEditorWidget", "tuningEditors/table"},
        {"numericEditorDialog", "tuningEditors/table"},
        {"numericTableKeyboard", "tuningEditors/8 x 8 grid"},
        {"dlgConfigShiftlight", "shiftLightSideLed"},
        {"dlgGlobalFolder", "utilityDialogs/configuration files"},
        {"QDialog#editorFrame", "fits/gauge dial editors"},
        {"QDialog#colorPopup", "fits/configuration and I/O configuration"},
        {"QDialog#securitySettings", "fits/security settings"},
        {"QDialog#newDirDialog", "utilityDialogs/file utilities"},
        {"QDialog#gridDialog", "tuningEditors/8 x 8 grid"},
        {"QDialog#fuelTableDialog", "tuningEditors/fuel grid"},
        {"QDialog#closedLoopDialog", "tuningEditors/closed loop grid"},
        {"QDialog#staticTimingDialog", "editorDialogs/static timing"},
        {"QDialog#userMenusOfRow", "editorDialogs/user menus of a row"},
        {"QDialog#userMenuRename", "editorDialogs/user menu name"},
    };
    return table;
}

namespace {

const char kStandIn[] = "veltraStandInDialog";

} // namespace

QString listedName(const QDialog *dialog)
{
    // Compared with the exact class name, so a program class derived from QMessageBox that has its
    // own meta-object is still listed under its own name.
    static const QSet<QString> qt = {"QMessageBox",  "QProgressDialog", "QInputDialog",
                                     "QColorDialog", "QFileDialog",     "QFontDialog",
                                     "QWizard"};
    const QString cls = QString::fromLatin1(dialog->metaObject()->className());
    if (qt.contains(cls) || dialog->property(kStandIn).toBool())
        return QString();
    if (cls != QLatin1String("QDialog"))
        return cls;
    // The text for an unnamed dialog is no key of the table, so such a dialog is reported instead
    // of passing unnoticed. One named "gridDialog" becomes "QDialog#gridDialog".
    return dialog->objectName().isEmpty() ? QStringLiteral("QDialog without a name")
                                          : inPlaceDialog(dialog->objectName());
}

void standInDialog(QDialog &dialog)
{
    // QDialog declares no such property, so Qt stores it on this one object as a dynamic property,
    // which listedName reads back.
    dialog.setProperty(kStandIn, true);
}

QString currentCheck()
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    // Null when the running function has no data rows. Function "fits" with row "file chooser"
    // gives "fits/file chooser", the form the table uses.
    const char *row = QTest::currentDataTag();
    return row ? function + '/' + QString::fromLatin1(row) : function;
}

namespace {

// Every dialog window the run shows, whoever builds it and however, with the
// first test that showed it.
class ShownDialogs : public QObject {
public:
    std::map<QString, QString> shown; // name, test

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter receives the events of all objects in the GUI thread, including the QWindow
        // behind a widget, so other objects are dropped before the cast.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            // A dialog embedded in another widget is no window of its own and is not recorded.
            if (dialog && dialog->isWindow()) {
                const QString name = listedName(dialog);
                // emplace leaves an existing entry alone, which keeps the first test. Outside a
                // test function QTest returns null, hence the fixed text.
                if (!name.isEmpty())
                    shown.emplace(name, QTest::currentTestFunction()
                                            ? currentCheck()
                                            : QStringLiteral("no test function"));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

ShownDialogs *g_record = nullptr;

} // namespace

void startDialogRecord()
{
    // A second call keeps the running record. With only a QCoreApplication no record starts, and
    // unlistedDialogsShown then returns 0.
    if (g_record || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    g_record = new ShownDialogs;
    qApp->installEventFilter(g_record);
}

int unlistedDialogsShown()
{
    if (!g_record)
        return 0;
    qApp->removeEventFilter(g_record);
    int unlisted = 0;
    // The map holds a name once, so a dialog shown by several tests counts as one, and the report
    // comes out sorted by name.
    for (const auto &[name, test] : g_record->shown)
        if (!dialogChecks().count(name)) {
            std::fprintf(stderr,
                         "FAIL!  : %s, shown by %s, is not in the list of the program's dialogs "
                         "(support/dialogrecord.cpp), so no check holds it to the screen\n",
                         qPrintable(name), qPrintable(test));
            ++unlisted;
        }
    delete g_record;
    // Lets a later startDialogRecord begin an empty record.
    g_record = nullptr;
    return unlisted;
}
