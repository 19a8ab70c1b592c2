#pragma once

// The options of tarvik-run, each declared once: its name, what it takes, where it goes in
// RunOptions and what --help says of it. Both the parser and --help read this table.

#include "runner/RunOptions.h"

#include <QList>

namespace runner {

// What an option takes after its name.
enum class Takes {
    Nothing,  // a switch: "--opt=VALUE" is an error
    Value,    // "--opt VALUE" or "--opt=VALUE"
    File,     // a value that must not be empty
};

// Stores an option's value (empty for a switch) in the options; false with `error` set when
// the value is not one the option takes.
using Store = bool (*)(const QString& value, RunOptions* options, QString* error);

// One option of the command line: what parses it and what --help says of it.
struct OptionSpec {
    const char* name;
    const char* alias;  // another name for it, or nullptr
    Takes takes;
    // The value's name in --help: "--name VALUE", or "--name=VALUE" when it starts with '='.
    const char* value;
    Store store;
    const char* help;  // "%1" stands for the default alarm mask
};

// The option named `name` (without "--"), by its name or its other name; nullptr when none.
const OptionSpec* FindOption(const QString& name);

// Every option, in the order --help lists them.
QList<const OptionSpec*> RunOptionSpecs();

}  // namespace runner
