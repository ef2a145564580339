/*
 * Builds a tabbed settings dialog over the shared table local_to_zarn and, on Ok, writes the
 * widgets' contents back into it. Picking a pin type or editing a curve changes the pin's record
 * at once, while names, types, CAN rows, vehicle figures and the CAN2 mode wait in their widgets
 * for accept(). The constructor therefore copies the pin rows, CAN rows and shift light record
 * before the tabs are built, and reject() restores from those copies. Another thread fills CAN
 * rows and live data meanwhile, so both ends take monitoraccess_lock and leave alone what that
 * thread changed.
 */
#include "menus/ioconfig.h"

#include "input/numberfields.h"
#include "link/candevices.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/playback.h"
#include "link/plugins.h"
#include "link/runmode.h"
#include "link/shiftlight.h"
#include "menus/dashsecurity.h"
#include "menus/shiftlightconfigdialog.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/shell.h"
#include "tuning/widgets/dlgsensorcalibratecurve.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

namespace {

// One choice in a pin's type box. The label goes through tr() when the box is filled; the code
// travels as the item's data and ends up in the record's io_type, so the order of the items can
// change freely but a code cannot.
struct TypeItem {
    const char *label;
    int code;
};

// The sensor types each local pin offers after "(disabled)".
const TypeItem pinsIo12[] = {
    {"SSR out", 7}, {"Custom 5V", 4}, {"I:SW to GND", 8}, {"I:SW to 12V", 9}};
// Codes 3 and 5 have defaults in typeDefaults; 10 and 23 have none, so picking one of those two
// leaves the record's ranges, units and format as they were.
const TypeItem pinsIo34[] = {{"Engine RPM", 5},   {"I:RPM", 3},       {"I:Speed", 10},
                             {"I:Frequency", 23}, {"I:SW to GND", 8}, {"I:SW to 12V", 9}};
const TypeItem pinsIo56[] = {{"Custom 5V", 4}, {"I:SW to GND", 8}, {"I:SW to 12V", 9}};
const TypeItem pinsIo7[] = {
    {"100psi Oil Pres", 13}, {"Custom 5V", 4}, {"I:SW to GND", 8}, {"I:SW to 12V", 9}};
const TypeItem pinsIo8910[] = {{"Talvor CTS", 14}, {"Talvor MAT", 15}, {"Custom CTS", 17},
                               {"Custom MAT", 18}, {"Custom 5V", 4},   {"Custom Ohms", 6}};

// A view onto one of the static lists above; it owns nothing and stays valid because those arrays
// live as long as the program.
struct PinTypes {
    const TypeItem *items;
    int count;
};
// The array's length is deduced from its type, so adding an item to a list needs no count changed
// elsewhere.
template <size_t N> PinTypes pinTypes(const TypeItem (&items)[N])
{
    return PinTypes{items, int(N)};
}

// Takes the zero-based pin number, one less than the number on screen: n = 2 is the row labelled
// IO3 and gets pinsIo34. Numbers above 6 fall through to the last list.
PinTypes typesOfPin(int n)
{
    if (n <= 1)
        return pinTypes(pinsIo12);
    if (n <= 3)
        return pinTypes(pinsIo34);
    if (n <= 5)
        return pinTypes(pinsIo56);
    if (n == 6)
        return pinTypes(pinsIo7);
    return pinTypes(pinsIo8910);
}

// Indexed by the zero-based pin number, so the row shown as IO3 carries "B5/B26". The text is only
// displayed.
const char *const pinLabels[10] = {"B1", "B3",  "B5/B26", "B7",  "B8",
                                   "B9", "B10", "B11",    "B12", "B13"};

// What picking a type writes into the pin's record.
struct TypeDefaults {
    // The key defaultsOf() searches by; it matches the codes in the pin lists above.
    int code;
    // The table below fills these by position, so changing their order here silently moves numbers
    // between limits.
    float rangeLow, rangeHigh, min, max, normalLow, normalHigh, cautionLow, cautionHigh;
    const char *units;
    const char *format;
    // Whether a pin of this type gets the gear button that opens the curve editor.
    bool calibration;
};
// The degree sign and the F are separate literals on purpose: in one literal the F would be read
// as a further hex digit of the \xB0 escape. The sign is a single Latin-1 byte, as the table's
// texts expect.
const TypeDefaults typeDefaults[] = {
    {3, 0, 20000, 0, 8000, 500, 6000, 0, 7000, "rpm", "%.0f", false},
    {5, 0, 20000, 0, 8000, 500, 6000, 0, 7000, "rpm", "%.0f", false},
    {4, 0, 100, 0, 100, 10, 100, 0, 100, "psi", "%.1f", true},
    {13, 0, 100, 0, 100, 10, 100, 0, 100, "psi", "%.1f", false},
    {6, 0, 150000, 0, 220000, 0, 150000, 0, 150000, "ohm", "%.0f", true},
    {7, 0, 1, 0, 1, 0, 1, 0, 1, "", "%.0f", false},
    {8, 0, 1, 0, 1, 0, 1, 0, 1, "", "%.0f", false},
    {9, 0, 1, 0, 1, 0, 1, 0, 1, "", "%.0f", false},
    {14, -40, 275, -40, 275, 0, 200, 0, 235,
     "\xB0"
     "F",
     "%.0f", false},
    {15, -40, 275, -40, 275, 0, 200, 0, 235,
     "\xB0"
     "F",
     "%.0f", false},
    {17, -40, 275, -40, 275, 0, 200, 0, 235,
     "\xB0"
     "F",
     "%.0f", true},
    {18, -40, 275, -40, 275, 0, 200, 0, 235,
     "\xB0"
     "F",
     "%.0f", true},
};

// Returns a pointer into the static table, or null for a code without an entry, among them 0 for a
// disabled pin. Callers must test for null.
const TypeDefaults *defaultsOf(int type)
{
    for (const TypeDefaults &d : typeDefaults) {
        if (d.code == type)
            return &d;
    }
    return nullptr;
}

// Clears the whole field first so no tail of a longer old text remains, then copies at most N - 1
// bytes, which leaves a terminating zero even when the text is cut.
template <size_t N> void setField(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

// Null means a code with no name here, 0 included; buildCan1Tab() then offers nothing but
// "(disabled)" for the row.
const char *canTypeName(int type)
{
    switch (type) {
    case CANROW_IOTYPE_WBAFR:
        return "WBAFR";
    case CANROW_IOTYPE_SHIFTLIGHT:
        return "Shiftlight";
    case CANROW_IOTYPE_EGT:
        return "EGT";
    default:
        return nullptr;
    }
}

// Hands out the live record, not a copy, and does not check n: callers loop over 0 to 9 or ask
// validRow() first.
local_channel_record &pinRecord(int n)
{
    return local_to_zarn.records[LOCAL_ROW_FIRST_PIN + n];
}

// Guards the slots that take a row number; both the pin rows and the CAN rows run from 0 to 9.
bool validRow(int n)
{
    return n >= 0 && n < 10;
}

// Looks at the axis alone. A curve whose first point is 0 still counts, as the default volt curve
// does, because its later points are not 0; only an axis of nothing but zeros means no curve was
// set.
bool hasCurve(const local_channel_record &r)
{
    for (float x : r.curve_axis) {
        if (x != 0.0f)
            return true;
    }
    return false;
}

// The code of a box's item; a box that shows no item holds a stored code its
// list does not offer, and no finger can bring it back to no item: that code
// is kept as it was.
int itemCode(const QComboBox *combo, int stored)
{
    return combo->currentIndex() < 0 ? stored : combo->currentData().toInt();
}

QFrame *separator(QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setFixedHeight(2);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setStyleSheet(QStringLiteral("background-color: #303030;"));
    return bar;
}

// Setting the maximum length after the text also cuts a text that is already longer. The dynamic
// property marks the box for code that looks for it by that name.
QLineEdit *keyboardEdit(const QString &text, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setMaxLength(maxLength);
    edit->setProperty("keyboard", true);
    return edit;
}

// Created without a parent; adding it to a page's layout hands over ownership, so each form
// returned here must be added to one.
QFormLayout *figureForm()
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignRight | Qt::AlignTop);
    return form;
}

} // namespace

