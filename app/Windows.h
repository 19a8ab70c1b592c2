#pragma once

// Creating and destroying the application's windows, all in one place.

// Creates the windows into their globals (state/Windows.h) in their fixed order: the main
// window first, then the command dialog, the status dialog and the tool windows.
void CreateWindows();

// Destroys the windows in the reverse order and sets their globals back to null.
void DestroyWindows();
