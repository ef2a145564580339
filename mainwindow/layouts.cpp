// Screen layouts in the settings file, the default layout and backgrounds.
#include "gauges/dialogframe.h"
#include "gauges/gaugelimits.h"
#include "gauges/pageindicator.h"
#include "gauges/qmeter.h"
#include "gauges/screenlabel.h"
#include "gauges/stylesheets.h"
#include "gauges/switchedoutput.h"
#include "gauges/textlimits.h"
#include "link/cancommunications.h"
#include "link/localtozarn.h"
#include "link/monitor.h"
#include "link/plugins.h"
#include "mainwindow/configfileupgrader.h"
#include "mainwindow/filechooser.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/fileops.h"
#include "platform/log.h"
#include "platform/pathwithin.h"
#include "platform/rootfs.h"
#include "platform/safesave.h"
#include "platform/settingsfile.h"
#include "platform/shell.h"
#include "sensors/localsensorreadthread.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Set while the layout reader saves the default layout it made: that save
// is no user's, and at start-up it comes before the screen is up.
bool readerSaves = false;

// The slots of `items` that hold one, in the order their widgets stand on
// the screen, the lowest first: written so, a layout read back stacks them
// as they stood (a gauge added into a slot freed by a deleted one stays on
// top of the others, as does one raised by a press).
template <typename T, size_t N> std::vector<int> stackingOrder(T *const (&items)[N])
{
    std::vector<int> held;
    for (int i = 0; i < int(N); ++i)
        if (items[i])
            held.push_back(i);
    const auto place = [&items](int slot) {
        const QWidget *parent = items[slot]->parentWidget();
        return parent ? parent->children().indexOf(items[slot]) : -1;
    };
    std::stable_sort(held.begin(), held.end(),
                     [&place](int a, int b) { return place(a) < place(b); });
    return held;
}

// Sizes and font sizes from a file are bounded: a layout imported from a
// stick could otherwise ask for pictures and glyphs of gigabytes. Nothing
// larger fits the 800 x 480 screen anyway.
enum { LARGEST_FONT_PIXELS = 480 };

// Every other number a layout sets is held to what the gauge editors offer
// (gauges/gaugelimits.h). Positions keep an item within reach of the screen.
enum { FARTHEST_POSITION = 2000 };

const qint64 LARGEST_PICTURE_BYTES = 64 * 1024 * 1024;

const char *const removableRoots[] = {"/media/sda1", "/media/sdb1", "/USB1", "/USB2"};

// What a gauge reads when its stored channel lies outside every table: the
// number is kept (and saved back as it was), but the gauge shows "no data"
// instead of reading past the end of a table.
float_channel noDataChannel = {0.0f, CHANNEL_STATUS_NODATA};

bool onRemovableMedia(const QString &logical)
{
    for (const char *root : removableRoots)
        if (logical.startsWith(QLatin1String(root)))
            return true;
    return false;
}

// The path up to its last "/", and the "/"-prefixed name after it.
QString folderOf(const QString &path)
{
    return path.left(qMax(0, int(path.lastIndexOf(QLatin1Char('/')))));
}