IOConfig::IOConfig(QWidget *parent) : QDialog(parent)
{
    // Picking a type or editing a curve writes into the pin's record at once,
    // and the shift light's configuration into its record and its device
    // row's set points; Cancel gives them back as they were.
    for (int n = 0; n < 10; ++n)
        m_pinsAtStart[n] = pinRecord(n);
    {
        // CAN rows and the shift light record are copied under one hold of the lock, so the copies
        // belong to the same moment even if the receive thread is busy.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        for (int n = 0; n < 10; ++n)
            m_canAtStart[n] = local_to_zarn.records[LOCAL_ROW_FIRST_CAN + n];
        m_shiftlightAtStart = shiftlight_icf;
    }
    // Must follow the copies above: from here on the widgets exist and their slots can write into
    // the records.
    configureIOs();
    setModal(true);
}

IOConfig::~IOConfig() = default;

// True for the types whose entry asks for calibration: 4, 6, 17 and 18. A type without an entry,
// or a disabled pin, gives false.
bool IOConfig::showsCalibration(int type)
{
    const TypeDefaults *d = defaultsOf(type);
    return d && d->calibration;
}

// Fills limits, units and format but not io_type, which accept() stores. Without an entry for the
// type it returns false and the record is untouched.
bool IOConfig::applyTypeDefaults(int type, local_channel_record &r)
{
    const TypeDefaults *d = defaultsOf(type);
    if (!d)
        return false;
    r.range_low = d->rangeLow;
    r.range_high = d->rangeHigh;
    r.gauge_min = d->min;
    r.gauge_max = d->max;
    r.normal_low = d->normalLow;
    r.normal_high = d->normalHigh;
    r.caution_low = d->cautionLow;
    r.caution_high = d->cautionHigh;
    setField(r.units, d->units);
    setField(r.format, d->format);
    return true;
}

