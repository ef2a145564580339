/*
 * Fills a default-constructed QPalette from a small table, one pass per colour group, then sets
 * three more roles in a single group each; whatever is not set keeps the default's brush.
 */
#include "gauges/customizepalette.h"

namespace {
QBrush grey(int n)
{
    return QBrush(QColor(n, n, n));
}
} // namespace

QPalette customizePalette()
{
    QPalette p;
    // Only these three roles vary by group in the loop. The ints are grey levels, 0 black to 255
    // white, so a disabled button is white on a nearly black window.
    const struct {
        QPalette::ColorGroup group;
        QColor windowText;
        int button;
        int window;
    } groups[] = {
        {QPalette::Active, Qt::white, 64, 64},
        {QPalette::Inactive, Qt::darkGray, 32, 64},
        {QPalette::Disabled, Qt::gray, 255, 16},
    };
    for (const auto &g : groups) {
        p.setBrush(g.group, QPalette::WindowText, QBrush(g.windowText));
        p.setBrush(g.group, QPalette::Button, grey(g.button));
        p.setBrush(g.group, QPalette::Light, grey(192));
        p.setBrush(g.group, QPalette::Dark, grey(32));
        p.setBrush(g.group, QPalette::Mid, grey(128));
        p.setBrush(g.group, QPalette::Text, QBrush(Qt::white));
        p.setBrush(g.group, QPalette::BrightText, QBrush(Qt::yellow));
        p.setBrush(g.group, QPalette::Base, grey(128));
        p.setBrush(g.group, QPalette::Window, grey(g.window));
    }
    p.setBrush(QPalette::Active, QPalette::AlternateBase, grey(40));
    p.setBrush(QPalette::Inactive, QPalette::ToolTipBase, grey(0));
    p.setBrush(QPalette::Inactive, QPalette::ToolTipText, grey(64));
    return p;
}
