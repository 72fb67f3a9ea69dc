#pragma once
// The program's exception log: a fatal signal or an uncaught exception appends a report with a
// backtrace to the log file ("<data folder>/<program>.elf"), then the program ends as it would
// have.
#include <string>

namespace crashlog {

// Installs the handlers; the file name is kept for the handlers (call again to change it).
void Install(const std::string& logFile);
const std::string& LogFile();

}  // namespace crashlog