void IOConfig::installDefaultSensorCurve(local_channel_record &r)
{
    // The axis climbs steeply and then flattens: 1000 at j = 0, 6000 at j = 1, 10375 at j = 15.
    // The values climb evenly from -40 at j = 0 to 250 at j = 15. The axis always rises, so no two
    // points share an input.
    for (int j = 0; j < LOCAL_CURVE_POINTS; ++j) {
        r.curve_axis[j] = 11000.0f - 10000.0f / float(j + 1);
        r.curve_values[j] = 290.0f * float(j) / 15.0f - 40.0f;
    }
    r.range_low = 0;
    r.range_high = 290;
    r.gauge_min = 0;
    r.gauge_max = 290;
    r.normal_low = 0;
    r.normal_high = 240;
    r.caution_low = 0;
    r.caution_high = 260;
}

void IOConfig::storeText(const QString &text, char (&field)[18])
{
    // Cut by characters, not bytes, and never between the halves of a
    // surrogate pair; the table holds Latin-1, one byte a character.
    QString cut;
    // Counts what will be stored, one per character, so a surrogate pair uses up one place
    // although it takes two steps through the text.
    int characters = 0;
    for (int i = 0; i < text.size() && characters < LOCAL_NAME_SIZE - 1; ++i, ++characters) {
        // A pair has no Latin-1 form, so it becomes a single '?'; skipping its second half keeps
        // it from becoming a second one. A lone half falls through and is left to toLatin1().
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cut += QLatin1Char('?');
            ++i;
            continue;
        }
        cut += text[i];
    }
    const QByteArray bytes = cut.toLatin1();
    std::memset(field, 0, sizeof field);
    // At most 17 of the 18 bytes are written, so the zero from the memset stays as the terminator.
    // A name of 20 plain letters is stored as its first 17.
    std::memcpy(field, bytes.constData(), size_t(qMin(bytes.size(), qsizetype(17))));
}

void IOConfig::configureIOs()
{
    // Loaded before the tabs are built, since their gear buttons take the icon from here.
    m_gear = QIcon(platform::sysPath(QStringLiteral("/opt/veltrand/content/gear.png")));
    m_ok = new QPushButton(tr("&Ok"), this);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_tabs = new QTabWidget(this);

    buildLocalTab();
    buildCan1Tab();
    buildCan2Tab();
    buildVehicleTab();
    buildMiscTab();

    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &IOConfig::accept);
    // Closing a visible dialog goes through QDialog's close handling into reject(), so Cancel and
    // the window's own close both give the records back.
    connect(m_cancel, &QPushButton::clicked, this, &IOConfig::close);
    resize(700, height());
}

void IOConfig::buildLocalTab()
{
    auto *page = new QWidget(m_tabs);
    auto *grid = new QGridLayout(page);
    const char *headers[] = {"Name", "Type", "Pin", "Notes"};
    const int headerColumns[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i)
        grid->addWidget(new QLabel(tr(headers[i]), page), 0, headerColumns[i], Qt::AlignHCenter);

    // Rows close enough for eleven of them under the tabs on a 480-pixel
    // screen.
    grid->setVerticalSpacing(2);
    // Every type box as wide as the longest type name of any pin, so the
    // columns stay put whatever is chosen.
    int longestType = 0;
    // Measured over every pin before the first box is made. "100psi Oil Pres" is the longest with
    // 15 characters; the untranslated labels are what is counted.
    for (int n = 0; n < 10; ++n) {
        const PinTypes types = typesOfPin(n);
        for (int i = 0; i < types.count; ++i)
            longestType = qMax(longestType, int(qstrlen(types.items[i].label)));
    }

    for (int n = 0; n < 10; ++n) {
        const local_channel_record &r = pinRecord(n);
        const int row = n + 1;
        grid->addWidget(new QLabel(QStringLiteral("IO%1").arg(row), page), row, 0,
                        Qt::AlignHCenter);
        m_localName[n] = keyboardEdit(local_text(r.name, LOCAL_NAME_SIZE), 18, page);
        grid->addWidget(m_localName[n], row, 1, Qt::AlignHCenter);

        auto *combo = new QComboBox(page);
        combo->addItem(tr("(disabled)"), 0);
        const PinTypes types = typesOfPin(n);
        for (int i = 0; i < types.count; ++i)
            combo->addItem(tr(types.items[i].label), types.items[i].code);
        // A stored type this pin does not offer gives index -1: the box shows no item, and
        // itemCode() later returns the stored type instead of disabling the pin.
        combo->setCurrentIndex(combo->findData(r.io_type));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(longestType);
        m_localType[n] = combo;
        grid->addWidget(combo, row, 2, Qt::AlignLeft);

        auto *calibrate = new QPushButton(page);
        calibrate->setIcon(m_gear);
        calibrate->setMaximumSize(60, 30);
        calibrate->setMinimumSize(40, 30); // a finger's width
        calibrate->resize(60, 30);
        // The menus' buttons stand 3 pixels inside their place, which would
        // draw this one a few pixels shorter than a finger.
        calibrate->setStyleSheet(QStringLiteral("margin: 0px;"));
        // A hidden gear keeps its cell: the columns do not jump.
        QSizePolicy policy = calibrate->sizePolicy();
        // Works only because the policy is written back to the button on the next line;
        // sizePolicy() returns a copy.
        policy.setRetainSizeWhenHidden(true);
        calibrate->setSizePolicy(policy);
        m_calibrate[n] = calibrate;
        grid->addWidget(calibrate, row, 3, Qt::AlignHCenter);

        grid->addWidget(new QLabel(QLatin1String(pinLabels[n]), page), row, 4);
        m_localNotes[n] = keyboardEdit(local_text(r.notes, LOCAL_NAME_SIZE), 18, page);
        grid->addWidget(m_localNotes[n], row, 5, Qt::AlignHCenter);

        connect(calibrate, &QPushButton::clicked, this, [this, n] { do_modifyCalibCurve(n); });
        // Connected after the stored type was selected. The other way round, merely opening the
        // dialog would run do_changeType() and overwrite the record's own limits, and for type 4
        // its curve, with defaults.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, n] { do_changeType(n); });
        calibrate->setVisible(showsCalibration(r.io_type));
    }
    grid->setRowStretch(11, 1); // rows packed at the top
    m_tabs->addTab(page, tr("Local I/O"));
}

