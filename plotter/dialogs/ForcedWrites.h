#pragma once
// Forced writes of the open sounding database, switched with the logging service stopped around
// the change (and started again when it ran), then read back from the database.

class TB3DDataModule;

// Answers the state the database reports afterwards; the opposite of `on` when it cannot be read.
bool ChangeForcedWrites(TB3DDataModule& dm, bool on, int settleMs = 2000);
