/*
 * Lets the user set the layout count, brightness, clock, time zone and standalone mode, and start
 * a calibration, a firmware update or the I/O dialog. The constructor builds the form with its
 * signals already connected and then loads the current values, so loading can itself run handlers.
 * Layout count, zone and standalone mode are stored by their own handlers, while the brightness
 * settings wait for OK. A half-second timer refreshes the time field until m_clockHeld stops it.
 * The free functions before the class turn raw values into display text and list the time zones.
 */
#include "menus/configurationmenu.h"

#include "gauges/dialogframe.h"
#include "gauges/stylesheets.h"
#include "link/cancommunications.h"
#include "link/canlink.h"
#include "link/canprotocol.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/runmode.h"
#include "menus/backlight.h"
#include "menus/dashsecurity.h"
#include "menus/ioconfig.h"
#include "menus/menuhost.h"
#include "platform/log.h"
#include "platform/rootfs.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "platform/systemclock.h"
#include "sensors/accelerometer.h"
#include "sensors/flash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kZoneRoot = "/usr/share/zoneinfo";
const char *const kLocaltime = "/etc/localtime";

const char *const kStyle =
    "* { font: 18px; font-family: \"Roboto\"; color: white; background: rgba(80,80,80,255); }\n"
    "QComboBox::down-arrow {\n   min-width: 60px; min-height: 60px;\n}\n\n"
    "QDialog { background: rgba(80,80,80,255); border: 2px solid black }\n"
    "QPushButton { font: 18px;  background: qlineargradient(x1:1,y1:0,x2:1,y2:1,stop:0 "
    "#404040,stop:0.4 #505050,stop:0.6 #505050,stop:1 #404040);padding:3px;margin:3px; "
    "height:25px;}\nQSlider { color:white; }\n\n\n";

// The I/O dialog is a child of this menu and would inherit kStyle. A sheet set on the dialog
// itself wins over the parent's wherever both set a property.
const char *const kIoStyle =
    "* { font: 18px; font-family: \"Roboto\"; background-color: rgba(64,64,64,255); color: "
    "#f0f0f0; } QDialog { color: #202020; border: 2px solid black; }QLineEdit { color: white; "
    "background-color: #505050; border-color: white; }QLineEdit:!enabled { color: #808080; "
    "background-color: #404040 }QMessageBox {border: 2px solid white; border-radius: 4px; "
    "margin: 2px}QListWidget {border: 2px solid white; padding: 10px; }QComboBox { "
    "background-color: #606060; } QComboBox:!enabled { font-style: normal; color: #808080; "
    "background-color: #404040; }QPushButton { font: 18px; font-family: \"Roboto\"; "
    "background-color: rgba(64,64,64,255); color: white; }QPushButton:!enabled { color: gray; } "
    "QSlider { color:white; border: 1px solid green; }QGroupBox::indicator { width: 25px; "
    "height: 25px; color: black; } QGroupBox::indicator:unchecked { image: "
    "url(:/content/unchecked.png); } QGroupBox::indicator:checked { image: "
    "url(:/content/checked.png); } ";

// Runs the box modally and returns the standard button that closed it, so a caller can compare the
// result with QMessageBox::Ok. Escape on a box with Ok and Cancel counts as Cancel.
int infoBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setStyleSheet(dialogExtrasStyle);
    return box.exec();
}

} // namespace

// Versions 1 and 2 are both shown as B. A version of 0, which start-up puts into boardcalibration
// before it reads the flash, falls to the default.
QString boardRevisionText(int version)
{
    switch (version) {
    case 1:
    case 2:
        return QStringLiteral("B");
    case 3:
        return QStringLiteral("C");
    case 4:
        return QStringLiteral("D");
    case 5:
        return QStringLiteral("D1");
    case 6:
        return QStringLiteral("D2");
    default:
        return QStringLiteral("-");
    }
}

QString firmwareVersionText(uint32_t version)
{
    // Values below 0x10000 have nothing in the two upper bytes and are shown as four hex digits:
    // 0x123 gives "0123".
    if (version < 0x10000)
        return QStringLiteral("%1").arg(version, 4, 16, QLatin1Char('0'));
    // The fields are printed as hex digits, not converted to decimal: 0x0600202A splits into 6, 0,
    // 0x202 and 0xA, which gives "6.0 build 202 alpha". Lowest digits other than 0xA and 0xB add
    // nothing.
    QString text = QStringLiteral("%1.").arg(version >> 24, 0, 16);
    text += QStringLiteral("%1").arg((version >> 16) & 0xFF, 0, 16);
    text += QStringLiteral(" build %1").arg((version >> 4) & 0xFFF, 0, 16);
    if ((version & 0xF) == 0xA)
        text += QStringLiteral(" alpha");
    else if ((version & 0xF) == 0xB)
        text += QStringLiteral(" beta");
    return text;
}

