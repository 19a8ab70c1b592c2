#pragma once

// tarvik-run apart from main(): reads the options, the script and the port, runs the
// script and writes the report. Needs a QCoreApplication.

#include <QStringList>
#include <cstdio>

namespace runner {

// Runs with `arguments` (without the program name); returns the exit status.
int RunTarvik(const QStringList& arguments, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace runner
