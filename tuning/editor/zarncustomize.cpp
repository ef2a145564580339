/*
 * Runs the tuning dialog: a column of buttons built from a table of menu rows, beside a pane for
 * the tapped row's editor. createMenu fills the column with the rows whose parentMenu is the page,
 * taking names and values from the mirrored controller blocks. A tap goes through the signal
 * mapper to handleClick and on to actOnRow, which opens a page, an editor or a service by the
 * row's kind. m_menuStack and m_titles hold the path that prevLevel walks back; while
 * refreshmenubuttons is set, createMenu rebuilds the page without adding to either.
 */
#include "tuning/editor/zarncustomize.h"

#include "gauges/contentresources.h"
#include "gauges/smallwidgets.h"
#include "gauges/stylesheets.h"
#include "link/odometer.h"
#include "link/runmode.h"
#include "menus/dashsecurity.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "tuning/files/utilglobalfolder.h"
#include "tuning/mirror/icf.h"
#include "tuning/params/boostlimits.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalMapper>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

// The constructor copies the pointer and the count, so setMenuTable affects dialogs made after it
// and not one already open. The rows themselves are not copied and must outlive the dialogs that
// use them.
const param_menu_row *zarnCustomize::s_rows = myparamlist;
int zarnCustomize::s_rowCount = PARAM_ROW_COUNT;

namespace {

// The page's path: on a deep page it is wider than the header, and the page
// the user is on is its end, so the start gives way. text() stays the whole
// path; "shownText" holds what was drawn.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Asks for little width, so a long path cannot force the header wider; the layout may shrink
    // the label and paintEvent cuts the text to what is left.
    QSize minimumSizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026Tuning")),
                     QLabel::minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideLeft, area.width());
        setProperty("shownText", shown);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(area, int(alignment()), shown);
    }
};

// A page whose buttons add up to this many pixels gets the scroll buttons.
constexpr int scrollButtonsFrom = 1000;
// The menu column: buttons fill it, the scroll bar sits beside it.
constexpr int pageWidth = 260;

// Set on the dialog, so it reaches its children too, message boxes parented to it included.
const char *const editorStyle =
    "QWidget { font: 18px \"Roboto\"; color: #f0f0f0; background-color: rgb(0,0,0);"
    " alternate-background-color: rgb(32,32,32); }"
    "QPushButton { color: white; background-color: rgb(64,64,64); border: 1px solid #808080;"
    " border-radius: 4px; padding: 6px; }"
    "QPushButton:pressed { background-color: rgb(96,96,96); }"
    "QPushButton:disabled { color: #808080; background-color: #404040; }"
    "QLineEdit { color: white; background-color: #505050; border: 2px solid grey; }"
    "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled"
    " { color: #808080; background-color: #404040; }"
    "QComboBox { color: white; background-color: #606060; }"
    "QComboBox QAbstractItemView { background-color: #606060; }"
    "QSlider::groove:horizontal { height: 10px; background: #505050; }"
    "QSlider::handle:horizontal { width: 30px; margin: -12px 0; background: #c0c0c0; }"
    "QGroupBox::indicator { width: 25px; height: 25px; }"
    "QGroupBox::indicator:unchecked { image: url(:/content/unchecked.png); }"
    "QGroupBox::indicator:checked { image: url(:/content/checked.png); }"
    "QHeaderView::section { color: white; background-color: #202020;"
    " border: 1px solid #808080; }"
    "QRadioButton::indicator { width: 25px; height: 25px; }"
    "QRadioButton::indicator:unchecked { image: url(:/content/unchecked.png); }"
    "QRadioButton::indicator:checked { image: url(:/content/checked.png); }"
    "QLabel#menulevel { font-size: 24px; }";

// Fills the label's "%s" with `text`, as printf would with a string
// argument; at most 254 characters.
QString fillLabel(const char *label, const QString &text)
{
    QString out;
    bool filled = false;
    for (const char *p = label; *p; ++p) {
        // Only the first %s is filled; a later one falls to the last branch and is copied as it
        // stands. With the text Low, "Map %s 50%%" becomes "Map Low 50%".
        if (p[0] == '%' && p[1] == 's' && !filled) {
            out += text;
            filled = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += QLatin1Char('%');
            ++p;
        } else {
            out += QLatin1Char(*p);
        }
    }
    return out.left(254);
}

QString latin1(const char *text)
{
    return QString::fromLatin1(text ? text : "");
}

// The 32-bit word at the row's place after refreshing the row's range; false
// when the block has no mirror or the word lies outside it.
bool refreshedWord(const param_menu_row &row, uint32_t *word)
{
    const uint32_t size = icf_mirror_size(row.icfId);
    if (size == 0 || row.offset < 0 || uint32_t(row.offset) + 4 > size)
        return false;
    // At least the 4 bytes read below and at most what the block still holds: in a block of 100
    // bytes at offset 92, a row.size of 40 becomes 8, and a row.size of 0 counts as 4. The test
    // above keeps the upper bound from falling below 4, as std::clamp requires.
    const unsigned length =
        unsigned(std::clamp<int64_t>(row.size > 0 ? row.size : 4, 4, size - row.offset));
    download_icf_data(row.icfId, unsigned(row.offset), length);
    std::memcpy(word, getIcfPointer(int(row.icfId)) + row.offset, 4);
    return true;
}

