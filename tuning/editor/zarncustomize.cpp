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
#include <cstdio>
#include <cstring>

const param_menu_row *zarnCustomize::s_rows = myparamlist;
int zarnCustomize::s_rowCount = PARAM_ROW_COUNT;

namespace {

// The page's path: on a deep page it is wider than the header, and the page
// the user is on is its end, so the start gives way. text() stays the whole
// path; "shownText" holds what was drawn.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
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
    const unsigned length =
        unsigned(std::clamp<int64_t>(row.size > 0 ? row.size : 4, 4, size - row.offset));
    download_icf_data(row.icfId, unsigned(row.offset), length);
    std::memcpy(word, getIcfPointer(int(row.icfId)) + row.offset, 4);
    return true;
}

float asFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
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
    return kind == 6 || kind == 7 || kind == 9 || (kind >= 11 && kind <= 22) ||
           (kind >= 24 && kind <= 28) || (kind >= 30 && kind <= 46);
}

} // namespace

void zarnCustomize::setMenuTable(const param_menu_row *rows, int count)
{
    s_rows = rows ? rows : myparamlist;
    s_rowCount = rows ? count : PARAM_ROW_COUNT;
}

zarnCustomize::zarnCustomize(QWidget *parent, int startMenu, QString title)
    : QDialog(parent), m_rows(s_rows), m_rowCount(s_rowCount), m_startMenu(startMenu),
      m_title(std::move(title))
{
    static const bool pictures = (initContentResources(), true);
    (void)pictures;
    // The editors' tables are dragged by their scroll bars.
    setStyleSheet(QString::fromLatin1(editorStyle) + itemViewScrollBarStyle);

    const QScreen *screen = QGuiApplication::primaryScreen();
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
    m_scrollUpButton->setAutoRepeat(true);
    m_scrollUpButton->setAutoRepeatInterval(1);
    connect(m_scrollUpButton, &QPushButton::pressed, this, &zarnCustomize::scrollUp);
    column->addWidget(m_scrollUpButton);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

    createMenu(m_startMenu);
    if (m_startMenu == 100)
        sync_all_icf();
    m_userMenuMode = false;
}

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
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (!b->objectName().startsWith(QLatin1String("submenuItem")))
            continue;
        m_menuLayout->removeWidget(b);
        b->hide();
        b->setParent(nullptr);
        b->deleteLater();
        m_discarded.append(b);
    }
    m_discarded.removeAll(QPointer<QWidget>());
    while (QLayoutItem *item = m_menuLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void zarnCustomize::showScrollButtons(int pageHeight)
{
    const bool show = pageHeight >= scrollButtonsFrom;
    m_scrollUpButton->setVisible(show);
    m_scrollDownButton->setVisible(show);
}

void zarnCustomize::setIgnitionCycleRequired()
{
    m_ignitionCycle = true;
    m_ignitionLabel->show();
}

int zarnCustomize::userMenuOf(const param_menu_row &row) const
{
    // Only 0 to 3 name a user menu; anything else in a record is a fault of
    // the table, not a fifth menu.
    if (row.kind != 3 || !row.validator || row.validator->arg.value > 3)
        return -1;
    return int(row.validator->arg.value);
}

QString zarnCustomize::userMenuTitle(const param_menu_row &row) const
{
    const int u = userMenuOf(row);
    return u < 0 ? QStringLiteral("FAV??") : m_favActions[u]->text();
}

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
    return QString::fromLatin1(text, int(strnlen(text, length)));
}

