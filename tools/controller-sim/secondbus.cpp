/*
 * Serves one connection at a time on the can1 socket, sending it two frames per round, four wheel
 * speeds and a brake value, worked out from engineAt(). playSecondBus() owns the listener and each
 * accepted descriptor; serve() only borrows the latter and returns when the peer leaves or stop is
 * set. Engine time counts from the start of listening, so a display that reconnects joins the
 * drive under way.
 */
#include "secondbus.h"

#include "enginerun.h"
#include "platform/canport.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPeriodMs = 50;

can_frame wordsFrame(canid_t id, const uint16_t *words, int count)
{
    can_frame f{};
    f.can_id = id;
    f.can_dlc = uint8_t(2 * count);
    for (int i = 0; i < count; ++i) {
        f.data[2 * i] = uint8_t(words[i] >> 8);
        f.data[2 * i + 1] = uint8_t(words[i]);
    }
    return f;
}

void serve(int fd, int64_t startMs, const std::atomic<bool> &stop)
{
    float lastSpeed = 0.0f;
    while (!stop) {
        const double t = double(platform::monotonicMs() - startMs) / 1000.0;
        const EngineState engine = engineAt(t);
        const float kmh = engine.speed * 1.609344f;
        // The rear wheels drive and slip a little under power.
        const float slip = engine.throttle > 50.0f ? 1.03f : 1.0f;
        const uint16_t speeds[4] = {uint16_t(kmh * 100.0f), uint16_t(kmh * 100.2f),
                                    uint16_t(kmh * slip * 100.0f), uint16_t(kmh * slip * 100.1f)};
        // Coasting loses 6.5 mph per second, about 0.33 mph in a 50 ms round, which passes the
        // threshold; a steady cruise does not.
        const float braking = lastSpeed - engine.speed > 0.05f ? 180.0f : 0.0f;
        const uint16_t brake[1] = {uint16_t(braking)};
        lastSpeed = engine.speed;
        const can_frame frames[2] = {wordsFrame(0x3A0, speeds, 4), wordsFrame(0x3A1, brake, 1)};
        for (const can_frame &f : frames) {
            // A full queue costs only this frame; other write errors end the connection.
            if (platform::canWrite(fd, &f) < 0 && errno != EAGAIN && errno != ENOBUFS)
                return;
        }
        pollfd p{fd, POLLIN, 0};
        // The poll is both the pause between rounds and the watch for a closed connection; a
        // received frame's content is ignored.
        if (::poll(&p, 1, kPeriodMs) > 0) {
            can_frame request;
            const ssize_t n = platform::canRead(fd, &request);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return; // the display closed the bus
        }
    }
}

} // namespace

void playSecondBus(const std::string &folder, const std::atomic<bool> &stop)
{
    const int listener = platform::canListen(folder.c_str(), "can1");
    if (listener < 0) {
        std::perror("controller-sim: listen can1");
        return;
    }
    const int64_t startMs = platform::monotonicMs();
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        platform::canAdoptStandIn(fd);
        std::fprintf(stderr, "controller-sim: second bus opened\n");
        serve(fd, startMs, stop);
        platform::canClose(fd);
        std::fprintf(stderr, "controller-sim: second bus closed\n");
    }
    ::close(listener);
    ::unlink((folder + "/can1").c_str());
}
