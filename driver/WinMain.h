// The program's entry: from the argument text to the exit status.
#pragma once

// Runs the converter on `argumentText`: the command line after the program's name, with
// the characters of code 0x20 or below that follow the name already removed. Returns 0
// when the text is missing or holds nothing but blanks (nothing else is done), else 1,
// whatever became of the drawings.
//
// An argument text of more than 1023 characters does not fit the working text and is
// refused as a whole: nothing is scanned, collected, created or converted, and the exit
// status is 1.
int WinMain(const char* argumentText);
