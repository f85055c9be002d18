#pragma once
// The start of the program after the application object: the main window
// created into Form1, with the file named on the command line, if any, put
// into fname as if typed.

class TForm1;

TForm1* createMainWindow(int argc, char** argv);
