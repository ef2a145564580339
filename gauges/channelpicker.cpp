/*
 * Lets the user pick a channel from one list that joins the controller's channels, its user inputs
 * and outputs, the display's own channels and the plug-in channels. changeList() rebuilds that
 * list from the current configuration, once during construction and again whenever the check box
 * changes. Each item carries its channel number as user data, and the getters read the number or
 * the text back from the selected item. The number ranges do not overlap, so the number alone
 * tells the source of a channel.
 */
#include "gauges/channelpicker.h"

#include "gauges/channelinfo.h"
#include "gauges/fingerscroll.h"
#include "gauges/stylesheets.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/plugins.h"
#include "link/runmode.h"
#include "platform/log.h"
#include "sensors/flash.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

// Follows the latest changeList() of whichever dialog ran it; building a new dialog sets it back
// to false.
bool bSelectfromall = false;

namespace {

// Channel numbers of the controller's user inputs and outputs and of the
// display's own and plug-in channels.
enum {
    CONTROLLER_CHANNELS = CHANNEL_INFO_ROWS - 1, // 1 .. 373
    // Inputs start at 373 + 1 = 374 and outputs at 374 + 80 = 454, so input 80 has number 453,
    // just below the first output.
    FIRST_INPUT_CHANNEL = CONTROLLER_CHANNELS + 1,
    FIRST_OUTPUT_CHANNEL = FIRST_INPUT_CHANNEL + 80,
    OWN_CHANNEL_BASE = 2000,
    PLUGIN_CHANNEL_BASE = 4000,
};

// Channels that carry nothing, never offered.
const int kPlaceholders[] = {29, 166, 167, 168, 197, 198, 254, 255, 256, 257, 296, 306};

// Optional groups of controller channels and the feature word that says the
// controller has them.
struct FeatureGroup {
    // Index into m_config.groupflags; first and last are both part of the group.
    int word;
    int first;
    int last;
};
const FeatureGroup kGroups[] = {
    {0, 169, 187}, // boost
    {1, 188, 198}, // water-methanol injection
    {2, 199, 257}, // nitrous
    {3, 258, 296}, // transmission
    {5, 297, 306}, // drive-by-wire throttle
    {6, 307, 317}, // traction control
    {7, 338, 373}, // advanced tables
};

// The controller channels a display without a controller can still supply.
const int kStandaloneChannels[] = {1, 2, 7, 34, 35, 38};

// The feature group a channel belongs to; nullptr for the ungrouped ones.
const FeatureGroup *groupOf(int channel)
{
    // The ranges are disjoint, so the first match is the only one. Channel 200 gives the group
    // with word 2; channel 320 lies between 317 and 338 and gives nullptr.
    for (const FeatureGroup &g : kGroups)
        if (channel >= g.first && channel <= g.last)
            return &g;
    return nullptr;
}

bool isPlaceholder(int channel)
{
    for (int p : kPlaceholders)
        if (p == channel)
            return true;
    return false;
}

QString boundedText(const char *field, size_t size)
{
    return QString::fromLatin1(field, int(strnlen(field, size)));
}

QString channelInfoName(int channel)
{
    const char *name = ChannelInfo[channel].name;
    return name && *name ? QString::fromLatin1(name) : QString::number(channel);
}

} // namespace

// The parent argument is not passed on, so the dialog is a top-level window that no parent
// deletes; whoever creates it has to destroy it.
monitorParameterSelectDialog::monitorParameterSelectDialog(QWidget *) : QDialog(nullptr)
{
    m_list = new QListWidget(this);
    // Runs before the check box exists, so changeList() must not touch m_showAll; it needs only
    // m_list, created just above.
    changeList(0);
    m_list->setStyleSheet(monitorParameterStyle);
    m_list->setAlternatingRowColors(true);
    enableFingerScroll(m_list);
    m_list->setMinimumSize(m_list->sizeHint() + QSize(20, 0));

    m_caption = new QLabel(QStringLiteral("Select value to monitor"), this);
    m_caption->setMinimumWidth(300);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_showAll = new QCheckBox(QStringLiteral("Show all channels"), this);
    // Set before the connection below, so that it cannot trigger a second fill.
    m_showAll->setChecked(false);
    m_showAll->setTristate(false);
    connect(m_showAll, &QCheckBox::stateChanged, this, &monitorParameterSelectDialog::changeList);
    setStyleSheet(dialogExtrasStyle);

    auto *left = new QVBoxLayout;
    left->addWidget(m_caption);
    left->addWidget(m_list);
    left->addWidget(m_showAll);
    auto *right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(m_ok);
    right->addWidget(m_cancel);
    auto *row = new QHBoxLayout(this);
    row->addLayout(left);
    row->addLayout(right);
    setWindowTitle(QStringLiteral("Select parameter"));
    setFixedHeight(sizeHint().height());
}

monitorParameterSelectDialog::~monitorParameterSelectDialog() = default;

void monitorParameterSelectDialog::addChannel(const QString &text, int channel)
{
    auto *item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, channel);
    m_list->addItem(item);
    // Appended in step with the list items, so that index n here belongs to row n there. Adding an
    // item without going through this method would break that.
    m_rowChannels.append(channel);
}