QString controllerClockText(uint64_t raw, uint32_t firmwareVersion)
{
    // The clock counts milliseconds from major version 4 on and hundredths of a second before it.
    // A raw value of 1000000 is therefore 1000 seconds with version 6 but 10000 seconds with
    // version 3.
    const uint64_t seconds = (firmwareVersion >> 24) > 3 ? raw / 1000 : raw / 100;
    const time_t t = static_cast<time_t>(seconds);
    // Where time_t has 32 bits the cast can lose the upper part. Comparing the converted value
    // with the original catches that, and the caller gets an empty string instead of a wrong date.
    if (seconds > uint64_t(INT64_MAX) || uint64_t(t) != seconds)
        return QString();
    struct tm parts;
    // A time whose year does not fit four digits gives no text.
    if (!gmtime_r(&t, &parts) || parts.tm_year + 1900 > 9999 || parts.tm_year + 1900 < 0)
        return QString();
    // The asctime layout, in English whatever the locale.
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // gmtime_r() gives UTC, so the text does not follow the display's time zone. 1000 seconds give
    // "Thu Jan  1 00:16:40 1970", with the day padded to two places.
    return QString::asprintf("%s %s %2d %02d:%02d:%02d %d", days[parts.tm_wday],
                             months[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min,
                             parts.tm_sec, parts.tm_year + 1900);
}

// The clock is a separate argument because it is not part of `info`; aboutText() takes it from
// monitorClock(). The firmware version in `info` still decides how that raw clock is scaled.
QString controllerInfoText(const ecu_info_t &info, uint64_t raw)
{
    const uint32_t version = info.firmwareversion;
    QString text = QStringLiteral("EFI Info:\n");
    if (info.tpsautoset == 0)
        text += QStringLiteral("   *** TPS autoset needs to be performed ***\n");
    text += QStringLiteral("   Type:");
    switch (info.controllertype) {
    case 0:
        text += QStringLiteral("Ardel\t");
        break;
    case 1:
        text += QStringLiteral("Orvenmark\t");
        break;
    case 2:
        text += QStringLiteral("Quillo (Unsupported)");
        break;
    default:
        text += QStringLiteral("Unknown (%1").arg(info.controllertype);
    }
    // The date code's digits are read off in hex, so 0x20210315 is shown as 20210315.
    text += QStringLiteral("\tmfgdate: %1\n").arg(info.datecode, 8, 16, QLatin1Char(' '));
    text += QStringLiteral("   Id #:%1 ").arg(info.serialnumber, 5, 10, QLatin1Char(' '));
    text += QStringLiteral("\t\tFW ver: ") + firmwareVersionText(version);
    text += QStringLiteral("\n") + QStringLiteral("   rtc: ") + controllerClockText(raw, version);
    text +=
        QStringLiteral("\n   Engine hours:%1").arg(double(info.engineseconds) / 3600.0, 0, 'f', 2);
    text += QStringLiteral("\tprofile:%1").arg(info.profile, 0, 16);
    if (info.tractionspeedmanagement != 0)
        text += QStringLiteral("\n\tTraction Active Speed Management: Active");
    return text;
}

// Expects the newline to be still on the line: after a cut at the first NUL the last byte is
// dropped, so "120\n" gives "120". Empty text returns before that step.
QString luxText(const QByteArray &line)
{
    QByteArray text = line;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    if (text.isEmpty())
        return QString();
    text.chop(1);
    return QString::fromLatin1(text);
}

// The names are paths relative to zoneRoot, which must come without a trailing slash because one
// is added to the prefix that is cut off: /usr/share/zoneinfo/Europe/Paris becomes Europe/Paris. A
// folder that does not exist gives an empty list.
QStringList zoneNames(const QString &zoneRoot)
{
    QStringList names;
    const QString prefix = zoneRoot + QLatin1Char('/');
    QDirIterator it(zoneRoot, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir())
            continue;
        const QString name = path.mid(prefix.size());
        // The dot rule leaves out data files such as zone.tab. Names of one or two characters are
        // dropped as well, so GB is not offered.
        if (name.contains(QLatin1Char('.')) || name.size() <= 2)
            continue;
        names.append(name);
    }
    // The iterator promises no order and the zone box adds the names as they come, so the order
    // the user sees is made here.
    names.sort();
    return names;
}

