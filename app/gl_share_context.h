// The web engine draws through OpenGL and shares its textures with the
// window that shows them, through one context shared by the whole program.
// Qt makes that context at start only when asked before the application
// object exists, and on a desktop that means loading the graphics driver
// (tens of megabytes, a tenth of a second) for every start, browser or not.
// The program makes it here instead, just before the web engine module is
// loaded for the first time.

#pragma once

// Creates the program's shared OpenGL context unless one exists, and marks
// the application as sharing contexts. Call on the GUI thread, with the
// application object constructed. A context that cannot be created (no
// OpenGL at all) is not an error here: the web engine then draws without.
void PrepareSharedGlContext();