void IOConfig::buildCan1Tab()
{
    auto *page = new QWidget(m_tabs);
    auto *grid = new QGridLayout(page);
    const char *headers[] = {"Name", "Type", "Id", "Notes"};
    const int headerColumns[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i)
        grid->addWidget(new QLabel(tr(headers[i]), page), 0, headerColumns[i], Qt::AlignHCenter);
    grid->setVerticalSpacing(2); // as the Local tab: eleven rows fit

    for (int n = 0; n < 10; ++n) {
        // The row is copied under the lock and the widgets are then built from the copy, so the
        // receive thread is not held up by widget work and cannot change the row halfway through.
        local_channel_record snapshot;
        {
            std::lock_guard<std::mutex> guard(monitoraccess_lock);
            snapshot = local_to_zarn.records[LOCAL_ROW_FIRST_CAN + n];
        }
        // Type and id as first seen. accept() compares them with the row to tell whether the
        // receive thread gave it to another device while the dialog was open.
        m_canSeenType[n] = snapshot.io_type;
        m_canSeenId[n] = snapshot.word_a;
        const int row = n + 1;
        grid->addWidget(new QLabel(QStringLiteral("CAN-%1").arg(row), page), row, 0,
                        Qt::AlignHCenter);
        m_canName[n] = keyboardEdit(local_text(snapshot.name, LOCAL_NAME_SIZE), 18, page);
        grid->addWidget(m_canName[n], row, 1, Qt::AlignHCenter);

        // Shown in hexadecimal without padding: 26 appears as 0x1a, an empty row as 0x0.
        m_canId[n] = new QLineEdit(QStringLiteral("0x%1").arg(snapshot.word_a, 0, 16), page);
        m_canId[n]->setMaxLength(18);
        grid->addWidget(m_canId[n], row, 4, Qt::AlignHCenter);

        auto *combo = new QComboBox(page);
        combo->addItem(tr("(disabled)"), 0);
        // A device type is offered only in a row that already holds that device, so the choice
        // here is to keep it or to disable it. Its id cannot be typed over then.
        if (const char *device = canTypeName(snapshot.io_type)) {
            combo->addItem(tr(device), snapshot.io_type);
            m_canId[n]->setEnabled(false);
        }
        m_canType[n] = combo;
        grid->addWidget(combo, row, 2, Qt::AlignLeft);

        auto *configure = new QPushButton(page);
        configure->setIcon(m_gear);
        m_canConfigure[n] = configure;
        grid->addWidget(configure, row, 3, Qt::AlignHCenter);

        m_canNotes[n] = keyboardEdit(local_text(snapshot.notes, LOCAL_NAME_SIZE), 18, page);
        grid->addWidget(m_canNotes[n], row, 5, Qt::AlignHCenter);

        connect(configure, &QPushButton::clicked, this, [this, n] { do_configCanDevice(n); });
        // Selected before the connection is made, so the slot does not run from here; the explicit
        // call below sets the row's state once. For a disabled row that call also puts the
        // standard name "can." and the row number into the name box.
        combo->setCurrentIndex(combo->findData(snapshot.io_type));
        connect(combo, &QComboBox::currentIndexChanged, this, [this, n] { do_changeCANType(n); });
        do_changeCANType(n);
    }
    grid->setRowStretch(11, 1);
    m_tabs->addTab(page, tr("CAN1"));
}

