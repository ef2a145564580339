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

void GraphTrace::add(const GraphPoint &point)
{
    // Two graphs of one channel add their columns on clocks of their own
    // phase: a point may fall just before the last one.
    auto at = m_points.end();
    while (at != m_points.begin() && std::prev(at)->us > point.us)
        --at;
    m_points.insert(at, point);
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

void resetGraphTraces()
{
    traces().clear();
}
