#pragma once
// The sentences a GPS receiver sends, for the tests and benchmarks that play
// one.
#include <QByteArray>

// "$" + body + "*hh\r\n" with the right checksum.
QByteArray sentence(const QByteArray &body);