QString fileNameOf(const QString &path)
{
    return QLatin1Char('/') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A string key. An unquoted value with commas, as older files hold them
// ("(100,50)"), reads back split at the commas; the items are joined again.
QString textValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// A text shown on the screen, as long as the keyboard editors let it be.
QString shownText(const QVariant &value)
{
    return textValue(value).left(LAYOUT_TEXT_MAX);
}

bool parsePair(const QVariant &value, int &a, int &b)
{
    const QByteArray text = textValue(value).toLatin1();
    return std::sscanf(text.constData(), "(%d,%d)", &a, &b) == 2;
}

QString pairText(int a, int b)
{
    return QString::asprintf("(%d,%d)", a, b);
}

QColor colourValue(const QSettings &settings, const QString &key, QRgb fallback)
{
    bool ok = false;
    const uint argb = textValue(settings.value(key, uint(fallback))).toUInt(&ok);
    QColor colour;
    colour.setRgba(ok ? argb : fallback);
    return colour;
}

double doubleValue(const QSettings &settings, const QString &key, double fallback)
{
    bool ok = false;
    const double v = textValue(settings.value(key, fallback)).toDouble(&ok);
    return ok ? v : fallback;
}

int intValue(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    const int v = textValue(settings.value(key, fallback)).toInt(&ok);
    return ok ? v : fallback;
}

// A number held to [lo, hi]; not a number gives the fallback.
double boundedDouble(const QSettings &settings, const QString &key, double fallback, double lo,
                     double hi)
{
    const double v = doubleValue(settings, key, fallback);
    if (std::isnan(v))
        return fallback;
    return qBound(lo, v, hi);
}

double valueKey(const QSettings &settings, const QString &key, double fallback)
{
    return boundedDouble(settings, key, fallback, -GAUGE_LARGEST_VALUE, GAUGE_LARGEST_VALUE);
}

// Read as a number and truncated, so "2.0" or "3.7" still count; held to
// [lo, hi] before it becomes an int.
int truncatedValue(const QSettings &settings, const QString &key, int fallback, int lo, int hi)
{
    return int(boundedDouble(settings, key, fallback, lo, hi));
}

// One of the values 0 .. last of an enumeration; anything else is the first.
int enumValue(const QSettings &settings, const QString &key, int last)
{
    const int v = intValue(settings, key, 0);
    return v >= 0 && v <= last ? v : 0;
}

// "(%d,%d)" of a position, held within reach of the screen.
bool parsePosition(const QVariant &value, int &x, int &y)
{
    if (!parsePair(value, x, y))
        return false;
    x = qBound(-int(FARTHEST_POSITION), x, int(FARTHEST_POSITION));
    y = qBound(-int(FARTHEST_POSITION), y, int(FARTHEST_POSITION));
    return true;
}

bool boolValue(const QSettings &settings, const QString &key, bool fallback)
{
    return settings.value(key, fallback).toBool();
}

floatch *pluginValue(int m)
{
    // The record's value and status words lie together like a channel's.
    return reinterpret_cast<floatch *>(&plugin_channels[m].value);
}

// Binds a restored gauge to the value its stored channel number names.
void resolveChannel(QMeter *gauge, int c, int version)
{
    floatch *value = nullptr;
    int stored = c;
    if (c >= 4000) {
        if (c < 4000 + PLUGIN_CHANNELS)
            value = pluginValue(c - 4000);
    } else if (c < 2000 && c != 0) {
        configfile_upgrader upgrader;
        stored = upgrader.convert_channel_index(c, version, configfile_upgrader::CURRENT_VERSION);
        if (g_debuggingenabled)
            vlog::debug(lcMainWindow(), "%20s\tv%d->%d chan %d->%d\n",
                        gauge->label().toLocal8Bit().constData(), version,
                        int(configfile_upgrader::CURRENT_VERSION), c, stored);
        // A channel that no longer exists comes back as 0: no channel.
        if (stored > 0 && stored < MONITOR_ENTRIES)
            value = &Monitor[stored];
    } else if (c >= 2000) {
        if (gauge->gaugeType() == QMETER_GMETER && c == 2000)
            stored = 2001;
        if (stored < 2000 + LOCAL_CHANNEL_COUNT)
            value = &local_to_zarn.records[stored - 2000].data;
        if (gauge->gaugeType() == QMETER_GMETER && stored == 2001) {
            gauge->setSecondaryFloatchptr(&local_to_zarn.records[0].data);
            qCDebug(lcMainWindow) << "setting gmeter alternate channel to" << 0;
        }
    }
    if (stored != 0 && !value)
        value = &noDataChannel;
    gauge->setFloatchptr(value);
    gauge->setChannel(stored);
}

// The look of a status lamp from a layout without state colours: one pure
// colour taken from its foreground for the states its thresholds use.
void applyLampColours(QMeter *gauge)
{
    const QColor fg = gauge->foreground();
    QColor pure = Qt::yellow;
    if (fg.red() > 250)
        pure = Qt::red;
    else if (fg.green() > 250)
        pure = Qt::green;
    else if (fg.blue() > 250)
        pure = Qt::blue;
    gauge->setForeground(pure);
    gauge->setStateColor(GAUGE_NORMAL, pure.darker(300));
    if (gauge->maxThresholdEnabled()) {
        gauge->setStateColor(GAUGE_HIGH_ALARM, pure);
        gauge->setStateColor(GAUGE_HIGH_CAUTION, pure);
    }
    if (gauge->minThresholdEnabled()) {
        gauge->setStateColor(GAUGE_LOW_CAUTION, pure);
        gauge->setStateColor(GAUGE_LOW_ALARM, pure);
    }
    gauge->setForeground(Qt::white);
    gauge->setGaugeType(QMETER_STATUS_LED);
}

// State colours: a layout without them ("c0" absent) gives a lamp its one
// pure colour and a bar graph its see-through blue; any other kind keeps the
// colours of its making.
void readStateColours(const QSettings &settings, QMeter *g, qmeter_gaugetype kind)
{
    if (textValue(settings.value(QStringLiteral("c0"), QStringLiteral("xx"))) ==
        QLatin1String("xx")) {
        if (kind == QMETER_STATUS_LED) {
            applyLampColours(g);
        } else if (kind == QMETER_BARGRAPH) {
            g->setBackground(QColor(32, 32, 96, 192));
            g->setStateColor(GAUGE_NORMAL, QColor(0, 0, 255, 255));
        }
        return;
    }
    static const QRgb fallback[5] = {0xFF0000FFu, 0xFFFF00FFu, 0x202020FFu, 0xFFFF00FFu,
                                     0xFF0000FFu};
    for (int c = 0; c < 5; ++c)
        g->setStateColor(gaugeState(c),
                         colourValue(settings, QStringLiteral("c%1").arg(c), fallback[c]));
    g->setGaugeType(kind);
}

void writeGauge(QSettings &s, QMeter *g)
{
    s.setValue(QStringLiteral("label"), g->label());
    s.setValue(QStringLiteral("fontSize"), g->font().pixelSize());
    s.setValue(QStringLiteral("pos"), pairText(g->x(), g->y()));
    s.setValue(QStringLiteral("size"), pairText(g->width(), g->height()));
    s.setValue(QStringLiteral("units"), g->units());
    s.setValue(QStringLiteral("precision"), g->precision());
    s.setValue(QStringLiteral("minValue"), g->minValue());
    s.setValue(QStringLiteral("maxValue"), g->maxValue());
    s.setValue(QStringLiteral("scalingDivisor"), g->scalingDivisor());
    s.setValue(QStringLiteral("minCaution"), g->cautionMin());
    s.setValue(QStringLiteral("maxCaution"), g->cautionMax());
    s.setValue(QStringLiteral("minNormal"), g->normalMin());
    s.setValue(QStringLiteral("maxNormal"), g->normalMax());
    s.setValue(QStringLiteral("minThresholdEnabled"), g->minThresholdEnabled());
    s.setValue(QStringLiteral("maxThresholdEnabled"), g->maxThresholdEnabled());
    s.setValue(QStringLiteral("minPeakEnabled"), g->minPeakIndicatorEnabled());
    s.setValue(QStringLiteral("maxPeakEnabled"), g->maxPeakIndicatorEnabled());
    s.setValue(QStringLiteral("numericIndicatorEnabled"), g->isNumericIndicatorEnabled());
    s.setValue(QStringLiteral("peakReductionEnabled"), g->peakReductionEnabled());
    s.setValue(QStringLiteral("channel"), g->floatchptr() ? g->channel() : 0);
    s.setValue(QStringLiteral("foreground"), uint(g->foreground().rgba()));
    s.setValue(QStringLiteral("background"), uint(g->background().rgba()));
    s.setValue(QStringLiteral("startAngle"), g->startAngle());
    s.setValue(QStringLiteral("endAngle"), g->endAngle());
    s.setValue(QStringLiteral("steps"), g->steps());
    s.setValue(QStringLiteral("crown"), g->isCrownEnabled());
    s.setValue(QStringLiteral("rpmModeEnabled"), g->rpmModeEnabled());
    s.setValue(QStringLiteral("gaugeType"), int(g->gaugeType()));
    s.setValue(QStringLiteral("displayUnits"), g->isUnitsDisplayEnabled());
    s.setValue(QStringLiteral("displayLabel"), g->isLabelDisplayEnabled());
    s.setValue(QStringLiteral("isLED"), g->isLEDEnabled());
    s.setValue(QStringLiteral("valueMult2"), g->valueMultiplierA());
    s.setValue(QStringLiteral("valueMult"), g->valueMultiplierB());
    s.setValue(QStringLiteral("valueMultB"), g->valueMultiplierC());
    s.setValue(QStringLiteral("scaleValues"), g->isScaleTextValuesEnabled());
    s.setValue(QStringLiteral("orientation"), g->orientation());
    s.setValue(QStringLiteral("updateRate"), g->updatesPerSec());
    for (int i = 0; i < 5; ++i)
        s.setValue(QStringLiteral("c%1").arg(i), uint(g->stateColor(gaugeState(i)).rgba()));
    s.setValue(QStringLiteral("wfr"), int(g->warnFlashRate()));
    s.setValue(QStringLiteral("av"), int(g->averagingMode()));
}

} // namespace

