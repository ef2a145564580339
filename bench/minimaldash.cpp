// The yardstick of the display's frame cost: a minimal Qt Widgets program
// that shows the seven gauges of the default screen (at the same places and
// sizes, on the same channels) the cheapest plain way. Each gauge's still
// parts are drawn once into a picture; every 33 ms only the gauges whose
// value changed repaint, and of those only the needle's old and new
// rectangles and the read-out. The values come off the stand-in CAN bus
// ("can0" in the given folder, or $VELTRASTRAND_CAN_DIR) from the controller
// simulator, read by a thread of its own as the display reads them.
//
//     minimaldash [<can folder>] [--grab <png>]
//
// With --grab it saves its window to the file after three seconds and ends.
//
// scripts/bench-run runs it beside the display and compares their CPU time.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/can.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The latest value of every broadcast channel, written by the reader thread.
std::array<std::atomic<float>, 2048> channels;

// Connects to the bus process's socket for "can0".
int connectBus(const char *dir)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/can0", dir);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads frames until the bus goes away; a data broadcast (data bit set,
// target type "all") carries its channel's value as a big-endian float in
// its first four bytes, the broadcast index in the target serial field.
void readBus(int fd)
{
    can_frame f{};
    while (::read(fd, &f, sizeof(f)) == ssize_t(sizeof(f))) {
        const uint32_t id = f.can_id & CAN_EFF_MASK;
        if (!(f.can_id & CAN_EFF_FLAG) || !((id >> 28) & 1u) || ((id >> 25) & 7u) != 7u ||
            f.can_dlc < 4)
            continue;
        const uint32_t index = (id >> 14) & 0x7FFu;
        const uint32_t bits = uint32_t(f.data[0]) << 24 | uint32_t(f.data[1]) << 16 |
                              uint32_t(f.data[2]) << 8 | f.data[3];
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        channels[index].store(value, std::memory_order_relaxed);
    }
}

// What a gauge shows and where.
struct Look {
    enum Kind { Round, Digital } kind;
    QRect rect;
    int channel; // broadcast index
    double min, max;
    int steps;
    double startAngle, endAngle; // degrees, clockwise from three o'clock
    int precision;
    double divisor; // of the scale's numbers
    const char *label;
};

const Look kDefaultScreen[] = {
    {Look::Digital, {211, 0, 101, 50}, 31, -20, 300, 0, 0, 0, 0, 1, "CTS"},
    {Look::Digital, {488, 0, 101, 50}, 33, 8, 18, 0, 0, 0, 1, 1, "Battery"},
    {Look::Round, {17, 232, 200, 200}, 220, 0, 150, 6, -180, 90, 0, 1, "MPH"},
    {Look::Round, {578, 232, 200, 200}, 34, 0, 100, 5, -180, 45, 0, 1, "PSI"},
    {Look::Round, {25, 31, 200, 200}, 31, 100, 250, 3, -110, 80, 0, 1, "F"},
    {Look::Round, {577, 31, 200, 200}, 6, 10.7, 15.7, 2, -60, 60, 1, 1, "AFR"},
    {Look::Round, {200, 40, 400, 400}, 1, 0, 8000, 8, -205, 45, 0, 1000, "RPM"},
};

struct Gauge : Look {
    explicit Gauge(const Look &look) : Look(look) {}

    QPixmap still;
    float shown = NAN;
    QString text;
    QRect needle; // window coordinates of the needle as last painted

    QPointF centre() const { return QRectF(rect).center(); }
    double radius() const { return rect.width() / 2.0 - 4; }
    double angleOf(double v) const
    {
        const double f = std::clamp((v - min) / (max - min), 0.0, 1.0);
        return (startAngle + f * (endAngle - startAngle)) * M_PI / 180.0;
    }
    QPointF at(double angle, double r) const
    {
        return centre() + QPointF(std::cos(angle) * r, std::sin(angle) * r);
    }
    QRect needleRect(float v) const
    {
        const QPointF tip = at(angleOf(v), radius() * 0.85);
        return QRectF(centre(), tip).normalized().adjusted(-6, -6, 6, 6).toAlignedRect();
    }
    QRect readoutRect() const
    {
        if (kind == Digital)
            return rect.adjusted(2, rect.height() / 2, -2, -2);
        const int w = rect.width() / 2;
        return QRect(rect.center().x() - w / 2, rect.center().y() + rect.height() / 6, w,
                     rect.height() / 8);
    }
};