void IOConfig::buildCan2Tab()
{
    auto *page = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignRight | Qt::AlignTop);
    m_can2Mode = new QComboBox(page);
    const char *modes[] = {"Disabled", "1 Mbps", "500 kbps", "250 kbps"};
    for (int i = 0; i < 4; ++i)
        m_can2Mode->addItem(tr(modes[i]), i);
    form->addRow(tr("CAN2 Mode"), m_can2Mode);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("Loaded plugins"), page));

    // Keeps the loop inside the pluginfunctions array whatever the counter holds.
    const int loaded = qBound(0, num_plugins_loaded, int(PLUGIN_SLOTS));
    if (loaded == 0) {
        auto *text = new QTextBrowser(page);
        text->setHtml(tr("No plugins have been loaded."));
        layout->addWidget(text);
    }
    for (int i = 0; i < loaded; ++i) {
        const pluginfunctions_t &p = pluginfunctions[i];
        // A plugin that gives no description gets no entry, and so no configure button either.
        if (!p.getdescription)
            continue;
        auto *head = new QHBoxLayout;
        head->addWidget(new QLabel(local_text(p.name, PLUGIN_NAME_SIZE).trimmed(), page), 1);
        if (p.configure) {
            auto *configure = new QPushButton(page);
            configure->setIcon(m_gear);
            // The number is the plugin's slot, not its position on the page, so it stays right
            // when an earlier plugin was skipped. The click passes on the same slot number.
            configure->setObjectName(QStringLiteral("pluginConfigure%1").arg(i));
            connect(configure, &QPushButton::clicked, this,
                    [this, i] { pluginConfigureClicked(i); });
            head->addWidget(configure);
        }
        layout->addLayout(head);

        // The library may fill the buffer to its end without a terminator.
        char buffer[PLUGIN_DESCRIPTION_SIZE] = {};
        // The plugin may return a text of its own or null; with null, whatever it wrote into the
        // buffer is shown. An untouched buffer is all zeros and reads as an empty text.
        const char *given = p.getdescription(buffer, int(sizeof buffer));
        buffer[sizeof buffer - 1] = 0;
        const char *text = given ? given : buffer;
        const QString description =
            QString::fromLatin1(text, int(strnlen(text, PLUGIN_DESCRIPTION_SIZE - 1)));
        auto *box = new QTextBrowser(page);
        box->setHtml(description);
        layout->addWidget(box);
        // Modes 4 and 5 exist only when a loaded plugin's description mentions OBD.
        if (description.contains(QLatin1String("OBD"))) {
            m_can2Mode->addItem(tr("OBD II 500k"), 4);
            m_can2Mode->addItem(tr("OBD II 250k"), 5);
        }
    }
    // Has to come after the plugin loop, because a stored mode of 4 or 5 can be found only once
    // its items were added. If no plugin added them, the box shows no item and accept() keeps the
    // stored mode.
    m_can2Mode->setCurrentIndex(m_can2Mode->findData(local_to_zarn.can2_mode));
    layout->addStretch();
    connect(m_can2Mode, &QComboBox::currentIndexChanged, this, &IOConfig::cbCAN2ModeChanged);
    m_tabs->addTab(page, tr("CAN2"));
}

void IOConfig::buildVehicleTab()
{
    auto *page = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(page);
    // One bit of the security settings; when set, the speed source and its figures can be seen
    // here but not changed. The cylinder count is not covered by it.
    const bool locked = security_config & lock_odometer_source;

    layout->addStretch();
    layout->addWidget(separator(page));
    layout->addWidget(new QLabel(tr("Engine RPM Calculation"), page));
    auto *engine = figureForm();
    // The figures are shown rounded to what may be typed; one left alone
    // keeps its stored value exactly, and refused text is marked.
    m_figures = new NumberFields(nullptr, this);
    m_cylinders = keyboardEdit(QString(), 4, page);
    // Takes whole numbers from 1 to 10. The index returned is what accept() uses to ask for the
    // value.
    m_figureIndex[Cylinders] = m_figures->add(m_cylinders, 1, 10, 0, float(local_to_zarn.cylinders),
                                              QString::number(local_to_zarn.cylinders));
    engine->addRow(tr("Cylinders"), m_cylinders);
    layout->addLayout(engine);

    layout->addWidget(separator(page));
    layout->addWidget(new QLabel(tr("Speed/Odometer Source"), page));
    auto *source = figureForm();
    m_speedSource = new QComboBox(page);
    // Without these items a stored source of 1 or 3 matches nothing in the box; it then shows no
    // item and the source is kept on Ok.
    if (!g_standalone_enabled) {
        m_speedSource->addItem(tr("Trans Speed"), 1);
        m_speedSource->addItem(tr("ECU Input"), 3);
    }
    m_speedSource->addItem(tr("GPS Speed"), 0);
    m_speedSource->addItem(tr("Dash Speed"), 2);
    m_speedSource->setCurrentIndex(m_speedSource->findData(odometerSpeedSource()));
    source->addRow(tr("Speed Input"), m_speedSource);
    layout->addLayout(source);

    layout->addWidget(separator(page));
    layout->addWidget(new QLabel(tr("Local Dash Speed Calculation"), page));
    m_speedForm = figureForm();
    m_speedForm->setObjectName(QStringLiteral("dash_speed_config"));
    // Each field is long enough for the largest figure it takes and for the
    // stored one, which is shown whole even beyond the range (and refused).
    auto figure = [this, page](Figure which, float stored, double bottom, double top,
                               int decimals) {
        // The stored figure rounded to the decimals that may be typed; the unrounded one is handed
        // to add() beside it.
        const QString shown = QString::number(double(stored), 'f', decimals);
        const int length =
            qMax(5, int(qMax(QString::number(top, 'f', decimals).size(), shown.size())));
        QLineEdit *edit = keyboardEdit(QString(), length, page);
        m_figureIndex[which] = m_figures->add(edit, bottom, top, decimals, stored, shown);
        return edit;
    };
    m_tireSize = figure(TireSize, local_to_zarn.tire_diameter, 1, 70, 1);
    m_pulses = figure(Pulses, local_to_zarn.pulses_per_rev, 1, 999999, 0);
    m_axleRatio = figure(AxleRatio, local_to_zarn.axle_ratio, 1, 99.99, 2);
    m_speedForm->addRow(tr("Tire Size"), m_tireSize);
    m_speedForm->addRow(tr("Pulses / Rotation"), m_pulses);
    m_speedForm->addRow(tr("Gear Ratio"), m_axleRatio);
    layout->addLayout(m_speedForm);
    layout->addWidget(separator(page));
    layout->addStretch();

    if (locked) {
        for (QWidget *w :
             {static_cast<QWidget *>(m_speedSource), static_cast<QWidget *>(m_tireSize),
              static_cast<QWidget *>(m_pulses), static_cast<QWidget *>(m_axleRatio)})
            w->setEnabled(false);
    }
    connect(m_speedSource, &QComboBox::currentIndexChanged, this, &IOConfig::odoSourceChanged);
    // Called once by hand for the starting state, after the rows were added, since it walks
    // through the form. It checks the security lock itself and so does not switch the fields
    // locked above back on.
    odoSourceChanged(m_speedSource->currentIndex());
    m_tabs->addTab(page, tr("Vehicle"));
}