void MainWindow::clearwidgets()
{
    m_afrMeter = nullptr;
    for (QMeter *&slot : m_rpmGauges)
        slot = nullptr;
    for (QMeter *&slot : m_gauges) {
        delete slot;
        slot = nullptr;
    }
    m_gaugeCount = 0;
    for (ScreenLabel *&slot : m_labels) {
        delete slot;
        slot = nullptr;
    }
    m_labelCount = 0;
    for (SwitchedOutput *&slot : m_switches) {
        delete slot;
        slot = nullptr;
    }
    m_switchCount = 0;
    m_backgroundPath.clear();
    setSceneBackground(QBrush(Qt::black, Qt::SolidPattern));
}

std::unique_ptr<QSettings> openLayoutImport(const QString &realPath, platform::SettingsRead *why)
{
    platform::SettingsRead read = platform::SettingsRead::Read;
    std::unique_ptr<QSettings> file = platform::openSettingsForReading(realPath, &read);
    if (file && !file->childGroups().contains(QStringLiteral("Layout"))) {
        file.reset();
        read = platform::SettingsRead::Unreadable;
    }
    if (why)
        *why = read;
    return file;
}

namespace {

const char pictureFolder[] = "/internal/images";

// A screen's background is a picture of the display's own: a stored path
// counts only when it really lies below the picture folder now (a picture
// missing there keeps its place, as a failed copy leaves it). Any other path,
// from an imported layout or a restored settings file, would show, keep and
// hand out on the next export whatever file it names.
QString ownBackground(const QString &logical)
{
    if (logical.isEmpty())
        return QString();
    const QString real = platform::sysPath(logical);
    if (!platform::realPathWithin(real, platform::sysPath(QLatin1String(pictureFolder)),
                                  platform::WhereMissing::NearestFolder) ||
        QFileInfo(real).isDir())
        return QString();
    return logical;
}

// The file name a stored background path ends in; empty when it names none.
QString backgroundName(const QString &stored)
{
    const QString name = stored.mid(stored.lastIndexOf(QLatin1Char('/')) + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

// The keys of one gauge element, read onto a gauge made with its size, kind
// and orientation.
void readGaugeKeys(const QSettings &settings, QMeter *g, qmeter_gaugetype kind, int w, int h,
                   bool orientation, int version)
{
    int x = 0, y = 0;
    if (parsePosition(settings.value(QStringLiteral("pos"), QStringLiteral("(100,50)")), x, y))
        g->move(x, y);
    const int fontSize = intValue(settings, QStringLiteral("fontSize"), -1);
    // -1 keeps the constructed font; Qt ignores any other size below 1.
    if (fontSize > 0) {
        QFont font = g->font();
        font.setPixelSize(qBound(1, fontSize, int(LARGEST_FONT_PIXELS)));
        g->setFont(font);
    }
    g->setOrientation(orientation);
    g->setLabel(shownText(settings.value(QStringLiteral("label"), QStringLiteral("xxx"))));
    g->setUnits(shownText(settings.value(QStringLiteral("units"), QStringLiteral("---"))));
    g->setPrecision(
        truncatedValue(settings, QStringLiteral("precision"), 1, 0, GAUGE_LARGEST_PRECISION));
    g->setMinValue(valueKey(settings, QStringLiteral("minValue"), 0));
    g->setScalingDivisor(intValue(settings, QStringLiteral("scalingDivisor"), 0));
    g->setMaxValue(valueKey(settings, QStringLiteral("maxValue"), 0));
    g->setCautionMin(valueKey(settings, QStringLiteral("minCaution"), 0));
    g->setCautionMax(valueKey(settings, QStringLiteral("maxCaution"), 0));
    g->setNormalMin(valueKey(settings, QStringLiteral("minNormal"), 0));
    g->setNormalMax(valueKey(settings, QStringLiteral("maxNormal"), 0));
    g->setMinPeakIndicatorEnabled(boolValue(settings, QStringLiteral("minPeakEnabled"), false));
    g->setMaxPeakIndicatorEnabled(boolValue(settings, QStringLiteral("maxPeakEnabled"), false));
    g->setNumericIndicatorEnabled(
        boolValue(settings, QStringLiteral("numericIndicatorEnabled"), false));
    g->setPeakReductionEnabled(boolValue(settings, QStringLiteral("peakReductionEnabled"), false));
    g->setMinThresholdEnabled(boolValue(settings, QStringLiteral("minThresholdEnabled"), false));
    g->setMaxThresholdEnabled(boolValue(settings, QStringLiteral("maxThresholdEnabled"), false));
    g->setForeground(colourValue(settings, QStringLiteral("foreground"), 0xFFFFFFFFu));
    g->setBackground(colourValue(settings, QStringLiteral("background"), 0));
    g->setStartAngle(boundedDouble(settings, QStringLiteral("startAngle"), 0, -GAUGE_LARGEST_SWEEP,
                                   GAUGE_LARGEST_SWEEP));
    g->setEndAngle(boundedDouble(settings, QStringLiteral("endAngle"), 0, -GAUGE_LARGEST_SWEEP,
                                 GAUGE_LARGEST_SWEEP));
    // A negative count stays negative: the gauge reads it as one step.
    g->setSteps(truncatedValue(settings, QStringLiteral("steps"), 0, -1, GAUGE_LARGEST_STEPS));
    g->setCrownEnabled(boolValue(settings, QStringLiteral("crown"), false));
    g->setAveragingMode(
        qmeter_averagingmode(enumValue(settings, QStringLiteral("av"), AVERAGING_VERY_FAST)));

    resolveChannel(g, intValue(settings, QStringLiteral("channel"), 1), version);

    g->setCautionColorEnabled(boolValue(settings, QStringLiteral("rpmModeEnabled"), false));
    g->setUnitsDisplayEnabled(boolValue(settings, QStringLiteral("displayUnits"), true));
    g->setLabelDisplayEnabled(boolValue(settings, QStringLiteral("displayLabel"), true));
    g->setLEDEnabled(boolValue(settings, QStringLiteral("isLED"), false));
    g->setScaleTextValuesEnabled(boolValue(settings, QStringLiteral("scaleValues"), true));
    g->setValueMutiplier(valueKey(settings, QStringLiteral("valueMult2"), 0.0),
                         valueKey(settings, QStringLiteral("valueMult"), 1.0),
                         valueKey(settings, QStringLiteral("valueMultB"), 0.0));
    g->setWarnFlashRate(warnFlashRates(enumValue(settings, QStringLiteral("wfr"), FLASH_FAST)));

    if (settings.contains(QStringLiteral("updateRate")))
        g->setUpdatesPerSec(intValue(settings, QStringLiteral("updateRate"), 6));
    else
        g->setUpdatesPerSec(kind == QMETER_BARGRAPH || g->channel() == 2 ? 0 : 6);

    if (kind == QMETER_BARGRAPH)
        g->resize(w, h);
    readStateColours(settings, g, kind);
}

} // namespace

void MainWindow::restoreSettings(QWidget *parent, QString alternateFilename)
{
    const bool import = !alternateFilename.isEmpty();
    const QString importFile = import ? platform::logicalPath(alternateFilename) : QString();
    // An import is read before the screen is touched: one that cannot be
    // read must not leave (and then save) an empty screen.
    std::unique_ptr<QSettings> file =
        import ? openLayoutToImport(importFile) : std::make_unique<platform::SettingsFile>();
    if (!file)
        return;
    QSettings &settings = *file;
    clearwidgets();

    if (import) {
        settings.beginGroup(QStringLiteral("Layout"));
        m_backgroundPath = importedBackground(
            textValue(settings.value(QStringLiteral("Background"), QString())), importFile);
    } else {
        settings.beginGroup(QStringLiteral("Layout%1").arg(m_currentScreen));
        m_backgroundPath =
            ownBackground(textValue(settings.value(QStringLiteral("Background"), QString())));
    }
    loadBackgroundImage();

    const int version = intValue(settings, QStringLiteral("v"), 0);
    // Gauges made anew show their channels' values of this moment from their
    // first paint, not a 0 they were never given: in customize mode the tick
    // gives them none, and a paint may come before the tick (a save lets one
    // through). The air-fuel meter keeps the target it is made with until
    // the tick.
    if (!hasGaugeArray(settings) && m_currentScreen == 0) {
        qCDebug(lcMainWindow) << "resetting to default layout";
        file.reset();
        generateDefaultLayout();
        feedScreenGauges();
        {
            const QScopedValueRollback<bool> own(readerSaves, true);
            saveSettings(false, QString());
        }
        raiseAllButtons();
        return;
    }
    restoreLabels(settings, parent);
    restoreGauges(settings, parent, version);
    restoreSwitches(settings, parent);
    feedScreenGauges();

    file.reset();
    raiseAllButtons();
}

std::unique_ptr<QSettings> MainWindow::openLayoutToImport(const QString &importFile)
{
    platform::SettingsRead why = platform::SettingsRead::Read;
    std::unique_ptr<QSettings> file = openLayoutImport(platform::sysPath(importFile), &why);
    if (file)
        return file;
    qCDebug(lcMainWindow) << "import refused:" << importFile;
    const QString text =
        why == platform::SettingsRead::TooLarge
            ? QStringLiteral("The file \"%1\" is larger than a screen layout can be (%2 KiB). "
                             "The screen was not changed.")
                  .arg(importFile)
                  .arg(platform::kLayoutFileLimit / 1024)
            : QStringLiteral("The file \"%1\" holds no screen layout that can be read. The "
                             "screen was not changed.")
                  .arg(importFile);
    informationBox(this, QStringLiteral("Import"), text);
    return nullptr;
}

// A layout on a stick names its picture by the path it had on the display it
// came from; the picture itself lies beside the layout file and is copied
// into the picture folder, where the screen then takes it from.
QString MainWindow::importedBackground(const QString &stored, const QString &importFile)
{
    if (stored.isEmpty())
        return QString();
    if (!onRemovableMedia(importFile))
        return ownBackground(stored);
    const QString name = backgroundName(stored);
    if (name.isEmpty())
        return QString();
    const QString source = folderOf(importFile) + QLatin1Char('/') + name;
    if (copyfile(source, QLatin1String(pictureFolder) + QLatin1Char('/'), LARGEST_PICTURE_BYTES) !=
        0)
        informationBox(this, QStringLiteral("Import"),
                       QStringLiteral("Background file \"%1\" not found.").arg(source));
    return ownBackground(QLatin1String(pictureFolder) + QLatin1Char('/') + name);
}

bool MainWindow::hasGaugeArray(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("analogMeters"));
    const int size = intValue(settings, QStringLiteral("size"), -1);
    settings.endGroup();
    return size != -1;
}

// An array is read only as far as it has slots: its stored size may be
// anything, and a skipped element takes no slot.
void MainWindow::restoreLabels(QSettings &settings, QWidget *parent)
{
    const int n = settings.beginReadArray(QStringLiteral("labels"));
    if (n > MAX_SCREEN_LABELS)
        qCDebug(lcMainWindow) << "restoresettings: too many labels";
    for (int i = 0; i < qMin(n, int(MAX_SCREEN_LABELS)); ++i) {
        settings.setArrayIndex(i);
        int x = 0, y = 0;
        if (!parsePosition(settings.value(QStringLiteral("pos")), x, y)) {
            qCDebug(lcMainWindow) << "could not determine size of label (" << i << "). Ignoring ";
            continue;
        }
        auto *label = new ScreenLabel(parent);
        m_labels[m_labelCount] = label;
        label->move(x, y);
        if (m_pageIndicator)
            label->stackUnder(m_pageIndicator);
        label->setText(shownText(settings.value(QStringLiteral("text"), QStringLiteral("xxx"))));
        label->setForeground(colourValue(settings, QStringLiteral("foreground"), 0xFFFFFFFFu));
        label->setBackground(colourValue(settings, QStringLiteral("background"), 0));
        QFont font = label->font();
        font.setPixelSize(qBound(5, intValue(settings, QStringLiteral("fontSize"), 20),
                                 int(LARGEST_FONT_PIXELS)));
        label->setFont(font);
        label->show();
        ++m_labelCount;
    }
    settings.endArray();
}

void MainWindow::restoreGauges(QSettings &settings, QWidget *parent, int version)
{
    const int n = settings.beginReadArray(QStringLiteral("analogMeters"));
    if (n > MAX_SCREEN_GAUGES)
        qCDebug(lcMainWindow) << "restoresettings: too many gauges";
    for (int i = 0; i < qMin(n, int(MAX_SCREEN_GAUGES)); ++i) {
        settings.setArrayIndex(i);
        int w = 0, h = 0;
        if (!parsePair(settings.value(QStringLiteral("size")), w, h)) {
            qCDebug(lcMainWindow) << "could not determine size of analog meter(" << i
                                  << "). Ignoring ";
            continue;
        }
        w = qBound(1, w, int(GAUGE_LARGEST_SIDE));
        h = qBound(1, h, int(GAUGE_LARGEST_SIDE));
        const auto kind =
            qmeter_gaugetype(enumValue(settings, QStringLiteral("gaugeType"), QMETER_GMETER));
        const bool orientation = boolValue(settings, QStringLiteral("orientation"), false);
        QMeter *g = newScreenGauge(w, h, kind, parent, orientation);
        m_gauges[m_gaugeCount] = g;
        if (m_pageIndicator)
            g->stackUnder(m_pageIndicator);
        readGaugeKeys(settings, g, kind, w, h, orientation, version);
        g->show();
        seatGauge(g);
        ++m_gaugeCount;
    }
    settings.endArray();
}

void MainWindow::restoreSwitches(QSettings &settings, QWidget *parent)
{
    const int n = settings.beginReadArray(QStringLiteral("outputs"));
    if (n > MAX_SCREEN_SWITCHES)
        qCDebug(lcMainWindow) << "restoresettings: too many outputs";
    for (int i = 0; i < qMin(n, int(MAX_SCREEN_SWITCHES)); ++i) {
        settings.setArrayIndex(i);
        int x = 0, y = 0;
        if (!parsePosition(settings.value(QStringLiteral("pos")), x, y))
            continue;
        int channel = intValue(settings, QStringLiteral("channel"), 0);
        if (channel < 0 || channel > 17)
            channel = 0;
        auto *sw = new SwitchedOutput(parent, channel);
        m_switches[m_switchCount] = sw;
        sw->move(x, y);
        if (m_pageIndicator)
            sw->stackUnder(m_pageIndicator);
        sw->setSwitchStyle(
            switchstyle(enumValue(settings, QStringLiteral("style"), SWITCH_ROCKER2)));
        sw->setText(shownText(settings.value(QStringLiteral("text"), QStringLiteral("xxx"))));
        sw->setInactiveColor(colourValue(settings, QStringLiteral("inactiveColor"), 0xFFFFFFFFu));
        sw->setActiveColor(colourValue(settings, QStringLiteral("activeColor"), 0xFF0000FFu));
        sw->setBackground(colourValue(settings, QStringLiteral("background"), 0));
        QFont font = sw->font();
        font.setPixelSize(qBound(10, intValue(settings, QStringLiteral("fontSize"), 20),
                                 int(LARGEST_FONT_PIXELS)));
        sw->setFont(font);
        wireSwitch(sw, channel);
        sw->show();
        ++m_switchCount;
    }
    settings.endArray();
}

// A switch on the display's own pins asks the input scan; one of the
// controller's soft switches asks the controller.
void MainWindow::wireSwitch(SwitchedOutput *sw, int channel)
{
    if (channel > 10) {
        if (m_localThread) {
            connect(sw, &SwitchedOutput::changeOutput, m_localThread,
                    &localSensorReadThread::changeLocalOutputRequest);
            connect(m_localThread, &localSensorReadThread::changeLocalOutputProcessed, sw,
                    &SwitchedOutput::outputUpdated);
        }
    } else if (m_canComms) {
        connect(sw, &SwitchedOutput::changeOutput, m_canComms,
                &CanCommunications::changeOutputRequest);
        connect(m_canComms, &CanCommunications::changeOutputProcessed, sw,
                &SwitchedOutput::outputUpdated);
    }
    connect(sw, &SwitchedOutput::channelWasChanged, this,
            &MainWindow::handleSwitchedOutputChannelChanged);
}

void MainWindow::saveSettings(bool force, QString alternateFilename)
{
    const bool exporting = !alternateFilename.isEmpty();
    const QString exportFile = exporting ? platform::logicalPath(alternateFilename) : QString();
    // A link of the export's name (a stranger's stick may hold one) is
    // replaced, never written through.
    const std::unique_ptr<platform::SettingsFile> file =
        exporting ? std::make_unique<platform::SettingsFile>(platform::sysPath(exportFile))
                  : std::make_unique<platform::SettingsFile>();
    platform::SettingsFile &settings = *file;

    settings.setValue(QStringLiteral("Defaults/Screen"), QString::number(m_currentScreen));
    if (m_currentScreen == 0) {
        settings.remove(QStringLiteral("Defaults/Background"));
        settings.remove(QStringLiteral("Layout"));
    }

    // Only a picture of the display's own goes out with a layout.
    const QString background = ownBackground(m_backgroundPath);
    if (exporting) {
        settings.beginGroup(QStringLiteral("Layout"));
        if (!background.isEmpty() && onRemovableMedia(exportFile)) {
            const QString destination = folderOf(exportFile) + fileNameOf(background);
            if (copyfile(background, destination) != 0)
                informationBox(this, QStringLiteral("Export"),
                               QStringLiteral("Error exporting background file \"%1\" to%2.")
                                   .arg(background, destination));
        }
    } else {
        settings.beginGroup(QStringLiteral("Layout%1").arg(m_currentScreen));
    }

    settings.remove(QString());
    settings.setValue(QStringLiteral("Background"), background);
    settings.setValue(QStringLiteral("v"), int(configfile_upgrader::CURRENT_VERSION));

    m_gaugeListLock->lock();
    for (int i = 0; i < MAX_SCREEN_GAUGES; ++i) {
        QMeter *g = m_gauges[i];
        if (g && g->donotsave() && !force) {
            unseatGauge(g);
            delete g;
            m_gauges[i] = nullptr;
            qCDebug(lcMainWindow) << " destroyed analog meter at index" << i;
        }
    }
    settings.beginWriteArray(QStringLiteral("analogMeters"));
    int index = 0;
    for (const int i : stackingOrder(m_gauges)) {
        QMeter *g = m_gauges[i];
        settings.setArrayIndex(index++);
        // Its angle getters report the dial as currently turned.
        if (g->gaugeType() == QMETER_AFR)
            g->resetDialRotation();
        writeGauge(settings, g);
    }
    settings.endArray();

    for (int i = 0; i < MAX_SCREEN_LABELS; ++i) {
        ScreenLabel *l = m_labels[i];
        if (l && l->donotsave() && !force) {
            delete l;
            m_labels[i] = nullptr;
            qCDebug(lcMainWindow) << " destroyed label at index" << i;
        }
    }
    settings.beginWriteArray(QStringLiteral("labels"));
    index = 0;
    for (const int i : stackingOrder(m_labels)) {
        ScreenLabel *l = m_labels[i];
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("text"), l->text());
        settings.setValue(QStringLiteral("pos"), pairText(l->x(), l->y()));
        settings.setValue(QStringLiteral("foreground"), uint(l->foreground().rgba()));
        settings.setValue(QStringLiteral("background"), uint(l->background().rgba()));
        settings.setValue(QStringLiteral("fontSize"), l->font().pixelSize());
    }
    settings.endArray();

