#pragma once
// Forced writes of the open sounding database, switched with the logging service stopped around
// the change (and started again when it ran), then read back from the database.
//
// An attachment keeps the database header it read when it connected, so the state is read
// through an attachment of its own.

#include <string>

class TB3DDataModule;

// Answers the state the database reports afterwards; the opposite of `on` when it cannot be read.
bool ChangeForcedWrites(TB3DDataModule& dm, bool on, int settleMs = 2000);
// The database's forced-writes state as a new attachment sees it; throws when it cannot connect.
bool ReadForcedWrites(const std::string& databaseName);
