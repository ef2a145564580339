// The four user menus: rows collected from anywhere in the tree by a long
// press, named by the user, kept in the settings file as groups "UserMenu0"
// to "UserMenu3" (key "n" the name, array "m" of row indices "i").
#include "gauges/dialogframe.h"
#include "gauges/smallwidgets.h"
#include "gauges/stylesheets.h"
#include "platform/log.h"
#include "platform/settingsfile.h"
#include "tuning/editor/zarncustomize.h"
#include "tuning/mirror/icf.h"

#include <QAction>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

bool refreshfavmenu = false;

namespace {

QString groupName(int u)
{
    return QStringLiteral("UserMenu%1").arg(u);
}

} // namespace

void zarnCustomize::loadFavMenus()
{
    platform::SettingsFile settings;
    for (int u = 0; u < 4; ++u) {
        settings.beginGroup(groupName(u));
        m_favActions[u]->setText(
            settings.value(QStringLiteral("n"), QStringLiteral("User %1").arg(u + 1)).toString());
        m_favLists[u].clear();
        // A menu holds each row at most once: a stored count beyond the
        // table's rows is not read (it could be anything, up to 2^31).
        const int n = qMin(settings.beginReadArray(QStringLiteral("m")), m_rowCount);
        for (int i = 0; i < n; ++i) {
            settings.setArrayIndex(i);
            bool ok = false;
            const int row = settings.value(QStringLiteral("i")).toInt(&ok);
            // A file from another table, or edited by hand, may name rows
            // this table does not have.
            if (ok && row >= 0 && row < m_rowCount)
                m_favLists[u].append(row);
        }
        settings.endArray();
        settings.endGroup();
    }
}

void zarnCustomize::saveFavMenu(int u)
{
    if (u < 0 || u > 3)
        return;
    platform::SettingsFile settings;
    settings.beginGroup(groupName(u));
    settings.setValue(QStringLiteral("n"), m_favActions[u]->text());
    settings.remove(QStringLiteral("m"));
    settings.beginWriteArray(QStringLiteral("m"), int(m_favLists[u].size()));
    for (int i = 0; i < m_favLists[u].size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("i"), m_favLists[u].at(i));
    }
    settings.endArray();
    settings.endGroup();
    syncOrSay(settings, this);
}

void zarnCustomize::createFavMenu(int r)
{
    const bool previousMode = m_userMenuMode;
    const int previousMenu = m_currentMenu;
    m_userMenuMode = true;
    vlog::info(lcTuning(), "** Fav menu #%d\n", r);
    m_currentMenu = r;

    const param_menu_row *menuRow = rowAt(r);
    const int u = menuRow ? userMenuOf(*menuRow) : -1;
    if (u < 0) {
        vlog::info(lcTuning(), " correcting error -> should be normal menu");
        m_userMenuMode = false;
        createMenu(r);
        return;
    }

    const QList<int> list = m_favLists[u]; // a copy: the page is built from it
    for (int index : list) {
        const param_menu_row *row = rowAt(index);
        vlog::info(lcTuning(), " %d:%s \n", index, row ? row->label : "?");
    }

    if (list.isEmpty()) {
        if (refreshmenubuttons) {
            // The last row was just taken out of the menu on show: empty the
            // page in place rather than leave the row listed, and end the
            // redraw so the next page is pushed as usual.
            refreshmenubuttons = false;
            refreshfavmenu = false;
            clearPage();
            showScrollButtons(0);
            return;
        }
        // The page shown stays, and so does its state.
        m_userMenuMode = previousMode;
        m_currentMenu = previousMenu;
        QMessageBox box(this);
        // The program's box look: over the editor's black page it would be a
        // black box without an edge.
        box.setStyleSheet(dialogExtrasStyle);
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("User Menu is empty"));
        box.setText(
            QStringLiteral("The user-defined menu is empty.\n\nTo add items to a user menu, "
                           "navigate to the desired item then press and hold on the menu "
                           "item."));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return;
    }

    removeEditor();
    m_busy->startAnimation();
    clearPage();
    m_prevButton->show();

    if (refreshmenubuttons) {
        refreshmenubuttons = false;
        refreshfavmenu = false;
    } else {
        m_titles.append(m_favActions[u]->text());
        m_breadcrumb->setText(m_titles.join(QLatin1Char(':')));
        m_menuStack.append(r);
    }

    int pageHeight = 0;
    for (int index : list) {
        const param_menu_row *row = rowAt(index);
        if (!row)
            continue;
        if (row->validator && row->validator->predicate && !row->validator->predicate(row)) {
            vlog::info(lcTuning(), " skipping item %s\n", row->label);
            continue;
        }
        QString text;
        if (row->icfId == 0) {
            text = row->kind == PARAM_KIND_USER_MENU ? userMenuTitle(*row)
                                                     : QString::fromLatin1(row->label);
        } else if (row->title && row->title[0]) {
            text = QString::fromLatin1(row->title);
        } else {
            int result = 0;
            text = blockTitle(*row, &result);
            if (result != 0)
                text = QStringLiteral("Err %1 (%2)").arg(result).arg(QLatin1String(row->label));
        }
        addRowButton(index, text, true, &pageHeight);
    }

    m_busy->stopAnimation();
    showScrollButtons(pageHeight);
}

