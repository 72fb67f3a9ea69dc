#pragma once
// The plotter's first start on a machine without a sounding database: the empty template
// "DONT_DELETE.FDB" beside the configured database, and the copy of it that becomes the
// database. Also the default depth palette the terrain needs before any palette is chosen, for a
// data folder that lacks the installed one.
#include <string>

namespace dbstart {

// Makes the template in the database's folder when it is missing; errors are left to the copy.
void EnsureTemplate(const std::string& databasePath);
// Copies the template to the database path. Never replaces an existing file and never leaves a
// partial copy: the bytes go to a temporary file that is linked into place only when complete.
// False with the reason in error.
bool CopyTemplate(const std::string& databasePath, std::string& error);
// Writes the built-in depth palette "BenthoraPalettes/pal0.cpt" of the data folder, with the
// installed file's bands, when it is missing; an existing file is left as it is.
void EnsureDefaultPalette(const std::string& dataPath);

}  // namespace dbstart