ConfigurationMenu::ConfigurationMenu(MenuHost *mainWindow, QWidget *parent)
    : QDialog(parent), m_window(mainWindow)
{
    // buildForm() connects the signals, so from here on setting a value can run its handler while
    // the menu is only half set up. Those handlers must not use m_luxTimer or m_zones, which are
    // filled in further down.
    buildForm();
    m_curLux->setText(QString());

    {
        platform::SettingsFile settings;
        settings.beginGroup(QStringLiteral("Defaults"));
        const bool autoOn = settings.value(QStringLiteral("auto-brightness"), true).toBool();
        // Checking the box runs its handler, which starts the ambient-light
        // service; a box left unchecked does not signal.
        m_autoBrightness->setChecked(autoOn);
        // With auto on, the slider stays at the 5 that buildForm() gave it. Otherwise the current
        // level goes in, limited by the slider's range to 1 to 15. A level other than 5 signals a
        // change, and setBrightness() then writes it to the backlight.
        if (!autoOn)
            m_slider->setValue(getBrightness());
    }
    // The spin box holds 2 to 10, so a page count outside that is shown as the nearer limit.
    // setLayoutCount() does not run here, because it waits for a finished edit and not for a new
    // value.
    if (m_window)
        m_spinBox->setValue(m_window->numpages());
    // Checking the box runs its handler, which writes "sa"; an unchecked box
    // stays as it is and nothing is written.
    m_standalone->setChecked(g_standalone_enabled);

    const QDateTime now = QDateTime::currentDateTime();
    m_dateEdit->setDate(now.date());
    m_timeEdit->setTime(now.time());

    // One timer serves both the time field and the light reading. It fires from the event loop, so
    // m_clockHeld, set just below, has its value before the first tick.
    m_luxTimer = new QTimer(this);
    connect(m_luxTimer, &QTimer::timeout, this, &ConfigurationMenu::luxTimerInterval);
    m_luxTimer->start(500);
    m_clockHeld = false;

    buildZoneList();
    m_syncZarn->setVisible(!g_standalone_enabled);
    updateOptionVisibility();
}

