/*
 * Shows the press menu and the delete question, both blocking until answered. The short
 * runPressMenu() passes an empty heading list to the full one, which matches the returned action
 * against its own entries and then the heading. Nothing is moved or deleted here; the caller acts
 * on the result.
 */
#include "gauges/pressmenu.h"

#include "gauges/smallwidgets.h"
#include "gauges/stylesheets.h"
#include "link/runmode.h"
#include "platform/log.h"
#include "platform/rootfs.h"

#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>

PressMenuChoice runPressMenu(QWidget *owner, QPoint globalPos)
{
    return runPressMenu(owner, globalPos, {}, nullptr);
}

PressMenuChoice runPressMenu(QWidget *owner, QPoint globalPos, const QList<QAction *> &heading,
                             QAction **chosenHeading)
{
    // The menu lives on the stack and owns the entries it creates below, so their pointers hold
    // only until return.
    QMenu menu(owner);
    menu.setStyleSheet(smallMenuStyle);
    if (!heading.isEmpty()) {
        menu.addActions(heading);
        menu.addSeparator();
    }
    QAction *move = menu.addAction(
        QIcon(platform::sysPath(QStringLiteral("/opt/veltrand/content/icon-move.png"))),
        QStringLiteral("Move"));
    menu.addSeparator();
    QAction *customize = menu.addAction(QStringLiteral("Customize"));
    menu.addSeparator();
    QAction *remove = menu.addAction(QStringLiteral("Delete"));
    menu.addSeparator();
    QAction *cancel = menu.addAction(QStringLiteral("Cancel"));
    QAction *chosen = menu.exec(userFriendlyMenuPos(globalPos, &menu));
    // Null means the menu was dismissed without a choice, which gives None rather than Cancel.
    if (!chosen)
        return PressMenuChoice::None;
    if (g_debuggingenabled)
        qCDebug(lcGauges) << "Selected " << chosen->text();
    if (chosen == move)
        return PressMenuChoice::Move;
    if (chosen == customize)
        return PressMenuChoice::Customize;
    if (chosen == remove)
        return PressMenuChoice::Delete;
    if (chosen == cancel)
        return PressMenuChoice::Cancel;
    if (heading.contains(chosen)) {
        // Written only here: after any other choice the caller's pointer keeps its old value.
        if (chosenHeading)
            *chosenHeading = chosen;
        return PressMenuChoice::Heading;
    }
    return PressMenuChoice::None;
}

bool confirmDelete(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete"), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setStyleSheet(dialogExtrasStyle);
    // Closing the box with Escape counts as No.
    return box.exec() == QMessageBox::Yes;
}
