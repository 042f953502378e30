// The line a console run redraws in place on a terminal: the entry being
// written and how far the run is. Messages and questions take its place
// first, so that they never run into it.
#pragma once

// The width of the terminal on stderr, read at each call so that a resized
// window counts from the next redraw; 0 when stderr is no terminal.
int terminal_columns();

// Draws `text`, which takes `columns` columns and fits terminal_columns(),
// over the line drawn before.
void terminal_line_draw(const char* text, int columns);
// Erases the line, when one is drawn, and leaves the cursor at its start.
void terminal_line_clear();
// Leaves the line on the screen and moves below it.
void terminal_line_end();