myScrollMenuButton *zarnCustomize::addRowButton(int index, const QString &title, bool userMenuPage,
                                                int *pageHeight)
{
    const param_menu_row &row = m_rows[index];
    auto *pb = new myScrollMenuButton;
    pb->row = index;
    pb->setMinimumWidth(pageWidth - 10);
    pb->setText(title);
    updatebuttonvalue(pb, index);
    if (row.flags != 0) {
        pb->inactive = true;
    } else {
        connect(pb, &QAbstractButton::clicked, m_signalMapper, qOverload<>(&QSignalMapper::map));
        m_signalMapper->setMapping(pb, index);
    }
    if (row.kind == 3 && !userMenuPage)
        connect(pb, &myScrollMenuButton::longPress, this, &zarnCustomize::editFavoriteMenuButton);
    else if (row.kind != 2 || userMenuPage)
        connect(pb, &myScrollMenuButton::longPress, this, &zarnCustomize::handleMenuLongPress);
    connect(pb, &myScrollMenuButton::scroll, this, &zarnCustomize::scroll);
    pb->setProperty("mi", index);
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

    QString title = m_title;
    for (int i = 0; i < m_rowCount; ++i) {
        const param_menu_row &row = m_rows[i];
        if (row.subMenu != n)
            continue;
        if (row.icfId != 0) {
            int r = 0;
            const QString t = blockTitle(row, &r);
            title = r != 0 ? QStringLiteral("%1 (Err%2)").arg(latin1(row.label)).arg(r) : t;
        } else {
            title = row.kind == 3 ? userMenuTitle(row) : latin1(row.label);
        }
        break;
    }
    if (!refreshmenubuttons) {
        m_titles.append(title);
        m_breadcrumb->setText(m_titles.join(QLatin1Char(':')));
    }

    clearPage();
    if (refreshmenubuttons)
        refreshmenubuttons = false;
    else
        m_menuStack.append(n);
    m_prevButton->setVisible(m_menuStack.size() > 1);

    int pageHeight = 0;
    for (int i = 0; i < m_rowCount; ++i) {
        const param_menu_row &row = m_rows[i];
        if (g_standalone_enabled && row.subMenu > 99)
            continue;
        if (row.parentMenu != n)
            continue;
        if (row.validator && row.validator->predicate && !row.validator->predicate(&row)) {
            vlog::info(lcTuning(), " skipping item %s\n", row.label);
            continue;
        }
        QString text;
        if (row.icfId == 0) {
            text = row.kind == 3 ? userMenuTitle(row) : latin1(row.label);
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
    case 6:
        if (refreshedWord(*row, &word))
            pb->setDescription(word ? QStringLiteral("True") : QStringLiteral("False"));
        break;
    case 7:
    case 45:
        if (refreshedWord(*row, &word))
            pb->setDescription(word ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        break;
    case 46: // held inverted: 1 switches the function off
        if (refreshedWord(*row, &word))
            pb->setDescription(word == 1 ? QStringLiteral("Disabled") : QStringLiteral("Enabled"));
        break;
    case 8: {
        if (!row->validator || !refreshedWord(*row, &word))
            break;
        QString text;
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
    case 9:
    case 36:
    case 38:
    case 39:
    case 41:
    case 42: {
        if (!refreshedWord(*row, &word))
            break;
        const float_validator *v = param_float_validator(*row);
        const int decimals = v ? std::clamp(v->decimals, 0, 9) : 0;
        QString text = QString::number(double(asFloat(word)), 'f', decimals);
        if (v)
            text += QLatin1Char(' ') + latin1(v->units);
        pb->setDescription(text);
        break;
    }
    case 28:
    case 37:
    case 40: {
        if (!refreshedWord(*row, &word))
            break;
        QString text = QString::number(word);
        if (const float_validator *v = param_float_validator(*row))
            text += QLatin1Char(' ') + latin1(v->units);
        pb->setDescription(text);
        break;
    }
    case 30:
        if (refreshedWord(*row, &word))
            pb->setDescription(QString::number(double(asFloat(word)), 'f', 1) +
                               QStringLiteral("psig"));
        break;
    default:
        break;
    }
}

void zarnCustomize::handleClick(int index)
{
    removeEditor();
    const param_menu_row *row = rowAt(index);
    if (!row)
        return;
    m_tappedRow = index;
    updateFavourite(index);

    // Kinds that narrow the row's limits edit a copy; the table stays as it is.
    float_validator limits = {};
    if (const float_validator *v = param_float_validator(*row))
        limits = *v;
    else
        limits.layout = PARAM_FLOAT;

    const int boxesBefore = m_errorBoxesShown;
    int result = 0;
    switch (row->kind) {
    case 0:
    case 4:
        break;
    case 2:
        createMenu(row->subMenu);
        break;
    case 3:
        if (row->validator)
            createFavMenu(index);
        break;
    case 6:
    case 7:
    case 45:
    case 46:
        result = doToggleBool(index);
        break;
    case 8:
        if (!(row->flags & PARAM_FLAG_READONLY))
            doEditCombo(index);
        break;
    case 9:
        result = doEditNumeric(index, param_float_validator(*row));
        break;
    case 11:
        result = doEditSlider(index, reinterpret_cast<const slider_array *>(row->validator));
        break;
    case 12:
        result = doEditTable1_16(index);
        break;
    case 13:
        result = doEditTable8_16(index);
        break;
    case 14:
        result = doEditTableClosedLoopComp(index);
        break;
    case 15:
        result = doEditTable8_8(index);
        break;
    case 16:
        result = doEditTableFuel(index);
        break;
    case 17:
        result = doEditTableSpark(index);
        break;
    case 18:
        result = doEditTableWM(index);
        break;
    case 19:
        result = doEditTable_Adv1D(index);
        break;
    case 20:
        result = doEditTable_Adv2D(index);
        break;
    case 21:
        result = doEditTable_Adv1DPerGear(index);
        break;
    case 22:
        result = doEditTable_Adv2DPerGear(index);
        break;
    case 24:
        result = doEditTableBoostGearRPMandManual(index);
        break;
    case 25:
        result = doEditTransShiftGraphN_16(index);
        break;
    case 26:
        result = doEditTractionReduction(index);
        break;
    case 27:
        result = doEditTractionRate(index);
        break;
    case 28:
        result = doEditu32(index, param_float_validator(*row));
        break;
    case 30: {
        download_boost_setup();
        float_validator boost = {};
        boost.layout = PARAM_FLOAT;
        boost.min = getBoostMin();
        boost.max = getBoostMax();
        boost.decimals = 1;
        boost.format = "%.1f";
        boost.units = "psig";
        result = doEditNumeric(index, &boost);
        break;
    }
    case 31:
        result = doEditTable_ICFuel(index);
        break;
    case 32:
        result = doEditTable_ICTiming(index);
        break;
    case 33:
        result = doEditTransLinePressure(index);
        break;
    case 34:
        result = doEditTransLockUnlockGraph(index);
        break;
    case 35:
        result = doEditTable_AlphaNIdleFuel(index);
        break;
    case 36:
    case 37:
        // Limited by the engine's maximum speed the transmission is set up for.
        result = download_icf_data(ICF_TRANS, 56, 4);
        if (result != 0) {
            std::fputs(row->kind == 36 ? "error getting trans maxrpm\n" : "could not trans setup\n",
                       stderr);
            break;
        }
        limits.max = float(icf_word(icf_trans, 56));
        result = row->kind == 36 ? doEditNumeric(index, &limits) : doEditu32(index, &limits);
        break;
    case 38:
        result = download_icf_data(ICF_SYSTEM, 5700, 4);
        if (result != 0) {
            std::fputs("error getting max rpm\n", stderr);
            break;
        }
        limits.max = asFloat(icf_word(icf_system, 5700));
        result = doEditNumeric(index, &limits);
        break;
    case 39:
        result = download_icf_data(ICF_SYSTEM, 5220, 4);
        if (result != 0) {
            std::fputs("err getting max map\n", stderr);
            break;
        }
        limits.min = asFloat(icf_word(icf_sensor, 80));
        limits.max = asFloat(icf_word(icf_sensor, 140));
        result = doEditNumeric(index, &limits);
        break;
    case 40:
        limits.max = float(trans_get_num_gears());
        result = doEditu32(index, &limits);
        break;
    case 41:
        download_boost_setup();
        limits.min = getBoostMin();
        limits.max = getBoostMax();
        result = doEditNumeric(index, &limits);
        break;
    case 42:
        download_icf_data(ICF_SENSOR, 80, 64);
        limits.min = getMAPPSIMin();
        limits.max = getMAPPSIMax();
        result = doEditNumeric(index, &limits);
        break;
    case 43:
        result = doEditDBWPedalvsThrottle(index);
        break;
    case 44:
        result = doEditDwellTable(index);
        break;
    case 47:
        doFileManager();
        break;
    case 48:
        doGCF();
        break;
    case 49:
        doUSBReset();
        break;
    case 50:
        doBackupConfiguration();
        break;
    case 51:
        doRestoreConfiguration();
        break;
    case 52:
        doTPSAutoset();
        break;
    case 53:
        doStaticTiming();
        break;
    case 54:
        resetOdometer();
        break;
    case 56: {
        dashSecurity security(this);
        security.do_securitySettings();
        // Rows the lock hides or shows follow at once.
        refreshmenubuttons = true;
        updateMenuLabelValue(m_currentEditRow);
        break;
    }
    default:
        // Kind 55 (odometer preset) names no distance to set: like every
        // kind without an action, it is reported and nothing changes.
        unimplemented(index);
        break;
    }

    if (result != 0 && resultIsReported(row->kind) && m_errorBoxesShown == boxesBefore)
        showResultBox(this, result);
    if (m_ignitionCycle)
        m_ignitionLabel->show();
}

int zarnCustomize::prevLevel()
{
    removeEditor();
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
        refreshmenubuttons = false;
        createMenu(parentId);
    }
    return parentId;
}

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

void zarnCustomize::scroll(int amt)
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar)
        bar->setValue(bar->value() + amt);
}

void zarnCustomize::scrollUp()
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar)
        bar->setValue(bar->value() - bar->pageStep());
}

void zarnCustomize::scrollDown()
{
    QScrollBar *bar = m_scrollArea ? m_scrollArea->verticalScrollBar() : nullptr;
    if (bar)
        bar->setValue(bar->value() + bar->pageStep());
}
