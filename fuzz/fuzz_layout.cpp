// Screen layouts: the input is the inside of a layout group (keys, arrays and
// their sizes, the version that renumbers controller channels), restored from
// the settings file and imported from a file of its own, and the screen drawn
// after each. A restore and the drawing end within a bounded time, whatever
// the sizes, counts and numbers the group holds, and never fill more items
// than the screen has slots.
#include "fuzz/fuzzsupport.h"
#include "gauges/qmeter.h"
#include "mainwindow/mainwindow.h"
#include "platform/rootfs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <sys/stat.h>

namespace {
// Far above what a layout of 32 gauges costs even under the sanitizers.
const qint64 boundMs = 10000;

MainWindow &window()
{
    // An import the reader refuses says so in a box: answered at once.
    fuzz::application("fuzz_layout");
    static MainWindow *w = [] {
        // A background a layout may name that must never be opened.
        ::mkfifo(platform::sysPathStd("/tmp/pipe.png").c_str(), 0600);
        auto *made = new MainWindow;
        made->resize(800, 480);
        return made;
    }();
    return *w;
}

void restoreAndDraw(MainWindow &w, const QString &importFile)
{
    QElapsedTimer clock;
    clock.start();
    w.m_currentScreen = 1;
    w.restoreSettings(&w, importFile);
    FUZZ_CHECK(w.m_gaugeCount <= MAX_SCREEN_GAUGES);
    FUZZ_CHECK(w.m_labelCount <= MAX_SCREEN_LABELS);
    FUZZ_CHECK(w.m_switchCount <= MAX_SCREEN_SWITCHES);
    for (QMeter *g : w.m_gauges) {
        if (g)
            FUZZ_CHECK(g->width() <= 1000 && g->height() <= 1000);
    }
    static QImage screen(800, 480, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    w.render(&painter);
    painter.end();
    FUZZ_CHECK(clock.elapsed() < boundMs);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    MainWindow &w = window();
    const QByteArray group(reinterpret_cast<const char *>(data), int(size));

    const QByteArray settings = "[Layout1]\n" + group;
    fuzz::writeFile("/home/root/.config/Talvor/Veltrastrand.conf",
                    reinterpret_cast<const uint8_t *>(settings.constData()),
                    size_t(settings.size()));
    restoreAndDraw(w, QString());

    const QByteArray exported = "[Layout]\n" + group;
    fuzz::writeFile("/internal/layout.ini", reinterpret_cast<const uint8_t *>(exported.constData()),
                    size_t(exported.size()));
    restoreAndDraw(w, QStringLiteral("/internal/layout.ini"));
    w.clearwidgets();
    return 0;
}