void showResultBox(QWidget *parent, int result)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(result == 106
                    ? QStringLiteral("Cannot change ECU settings due to password protection")
                    : QStringLiteral("Error %1 communicating with ECU").arg(result));
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
}

// Kinds whose non-zero result the user is told about: the editors, the
// switch and the limit refreshes.
bool resultIsReported(int kind)
{
    // The ranges depend on the order of the PARAM_KIND_ values: a kind inserted between two bounds
    // is reported as well. For a kind not matched here, handleClick drops the result without a
    // word.
    return kind == PARAM_KIND_TRUE_FALSE || kind == PARAM_KIND_ENABLED ||
           kind == PARAM_KIND_NUMBER ||
           (kind >= PARAM_KIND_SLIDER && kind <= PARAM_KIND_ADVANCED_2D_PER_GEAR) ||
           (kind >= PARAM_KIND_BOOST_BY_GEAR && kind <= PARAM_KIND_UNSIGNED) ||
           (kind >= PARAM_KIND_BOOST_PRESSURE && kind <= PARAM_KIND_DISABLE);
}

} // namespace

void zarnCustomize::setMenuTable(const param_menu_row *rows, int count)
{
    // A null table brings back the built-in one, and count is then ignored.
    s_rows = rows ? rows : myparamlist;
    s_rowCount = rows ? count : PARAM_ROW_COUNT;
}

zarnCustomize::zarnCustomize(QWidget *parent, int startMenu, QString title)
    : QDialog(parent), m_rows(s_rows), m_rowCount(s_rowCount), m_startMenu(startMenu),
      m_title(std::move(title))
{
    // The static's initialiser runs once per process, with the first dialog, however many are
    // opened later.
    static const bool pictures = (initContentResources(), true);
    (void)pictures;
    // The editors' tables are dragged by their scroll bars.
    setStyleSheet(QString::fromLatin1(editorStyle) + itemViewScrollBarStyle);

    const QScreen *screen = QGuiApplication::primaryScreen();
    // On a screen up to 480 pixels high the minimum size holds the dialog at 800 by 480 or more,
    // so the later resize to 600 by 400 takes effect only on taller screens.
    if (screen && screen->availableGeometry().height() <= 480) {
        setMinimumSize(800, 480);
        resize(800, 480);
    }
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::SwipeGesture);
    setAttribute(Qt::WA_AcceptTouchEvents);

    // Header: quit, Prev, where we are, the star, the busy spinner and the
    // ignition-cycle notice.
    auto *header = new QHBoxLayout;
    auto *quit = new QPushButton;
    quit->setIcon(QIcon(platform::sysPath(QStringLiteral("/opt/veltrand/content/quit.png"))));
    quit->setIconSize(QSize(48, 48));
    quit->setMaximumSize(60, 60);
    connect(quit, &QPushButton::clicked, this, &QDialog::close);
    header->addWidget(quit);

    m_prevButton = new QPushButton(QStringLiteral("Prev"));
    connect(m_prevButton, &QPushButton::clicked, this, [this] { prevLevel(); });
    header->addWidget(m_prevButton);

    m_breadcrumb = new PathLabel(QStringLiteral("main"));
    m_breadcrumb->setObjectName(QStringLiteral("menulevel"));
    QFont crumbFont = m_breadcrumb->font();
    crumbFont.setPixelSize(24);
    m_breadcrumb->setFont(crumbFont);
    header->addWidget(m_breadcrumb, 1);

    m_starSelected = QPixmap(QStringLiteral(":/content/star-selected.png"));
    m_starEmpty = QPixmap(QStringLiteral(":/content/star-empty.png"));
    m_starButton = new QPushButton;
    m_starButton->setIcon(QIcon(m_starEmpty));
    m_starMenu = new QMenu(m_starButton);
    for (int u = 0; u < 4; ++u) {
        m_favActions[u] = m_starMenu->addAction(QStringLiteral("User %1").arg(u + 1));
        m_favActions[u]->setCheckable(true);
    }
    connect(m_favActions[0], &QAction::triggered, this, &zarnCustomize::adjustFavMenu1);
    connect(m_favActions[1], &QAction::triggered, this, &zarnCustomize::adjustFavMenu2);
    connect(m_favActions[2], &QAction::triggered, this, &zarnCustomize::adjustFavMenu3);
    connect(m_favActions[3], &QAction::triggered, this, &zarnCustomize::adjustFavMenu4);
    m_starButton->setMenu(m_starMenu);
    connect(m_starButton, &QPushButton::clicked, this, &zarnCustomize::handleFavourite);
    m_starButton->hide();
    header->addWidget(m_starButton);

    m_busy = new QProgressIndicator;
    m_busy->setDisplayedWhenStopped(false);
    m_busy->setColor(Qt::white);
    // Spins from here until createMenu, near the end of the constructor, stops it.
    m_busy->startAnimation();
    header->addWidget(m_busy);

    m_ignitionLabel = new QLabel(QStringLiteral("Ignition Cycle Required"));
    m_ignitionLabel->setStyleSheet(QStringLiteral("color: yellow;"));
    m_ignitionLabel->hide();
    header->addWidget(m_ignitionLabel);

    resize(600, 400);

    // Body: the menu column with its scroll buttons, and the editor pane.
    auto *column = new QVBoxLayout;
    m_scrollUpButton = new QPushButton(QStringLiteral("Scroll Up"));
    m_scrollUpButton->setIcon(QIcon());
    // With auto-repeat a held button emits pressed again and again, so holding it keeps paging
    // through the menu.
    m_scrollUpButton->setAutoRepeat(true);
    m_scrollUpButton->setAutoRepeatInterval(1);
    connect(m_scrollUpButton, &QPushButton::pressed, this, &zarnCustomize::scrollUp);
    column->addWidget(m_scrollUpButton);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the page's size alone. The page's SetFixedSize constraint makes it
    // follow its layout's size hint instead, so it grows and shrinks as rows come and go.
    m_scrollArea->setWidgetResizable(false);
    auto *page = new QWidget;
    page->resize(pageWidth, 350);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setSizeConstraint(QLayout::SetFixedSize);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_menuLayout = new QVBoxLayout;
    m_menuLayout->setSpacing(1);
    pageLayout->addLayout(m_menuLayout);
    m_scrollArea->setWidget(page);
    column->addWidget(m_scrollArea);

    m_scrollDownButton = new QPushButton(QStringLiteral("Scroll Down"));
    m_scrollDownButton->setIcon(QIcon());
    m_scrollDownButton->setAutoRepeat(true);
    m_scrollDownButton->setAutoRepeatInterval(1);
    connect(m_scrollDownButton, &QPushButton::pressed, this, &zarnCustomize::scrollDown);
    column->addWidget(m_scrollDownButton);

    auto *body = new QHBoxLayout;
    body->addLayout(column);
    m_editorPane = new QStackedWidget;
    body->addWidget(m_editorPane, 1);

    auto *top = new QVBoxLayout(this);
    top->addLayout(header);
    // The menu column takes the height the header leaves.
    top->addLayout(body, 1);
    top->addStretch();
    // Only inside the dialog does the column's scroll bar wear the dialog's
    // style (a finger wide): the column is as wide as the rows and that bar.
    m_scrollArea->setFixedWidth(pageWidth + m_scrollArea->verticalScrollBar()->sizeHint().width() +
                                2 * m_scrollArea->frameWidth());

    m_signalMapper = new QSignalMapper(this);
    connect(m_signalMapper, &QSignalMapper::mappedInt, this, &zarnCustomize::handleClick);

    loadFavMenus();

    // Needs the layouts, the signal mapper and the favourite actions in place: it adds buttons,
    // maps their taps and takes the titles of user menus from the actions' texts.
    createMenu(m_startMenu);
    if (m_startMenu == 100)
        sync_all_icf();
    m_userMenuMode = false;
}