void drawStill(Gauge &g)
{
    g.still = QPixmap(g.rect.size());
    g.still.fill(Qt::transparent);
    QPainter p(&g.still);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-g.rect.topLeft());
    if (g.kind == Gauge::Digital) {
        p.setPen(QColor(160, 160, 200));
        p.setBrush(QColor(72, 72, 96, 50));
        p.drawRoundedRect(QRectF(g.rect).adjusted(1, 1, -1, -1), 6, 6);
        p.setPen(Qt::white);
        p.drawText(g.rect.adjusted(0, 2, 0, -g.rect.height() / 2), Qt::AlignCenter,
                   QString::fromLatin1(g.label));
        return;
    }
    const QPointF c = g.centre();
    const double r = g.radius();
    QRadialGradient face(c, r);
    face.setColorAt(0, QColor(40, 40, 48));
    face.setColorAt(1, QColor(8, 8, 8));
    p.setBrush(face);
    p.setPen(QPen(QColor(180, 180, 190), 3));
    p.drawEllipse(c, r, r);
    QFont font = p.font();
    font.setPixelSize(std::max(10, g.rect.width() / 14));
    p.setFont(font);
    for (int i = 0; i <= g.steps * 5; ++i) {
        const double v = g.min + (g.max - g.min) * i / (g.steps * 5);
        const double a = g.angleOf(v);
        const bool major = i % 5 == 0;
        p.setPen(QPen(Qt::white, major ? 3 : 1));
        p.drawLine(g.at(a, r * (major ? 0.82 : 0.88)), g.at(a, r * 0.95));
        if (major) {
            const QPointF t = g.at(a, r * 0.68);
            p.drawText(QRectF(t.x() - 30, t.y() - 12, 60, 24), Qt::AlignCenter,
                       QString::number(v / g.divisor, 'f', 0));
        }
    }
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(g.rect).adjusted(0, g.rect.height() * 0.25, 0, -g.rect.height() * 0.6),
               Qt::AlignCenter, QString::fromLatin1(g.label));
}

class Dash : public QWidget {
public:
    Dash()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(800, 480);
        for (const Look &look : kDefaultScreen) {
            m_gauges.emplace_back(look);
            drawStill(m_gauges.back());
        }
        connect(&m_tick, &QTimer::timeout, this, &Dash::tick);
        m_tick.start(33);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), Qt::black);
        for (const Gauge &g : m_gauges) {
            const QRect part = event->rect() & g.rect;
            if (part.isEmpty())
                continue;
            p.drawPixmap(part, g.still, part.translated(-g.rect.topLeft()));
            p.setRenderHint(QPainter::Antialiasing);
            if (g.kind == Gauge::Round && !std::isnan(g.shown)) {
                p.setPen(QPen(QColor(255, 60, 30), 4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(g.centre(), g.at(g.angleOf(g.shown), g.radius() * 0.85));
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(60, 60, 60));
                p.drawEllipse(g.centre(), 6, 6);
            }
            p.setPen(Qt::white);
            p.drawText(g.readoutRect(), Qt::AlignCenter, g.text);
        }
    }

private:
    void tick()
    {
        for (Gauge &g : m_gauges) {
            const float v = channels[size_t(g.channel)].load(std::memory_order_relaxed);
            if (v == g.shown)
                continue;
            g.shown = v;
            const QRect needle = g.kind == Gauge::Round ? g.needleRect(v) : QRect();
            const QString text = QString::number(v, 'f', g.precision);
            QRegion dirty = QRegion(g.needle) | needle;
            if (text != g.text)
                dirty |= g.readoutRect();
            g.needle = needle;
            g.text = text;
            update(dirty);
        }
    }

    std::vector<Gauge> m_gauges;
    QTimer m_tick;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    for (auto &c : channels)
        c.store(NAN);
    const QStringList args = app.arguments();
    const QByteArray given = args.size() > 1 && !args[1].startsWith(QLatin1String("--"))
                                 ? args[1].toLocal8Bit()
                                 : QByteArray();
    const char *dir = !given.isEmpty() ? given.constData() : std::getenv("VELTRASTRAND_CAN_DIR");
    const int fd = dir && *dir ? connectBus(dir) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "minimaldash: no bus at %s/can0\n", dir ? dir : "(unset)");
        return 1;
    }
    std::thread reader(readBus, fd);
    reader.detach();
    Dash dash;
    dash.show();
    const qsizetype grab = args.indexOf(QLatin1String("--grab"));
    if (grab > 0 && grab + 1 < args.size()) {
        QTimer::singleShot(3000, &dash, [&] {
            dash.grab().save(args[grab + 1]);
            app.quit();
        });
    }
    return app.exec();
}
