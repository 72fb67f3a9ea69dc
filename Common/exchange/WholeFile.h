#pragma once
// The exchange files' whole-file reads and all-or-nothing writes (the suite's one routine), and
// block copies with progress.
#include <functional>
#include <string>

#include "platform/system/AtomicFile.h"

namespace exchange {

using platform::AtomicFile;
using platform::FileError;
using platform::ReadWholeFile;
using platform::WriteFileAtomic;

// Copies a file in 16384-byte blocks into a private temporary beside the target and renames it
// over the target only when the whole file is written (a failure leaves the old target). The
// callback gets the percentage done after each block and may return false to stop (then
// FileError). Throws FileError.
void CopyFileBlocks(const std::string& source, const std::string& target,
                    const std::function<bool(int percent)>& progress = {});

}  // namespace exchange