// Each button listed has a deleteLater pending. The QPointer is null if that has already run, and
// deleting null does nothing, so no button is deleted twice.
zarnCustomize::~zarnCustomize()
{
    // Buttons of earlier pages have no parent any more.
    for (const QPointer<QWidget> &w : std::as_const(m_discarded))
        delete w.data();
}

const param_menu_row *zarnCustomize::rowAt(int index) const
{
    return index >= 0 && index < m_rowCount ? &m_rows[index] : nullptr;
}

QList<int> zarnCustomize::userMenu(int u) const
{
    return u >= 0 && u < 4 ? m_favLists[u] : QList<int>();
}

QString zarnCustomize::userMenuName(int u) const
{
    return u >= 0 && u < 4 ? m_favActions[u]->text() : QString();
}

// Returns 0, so a caller that passes the result on causes no second box.
int zarnCustomize::unimplemented(int row)
{
    const param_menu_row *r = rowAt(row);
    vlog::info(lcTuning(), "unhandled menu action %d for %s\n", r ? r->kind : -1,
               r && r->label ? r->label : "?");
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("Unimplemented menu action"));
    box.setStandardButtons(QMessageBox::Close);
    box.exec();
    return 0;
}

void zarnCustomize::removeEditor()
{
    if (!m_editorPane)
        return;
    // removeWidget makes another widget of the stack current, so the loop ends when the pane is
    // empty. It only takes the widget out of the stack; the deletion is asked for separately and
    // waits for the event loop.
    while (QWidget *w = m_editorPane->currentWidget()) {
        m_editorPane->removeWidget(w);
        w->hide();
        // The editor's own Cancel button may be what called us.
        w->deleteLater();
    }
}

void zarnCustomize::cancelEditor()
{
    removeEditor();
}

