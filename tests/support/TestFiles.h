#pragma once

// Whole files read and written by tests.

#include <QByteArray>
#include <QString>

// The file's bytes, or "(unreadable)" when it cannot be read.
QByteArray ReadAll(const QString& path);

// Writes `bytes` as the whole file; false when it cannot.
bool WriteAll(const QString& path, const QByteArray& bytes);