    for (int i = 0; i < MAX_SCREEN_SWITCHES; ++i) {
        SwitchedOutput *s = m_switches[i];
        if (s && s->donotsave() && !force) {
            delete s;
            m_switches[i] = nullptr;
            qCDebug(lcMainWindow) << " destroyed output at index" << i;
        }
    }
    settings.beginWriteArray(QStringLiteral("outputs"));
    index = 0;
    for (const int i : stackingOrder(m_switches)) {
        SwitchedOutput *s = m_switches[i];
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("text"), s->text());
        settings.setValue(QStringLiteral("pos"), pairText(s->x(), s->y()));
        settings.setValue(QStringLiteral("channel"), s->channel());
        settings.setValue(QStringLiteral("style"), int(s->switchStyle()));
        settings.setValue(QStringLiteral("inactiveColor"), uint(s->inactiveColor().rgba()));
        settings.setValue(QStringLiteral("activeColor"), uint(s->activeColor().rgba()));
        settings.setValue(QStringLiteral("background"), uint(s->background().rgba()));
        settings.setValue(QStringLiteral("fontSize"), s->font().pixelSize());
    }
    settings.endArray();

    settings.endGroup();
    m_gaugeListLock->unlock();

    QCoreApplication::processEvents();
    qCDebug(lcMainWindow) << " performing settings sync";
    if (exporting) {
        settings.sync();
    } else if (readerSaves) {
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            const QString why = settings.saveFailure();
            // It says which save it was.
            m_notSavedAtStart =
                QStringLiteral("The default layout of the first screen could not be "
                               "saved%1. The settings file was left as it was.")
                    .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            if (!m_starting)
                tellNotSavedAtStart();
        }
    } else {
        syncOrSay(settings, this); // says so where the user saved
    }
    QCoreApplication::processEvents();
    qCDebug(lcMainWindow) << " performing unix level sync";
    platform::shellSystem(QStringLiteral("sync"));
    qCDebug(lcMainWindow) << "done";
    if (exporting && settings.status() != QSettings::NoError) {
        const QString why = settings.saveFailure();
        informationBox(
            this, QStringLiteral("Export"),
            why.isEmpty()
                ? QStringLiteral("Error writing layout file \"%1\".").arg(exportFile)
                : QStringLiteral("Error writing layout file \"%1\": %2.").arg(exportFile, why));
    }
}

