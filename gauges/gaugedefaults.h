#pragma once
// The look a new gauge starts with. A few dozen controller channels (and the
// clock) have a look written down record by record; every other channel gets
// a generic look followed by rules that depend on where its value comes from:
// the controller's broadcasts, its user inputs and outputs (whose range and
// bands are asked from the controller), the display's own channel table or a
// plug-in channel. The table is short-lived: built for one added gauge and
// dropped again.
#include "gauges/qmeter.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

// One written-down look. Every field has a value from the start (numbers 0,
// flags off, no channel pointer), so a record never hands a gauge garbage.
struct GAUGE_DISPLAY_PARAM_INFO_t {
    GAUGE_DISPLAY_PARAM_INFO_t() = default;

    double channel = 0; // channel number: 1 the clock, n reads Monitor[n - 1]
    double minValue = 0;
    double maxValue = 0;
    int32_t steps = 0;
    bool maxThresholdEnabled = false;
    bool minThresholdEnabled = false;
    bool cautionColorEnabled = false;
    double cautionMin = 0; // low alarm level
    double cautionMax = 0; // high alarm level
    double normalMin = 0;  // low caution level
    double normalMax = 0;  // high caution level
    double startAngle = 0;
    double endAngle = 0;
    bool numericIndicatorEnabled = false;
    bool minPeakIndicatorEnabled = false;
    bool maxPeakIndicatorEnabled = false;
    bool crownEnabled = false;
    bool labelDisplayEnabled = false;
    bool unitsDisplayEnabled = false;
    int32_t scalingDivisor = 0;
    int32_t precision = 0;
    bool stateColorsGiven = false;
    floatch *floatchptr = nullptr; // not owned; null for the clock
    QString label;
    QString name; // long name, for diagnostics
    QString units;
    QSize dialSize{-1, -1};    // round kinds; its width is also the bar graph's
    QSize digitalSize{-1, -1}; // digital read-out
    QColor stateColors[5];     // by gaugeState, when stateColorsGiven
};

enum { MAX_GAUGE_DEFAULTS = 128 };

// The controller's I/O definition as far as the last user-input gauge asked
// for it: zero but for the one input record fetched. A buffer of its own, so
// clearing it never touches the configuration mirrors.
enum : uint32_t { IO_ICF_SIZE = 119572 };
alignas(4) extern unsigned char io_icf[IO_ICF_SIZE];

class gaugeDefaults {
public:
    gaugeDefaults();
    ~gaugeDefaults();
    gaugeDefaults(const gaugeDefaults &) = delete;
    gaugeDefaults &operator=(const gaugeDefaults &) = delete;

    // The record of `channel`, or null; the table keeps it.
    GAUGE_DISPLAY_PARAM_INFO_t *getDefault(int channel);
    // Applies one record to a gauge; nothing when either is null.
    void meterPopulate(QMeter *gauge, GAUGE_DISPLAY_PARAM_INFO_t *record);
    // Gives a new gauge (whose kind is set) the look of `channel`; `name` is
    // the channel's name as the channel picker lists it. Blocks for the
    // controller exchange of a user input.
    void populateMeterDefaults(unsigned int channel, QMeter *gauge, QString name);

    int count() const { return m_count; }
    const GAUGE_DISPLAY_PARAM_INFO_t *slot(int index) const;

private:
    // The steps of populateMeterDefaults for one of the display's own
    // channels, and for a pin or CAN row by the type of its input.
    void applyOwnChannel(QMeter *gauge, unsigned channel);
    void applyInputType(QMeter *gauge, int ioType);

    std::unique_ptr<GAUGE_DISPLAY_PARAM_INFO_t> m_table[MAX_GAUGE_DEFAULTS];
    int m_count = 0;
};

// Clears io_icf and fetches the controller's definition of user input k
// (0 to 79) into its place; the exchange's result code (0 success).
int fetchUserInputDefinition(int k);