// The state is that of the check box, 0 for unchecked and 2 for checked, hence the comparison with
// 0 rather than 1.
void monitorParameterSelectDialog::changeList(int state)
{
    qCDebug(lcGauges) << "show full list" << state;
    m_list->setUpdatesEnabled(false);
    // Deletes the items and with them the selection, so after a rebuild the getters report nothing
    // until the user selects again.
    m_list->clear();
    m_rowChannels.clear();
    bSelectfromall = state != 0;
    const bool all = state != 0;

    if (g_standalone_enabled) {
        for (int channel : kStandaloneChannels) {
            // On boards above version 3 channel 37 is offered just before 38, under a fixed name
            // instead of the one in the table.
            if (channel == 38 && boardcalibration.version > 3)
                addChannel(QStringLiteral("Battery"), 37);
            addChannel(channelInfoName(channel), channel);
        }
    } else {
        static const char *const featureNames[8] = {
            " BoostPresent", nullptr,       " NitrousPresent", " TransmissionPresent",
            nullptr,         " DBWPresent", nullptr,           " AdvancedPresent"};
        // Only logs the features found; the filtering is done by groupOf() in the loop below.
        for (int word = 0; word < 8; ++word)
            if (featureNames[word] && m_config.groupflags[word])
                qCDebug(lcGauges) << featureNames[word];

        for (int channel = 1; channel <= CONTROLLER_CHANNELS; ++channel) {
            // Tested before the groups, so that these stay out even when all channels are shown.
            if (isPlaceholder(channel))
                continue;
            const FeatureGroup *group = groupOf(channel);
            // A grouped channel needs its feature word set or the full list; an ungrouped one
            // passes either way. With word 3 at 0, channels 258 to 296 appear only after the box
            // is checked.
            if (group && !all && m_config.groupflags[group->word] == 0)
                continue;
            addChannel(channelInfoName(channel), channel);
        }

        if (g_debuggingenabled)
            vlog::debug(lcGauges(), "User Inputs:\n");
        for (int j = 1; j <= LCD_USER_INPUTS; ++j) {
            const lcd_user_input &in = m_config.inputs[j - 1];
            // Unused inputs stay out of the full list too; the check box has no effect on inputs
            // and outputs.
            if (!in.inuse)
                continue;
            QString name = boundedText(in.name, LCD_NAME_SIZE);
            if (g_debuggingenabled)
                vlog::debug(lcGauges(), " %d (%d) %s\n", j, j + 372, name.toLatin1().constData());
            if (name.isEmpty())
                name = QString::asprintf("Input %d", j);
            // Input 1 becomes 374 - 1 + 1 = 374. The log line above prints 373 for it, the number
            // from which QMeter::getChannelName() counts its inputs, so the two numberings differ
            // by one.
            addChannel(name, FIRST_INPUT_CHANNEL - 1 + j);
        }

        // Only the outputs the configuration block has records for.
        if (g_debuggingenabled)
            vlog::debug(lcGauges(), "User Outputs:\n");
        for (int o = 1; o <= LCD_USER_OUTPUTS; ++o) {
            const lcd_user_output &out = m_config.outputs[o - 1];
            if (!out.inuse)
                continue;
            QString name = boundedText(out.name, LCD_NAME_SIZE);
            if (g_debuggingenabled)
                vlog::debug(lcGauges(), " %d (%d) %s\n", o, o + 452, name.toLatin1().constData());
            if (name.isEmpty())
                name = QString::asprintf("Output %d", o);
            // Output 31 becomes 454 - 1 + 31 = 484.
            addChannel(name, FIRST_OUTPUT_CHANNEL - 1 + o);
        }
    }

    // Own and plug-in channels are listed with or without a controller.
    for (int r = 0; r < LOCAL_CHANNEL_COUNT; ++r) {
        if (r >= 3 && r <= 9)
            continue;
        const local_channel_record &record = local_to_zarn.records[r];
        // Within the CAN rows this type is left out even from the full list.
        if (r >= LOCAL_ROW_FIRST_CAN && r <= LOCAL_ROW_LAST_CAN && record.io_type == 21)
            continue;
        // A row of type 0 shows up only in the full list. The number keeps the record index, so
        // skipped rows leave gaps: row 10 is 2010 whatever was left out before it.
        if (all || record.io_type != 0)
            addChannel(boundedText(record.name, sizeof record.name), OWN_CHANNEL_BASE + r);
    }

    for (int m = 0; m < PLUGIN_CHANNELS; ++m) {
        const plugin_channel_t &plugin = plugin_channels[m];
        // The first undefined slot ends the list; a defined one behind it would not be offered.
        if (!plugin.defined)
            break;
        addChannel(boundedText(plugin.name, sizeof plugin.name), PLUGIN_CHANNEL_BASE + m);
    }
    m_list->setUpdatesEnabled(true);
    update();
}

int monitorParameterSelectDialog::getCurrentChannelID()
{
    QListWidgetItem *item = m_list->currentItem();
    // An item can be current without being selected, so both are checked. The 0 returned here
    // cannot be mistaken for a choice, as the listed numbers start at 1; m_lastChannel keeps its
    // earlier value.
    if (!item || !item->isSelected())
        return 0;
    m_lastChannel = item->data(Qt::UserRole).toInt();
    const int row = m_list->row(item);
    // The row table serves only this log line; the result comes from the item's own data.
    qCDebug(lcGauges) << "getCurrentIndex() returns (old)"
                      << (row >= 0 && row < m_rowChannels.size() ? m_rowChannels[row] : 0);
    qCDebug(lcGauges) << "(new)" << m_lastChannel;
    return m_lastChannel;
}

QString monitorParameterSelectDialog::getCurrentItem()
{
    QListWidgetItem *item = m_list->currentItem();
    // Same test as in getCurrentChannelID(), so an empty text goes with channel 0.
    if (!item || !item->isSelected())
        return QString();
    m_lastItem = item->text();
    return m_lastItem;
}