void MainWindow::tellNotSavedAtStart()
{
    const QString text = std::exchange(m_notSavedAtStart, QString());
    if (text.isEmpty())
        return;
    // Over the gauges showing their channels' values rather than the 0
    // they are made with.
    showLiveValues();
    sayNotSaved(this, text);
}

void MainWindow::generateDefaultLayout()
{
    clearwidgets();
    auto add = [this](int w, int h, qmeter_gaugetype kind, int x, int y, const QString &label,
                      const QString &units, int entry) {
        QMeter *g = newScreenGauge(w, h, kind, this);
        m_gauges[m_gaugeCount] = g;
        g->move(x, y);
        g->setLabel(label);
        g->setUnits(units);
        g->setFloatchptr(&Monitor[entry]);
        g->setChannel(entry);
        return g;
    };
    auto finish = [this](QMeter *g) {
        g->show();
        ++m_gaugeCount;
    };

    const QString degreesF = QString(QChar(0x00B0)) + QLatin1Char('F');
    QMeter *g = add(101, 50, QMETER_DIGITAL, 211, 0, QStringLiteral("CTS"), degreesF, 34);
    g->setMinValue(-20);
    g->setMaxValue(300);
    g->setPrecision(0);
    g->setLabelDisplayEnabled(true);
    g->setNumericIndicatorEnabled(true);
    g->setCautionMax(240);
    g->setNormalMax(240);
    g->setMaxThresholdEnabled(true);
    g->setBackground(QColor(72, 72, 96, 50));
    finish(g);

    g = add(101, 50, QMETER_DIGITAL, 488, 0, QStringLiteral("Battery"), QStringLiteral(" V"), 36);
    g->setMinValue(8);
    g->setMaxValue(18);
    g->setPrecision(1);
    g->setLabelDisplayEnabled(true);
    g->setNumericIndicatorEnabled(true);
    g->setNormalMin(8.5);
    g->setCautionMin(0);
    g->setMinThresholdEnabled(true);
    g->setBackground(QColor(72, 72, 96, 50));
    finish(g);

    g = add(200, 200, QMETER_ANALOG, 17, 232, QStringLiteral("Speed"), QStringLiteral("MPH"), 258);
    g->setMinValue(0);
    g->setMaxValue(150);
    g->setSteps(6);
    g->setStartAngle(-180);
    g->setEndAngle(90);
    g->setNumericIndicatorEnabled(true);
    g->setCrownEnabled(true);
    finish(g);

    g = add(200, 200, QMETER_ANALOG, 578, 232, QStringLiteral("Oil"), QStringLiteral("PSI"), 37);
    g->setMinValue(0);
    g->setMaxValue(100);
    g->setSteps(5);
    g->setStartAngle(-180);
    g->setEndAngle(45);
    g->setMaxThresholdEnabled(false);
    g->setNumericIndicatorEnabled(true);
    g->setMaxPeakIndicatorEnabled(true);
    g->setMinPeakIndicatorEnabled(true);
    g->setCrownEnabled(true);
    finish(g);

    g = add(200, 200, QMETER_ANALOG, 25, 31, QStringLiteral("Coolant"), QStringLiteral("F"), 34);
    g->setMinValue(100);
    g->setMaxValue(250);
    g->setPrecision(0);
    g->setSteps(3);
    g->setStartAngle(-110);
    g->setEndAngle(80);
    g->setMaxThresholdEnabled(true);
    g->setCautionMax(247);
    g->setNormalMax(247);
    g->setNumericIndicatorEnabled(true);
    g->setCrownEnabled(true);
    finish(g);

    g = add(200, 200, QMETER_AFR, 577, 31, QStringLiteral("AFR"), QStringLiteral("AFR"), 6);
    g->setMinValue(10.7);
    g->setMaxValue(15.7);
    g->setPrecision(1);
    g->setSteps(2);
    g->setStartAngle(-60);
    g->setEndAngle(60);
    g->setValue(0.0);
    g->setTarget(13.7);
    g->setNumericIndicatorEnabled(true);
    g->setCrownEnabled(true);
    g->setLabelDisplayEnabled(true);
    g->setUnitsDisplayEnabled(true);
    finish(g);
    m_afrMeter = g;

    g = add(400, 400, QMETER_ANALOG, 200, 40, QStringLiteral("RPM"), QStringLiteral("RPM"), 1);
    g->setMinValue(0);
    g->setMaxValue(8000);
    g->setSteps(8);
    g->setScalingDivisor(1000);
    g->setStartAngle(-205);
    g->setEndAngle(45);
    g->setMaxThresholdEnabled(true);
    g->setCautionMax(7000);
    g->setNormalMax(6500);
    g->setBackground(QColor(8, 8, 8, 255));
    g->setNumericIndicatorEnabled(true);
    g->setPeakReductionEnabled(false);
    g->setCautionColorEnabled(true);
    g->setCrownEnabled(true);
    finish(g);
    m_rpmGauges[0] = g;
}

