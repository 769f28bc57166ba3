// The program's seven windows, created in the order TForm1 (the main
// window), TForm2, TForm3, TForm4, TForm5, TForm6, TForm7 and wired to each
// other. The other six are owned by the main window; none is destroyed
// before the process ends. Nothing is shown yet: showing the main window
// runs its start-up sequence. Sets the program's font (DejaVu Sans 8 pt)
// as the application's, so that every window and message box uses it.

#pragma once

class TForm1;

TForm1* CreateWindows();
