#pragma once

// The unit a run is made on: an identity given on the command line or read from the
// printer's answer to a command, and its form in a file name.

#include "runner/RunOptions.h"

#include <QByteArray>
#include <QString>

namespace runner {

// The identity in an answer's data: the whole data, its `field`-th field (1-based, the
// data split on ','; 0 for the whole data) or the first group of `match` (when not
// empty), without the blanks around it. Empty, with `why` set, when it is blank or not
// there.
QString UnitIdFromAnswer(const QByteArray& data, int field, const QString& match, QString* why);

// Sends options.unitIdCommand on the open port and takes the identity from its answer.
// False with `why` set when the printer did not answer, refused the command, or the
// identity is blank or not in the answer.
bool ReadUnitId(const RunOptions& options, QString* unitId, QString* why);

// The identity as part of a file name: letters, digits, '.', '_' and '-' kept, every other
// character '_', at most 64 characters.
QString FileSafeUnitId(const QString& unitId);

}  // namespace runner
