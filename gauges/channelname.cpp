// The name of a gauge's channel, for gauges without a label of their own:
// from the broadcast channel table, the controller's input and output names,
// the own channel table or the plug-in channel records.
#include "gauges/channelinfo.h"
#include "gauges/qmeter.h"
#include "link/canqueries.h"
#include "link/localtozarn.h"
#include "link/plugins.h"

#include <cstring>

namespace {

// A name field of a record: Latin-1, never read past the field even when it
// holds no terminating zero.
QString fieldText(const void *field, size_t size)
{
    const char *text = static_cast<const char *>(field);
    return QString::fromLatin1(text, int(strnlen(text, size)));
}

// Names of plug-in and own channels are read as at most 18 characters.
const size_t kNameField = 18;

QString chan(int c)
{
    return QStringLiteral("chan %1").arg(c);
}

enum {
    CONTROLLER_CHANNELS = CHANNEL_INFO_ROWS - 1,  // stored numbers 0 .. 372
    FIRST_INPUT = CONTROLLER_CHANNELS,            // 373 .. 452: inputs 1 to 80
    FIRST_OUTPUT = FIRST_INPUT + LCD_USER_INPUTS, // 453 .. 483: outputs 1 to 31
    OWN_CHANNELS = 2000,
    PLUGIN_CHANNELS_AT = 4000,
};

QString controllerName(int c)
{
    if (c < 0)
        return QString::number(c);
    if (c < CONTROLLER_CHANNELS) {
        const char *name = ChannelInfo[c + 1].name;
        return name && *name ? QString::fromLatin1(name) : QString::number(c);
    }
    if (c < FIRST_OUTPUT) {
        const int input = c - FIRST_INPUT;
        return fieldText(m_config.inputs[input].name, LCD_NAME_SIZE) +
               QStringLiteral(" (Input #%1)").arg(input + 1);
    }
    if (c < FIRST_OUTPUT + LCD_USER_OUTPUTS) {
        const int output = c - FIRST_OUTPUT;
        return fieldText(m_config.outputs[output].name, LCD_NAME_SIZE) +
               QStringLiteral(" (Output #%1)").arg(output + 1);
    }
    return chan(c); // no name source for the rest of Monitor
}

} // namespace

QString QMeter::getChannelName() const
{
    const int c = m_channel;
    if (c >= PLUGIN_CHANNELS_AT && c < PLUGIN_CHANNELS_AT + PLUGIN_CHANNELS)
        return fieldText(plugin_channels[c - PLUGIN_CHANNELS_AT].name, kNameField);
    if (c < OWN_CHANNELS)
        return controllerName(c);
    if (c < OWN_CHANNELS + LOCAL_CHANNEL_COUNT) {
        const QString name = fieldText(local_to_zarn.records[c - OWN_CHANNELS].name, kNameField);
        return name.isEmpty() ? chan(c) : name;
    }
    return chan(c);
}