void zarnCustomize::updateStar(int row)
{
    bool any = false;
    for (const QList<int> &list : m_favLists)
        any = any || list.contains(row);
    m_starButton->setIcon(QIcon(any ? m_starSelected : m_starEmpty));
}

void zarnCustomize::updateFavourite(int row)
{
    m_markedRow = row;
    for (int u = 0; u < 4; ++u)
        m_favActions[u]->setChecked(m_favLists[u].contains(row));
    updateStar(row);
    m_starMenu->update();
}

void zarnCustomize::updateFavouriteRadioList(int row)
{
    m_markedRow = row;
    for (int u = 0; u < 4; ++u)
        if (m_favChecks[u])
            m_favChecks[u]->setChecked(m_favLists[u].contains(row));
    updateStar(row);
}

void zarnCustomize::handleFavourite(bool checked)
{
    m_starButton->setText(checked ? QStringLiteral("on") : QStringLiteral("off"));
}

void zarnCustomize::adjustFavMenu(int u, bool checked)
{
    if (u < 0 || u > 3 || !rowAt(m_markedRow))
        return;
    QList<int> &list = m_favLists[u];
    if (checked) {
        if (!list.contains(m_markedRow))
            list.append(m_markedRow);
    } else {
        list.removeOne(m_markedRow);
    }
    updateFavourite(m_markedRow);
    saveFavMenu(u);
}

void zarnCustomize::adjustFavMenu1(bool checked)
{
    adjustFavMenu(0, checked);
}

void zarnCustomize::adjustFavMenu2(bool checked)
{
    adjustFavMenu(1, checked);
}

void zarnCustomize::adjustFavMenu3(bool checked)
{
    adjustFavMenu(2, checked);
}

void zarnCustomize::adjustFavMenu4(bool checked)
{
    adjustFavMenu(3, checked);
}

void zarnCustomize::handleMenuLongPress(myScrollMenuButton *button)
{
    if (!button)
        return;
    const QVariant mi = button->property("mi");
    if (!mi.isValid()) {
        qCDebug(lcTuning) << "Err need mi on" << button->text();
        return;
    }
    const int row = mi.toInt();

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("userMenusOfRow"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(button->text()));
    auto *hint =
        new QLabel(QStringLiteral("Select the user menus you want this parameter to appear in."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *checks = new QHBoxLayout;
    checks->addStretch();
    for (int u = 0; u < 4; ++u) {
        m_favChecks[u] = new QRadioButton(m_favActions[u]->text());
        m_favChecks[u]->setAutoExclusive(false);
        checks->addWidget(m_favChecks[u]);
    }
    checks->addStretch();
    layout->addLayout(checks);
    connect(m_favChecks[0], &QAbstractButton::clicked, this, &zarnCustomize::adjustFavMenu1);
    connect(m_favChecks[1], &QAbstractButton::clicked, this, &zarnCustomize::adjustFavMenu2);
    connect(m_favChecks[2], &QAbstractButton::clicked, this, &zarnCustomize::adjustFavMenu3);
    connect(m_favChecks[3], &QAbstractButton::clicked, this, &zarnCustomize::adjustFavMenu4);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(box);

    updateFavouriteRadioList(row);
    dialog.exec();

    if (m_userMenuMode) {
        // A row taken out of the menu on show must leave the page.
        refreshfavmenu = true;
        refreshmenubuttons = true;
        createFavMenu(m_currentMenu);
    }
    for (QRadioButton *&check : m_favChecks) {
        delete check;
        check = nullptr;
    }
}

void zarnCustomize::editFavoriteMenuButton(myScrollMenuButton *button)
{
    if (!button)
        return;
    // The menu is the one the row stands for; its name may be empty or the
    // same as another menu's.
    const param_menu_row *row = rowAt(button->row);
    const int u = row ? userMenuOf(*row) : -1;
    if (u < 0) {
        qCDebug(lcTuning) << "E cannot find label index for" << button->text();
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("userMenuRename"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *hint =
        new QLabel(QStringLiteral("Click on the field below to change the name of the user menu."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *name = new QLineEdit(m_favActions[u]->text());
    name->setObjectName(QStringLiteral("userMenuName"));
    name->setProperty("keyboard", 1);
    layout->addWidget(name);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);

    if (dialog.exec() == QDialog::Accepted) {
        button->setText(name->text());
        m_favActions[u]->setText(name->text());
        saveFavMenu(u);
    }
    // The button already shows the new name: the page needs no redraw, and
    // a redraw flag left raised would make the next page a redraw too.
}
