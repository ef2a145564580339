#pragma once
// The recent trace of a graph gauge: the columns it drew, each with its
// time, value and state. A graph draws its chart from this when the chart is
// made again (its screen shown again, its look changed), so the trace it had
// is not lost with the picture. Every graph of one channel shares the
// channel's trace; a graph without a channel keeps one of its own.
#include <cstdint>
#include <deque>
#include <memory>

struct GraphPoint {
    int64_t us;   // monotonic clock
    double value; // as the gauge took it (converted)
    int state;    // gaugeState, which colours the point
};

class GraphTrace {
public:
    // Kept: a little more than a chart spans (ten seconds).
    static constexpr int64_t kKeepUs = 12000000;
    static constexpr size_t kMaxPoints = 8192;

    void add(const GraphPoint &point);
    const std::deque<GraphPoint> &points() const { return m_points; }

private:
    std::deque<GraphPoint> m_points;
};

// The trace of the channel at `channel`; a new one of its own for null.
std::shared_ptr<GraphTrace> graphTraceFor(const void *channel);
// Forgets every channel's trace (tests).
void resetGraphTraces();
