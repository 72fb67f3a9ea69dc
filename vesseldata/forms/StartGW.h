#pragma once
// The database part of Gridwright's start: the version check brings an older vessel database up
// to the current schema, its stages shown in the progress window, which it hides at its end.
#include "vesseldata/core/GridwrightCore.h"

class TB3DDataModule;
class TProgressFrm;

namespace gridwright {

// Nothing is checked when the database file is missing (the first run reports it). The data
// module is left disconnected.
void CheckDatabaseAtStart(TB3DDataModule& dm, TProgressFrm& progress, const TSettings& s);

}  // namespace gridwright
