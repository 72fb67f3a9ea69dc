#pragma once
// The work of the file utility dialog: copy, move, copy into a zip archive, unpack an archive.
// A move deletes its input only after the copy stands and holds the same bytes (or the archive
// was verified), so a failed or cut copy never loses the input.
#include <string>

#include "Common/exchange/FileUtility.h"

namespace exchange {

enum class PathState { Ok, MissingInput, MissingOutput, NoFolder };

// What the dialog checks before it works: the input file exists, the output folder is named and
// exists (NoFolder: the dialog asks whether to create it).
PathState CheckCopyPaths(const std::string& input, const std::string& outputFolder);
// Creates the folder with its missing parents; false when it cannot.
bool CreateFolder(const std::string& folder);

// The output folder + "/" + the input's file name, + ".zip" when zipping.
std::string CopyTarget(const std::string& input, const std::string& outputFolder, bool zip);

struct ToolResult {
  bool ok = false;
  std::string message;  // "Copy complete", "Move complete", "file unziped" or why not
};

ToolResult CopyOrMoveFile(const std::string& input, const std::string& outputFolder, bool zip, bool move,
                          const ProgressFn& progress = {});
ToolResult UnzipInto(const std::string& archive, const std::string& outputFolder, const ProgressFn& progress = {});

// True when both files can be read and hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);

}  // namespace exchange
