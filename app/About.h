#pragma once

// The About box's texts: the tool's name and version, and what comes with it.

#include <QString>

// "About Tarvik"
QString AboutTitle();
// The name and version on the first line, then what the tool does and its programs.
QString AboutText();