void MainWindow::loadBackgroundImage()
{
    if (ownBackground(m_backgroundPath).isEmpty()) {
        setSceneBackground(QBrush(Qt::black, Qt::SolidPattern));
        return;
    }
    // Read only from a regular file (a FIFO would block for good) and with a
    // bound, far above any picture a screen can use.
    const int fd = platform::openRecordFile(platform::sysPath(m_backgroundPath).toStdString(),
                                            O_RDONLY, "background picture", true);
    if (fd < 0)
        return;
    platform::DescriptorFile file;
    if (!file.take(fd, QIODevice::ReadOnly))
        return;
    QPixmap picture;
    if (file.size() > LARGEST_PICTURE_BYTES || !picture.loadFromData(file.readAll()))
        return;
    setSceneBackground(
        QBrush(picture.scaled(800, 480, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation)));
}

// An opaque scene background covers all the view shows: nothing beneath it
// (the view's own fill, the window's) needs painting. A see-through picture
// lets them show.
void MainWindow::setSceneBackground(const QBrush &brush)
{
    scene.setBackgroundBrush(brush);
    if (view)
        view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, brush.isOpaque());
}

QMeter *MainWindow::newScreenGauge(int w, int h, qmeter_gaugetype kind, QWidget *parent,
                                   bool orientation)
{
    auto *g = new QMeter(w, h, kind, parent, orientation);
    g->setRepaintsPaced(true);
    g->setBackdrop(this);
    return g;
}