ConfigurationMenu::~ConfigurationMenu()
{
    // The timer is a child object and lives until the base class deletes its children, so it is
    // stopped here, before the members its handler uses go away.
    m_luxTimer->stop();
    // The fields are destroyed after this body; one that had the focus then
    // reports its edit finished, which must not reach this half-gone dialog.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

// Every control has a fixed place and no layout moves it, so a control that grows must be checked
// against its neighbours. Start values are set before the connect() calls at the end and so run no
// handler: the slider's 5, for example, is not written to the backlight.
void ConfigurationMenu::buildForm()
{
    setObjectName(QStringLiteral("ConfigurationMenu"));
    resize(616, 359);
    setWindowTitle(QStringLiteral("Configuration"));
    setFont(QFont(QStringLiteral("Roboto")));
    setStyleSheet(QString::fromLatin1(kStyle));

    auto *screen = new QGroupBox(QStringLiteral("Screen"), this);
    screen->setObjectName(QStringLiteral("groupBox_2"));
    screen->setGeometry(20, 10, 271, 181);
    auto *layouts = new QLabel(QStringLiteral("# of Layouts"), screen);
    layouts->setObjectName(QStringLiteral("label_2"));
    layouts->setGeometry(10, 30, 111, 31);
    m_spinBox = new QSpinBox(screen);
    m_spinBox->setObjectName(QStringLiteral("spinBox"));
    m_spinBox->setGeometry(120, 26, 140, 36);
    // setLayoutCount() does no check of its own and relies on this range for the number it stores
    // and passes to setNumpages().
    m_spinBox->setRange(2, 10);
    m_spinBox->setStyleSheet(touchSpinBoxStyle);
    auto *brightness = new QLabel(QStringLiteral("Brightness"), screen);
    brightness->setObjectName(QStringLiteral("label"));
    brightness->setGeometry(10, 90, 121, 31);
    m_autoBrightness = new QCheckBox(QStringLiteral("Auto"), screen);
    m_autoBrightness->setObjectName(QStringLiteral("checkBoxAutoBrightness"));
    m_autoBrightness->setGeometry(110, 90, 81, 31);
    m_curLux = new QLabel(QStringLiteral("lux"), screen);
    m_curLux->setObjectName(QStringLiteral("label_curLux"));
    m_curLux->setGeometry(190, 90, 71, 31);
    m_curLux->setMinimumSize(71, 31);
    m_curLux->setTextFormat(Qt::PlainText);
    m_curLux->setAlignment(Qt::AlignCenter);
    m_slider = new QSlider(Qt::Horizontal, screen);
    m_slider->setObjectName(QStringLiteral("screenBrightnessSlider"));
    m_slider->setGeometry(20, 124, 241, 40);
    m_slider->setStyleSheet(touchSliderStyle);
    // These limits also bound what storeBrightness() can save. Level 0 is not offered;
    // clampBacklightLevel() would turn it into 1 anyway.
    m_slider->setRange(1, 15);
    m_slider->setPageStep(1);
    m_slider->setValue(5);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(3);

    auto *clock = new QGroupBox(QStringLiteral("Clock"), this);
    clock->setObjectName(QStringLiteral("groupBox"));
    clock->setGeometry(300, 10, 301, 181);
    m_dateEdit = new QDateEdit(clock);
    m_dateEdit->setObjectName(QStringLiteral("dateEdit"));
    m_dateEdit->setGeometry(10, 26, 136, 36);
    m_dateEdit->setCalendarPopup(true);
    // The calendar's weekday row is drawn on the view's alternate base, which
    // the dialog's white text would vanish on.
    // The drop-down takes its width only when the box has a frame of the
    // style sheet's; the arrow and the calendar's month arrows are a
    // finger wide.
    m_dateEdit->setStyleSheet(QStringLiteral(
        "QDateEdit { border: 1px solid gray; } "
        "QDateEdit::drop-down { subcontrol-origin: border; subcontrol-position: center right; "
        "width: 30px; height: 32px; } "
        "QDateEdit::down-arrow { image: url(:/content/arrow-dn.png); } "
        "QCalendarWidget QTableView { alternate-background-color: #303030; } "
        "QCalendarWidget QToolButton#qt_calendar_prevmonth, "
        "QCalendarWidget QToolButton#qt_calendar_nextmonth { min-width: 36px; "
        "min-height: 32px; qproperty-iconSize: 24px; }"));
    m_timeEdit = new QTimeEdit(clock);
    m_timeEdit->setObjectName(QStringLiteral("timeEdit"));
    m_timeEdit->setGeometry(150, 26, 146, 36);
    m_timeEdit->setStyleSheet(touchSpinBoxStyle);
    auto *tz = new QLabel(QStringLiteral("TZ"), clock);
    tz->setObjectName(QStringLiteral("label_3"));
    tz->setGeometry(20, 70, 31, 31);
    m_zoneBox = new QComboBox(clock);
    m_zoneBox->setObjectName(QStringLiteral("TZoffset_comboBox"));
    m_zoneBox->setGeometry(52, 70, 231, 31);
    m_zoneBox->setLayoutDirection(Qt::LeftToRight);
    m_zoneBox->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_zoneBox->setMinimumContentsLength(80);
    m_zoneBox->setFrame(true);
    m_setClock = new QPushButton(QStringLiteral("Set Clock"), clock);
    m_setClock->setObjectName(QStringLiteral("pushbuttonSetClock"));
    m_setClock->setGeometry(20, 110, 111, 61);
    m_syncZarn = new QPushButton(QStringLiteral("Sync ZARN"), clock);
    m_syncZarn->setObjectName(QStringLiteral("pushbuttonSyncZarnClock"));
    m_syncZarn->setGeometry(150, 110, 111, 61);
    m_syncZarn->setAutoDefault(false);

    // A push button in a dialog is auto-default unless told otherwise, and Enter presses an
    // auto-default button that has the focus. Of the four buttons made here only About keeps that,
    // so Enter does not start an update or a calibration by way of the focus.
    auto button = [this](const char *name, const QString &text, int x, int w, bool autoDefault) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 210, w, 61);
        b->setAutoDefault(autoDefault);
        return b;
    };
    m_about = button("aboutButton", QStringLiteral("About"), 20, 121, true);
    m_updateFirmware =
        button("tsUpdateFirmware", QStringLiteral("Update\nFirmware"), 150, 131, false);
    m_calibrate = button("buttonCalibrateAccelerometer", QStringLiteral("Calibrate\nAccelerometer"),
                         310, 141, false);
    m_ioConfig = button("pb_IOConfig", QStringLiteral("Dash\nConfiguration"), 470, 131, false);

    m_standalone = new QCheckBox(QStringLiteral("Standalone Mode (no EFI)"), this);
    m_standalone->setObjectName(QStringLiteral("checkBoxEnableStandalone"));
    m_standalone->setGeometry(20, 300, 251, 41);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    box->setGeometry(470, 290, 131, 61);
    box->setCenterButtons(false);
    box->setStyleSheet(QStringLiteral("QPushButton {height: 44px; }"));
    QPalette palette = box->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Button, QColor(80, 80, 80));
    box->setPalette(palette);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Slots run in the order of connection, so the dialog is already accepted and hidden when the
    // brightness is stored. Leaving the menu without OK stores neither brightness setting, though
    // the backlight keeps what the handlers gave it.
    connect(box, &QDialogButtonBox::accepted, this, &ConfigurationMenu::storeBrightness);
    connect(m_slider, &QSlider::valueChanged, this, &ConfigurationMenu::setBrightness);
    connect(m_autoBrightness, &QCheckBox::toggled, this, &ConfigurationMenu::setAutoBrightness);
    connect(m_standalone, &QCheckBox::toggled, this, &ConfigurationMenu::setStandalone);
    // editingFinished comes with Enter or when the field loses the focus, so stepping from 3 to 7
    // stores and applies 7 once and not each count on the way.
    connect(m_spinBox, &QSpinBox::editingFinished, this, &ConfigurationMenu::setLayoutCount);
    // textActivated comes from a choice the user makes, not from code, so the setCurrentIndex()
    // calls in buildZoneList() do not replace the zone link.
    connect(m_zoneBox, &QComboBox::textActivated, this, &ConfigurationMenu::setTimeZone);
    connect(m_setClock, &QPushButton::clicked, this, &ConfigurationMenu::setDisplayClock);
    connect(m_syncZarn, &QPushButton::clicked, this, &ConfigurationMenu::syncControllerClock);
    connect(m_calibrate, &QPushButton::clicked, this, &ConfigurationMenu::calibrateAccelerometer);
    connect(m_updateFirmware, &QPushButton::clicked, this, &ConfigurationMenu::updateFirmware);
    connect(m_ioConfig, &QPushButton::clicked, this, &ConfigurationMenu::openIOConfiguration);
    connect(m_about, &QPushButton::clicked, this, &ConfigurationMenu::showAbout);
}

