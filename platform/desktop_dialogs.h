// Installs the desktop's message boxes and file dialogs as the services';
// a window file that no logic includes.

#pragma once

// Makes Qt's message boxes and file dialogs the ones Services() shows. The
// program calls it once its QApplication exists; until then (and in the
// command line, which has consoles of its own) there are none.
void UseDesktopDialogs();
