#pragma once
// Renumbers the controller channels of screen layouts saved by older versions
// of the display. The controller's broadcast table has grown over time, so a
// stored channel index means a different channel depending on the layout
// version ("v") it was written with; 6 is the current numbering.

class configfile_upgrader {
public:
    enum { CURRENT_VERSION = 6 };

    configfile_upgrader() {}

    // The stored index `index` of a layout of version `fromVersion` in the
    // current numbering. Unchanged when the versions are equal, for 0 (no
    // channel), for the display's own and plug-in channels (2000 and up) and
    // for a negative index; 0 for a version that never existed.
    int convert_channel_index(int index, int fromVersion, int toVersion);
};
