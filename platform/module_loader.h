// Loads a module shipped beside the executable on its first use, so that
// starting the program loads none of the libraries the module pulls in.

#pragma once

#include <string>

// The file of module `name` in the executable's folder: "<folder>/<name>.so".
std::string ModulePath(const std::string& name);

// Loads the module file at `path` (it stays loaded for the rest of the
// process) and returns the address of its export `symbol`. Returns null when
// the file cannot be loaded or lacks the export; `error` then says why,
// naming the file.
void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& error);