void zarnCustomize::clearPage()
{
    // Row buttons are told by their object name, because the header and scroll buttons are
    // QPushButtons of this dialog too. They are not deleted on the spot: a tap on a submenu row
    // arrives here through handleClick and createMenu while that button is still emitting clicked.
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (!b->objectName().startsWith(QLatin1String("submenuItem")))
            continue;
        m_menuLayout->removeWidget(b);
        b->hide();
        // Without a parent the old button is no longer found by findChildren, here or in
        // updateMenuLabelValue, while it waits to be deleted.
        b->setParent(nullptr);
        b->deleteLater();
        m_discarded.append(b);
    }
    // Entries whose button is gone have turned null; dropping them keeps the list from growing
    // with every page.
    m_discarded.removeAll(QPointer<QWidget>());
    // takeAt hands over the layout item, so it is deleted here along with a widget it may still
    // hold.
    while (QLayoutItem *item = m_menuLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void zarnCustomize::showScrollButtons(int pageHeight)
{
    // The height is the sum of the buttons' size hints without the gaps: twenty rows of 50 pixels
    // reach 1000 and bring the scroll buttons up.
    const bool show = pageHeight >= scrollButtonsFrom;
    m_scrollUpButton->setVisible(show);
    m_scrollDownButton->setVisible(show);
}

void zarnCustomize::setIgnitionCycleRequired()
{
    // Nothing here waits for the end of the action: handleClick reads the flag again after each
    // tap and shows the label then too.
    m_ignitionCycle = true;
    m_ignitionLabel->show();
}

int zarnCustomize::userMenuOf(const param_menu_row &row) const
{
    // Only 0 to 3 name a user menu; anything else in a record is a fault of
    // the table, not a fifth menu.
    if (row.kind != PARAM_KIND_USER_MENU || !row.validator || row.validator->arg.value > 3)
        return -1;
    return int(row.validator->arg.value);
}

QString zarnCustomize::userMenuTitle(const param_menu_row &row) const
{
    const int u = userMenuOf(row);
    return u < 0 ? QStringLiteral("FAV??") : m_favActions[u]->text();
}

// Sets *result to 0 on success, to -1 when the row's offset lies in no mirrored block, or to the
// download's error. The title is empty on failure and callers put their own error text in its
// place. Near the end of a block the name is cut short: offset 90 in a block of 100 bytes leaves
// 10 bytes to read.
QString zarnCustomize::blockTitle(const param_menu_row &row, int *result)
{
    const uint32_t size = icf_mirror_size(row.icfId);
    if (size == 0 || row.offset < 0 || uint32_t(row.offset) >= size) {
        *result = -1;
        return QString();
    }
    // The name fields are 20 bytes and need not end in a NUL: never read
    // past what was refreshed.
    const unsigned length = std::min<unsigned>(storedNameBytes, size - uint32_t(row.offset));
    *result = download_icf_data(row.icfId, unsigned(row.offset), length);
    if (*result != 0)
        return QString();
    return fillLabel(row.label, storedName(getIcfPointer(int(row.icfId)) + row.offset, length));
}

QString storedName(const unsigned char *bytes, unsigned length)
{
    const char *text = reinterpret_cast<const char *>(bytes);
    // A name that fills its field has no NUL, and strnlen then stops at length. Latin-1 gives one
    // character for each byte, so any content converts.
    return QString::fromLatin1(text, int(strnlen(text, length)));
}

float floatOfWord(uint32_t word)
{
    // Copies the bits: 0x3F800000 becomes 1.0, where a numeric conversion would give 1065353216.
    // wordOfFloat is the exact reverse.
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

uint32_t wordOfFloat(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Adds one row to the column and its height to *pageHeight, which the caller starts at 0 and
// passes along. The index is used unchecked, so it must lie within the table.
myScrollMenuButton *zarnCustomize::addRowButton(int index, const QString &title, bool userMenuPage,
                                                int *pageHeight)
{
    const param_menu_row &row = m_rows[index];
    auto *pb = new myScrollMenuButton;
    pb->row = index;
    pb->setMinimumWidth(pageWidth - 10);
    pb->setText(title);
    updatebuttonvalue(pb, index);
    // Any flag makes the row display only: without the connection and mapping a tap never reaches
    // handleClick.
    if (row.flags != 0) {
        pb->inactive = true;
    } else {
        connect(pb, &QAbstractButton::clicked, m_signalMapper, qOverload<>(&QSignalMapper::map));
        m_signalMapper->setMapping(pb, index);
    }
    // A long press on an ordinary page edits a user menu and does nothing on a submenu row. Every
    // other row, and any row on a user menu's own page, goes to handleMenuLongPress.
    if (row.kind == PARAM_KIND_USER_MENU && !userMenuPage)
        connect(pb, &myScrollMenuButton::longPress, this, &zarnCustomize::editFavoriteMenuButton);
    else if (row.kind != PARAM_KIND_SUBMENU || userMenuPage)
        connect(pb, &myScrollMenuButton::longPress, this, &zarnCustomize::handleMenuLongPress);
    connect(pb, &myScrollMenuButton::scroll, this, &zarnCustomize::scroll);
    pb->setProperty("mi", index);
    // clearPage and updateMenuLabelValue recognise row buttons by this prefix, so the three must
    // change together.
    pb->setObjectName(QStringLiteral("submenuItem:") + latin1(row.label));
    m_menuLayout->addWidget(pb);
    *pageHeight += pb->sizeHint().height();
    return pb;
}

void zarnCustomize::createMenu(int n)
{
    m_userMenuMode = false;
    vlog::info(lcTuning(), "*** Menu #%d\n", n);
    m_busy->startAnimation();

    // The title comes from the first row that opens this page; a page that no row opens keeps the
    // dialog's own title.
    QString title = m_title;
    for (int i = 0; i < m_rowCount; ++i) {
        const param_menu_row &row = m_rows[i];
        if (row.subMenu != n)
            continue;
        // Here the block is read whether or not the label has a %s. On failure the raw label is
        // shown with the code: "Gear %s" with result -1 becomes "Gear %s (Err-1)".
        if (row.icfId != 0) {
            int r = 0;
            const QString t = blockTitle(row, &r);
            title = r != 0 ? QStringLiteral("%1 (Err%2)").arg(latin1(row.label)).arg(r) : t;
        } else {
            title = row.kind == PARAM_KIND_USER_MENU ? userMenuTitle(row) : latin1(row.label);
        }
        break;
    }
    // A rebuild of the page the user is on must add neither a title nor a stack entry, or the path
    // would grow with each refresh. The flag is cleared only further down, after the stack has
    // been dealt with as well.
    if (!refreshmenubuttons) {
        m_titles.append(title);
        m_breadcrumb->setText(m_titles.join(QLatin1Char(':')));
    }

    clearPage();
    if (refreshmenubuttons)
        refreshmenubuttons = false;
    else
        m_menuStack.append(n);
    // With one entry on the stack there is no page to go back to.
    m_prevButton->setVisible(m_menuStack.size() > 1);

    int pageHeight = 0;
    for (int i = 0; i < m_rowCount; ++i) {
        const param_menu_row &row = m_rows[i];
        // Tests the page the row leads to, not the one it is on: in standalone mode rows that open
        // pages 100 and up are left out.
        if (g_standalone_enabled && row.subMenu > 99)
            continue;
        if (row.parentMenu != n)
            continue;
        // The predicate is asked only while a page is built, so when its answer changes the row
        // appears or goes only after a rebuild, which refreshmenubuttons requests.
        if (row.validator && row.validator->predicate && !row.validator->predicate(&row)) {
            vlog::info(lcTuning(), " skipping item %s\n", row.label);
            continue;
        }
        QString text;
        // Only a label with %s needs the name stored in the block; the others are used as they
        // are, with no download.
        if (row.icfId == 0) {
            text = row.kind == PARAM_KIND_USER_MENU ? userMenuTitle(row) : latin1(row.label);
        } else if (std::strstr(row.label, "%s")) {
            int r = 0;
            text = blockTitle(row, &r);
            if (r != 0)
                text = QStringLiteral("Err %1 (%2)").arg(r).arg(latin1(row.label));
        } else {
            text = latin1(row.label);
        }
        addRowButton(i, text, false, &pageHeight);
    }

    m_currentMenu = n;
    m_busy->stopAnimation();
    updateGeometry();
    showScrollButtons(pageHeight);
}

// Puts the row's present value on its button as the description. When the value cannot be reached,
// the description is not set, so the button keeps what it showed before. Kinds without a case only
// lose their icon.
void zarnCustomize::updatebuttonvalue(myScrollMenuButton *pb, int index)
{
    if (!pb)
        return;
    pb->setIcon(QIcon());
    const param_menu_row *row = rowAt(index);
    if (!row)
        return;
    uint32_t word = 0;
    switch (row->kind) {
    case PARAM_KIND_TRUE_FALSE:
        if (refreshedWord(*row, &word))
            pb->setDescription(word ? QStringLiteral("True") : QStringLiteral("False"));
        break;
    case PARAM_KIND_ENABLED:
    case PARAM_KIND_ENABLE:
        if (refreshedWord(*row, &word))
            pb->setDescription(word ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        break;
    case PARAM_KIND_DISABLE: // held inverted: 1 switches the function off
        if (refreshedWord(*row, &word))
            pb->setDescription(word == 1 ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
        break;
    case PARAM_KIND_CHOICE: {
        if (!row->validator || !refreshedWord(*row, &word))
            break;
        QString text;
        // The list ends at the item whose label is null. A word that matches no item gives an
        // empty description instead of the old one.
        const enum_validator *choices = param_enum_validator(*row);
        for (const enum_item *it = choices ? choices->items : nullptr; it && it->label; ++it) {
            if (uint32_t(it->value) == word) {
                text = latin1(it->label);
                break;
            }
        }
        pb->setDescription(text);
        break;
    }
    case PARAM_KIND_NUMBER:
    case PARAM_KIND_NUMBER_TO_TRANS_RPM:
    case PARAM_KIND_NUMBER_TO_MAX_RPM:
    case PARAM_KIND_NUMBER_IN_MAP_RANGE:
    case PARAM_KIND_NUMBER_IN_BOOST_RANGE:
    case PARAM_KIND_NUMBER_IN_MAP_PSI_RANGE: {
        if (!refreshedWord(*row, &word))
            break;
        const float_validator *v = param_float_validator(*row);
        // Keeps the digits within 0 to 9 whatever the table says. A row without limits shows no
        // decimals and no units, so 5500.0 appears as 5500.
        const int decimals = v ? std::clamp(v->decimals, 0, 9) : 0;
        QString text = QString::number(double(floatOfWord(word)), 'f', decimals);
        if (v)
            text += QLatin1Char(' ') + latin1(v->units);
        pb->setDescription(text);
        break;
    }
    // These words are plain integers, while the group above holds float bits. A kind moved to the
    // wrong group would show 1065353216 for 1.0, or nearly zero for a small integer.
    case PARAM_KIND_UNSIGNED:
    case PARAM_KIND_UNSIGNED_TO_TRANS_RPM:
    case PARAM_KIND_GEAR: {
        if (!refreshedWord(*row, &word))
            break;
        QString text = QString::number(word);
        if (const float_validator *v = param_float_validator(*row))
            text += QLatin1Char(' ') + latin1(v->units);
        pb->setDescription(text);
        break;
    }
    case PARAM_KIND_BOOST_PRESSURE:
        if (refreshedWord(*row, &word))
            pb->setDescription(QString::number(double(floatOfWord(word)), 'f', 1) +
                               QStringLiteral("psig"));
        break;
    default:
        break;
    }
}

// A tap on a row: the editor in the pane goes, the row becomes the one the
// user menus' stars follow, the row's kind acts, a failure the user should
// know of is shown, and a change that needs an ignition cycle says so.
void zarnCustomize::handleClick(int index)
{
    removeEditor();
    const param_menu_row *row = rowAt(index);
    if (!row)
        return;
    // Points the favourites handling at this row before the action runs, since the action itself
    // may replace the whole page.
    m_tappedRow = index;
    updateFavourite(index);

    const int boxesBefore = m_errorBoxesShown;
    const int result = actOnRow(index, *row);
    // An editor that already told the user of its failure is not told again.
    if (result != 0 && resultIsReported(row->kind) && m_errorBoxesShown == boxesBefore)
        showResultBox(this, result);
    if (m_ignitionCycle)
        m_ignitionLabel->show();
}

namespace {

// The table and curve editors: each needs nothing but the row.
using RowEditor = int (zarnCustomize::*)(int row);

// actOnRow asks this first, so a kind listed here never gets to its switch. Null means the kind is
// handled elsewhere.
RowEditor tableEditor(int kind)
{
    static const std::pair<int, RowEditor> editors[] = {
        {PARAM_KIND_CURVE_1_16, &zarnCustomize::doEditTable1_16},
        {PARAM_KIND_GRID_8_16, &zarnCustomize::doEditTable8_16},
        {PARAM_KIND_CLOSED_LOOP_LIMITS, &zarnCustomize::doEditTableClosedLoopComp},
        {PARAM_KIND_GRID_8_8, &zarnCustomize::doEditTable8_8},
        {PARAM_KIND_FUEL_TABLE, &zarnCustomize::doEditTableFuel},
        {PARAM_KIND_SPARK_TABLE, &zarnCustomize::doEditTableSpark},
        {PARAM_KIND_WM_TABLE, &zarnCustomize::doEditTableWM},
        {PARAM_KIND_ADVANCED_1D, &zarnCustomize::doEditTable_Adv1D},
        {PARAM_KIND_ADVANCED_2D, &zarnCustomize::doEditTable_Adv2D},
        {PARAM_KIND_ADVANCED_1D_PER_GEAR, &zarnCustomize::doEditTable_Adv1DPerGear},
        {PARAM_KIND_ADVANCED_2D_PER_GEAR, &zarnCustomize::doEditTable_Adv2DPerGear},
        {PARAM_KIND_BOOST_BY_GEAR, &zarnCustomize::doEditTableBoostGearRPMandManual},
        {PARAM_KIND_SHIFT_GRAPH, &zarnCustomize::doEditTransShiftGraphN_16},
        {PARAM_KIND_TRACTION_REDUCTION, &zarnCustomize::doEditTractionReduction},
        {PARAM_KIND_TRACTION_RATE, &zarnCustomize::doEditTractionRate},
        {PARAM_KIND_CYLINDER_FUEL, &zarnCustomize::doEditTable_ICFuel},
        {PARAM_KIND_CYLINDER_TIMING, &zarnCustomize::doEditTable_ICTiming},
        {PARAM_KIND_LINE_PRESSURE, &zarnCustomize::doEditTransLinePressure},
        {PARAM_KIND_TCC_LOCK_UNLOCK, &zarnCustomize::doEditTransLockUnlockGraph},
        {PARAM_KIND_ALPHA_N_IDLE_FUEL, &zarnCustomize::doEditTable_AlphaNIdleFuel},
        {PARAM_KIND_PEDAL_VS_THROTTLE, &zarnCustomize::doEditDBWPedalvsThrottle},
        {PARAM_KIND_DWELL_TABLE, &zarnCustomize::doEditDwellTable},
    };
    for (const auto &[k, edit] : editors)
        if (k == kind)
            return edit;
    return nullptr;
}

} // namespace

// Returns 0 when there is nothing to report, otherwise the code from the editor, which handleClick
// shows if resultIsReported allows the kind.
int zarnCustomize::actOnRow(int index, const param_menu_row &row)
{
    if (const RowEditor edit = tableEditor(row.kind))
        return (this->*edit)(index);
    switch (row.kind) {
    case PARAM_KIND_NONE:
    case PARAM_KIND_INERT:
        return 0;
    case PARAM_KIND_SUBMENU:
        createMenu(row.subMenu);
        return 0;
    // createFavMenu is given the row's index, where createMenu above is given a page number. A row
    // without a validator names no user menu and is ignored.
    case PARAM_KIND_USER_MENU:
        if (row.validator)
            createFavMenu(index);
        return 0;
    case PARAM_KIND_TRUE_FALSE:
    case PARAM_KIND_ENABLED:
    case PARAM_KIND_ENABLE:
    case PARAM_KIND_DISABLE:
        return doToggleBool(index);
    case PARAM_KIND_CHOICE:
        // addRowButton already leaves flagged rows unconnected; this also stops a read-only row
        // reached by a direct call with its index.
        if (!(row.flags & PARAM_FLAG_READONLY))
            doEditCombo(index);
        return 0;
    case PARAM_KIND_NUMBER:
        return doEditNumeric(index, param_float_validator(row));
    case PARAM_KIND_SLIDER:
        // On a slider row the validator field points to a slider_array. Nothing but the kind tells
        // the two apart, so a slider row with another validator type would be misread.
        return doEditSlider(index, reinterpret_cast<const slider_array *>(row.validator));
    case PARAM_KIND_UNSIGNED:
        return doEditu32(index, param_float_validator(row));
    case PARAM_KIND_BOOST_PRESSURE: {
        // The set-up is downloaded before the limits are asked for. The limits are built afresh on
        // each tap and live only until this case returns, so the editor must not keep the pointer.
        download_boost_setup();
        float_validator boost = {};
        boost.layout = PARAM_FLOAT;
        boost.min = getBoostMin();
        boost.max = getBoostMax();
        boost.decimals = 1;
        boost.format = "%.1f";
        boost.units = "psig";
        return doEditNumeric(index, &boost);
    }
    case PARAM_KIND_NUMBER_TO_TRANS_RPM:
    case PARAM_KIND_UNSIGNED_TO_TRANS_RPM:
    case PARAM_KIND_NUMBER_TO_MAX_RPM:
    case PARAM_KIND_NUMBER_IN_MAP_RANGE:
    case PARAM_KIND_GEAR:
    case PARAM_KIND_NUMBER_IN_BOOST_RANGE:
    case PARAM_KIND_NUMBER_IN_MAP_PSI_RANGE:
        return editWithinRefreshedLimits(index, row);
    default:
        // The services tell the user themselves; no result is reported.
        if (!runService(row.kind))
            unimplemented(index);
        return 0;
    }
}

// Starts from the row's own limits and overwrites just the bounds that the controller's settings
// decide; a bound not overwritten keeps the row's value, or 0 when the row has no validator.
int zarnCustomize::editWithinRefreshedLimits(int index, const param_menu_row &row)
{
    // A copy of the row's limits is narrowed; the table stays as it is.
    float_validator limits = {};
    if (const float_validator *v = param_float_validator(row))
        limits = *v;
    else
        limits.layout = PARAM_FLOAT;

    int result = 0;
    switch (row.kind) {
    case PARAM_KIND_NUMBER_TO_TRANS_RPM:
    case PARAM_KIND_UNSIGNED_TO_TRANS_RPM: {
        // Limited by the engine's maximum speed the transmission is set up for.
        const bool number = row.kind == PARAM_KIND_NUMBER_TO_TRANS_RPM;
        // On failure the code goes back at once and no editor opens, so the user cannot enter a
        // value against a limit that was not refreshed.
        result = download_icf_data(ICF_TRANS, 56, 4);
        if (result != 0) {
            vlog::info(lcTuning(), "%s",
                       number ? "error getting trans maxrpm" : "could not trans setup");
            return result;
        }
        // This word is an integer and is converted; the maximum speed in the next case is stored
        // as float bits and goes through floatOfWord.
        limits.max = float(icf_word(icf_trans, 56));
        return number ? doEditNumeric(index, &limits) : doEditu32(index, &limits);
    }
    case PARAM_KIND_NUMBER_TO_MAX_RPM:
        result = download_icf_data(ICF_SYSTEM, 5700, 4);
        if (result != 0) {
            vlog::info(lcTuning(), "error getting max rpm");
            return result;
        }
        limits.max = floatOfWord(icf_word(icf_system, 5700));
        return doEditNumeric(index, &limits);
    case PARAM_KIND_NUMBER_IN_MAP_RANGE:
        result = download_icf_data(ICF_SYSTEM, 5220, 4);
        if (result != 0) {
            vlog::info(lcTuning(), "err getting max map");
            return result;
        }
        limits.min = floatOfWord(icf_word(icf_sensor, 80));
        limits.max = floatOfWord(icf_word(icf_sensor, 140));
        return doEditNumeric(index, &limits);
    case PARAM_KIND_GEAR:
        // The gear count is the highest value allowed, so with six gears the editor takes up to 6.
        limits.max = float(trans_get_num_gears());
        return doEditu32(index, &limits);
    case PARAM_KIND_NUMBER_IN_BOOST_RANGE:
        download_boost_setup();
        limits.min = getBoostMin();
        limits.max = getBoostMax();
        return doEditNumeric(index, &limits);
    case PARAM_KIND_NUMBER_IN_MAP_PSI_RANGE:
        download_icf_data(ICF_SENSOR, 80, 64);
        limits.min = getMAPPSIMin();
        limits.max = getMAPPSIMax();
        return doEditNumeric(index, &limits);
    default:
        return 0;
    }
}

// The result tells whether the kind has a service at all, not whether the service succeeded; false
// makes actOnRow show the unimplemented box.
bool zarnCustomize::runService(int kind)
{
    switch (kind) {
    case PARAM_KIND_FILE_UTILITIES:
        doFileManager();
        return true;
    case PARAM_KIND_CONFIGURATION_FILES:
        doGCF();
        return true;
    case PARAM_KIND_USB_RESET:
        doUSBReset();
        return true;
    case PARAM_KIND_BACKUP:
        doBackupConfiguration();
        return true;
    case PARAM_KIND_RESTORE:
        doRestoreConfiguration();
        return true;
    case PARAM_KIND_TPS_AUTOSET:
        doTPSAutoset();
        return true;
    case PARAM_KIND_STATIC_TIMING:
        doStaticTiming();
        return true;
    case PARAM_KIND_RESET_ODOMETER:
        resetOdometer();
        return true;
    case PARAM_KIND_SECURITY_SETTINGS: {
        dashSecurity security(this);
        security.do_securitySettings();
        // Rows the lock hides or shows follow at once.
        refreshmenubuttons = true;
        // With the flag set this rebuilds the current page and returns before the row argument is
        // used.
        updateMenuLabelValue(m_currentEditRow);
        return true;
    }
    default:
        // The odometer preset names no distance to set: like every kind
        // without an action, it is reported and nothing changes.
        return false;
    }
}

// Steps back one page. With the stack 100, 5, 7 it removes 7, takes 5 off as the target and leaves
// 100; createMenu(5) then appends 5 again. Both lists lose two entries because building the page
// puts one back.
int zarnCustomize::prevLevel()
{
    removeEditor();
    // On the first page Prev closes the dialog; the 1 returned then is not a page number.
    if (m_menuStack.size() < 2) {
        close();
        return 1;
    }
    m_menuStack.removeLast();
    if (!m_titles.isEmpty())
        m_titles.removeLast();
    const int parentId = m_menuStack.takeLast();
    if (!m_titles.isEmpty())
        m_titles.removeLast();
    if (m_userMenuMode && m_menuStack.size() > 1) {
        createFavMenu(parentId);
    } else {
        // A refresh still pending would make createMenu skip its append, leaving the stack and the
        // titles one entry short.
        refreshmenubuttons = false;
        createMenu(parentId);
    }
    return parentId;
}

// Brings the buttons up to date after an edit, with the widest request first: refreshmenubuttons
// rebuilds the page, since rows may come or go; menuRefreshRequired reads every shown value again;
// otherwise only the button of row index changes.
void zarnCustomize::updateMenuLabelValue(int index)
{
    if (!m_menuLayout)
        return;
    if (refreshmenubuttons) {
        if (m_userMenuMode)
            createFavMenu(m_currentMenu);
        else
            createMenu(m_currentMenu);
        return;
    }
    const QList<myScrollMenuButton *> buttons = findChildren<myScrollMenuButton *>();
    if (menuRefreshRequired) {
        // Cleared before the values are read, so one request causes one pass over the buttons.
        menuRefreshRequired = false;
        for (myScrollMenuButton *b : buttons) {
            if (!b->objectName().startsWith(QLatin1String("submenuItem")))
                continue;
            updatebuttonvalue(b, b->row);
            b->update();
        }
        return;
    }
    for (myScrollMenuButton *b : buttons) {
        if (b->row == index && b->objectName().startsWith(QLatin1String("submenuItem"))) {
            updatebuttonvalue(b, index);
            b->update();
        }
    }
}

// The scroll bar holds its value within its range, so an amount that overshoots stops at the end.
// A negative amt moves towards the top.
void zarnCustomize::scroll(int amt)
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar)
        bar->setValue(bar->value() + amt);
}

void zarnCustomize::scrollUp()
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    // The scroll area sets pageStep to the height of its viewport, so one step moves the menu by
    // one visible page.
    if (bar)
        bar->setValue(bar->value() - bar->pageStep());
}

void zarnCustomize::scrollDown()
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar)
        bar->setValue(bar->value() + bar->pageStep());
}
