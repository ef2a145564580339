#pragma once
struct _nmeaINFO {
    int fix;
};
extern _nmeaINFO info;
class gps {
public:
    bool initialize() { return false; }
    void deInitialize() {}
    bool isValid() { return false; }
};