void ConfigurationMenu::buildZoneList()
{
    m_zones = zoneNames(platform::sysPath(QString::fromLatin1(kZoneRoot)));
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(18);
    const QFontMetrics fm(font);
    // The popup is made as wide as the longest name in the 18 pixel font, plus 25 pixels, so that
    // names are not cut off. The 10 is what remains when the list is empty.
    int widest = 10;
    for (const QString &name : m_zones)
        widest = qMax(widest, fm.horizontalAdvance(name));
    m_zoneBox->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_zoneBox->addItems(m_zones);
    for (int i = 0; i < m_zoneBox->count(); ++i)
        m_zoneBox->setItemData(i, int(Qt::AlignLeft | Qt::AlignVCenter), Qt::TextAlignmentRole);
    m_zoneBox->view()->setMinimumWidth(widest + 25);

    // Read where the link lies: inside the root folder in host mode.
    const platform::ShellResult link = platform::shellRun(
        QStringLiteral("readlink ") +
        platform::shellQuote(platform::sysPath(QString::fromLatin1(kLocaltime))));
    // readlink prints the target and a newline. The text is cut behind the first newline and then
    // loses that newline too, so "/usr/share/zoneinfo/Europe/Paris\n" ends up as "Europe/Paris"
    // once the folder is removed below.
    QByteArray line = link.output.left(253);
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end + 1);
    if (line.size() > 1)
        line.chop(1);
    qCDebug(lcMenus).noquote() << "localtime:" << QString::fromLocal8Bit(line);
    // readlink prints nothing when the path is missing or is not a link; UTC then counts as the
    // current zone.
    QString current =
        line.isEmpty() ? QStringLiteral("/usr/share/zoneinfo/UTC") : QString::fromLocal8Bit(line);
    current.remove(QStringLiteral("/usr/share/zoneinfo/"));
    // A target that is not in the list gives -1, and the box then shows no zone at all instead of
    // a wrong one.
    const int index = m_zoneBox->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_zoneBox->setCurrentIndex(index);
    if (g_debuggingenabled)
        qCDebug(lcMenus) << "tz" << current << "found at index" << index;

    // A combo box has a line edit only while it is editable, and the alignment and cursor are set
    // on that line edit. Read-only keeps the user to the names in the list.
    m_zoneBox->setEditable(true);
    m_zoneBox->lineEdit()->setReadOnly(true);
    m_zoneBox->lineEdit()->setAlignment(Qt::AlignLeft);
    m_zoneBox->lineEdit()->setCursorPosition(1);
    if (index < 0)
        m_zoneBox->setCurrentIndex(-1);
}

// Each bit of security_config takes options away, and nothing is shown or enabled again here, so
// this expects a freshly built form. For example, 0x480 contains 0x400 and 0x80 and hides both the
// standalone box and the update button.
void ConfigurationMenu::updateOptionVisibility()
{
    if (security_config & 0x400)
        m_standalone->hide();
    if (security_config & 0x80)
        m_updateFirmware->hide();
    if (security_config & 0x800) {
        m_ioConfig->hide();
        m_calibrate->hide();
        // The layout count stays readable under this bit; it just cannot be edited.
        m_spinBox->setEnabled(false);
    }
}