// Beneath a gauge lies the scene's background alone unless a widget below it
// in the window or an item of the scene covers part of it.
bool MainWindow::backdropUnder(const QWidget &gauge, QBrush *brush, QPoint *origin) const
{
    if (!view || gauge.parentWidget() != this)
        return false;
    const QRect area = gauge.geometry();
    const QWidget *viewport = view->viewport();
    const QPoint viewportAt = viewport->mapTo(this, QPoint(0, 0));
    if (!QRect(viewportAt, viewport->size()).contains(area))
        return false;
    // Siblings are kept in their stacking order, the lowest first.
    for (const QObject *child : children()) {
        if (child == &gauge)
            break;
        const auto *w = qobject_cast<const QWidget *>(child);
        if (w && w != view && !w->isWindow() && w->isVisible() && w->geometry().intersects(area))
            return false;
    }
    if (!scene.items(view->mapToScene(area.translated(-viewportAt))).isEmpty())
        return false;
    *brush = scene.backgroundBrush();
    *origin = viewportAt + view->mapFromScene(QPointF(0, 0));
    return true;
}

void MainWindow::handleChangeBackground()
{
    auto settings = std::make_unique<platform::SettingsFile>();
    settings->beginGroup(QStringLiteral("Layout%1").arg(m_currentScreen));

    FileChooserRequest request;
    request.parent = this;
    request.title = QStringLiteral("Select Background Image");
    request.description = QStringLiteral(
        "<small>Select the background image to use for this screen, or press Ok to clear the "
        "current background image.  Selected images on an external device will be copied "
        "automatically.</small>");
    request.nameFilters =
        QStringList{QStringLiteral("*.bmp"), QStringLiteral("*.jpg"),  QStringLiteral("*.png"),
                    QStringLiteral("*.gif"), QStringLiteral("*.jpeg"), QStringLiteral("*.BMP"),
                    QStringLiteral("*.JPG"), QStringLiteral("*.PNG"),  QStringLiteral("*.GIF"),
                    QStringLiteral("*.JPEG")};
    request.action1Text = QStringLiteral("Ok");
    request.action1Visible = true;
    request.size = QSize(700, 400);
    const FileChooserResult answer = runFileChooser(request);

    if (answer.result == 1) {
        if (answer.selectedExistingFiles.isEmpty()) {
            settings->setValue(QStringLiteral("Background"), QString());
            m_backgroundPath.clear();
        } else {
            const QString chosen = platform::logicalPath(answer.selectedExistingFiles.first());
            if (!ownBackground(chosen).isEmpty()) {
                settings->setValue(QStringLiteral("Background"), chosen);
                m_backgroundPath = chosen;
            } else {
                const QString target = QStringLiteral("/internal/images") + fileNameOf(chosen);
                settings->setValue(QStringLiteral("Background"), target);
                if (copyfile(chosen, target, LARGEST_PICTURE_BYTES) != 0)
                    informationBox(this, QStringLiteral("Import"),
                                   QStringLiteral("Error copying \"%1\".").arg(chosen));
                m_backgroundPath = target;
            }
        }
    }
    settings->endGroup();
    syncOrSay(*settings, this);
    settings.reset();
    loadBackgroundImage();
}
