// A probe scripts/bench-run loads into the display it measures (as the
// generic plug-in "windowprobe"): it tells on the error output each window
// that is shown or hidden, so that the script knows the window a key press
// was to open is open before it measures it. It changes nothing in the
// program it is loaded into.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>
#include <cstdio>

namespace {

class WindowProbe : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool shown = event->type() == QEvent::Show;
        if ((shown || event->type() == QEvent::Hide) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            const QString name = watched->objectName().isEmpty()
                                     ? QString::fromLatin1(watched->metaObject()->className())
                                     : watched->objectName();
            std::fprintf(stderr, "window probe: %s %s\n", shown ? "shown" : "hidden",
                         qPrintable(name));
            std::fflush(stderr);
        }
        return false;
    }
};

} // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("windowprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        auto *probe = new WindowProbe;
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "windowprobe.moc"