void ConfigurationMenu::luxTimerInterval()
{
    // Once the pointer has been over the time field, m_clockHeld keeps the field as the user left
    // it, even after the pointer moves away. Without that, the next tick would overwrite a
    // half-entered time. Setting the display's clock or completing a controller sync attempt
    // releases it.
    if (m_timeEdit->underMouse() || m_clockHeld) {
        m_clockHeld = true;
    } else {
        tzset();
        m_timeEdit->setDateTime(QDateTime::currentDateTime());
    }
    // The light reading belongs to the diagnostics mode; otherwise the label is kept empty and the
    // device file is not opened. When the file cannot be opened, the last reading stays on show.
    if (!g_debuggingenabled) {
        m_curLux->setText(QString());
        return;
    }
    QFile file(platform::sysPath(QStringLiteral("/sys/bus/i2c/devices/2-0044/lux")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_curLux->setText(luxText(file.readLine(256)));
}

void ConfigurationMenu::storeBrightness()
{
    platform::SettingsFile settings;
    settings.beginGroup(QStringLiteral("Defaults"));
    settings.setValue(QStringLiteral("brightness"), m_slider->value());
    settings.setValue(QStringLiteral("auto-brightness"), m_autoBrightness->isChecked());
    settings.endGroup();
    syncOrSay(settings, this);
}

void ConfigurationMenu::setBrightness(int value)
{
    // Moving the slider turns auto off. setChecked(false) runs setAutoBrightness() before it
    // returns, and that writes the slider's value, already the new one, to the backlight. This is
    // why the branch has no changeBrightness() call.
    if (m_autoBrightness->isChecked()) {
        m_autoBrightness->setChecked(false);
        platform::shellRun(QStringLiteral("/bin/sh /etc/init.d/alsdaemon stop"));
    } else {
        changeBrightness(value);
    }
}

void ConfigurationMenu::setAutoBrightness(bool checked)
{
    if (checked) {
        platform::shellRun(QStringLiteral("/bin/sh /etc/init.d/alsdaemon start"));
    } else {
        // The service is stopped before the level is written, so that it cannot replace that level
        // afterwards.
        platform::shellRun(QStringLiteral("/bin/sh /etc/init.d/alsdaemon stop"));
        changeBrightness(m_slider->value());
    }
}

void ConfigurationMenu::setStandalone(bool checked)
{
    // Opening the menu checks the box to show what the settings hold; only a
    // change the user made is told when it cannot be saved.
    const bool changed = g_standalone_enabled != checked;
    // The old flag has to be compared before this assignment; after it, `changed` would be false
    // on every call and a failed save would go untold.
    g_standalone_enabled = checked;
    m_syncZarn->setVisible(!checked);
    platform::SettingsFile settings;
    settings.beginGroup(QStringLiteral("Defaults"));
    settings.setValue(QStringLiteral("sa"), checked);
    settings.endGroup();
    if (changed)
        syncOrSay(settings, this);
}

void ConfigurationMenu::setLayoutCount()
{
    const int value = m_spinBox->value();
    platform::SettingsFile settings;
    settings.beginGroup(QStringLiteral("Defaults"));
    settings.setValue(QStringLiteral("numScreens"), value);
    settings.endGroup();
    syncOrSay(settings, this);
    // The menu may have been built without a window. The count is then stored all the same and
    // there is no one to tell.
    if (m_window)
        m_window->setNumpages(value);
}

void ConfigurationMenu::setTimeZone(const QString &name)
{
    qCDebug(lcMenus) << "setting timezone to" << name;
    if (name.size() <= 1)
        return;
    // Only names from the list: the name becomes part of a path.
    if (!m_zones.contains(name))
        return;
    // The new link is made beside the old one and renamed over it, so that
    // the zone is never missing, and no shell ever sees the name.
    const QString link = platform::sysPath(QString::fromLatin1(kLocaltime));
    // symlink() does not overwrite, so a ".new" left by an interrupted change would make it fail;
    // the name is unlinked first. That there is usually nothing to remove does not matter, and the
    // result is ignored.
    const QString temporary = link + QStringLiteral(".new");
    // The target is the plain path, without sysPath(). buildZoneList() removes exactly this folder
    // when it reads the link back, and so finds the name in the list again.
    const QByteArray target =
        (QString::fromLatin1(kZoneRoot) + QLatin1Char('/') + name).toLocal8Bit();
    ::unlink(QFile::encodeName(temporary).constData());
    if (::symlink(target.constData(), QFile::encodeName(temporary).constData()) != 0 ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(link).constData()) !=
            0) {
        // Logged before the clean-up, because unlink() can change the errno that tells why the
        // link was not made.
        vlog::systemError(lcMenus(), "set time zone");
        ::unlink(QFile::encodeName(temporary).constData());
        return;
    }
    tzset();
    m_zoneBox->lineEdit()->setCursorPosition(1);
    m_zoneBox->lineEdit()->setAlignment(Qt::AlignLeft);
    m_zoneBox->repaint();
}

void ConfigurationMenu::setDisplayClock()
{
    // The two fields are taken as local time in the display's zone; toSecsSinceEpoch() turns them
    // into the UTC seconds that the system clock counts in.
    const QDateTime when(m_dateEdit->date(), m_timeEdit->time());
    if (!platform::setSystemClock(static_cast<time_t>(when.toSecsSinceEpoch()))) {
        vlog::systemError(lcMenus(), "set time");
    } else {
        // hwclock -w copies the system clock to the hardware clock, so it runs only after the
        // system clock has been set. With -u the hardware clock holds UTC, and a change of zone
        // does not shift it.
        const platform::ShellResult r = platform::shellRun(QStringLiteral("/sbin/hwclock -w -u"));
        if (r.exitCode != 0)
            qCDebug(lcMenus) << "error setting hwclock";
        else
            qCDebug(lcMenus) << "time changed";
    }
    // Released after a failure too: the field goes back to following the system clock and shows
    // the time really in force.
    m_clockHeld = false;
}

void ConfigurationMenu::syncControllerClock()
{
    if (!cancommptr) {
        vlog::info(lcMenus(), "zarn clock sync error, cancommptr is null\n");
        return;
    }
    // The attempt is made even while a playback runs. The playback is looked at afterwards, just
    // to choose the message for a failure.
    const int result = cancommptr->setZARN_Clock();
    if (result == 0)
        infoBox(this, QMessageBox::Information, QStringLiteral("Power cycle required"),
                QStringLiteral("The ZARN real time clock has been synchronized.  You will need "
                               "to cycle the ignition for this to take effect.\n\nPress OK to "
                               "continue..."),
                QMessageBox::Ok | QMessageBox::Cancel);
    else if (m_window && m_window->isSimulatorRunning())
        infoBox(this, QMessageBox::Information, QStringLiteral("Error setting clock"),
                QStringLiteral("The EFI clock cannot be set when a logfile playback is "
                               "running.\n\nPress OK to continue..."),
                QMessageBox::Ok | QMessageBox::Cancel);
    else
        infoBox(this, QMessageBox::Information, QStringLiteral("Error setting clock"),
                QStringLiteral("There was an error setting the EFI real time clock.\n\nPress OK "
                               "to continue..."),
                QMessageBox::Ok | QMessageBox::Cancel);
    m_clockHeld = false;
}

void ConfigurationMenu::calibrateAccelerometer()
{
    if (!m_window)
        return;
    accelerometer &accel = m_window->menuAccelerometer();
    int x = 0, y = 0, z = 0;
    // A failed run leaves an earlier calibration in place: that one must be
    // neither reported as new nor saved again.
    if (accel.do_calibrate() != 0 || !accel.getCalibration(&x, &y, &z)) {
        infoBox(this, QMessageBox::Warning, QStringLiteral("Accelerometer Calibration"),
                QStringLiteral("The accelerometer could not be calibrated; the previous "
                               "calibration is kept."),
                QMessageBox::Ok);
        return;
    }
    vlog::info(lcMenus(), "accelerometer calibrated at (%d,%d,%d)\n", x, y, z);
    // The new values must be in local_to_zarn before the save. The sync() after it has the kernel
    // write out buffered data, which shortens the time in which a power cut could lose the
    // calibration.
    local_to_zarn.accel_cal_x = x;
    local_to_zarn.accel_cal_y = y;
    local_to_zarn.accel_cal_z = z;
    save_local_settings();
    ::sync();
    infoBox(this, QMessageBox::Information, QStringLiteral("Accelerometer Calibration"),
            QStringLiteral("The accelerometer is calibrated for the current display orientation."),
            QMessageBox::Ok);
}

void ConfigurationMenu::updateFirmware()
{
    const int answer =
        infoBox(this, QMessageBox::Warning, QStringLiteral("Reboot required"),
                QStringLiteral("Once the update processes completes, you the unit will restart "
                               "with new firmware.\n\nPress OK to continue..."),
                QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    // The version file is set to 0 before update-check runs. In the next command the semicolon,
    // unlike &&, lets the reboot follow whether or not the script succeeds.
    platform::shellRun(QStringLiteral("echo 0 >/opt/veltrand/version"));
    platform::shellRun(QStringLiteral("/etc/init.d/update-check; reboot"));
}

void ConfigurationMenu::openIOConfiguration()
{
    IOConfig dialog(this);
    dialog.setStyleSheet(QString::fromLatin1(kIoStyle));
    // exec() stands first in the condition, so the dialog is shown even when there is no window.
    // After a Cancel nothing is saved from here and CAN2 is not restarted.
    if (dialog.exec() != QDialog::Accepted || !m_window)
        return;
    save_local_settings();
    ::sync();
    if (g_debuggingenabled) {
        // Lifts the size limit on core files, so that a later crash in a diagnostics session can
        // leave a full one. Raising the hard limit takes privileges; without them setrlimit()
        // fails and the old limits stay.
        struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
    }
    CAN2_DeInitialize();
    CAN2_Initialize();
}

QString ConfigurationMenu::aboutText()
{
    QString text = QStringLiteral("SW version ") + QStringLiteral("6.0 build 202") +
                   QStringLiteral(" HW rev ") + boardRevisionText(boardcalibration.version);
    // The mask keeps 11 bits, the same width that canSerialFromCpuSerial() gives. The id is
    // printed in decimal, so 0x123 appears as 291.
    text += QStringLiteral("\n  CAN id: %1\n").arg(canid_serialnumber & 0x7FF);
    if (g_debuggingenabled) {
        // The counters are atomics read one after another while traffic may go on, so the figures
        // need not all belong to the same moment.
        text += QStringLiteral("   rx: %1 ").arg(canreceivedframes.load());
        text += QStringLiteral(" err: %1 ").arg(canerrorframes.load());
        text += QStringLiteral(" dropped: %1 ").arg(candroppedframes.load());
        text += QStringLiteral(" retry: %1\n").arg(txretries.load());
        text += QStringLiteral("   bcast: %1 ").arg(canrx_data_broadcasts.load());
        text += QStringLiteral(" direct: %1\n").arg(candirectframes.load());
        text += QStringLiteral("   announcements: %1 ").arg(canannouncements.load());
        text += QStringLiteral(" requests: %1\n").arg(canannouncerequestsrecd.load());
    }
    if (can_mute_tx == 1)
        text += QStringLiteral(" CAN Transmit is muted\n");
    if (g_standalone_enabled) {
        text += QStringLiteral("Standalone (non-EFI) mode enabled");
    } else if (cancommptr) {
        USBCommandHeaderStruct header = {83, 0, 0, 0};
        std::vector<uint8_t> reply(sizeof(ecu_info_t));
        // Zero means that a reply arrived; any other result is shown as a missing controller.
        // Neither standalone mode nor a null cancommptr gets as far as this command.
        if (CAN_Command(&header, nullptr, 0, 1, reply.data(), 2348, 1, 500, 2) != 0) {
            text += QStringLiteral("No ECU found");
        } else {
            ecu_info_t info;
            // The bytes are copied into a real ecu_info_t, since reading them through a cast
            // pointer would break the language's aliasing rules.
            memcpy(&info, reply.data(), sizeof info);
            // Showing the About text has a side effect for a controller of major version 6: this
            // call runs as well. 0x0600202A, for example, shifted right by 24 is 6.
            if ((info.firmwareversion >> 24) == 6)
                CAN_GetLCDConfigurationfromZARN(1);
            text += controllerInfoText(info, monitorClock());
        }
    }
    QStringList addresses;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        const QString s = a.toString();
        // Just these two loopback addresses are left out. When no other address remains, the
        // heading is dropped too.
        if (s != QStringLiteral("127.0.0.1") && s != QStringLiteral("::1"))
            addresses.append(s);
    }
    if (!addresses.isEmpty())
        text += QStringLiteral("\nIP Address:\n ") + addresses.join(QLatin1Char(','));
    return text;
}

void ConfigurationMenu::showAbout()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("About"), aboutText(), QMessageBox::Ok,
                    this);
    box.setStyleSheet(dialogExtrasStyle);
    // A message box works out its own size from its grid layout, so a width set on the box would
    // not last. A spacer 600 pixels wide, in an extra row across all columns, holds it open.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(600, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // The screen is 480 pixels high. With the link counters, a muted
    // transmitter or several addresses the text would run off it: the text
    // then gets smaller until the box fits.
    int room = 480;
    // The screen can make the room smaller than 480 pixels but not larger.
    if (QScreen *s = screen())
        room = qMin(room, s->availableGeometry().height());
    // The box takes its size when shown; it is shown again for each size
    // tried, before anything is painted.
    box.show();
    // This is the name Qt gives the text label inside a message box. If no such label is found,
    // the loop does not run and the box keeps its normal size.
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    // Tries 22, 20, 18, 16 and 14 pixels in turn and stops at the first size that fits. A box that
    // is still too high at 14 is shown that way.
    for (int pixels = 22; label && pixels >= 14 && box.height() > room; pixels -= 2) {
        box.hide();
        label->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; }").arg(pixels));
        box.show();
    }
    box.exec();
}
