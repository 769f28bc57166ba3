#pragma once

// The desktop's message boxes and file dialogs. A window file: no logic
// includes it.

// Makes Qt's message boxes and file dialogs the ones Services() shows. The
// program calls it once its QApplication exists; until then (and in the
// command line, which has consoles of its own) there are none.
void UseDesktopDialogs();
