/*
 * Plays the controller's side of the service commands by registering handlers on a FakeController
 * and finishing one of them later from tick(). The handlers run wherever that controller is
 * pumped, so the state they share with tick() is guarded by m_mutex. Command 0x4A only notes who
 * asked and when the answer is due; the block itself goes out from the first tick() at or after
 * that time.
 */
#include "servicecommands.h"

#include <cstring>

namespace {
// The display awaits the answer for two 100 ms receive steps after 0x4A.
constexpr int64_t kAutosetAnswerDelayMs = 50;

QByteArray wireWord(uint32_t w)
{
    return FakeController::swapped(QByteArray(reinterpret_cast<const char *>(&w), 4));
}
} // namespace

SimServiceCommands::SimServiceCommands(FakeController &ecu) : m_ecu(ecu)
{
    using Reply = FakeController::Reply;
    using Request = FakeController::Request;
    ecu.setHandler(70, [this](const Request &r) {
        if (r.data.size() != 4)
            return Reply::error(FakeController::OutOfRange);
        // Reversing the four wire bytes gives host order, which wireWord() undoes for the
        // read-back.
        const QByteArray host = FakeController::swapped(r.data);
        std::lock_guard<std::mutex> guard(m_mutex);
        std::memcpy(&m_timing, host.constData(), 4);
        return Reply::ok();
    });
    ecu.setHandler(71, [this](const Request &) {
        std::lock_guard<std::mutex> guard(m_mutex);
        return Reply::ok(wireWord(m_timing));
    });
    ecu.setHandler(72, [this](const Request &) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_timing = 0;
        return Reply::ok();
    });
    ecu.setHandler(0x49, [](const Request &) { return Reply::ok(); });
    ecu.setHandler(0x4A, [this](const Request &r) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_displaySerial = r.sourceSerial;
        // Counted from the last tick: after tick(1000) the answer is due at 1050.
        m_answerDue = m_now + kAutosetAnswerDelayMs;
        return Reply::none();
    });
}

void SimServiceCommands::tick(int64_t nowMs)
{
    uint32_t serial = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_now = nowMs;
        if (m_answerDue < 0 || nowMs < m_answerDue)
            return;
        // Disarmed before sending, so one 0x4A yields one answer.
        m_answerDue = -1;
        serial = m_displaySerial;
    }
    m_ecu.sendBlock(5, serial, FakeController::Reply::ok(), 0x4A);
}
