#pragma once

class QWidget;

// Moves a secondary window so that it stands over the centre of the main
// window ("Form1"); over the centre of the screen when there is none.
void CentreOnMainWindow(QWidget* window);
