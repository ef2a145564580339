#pragma once
// A small data log as the recorder writes it (uncompressed): the header, an
// empty display configuration and `records` records of Monitor whose clock
// steps by `stepMs`, engine speed 1000 + 100 x the record's number. With a
// channel map (the entries after "cHm:", highest row first) the header
// carries it, and every input slot holds the record's number.
#include <QByteArray>

QByteArray makeDataLog(int records, int stepMs = 50, const QByteArray &channelMap = QByteArray());

// The start of such a log: the header with `channelMap` as above, and an
// empty display configuration; records follow.
QByteArray dataLogStart(const QByteArray &channelMap = QByteArray());
