/*
 * Keeps a time-ordered trace of points per channel, found by the channel's address. Graphs put
 * points in through add(), and sampleGraphTraces() carries on from a trace's sampler once those
 * stop coming. Both ways end in add(), which orders and trims.
 */
#include "gauges/graphtrace.h"

#include <iterator>
#include <map>

namespace {

std::map<const void *, std::shared_ptr<GraphTrace>> &traces()
{
    static std::map<const void *, std::shared_ptr<GraphTrace>> byChannel;
    return byChannel;
}

} // namespace

void GraphTrace::sample(int64_t now)
{
    if (!m_sampler)
        return;
    // After a graph's point the sampler waits 200 ms, after its own only 50 ms; an empty trace is
    // sampled at once.
    if (!m_points.empty() &&
        now - m_points.back().us < (m_lastSampled ? kSampleStepUs : kSampleGapUs))
        return;
    add(m_sampler(now));
    // Must follow add(), which clears the flag.
    m_lastSampled = true;
}

std::optional<GraphPoint> GraphTrace::sampled(int64_t us) const
{
    if (!m_sampler)
        return std::nullopt;
    return m_sampler(us);
}

void GraphTrace::add(const GraphPoint &point)
{
    m_lastSampled = false;
    // Two graphs of one channel add their columns on clocks of their own
    // phase: a point may fall just before the last one.
    auto at = m_points.end();
    while (at != m_points.begin() && std::prev(at)->us > point.us)
        --at;
    m_points.insert(at, point);
    // A single point spans 0 us, so this never empties the deque.
    while (m_points.size() > kMaxPoints || m_points.back().us - m_points.front().us > kKeepUs)
        m_points.pop_front();
}

std::shared_ptr<GraphTrace> graphTraceFor(const void *channel)
{
    if (!channel)
        return std::make_shared<GraphTrace>();
    std::shared_ptr<GraphTrace> &trace = traces()[channel];
    if (!trace)
        trace = std::make_shared<GraphTrace>();
    return trace;
}

void sampleGraphTraces(int64_t now)
{
    for (auto &entry : traces())
        entry.second->sample(now);
}

void resetGraphTraces()
{
    traces().clear();
}
