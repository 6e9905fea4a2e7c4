#pragma once
// Reading and writing KD.CFG at KdMod::ConfigPath.

#include "OptionsRecord.h"

// Reads record 1; a missing file is created empty and gives the all-zero record. Any failure
// shows "LoadOptions Error !" and returns what was read so far.
OptionsRecord LoadOptions();

// Writes record 1 through a temporary file renamed over KD.CFG, so the old file stays whole
// when anything fails. Any failure shows "SaveOptions Error !".
void SaveOptions(const OptionsRecord &rec);

// KD.CFG beside the program, or in the user's configuration folder when the program's folder
// cannot be written (a system-wide install).
QString defaultConfigPath();
