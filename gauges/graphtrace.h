#pragma once
// The recent trace of a graph gauge: the columns it drew, each with its
// time, value and state. A graph draws its chart from this when the chart is
// made again (its screen shown again, its look changed), so the trace it had
// is not lost with the picture. Every graph of one channel shares the
// channel's trace; a graph without a channel keeps one of its own.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct GraphPoint {
    int64_t us;   // monotonic clock
    double value; // as the gauge took it (converted); not a number: no data
    int state;    // gaugeState, which colours the point
};

class GraphTrace {
public:
    // Kept: a little more than a chart spans (ten seconds).
    static constexpr int64_t kKeepUs = 12000000;
    static constexpr size_t kMaxPoints = 8192;
    // A trace its graphs have added no point to for this long (their screen
    // away or covered) is carried on by its sampler, a point every step, so
    // that a graph shown again has the time away in its history.
    static constexpr int64_t kSampleGapUs = 200000;
    static constexpr int64_t kSampleStepUs = 50000;

    // The channel's point at a moment, as its graph would take it.
    using Sampler = std::function<GraphPoint(int64_t us)>;

    void add(const GraphPoint &point);
    const std::deque<GraphPoint> &points() const { return m_points; }
    void setSampler(Sampler sampler) { m_sampler = std::move(sampler); }
    // The channel's point at `us` as the sampler takes it; none without one.
    std::optional<GraphPoint> sampled(int64_t us) const;
    // Adds the sampler's point of `now` where the graphs left the trace.
    void sample(int64_t now);

private:
    std::deque<GraphPoint> m_points;
    Sampler m_sampler;
    bool m_lastSampled = false;
};

// The trace of the channel at `channel`; a new one of its own for null.
std::shared_ptr<GraphTrace> graphTraceFor(const void *channel);
// Carries on every channel's trace that its graphs left (the display tick,
// main thread).
void sampleGraphTraces(int64_t now);
// Forgets every channel's trace (tests).
void resetGraphTraces();
