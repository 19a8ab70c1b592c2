#pragma once

// Bytes written as hexadecimal text in tests: Hex("012b20") is 0x01 0x2B 0x20.

#include <QByteArray>

QByteArray Hex(const char* text);