// The two controls act at different times: the debugging box is read when Ok is pressed, while the
// touchscreen calibration runs at once and Cancel does not undo it.
void IOConfig::buildMiscTab()
{
    auto *page = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(2);
    m_touchscreen = new QPushButton(tr("Re-calibrate Touchscreen"), page);
    layout->addWidget(m_touchscreen);
    layout->addStretch(1);
    m_debugging = new QCheckBox(tr("Enable Debugging"), page);
    m_debugging->setChecked(g_debuggingenabled != 0);
    layout->addWidget(m_debugging);
    layout->addStretch(2);
    connect(m_touchscreen, &QPushButton::clicked, this, &IOConfig::calibrateTouchscreen);
    m_tabs->addTab(page, tr("Misc"));
}

// Takes the slot number in the plugin table; anything outside the table is ignored.
void IOConfig::pluginConfigureClicked(int index)
{
    if (index < 0 || index >= PLUGIN_SLOTS)
        return;
    plugin_configure(index);
}

// Writes a straight line where the output equals the input: 0 at i = 0, 1 at i = 3, 5 at i = 15.
// Whatever curve the record held is replaced, so callers decide first whether it may go.
void IOConfig::populateDefaultCurve(int channel)
{
    if (!validRow(channel))
        return;
    local_channel_record &r = pinRecord(channel);
    for (int i = 0; i < LOCAL_CURVE_POINTS; ++i) {
        r.curve_axis[i] = 5.0f * float(i) / 15.0f;
        r.curve_values[i] = 5.0f * float(i) / 15.0f;
    }
}

void IOConfig::do_changeType(int channel)
{
    if (!validRow(channel))
        return;
    // The record still holds the old type here, since io_type is written by accept(); that is why
    // the code has to come from the box.
    const int type = itemCode(m_localType[channel], pinRecord(channel).io_type);
    // Picking this type always starts from the straight line. Types 17 and 18 get their default
    // curve later, when the editor is opened and none is set.
    if (type == 4)
        populateDefaultCurve(channel);
    applyTypeDefaults(type, pinRecord(channel));
    m_calibrate[channel]->setVisible(showsCalibration(type));
}

// Changes only the row's widgets; the record waits for accept(). It runs both when the user picks
// an item and once per row while the tab is built.
void IOConfig::do_changeCANType(int channel)
{
    if (!validRow(channel))
        return;
    // With -1 as the fallback, a box showing no item reaches the default branch and the row's
    // widgets stay as they were built.
    const int type = itemCode(m_canType[channel], -1);
    switch (type) {
    case 0: {
        m_canName[channel]->setEnabled(false);
        m_canNotes[channel]->setEnabled(false);
        m_canId[channel]->setText(QStringLiteral("0x0"));
        m_canNotes[channel]->clear();
        m_canName[channel]->setText(QStringLiteral("can.%1").arg(channel + 1));
        m_canConfigure[channel]->hide();
        QComboBox *combo = m_canType[channel];
        // Runs from the end because removing an item shifts the ones after it. "(disabled)" is
        // item 0 and selected, so the removals do not change the selection and do not call this
        // slot again. Labels are compared translated, as they were added.
        for (int i = combo->count() - 1; i >= 0; --i) {
            const QString text = combo->itemText(i);
            if (text == tr("WBAFR") || text == tr("Shiftlight"))
                combo->removeItem(i);
        }
        break;
    }
    case CANROW_IOTYPE_WBAFR:
    case CANROW_IOTYPE_EGT:
        m_canName[channel]->setEnabled(true);
        m_canNotes[channel]->setEnabled(true);
        m_canConfigure[channel]->hide();
        break;
    case CANROW_IOTYPE_SHIFTLIGHT:
        m_canName[channel]->setEnabled(true);
        m_canNotes[channel]->setEnabled(true);
        // Of the device types handled here, the shift light alone has settings behind the gear.
        m_canConfigure[channel]->show();
        break;
    default:
        break;
    }
}

