#include "mainwindow/startup.h"

#include "gauges/contentresources.h"
#include "mainwindow/version.h"
#include "platform/rootfs.h"

#include <QApplication>
#include <QDebug>
#include <QStyleFactory>
#include <cstdio>
#include <ctime>
#include <strings.h>

unsigned char g_service_mode_available = 0;
std::atomic<unsigned char> g_debuggingenabled{0};
std::atomic<bool> g_standalone_enabled{false};

void parseCommandLine(int argc, char *argv[])
{
    if (argc < 1)
        return;
    std::fprintf(stderr, "cmdline: ");
    for (int i = 0; i < argc; ++i) {
        std::fprintf(stderr, " %s", argv[i]);
        if (strcasecmp(argv[i], "-s") == 0)
            g_service_mode_available = 1;
        if (strcasecmp(argv[i], "-d") == 0)
            g_debuggingenabled = 1;
    }
    std::fprintf(stderr, "\n");
}

int veltra_main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::reloadRoot();
    initContentResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qDebug().nospace().noquote() << VELTRA_BANNER << VELTRA_VERSION;
    tzset();
    parseCommandLine(argc, argv);
    // The main window does not exist yet: start-up ends here.
    return 0;
}