void IOConfig::do_modifyCalibCurve(int channel)
{
    if (!validRow(channel))
        return;
    local_channel_record &r = pinRecord(channel);
    const QString title = local_text(r.name, LOCAL_NAME_SIZE);
    // The type shown in the box counts, not the record's, so a type just picked can be calibrated
    // before Ok is pressed.
    const int type = itemCode(m_localType[channel], r.io_type);
    QString inputs, outputs;
    switch (type) {
    case 4:
        // The editor should open on a usable line, so an empty curve is filled first; an existing
        // one is kept.
        if (!hasCurve(r))
            populateDefaultCurve(channel);
        inputs = tr("Volts");
        outputs = tr("Value");
        break;
    case 6:
        inputs = tr("Ohms");
        outputs = tr("Value");
        break;
    case 17:
    case 18:
        // Besides the points this sets the record's range, gauge and warning limits, so it must
        // not run over a curve the user already has.
        if (!hasCurve(r))
            installDefaultSensorCurve(r);
        inputs = tr("Ohms");
        outputs = tr("Temperature");
        break;
    default:
        return;
    }
    {
        // Owned by the pointer although the dialog is its parent: it is destroyed right after
        // closing, which also takes it out of the parent's children, so it is not deleted twice.
        std::unique_ptr<dlgSensorCalibrateCurve> editor(
            new dlgSensorCalibrateCurve(channel, type, title, inputs, outputs, this));
        editor->exec();
    }
    // The limits follow the curve's output, whatever exec() returned. On the default line the
    // range becomes 0 to 5, normal 0.67 to 4 and caution 0.33 to 4.33, taken from points 0 and 15,
    // 2 and 12, 1 and 13. This replaces the 0 to 100 that do_changeType() wrote.
    if (type == 4) {
        const float *y = r.curve_values;
        r.range_low = r.gauge_min = y[0];
        r.range_high = r.gauge_max = y[15];
        r.normal_low = y[2];
        r.normal_high = y[12];
        r.caution_low = y[1];
        r.caution_high = y[13];
    }
}

void IOConfig::calibrateTouchscreen()
{
    QMessageBox box(QMessageBox::Warning, tr("Touchscreen Calibration"),
                    tr("This process will re-calibrate the touchscreen.  In the next screen, "
                       "click on the center of each red cross-hair point."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Leaving the box with Escape counts as Cancel too, so nothing has been touched at this point.
    if (box.exec() == QMessageBox::Cancel)
        return;
    qCDebug(lcMenus) << "calibrating touchscreen";
    // The old calibration is moved aside before the calibrator runs, so a file found afterwards
    // was newly written. The commands are joined by semicolons: the calibrator starts even when
    // there was nothing to move.
    platform::shellSystem(
        QStringLiteral("set DISPLAY=:0.0; mv -f /etc/pointercal.xinput /etc/pointercal.xinput.old; "
                       "/usr/bin/xinput_calibrator_once.sh"));
    // No new file means the calibration was not finished; the old one is copied back, and the .old
    // file stays.
    if (!QFile::exists(platform::sysPath(QStringLiteral("/etc/pointercal.xinput"))))
        platform::shellSystem(
            QStringLiteral("cp /etc/pointercal.xinput.old /etc/pointercal.xinput"));
    // Asks the system to write its cached file data out, so the calibration does not sit in memory
    // alone.
    platform::shellSystem(QStringLiteral("sync"));
}

// Does not look at the row's type; do_changeCANType() decides which rows show the gear. The
// zero-based row number is passed on as it is.
void IOConfig::do_configCanDevice(int channel)
{
    qCDebug(lcMenus) << "configuring CAN device" << channel;
    configureShiftlight(channel);
}

void IOConfig::configureShiftlight(int channel)
{
    shiftlightConfigDialog::configureShiftlight(channel, this);
}

void IOConfig::odoSourceChanged(int index)
{
    // An index of -1, a box that shows no item, counts as not Dash Speed. The item's code is
    // compared rather than its position, which differs in standalone mode.
    const bool dashSpeed = index >= 0 && m_speedSource->itemData(index).toInt() == 2;
    const bool locked = security_config & lock_odometer_source;
    for (int row = 0; row < m_speedForm->rowCount(); ++row) {
        for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole}) {
            QLayoutItem *item = m_speedForm->itemAt(row, role);
            QWidget *w = item ? item->widget() : nullptr;
            // Labels follow the speed source alone, fields also the security lock: with Dash Speed
            // picked and the lock set, the labels look active while the fields stay grey.
            if (w)
                w->setEnabled(dashSpeed && !(locked && role == QFormLayout::FieldRole));
        }
    }
}

// Only logs the choice; the mode is stored by accept(), so Cancel has nothing to undo here.
void IOConfig::cbCAN2ModeChanged(int index)
{
    qCDebug(lcMenus) << "can2mode changed to" << index;
}

void IOConfig::accept()
{
    // A playing log reads the pin rows' types and log slots under the lock,
    // and fills its rows through those slots until it ends.
    const bool playing = logPlaying();
    for (int n = 0; n < 10; ++n) {
        local_channel_record &r = pinRecord(n);
        storeText(m_localName[n]->text(), r.name);
        storeText(m_localNotes[n]->text(), r.notes);
        // Read before the lock is taken, as the box belongs to this thread. The lock is then held
        // for one pin's few writes at a time, so the other threads wait only briefly.
        const int type = itemCode(m_localType[n], r.io_type);
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        r.io_type = type;
        // While a log plays, its rows are filled through these slots, so clearing them would cut
        // the playback off from the pins.
        if (!playing)
            r.log_input = 0;
        if (r.io_type != 0)
            r.data.status = 0;
    }

    // The receive thread fills CAN rows and the shift light's words under the
    // lock; a row it changed since the dialog was built stays as it left it.
    {
        // The texts are converted into local arrays first, so that the lock below covers plain
        // copying and no widget work.
        char names[10][LOCAL_NAME_SIZE], notes[10][LOCAL_NAME_SIZE];
        int types[10];
        for (int n = 0; n < 10; ++n) {
            storeText(m_canName[n]->text(), names[n]);
            storeText(m_canNotes[n]->text(), notes[n]);
            types[n] = itemCode(m_canType[n], m_canSeenType[n]);
        }
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        // Cleared before the loop, so that what the loop's update calls set is not wiped
        // afterwards.
        shiftlight_icf.serial = 0;
        for (int n = 0; n < 10; ++n) {
            local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_CAN + n];
            // For example, a row seen empty in which a device has appeared since: writing the old
            // boxes back would disable it again, so the row is skipped whole, name and notes
            // included.
            if (r.io_type != m_canSeenType[n] || r.word_a != m_canSeenId[n])
                continue;
            std::memcpy(r.name, names[n], sizeof r.name);
            std::memcpy(r.notes, notes[n], sizeof r.notes);
            r.io_type = types[n];
            // A disabled row gives up its device id as well, so the row no longer refers to the
            // device.
            if (types[n] == 0)
                r.word_a = 0;
            if (types[n] == CANROW_IOTYPE_SHIFTLIGHT)
                update_shiftlight_icf_index(LOCAL_ROW_FIRST_CAN + n);
        }
    }

    // A figure that does not read (keypad text bypasses validators, and these
    // figures divide later) keeps the stored one.
    if (!(security_config & lock_odometer_source)) {
        // value() gives nothing for a refused figure. Each figure is tested alone, so one bad
        // entry does not keep the others from being stored.
        if (const auto pulses = m_figures->value(m_figureIndex[Pulses]))
            local_to_zarn.pulses_per_rev = *pulses;
        if (const auto tire = m_figures->value(m_figureIndex[TireSize]))
            local_to_zarn.tire_diameter = *tire;
        if (const auto ratio = m_figures->value(m_figureIndex[AxleRatio]))
            local_to_zarn.axle_ratio = *ratio;
        // A box without an item hands back the current source, so this call then changes nothing.
        setOdometerSpeedSource(itemCode(m_speedSource, odometerSpeedSource()));
    }
    // Outside the security check, since that lock covers only the speed source and its figures.
    if (const auto cylinders = m_figures->value(m_figureIndex[Cylinders]))
        local_to_zarn.cylinders = int(*cylinders);
    g_debuggingenabled = m_debugging->isChecked() ? 1 : 0;
    local_to_zarn.can2_mode = itemCode(m_can2Mode, local_to_zarn.can2_mode);
    // Comes last: it closes the dialog and reports acceptance, so the table is already complete
    // when the caller goes on.
    QDialog::accept();
}

void IOConfig::reject()
{
    {
        // What the pins read meanwhile is theirs; the rest goes back as it was.
        std::lock_guard<std::mutex> guard(monitoraccess_lock);
        for (int n = 0; n < 10; ++n) {
            local_channel_record &r = pinRecord(n);
            // The live reading is set aside because the next line replaces the whole record,
            // reading included, with the copy from when the dialog opened.
            const float_channel data = r.data;
            r = m_pinsAtStart[n];
            r.data = data;
        }
        // A CAN row the receive thread gave another device meanwhile holds
        // that device's set points and keeps them.
        for (int n = 0; n < 10; ++n) {
            local_channel_record &r = local_to_zarn.records[LOCAL_ROW_FIRST_CAN + n];
            const local_channel_record &was = m_canAtStart[n];
            // Only the set points go back. The rest of a CAN row needs no restoring, since this
            // dialog writes names, notes, types and ids to it in accept() alone.
            if (r.io_type == was.io_type && r.word_a == was.word_a)
                shiftlightConfigDialog::copySetPoints(was, r);
        }
    }
    // Called after the block above has released the lock, which a thread must not take twice.
    shiftlightConfigDialog::giveBackRecord(m_shiftlightAtStart);
    QDialog::reject();
}
